#include "console/skin/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "console/gui/base/text_codec.h"

namespace pls {

namespace {

constexpr uint32_t end_record_signature = 0x06054B50;
constexpr uint32_t central_header_signature = 0x02014B50;
constexpr size_t end_record_size = 22;
constexpr size_t central_header_size = 46;
constexpr size_t local_header_size = 30;
constexpr size_t local_name_length_at = 26;
// A comment of up to 65535 bytes may follow the end record.
constexpr uint64_t end_search_limit = 65535;
constexpr size_t end_search_window = 1024;
constexpr size_t chunk_size = 16384;
// Deflate never packs more than 1032 bytes into one; a directory that claims more lies, and is not
// believed before anything is allocated for it.
constexpr uint64_t max_inflate_ratio = 1032;
constexpr uint64_t inflate_slack = 1024;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The offset of the end record, searched backwards from the end in overlapping windows; 0 when there is
// none (a record at offset 0 has no archive in front of it).
uint64_t find_end_record(CZipStream& stream, uint64_t size) {
  const uint64_t limit = std::min(end_search_limit, size);
  std::array<uint8_t, end_search_window + 4> window;
  uint64_t back = 4;
  while (back < limit) {
    back = std::min<uint64_t>(back + end_search_window, limit);
    const uint64_t read_at = size - back;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(window.size(), size - read_at));
    if (stream.Seek(read_at) != 0 || stream.Read(window.data(), length) != length) return 0;
    for (size_t at = length - 4 + 1; at-- > 0;) {
      if (le32(&window[at]) == end_record_signature) {
        if (read_at + at != 0) return read_at + at;
        break;
      }
    }
  }
  return 0;
}

bool read_entry(CZipStream& stream, ZipEntryInfo& e) {
  std::array<uint8_t, central_header_size> h;
  if (stream.Read(h.data(), h.size()) != h.size() || le32(&h[0]) != central_header_signature) return false;
  e.version_made_by = le16(&h[4]);
  e.version_needed = le16(&h[6]);
  e.flags = le16(&h[8]);
  e.method = le16(&h[10]);
  e.time = le32(&h[12]);
  e.crc32 = le32(&h[16]);
  e.compressed_size = le32(&h[20]);
  e.uncompressed_size = le32(&h[24]);
  e.name_length = le16(&h[28]);
  e.extra_length = le16(&h[30]);
  e.comment_length = le16(&h[32]);
  e.disk_number = le16(&h[34]);
  e.internal_attributes = le16(&h[36]);
  e.external_attributes = le32(&h[38]);
  e.local_header_offset = le32(&h[42]);
  e.name.resize(e.name_length);
  return stream.Read(e.name.data(), e.name.size()) == e.name.size() && stream.Skip(e.extra_length) == 0 &&
         stream.Skip(e.comment_length) == 0;
}

// The bytes an entry occupies, from its local header to the end of its data; false when they do not lie
// inside the archive.
bool entry_span(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes, uint64_t size,
                uint64_t& header_at, uint64_t& data_at) {
  if (leading_bytes < 0) return false;
  header_at = static_cast<uint64_t>(leading_bytes) + entry.local_header_offset;
  if (header_at + local_header_size > size) return false;
  std::array<uint8_t, 4> lengths;
  if (source.Seek(header_at + local_name_length_at) != 0 || source.Read(lengths.data(), 4) != 4) return false;
  data_at = header_at + local_header_size + le16(&lengths[0]) + le16(&lengths[2]);
  return data_at <= size && entry.compressed_size <= size - data_at;
}

// Entries that could be extracted may not share bytes: 2,000 entries over one stream would each inflate it
// again. Entries whose data does not lie inside the archive are left alone; they never extract.
bool entries_keep_apart(CZipStream& stream, const ZipDirectory& directory, int32_t leading_bytes, uint64_t size) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(directory.size());
  for (const ZipEntryInfo& entry : directory) {
    uint64_t header_at = 0, data_at = 0;
    if (entry_span(stream, entry, leading_bytes, size, header_at, data_at))
      spans.emplace_back(header_at, data_at + entry.compressed_size);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return false;
  return true;
}

bool read_directory(CZipStream& stream, ZipDirectory& directory, int32_t& leading_bytes) {
  if (!stream.OpenRead()) return false;
  const uint64_t size = stream.GetSize();
  const uint64_t found = find_end_record(stream, size);
  std::array<uint8_t, end_record_size> r;
  if (found == 0 || stream.Seek(found) != 0 || stream.Read(r.data(), r.size()) != r.size()) return false;
  const uint16_t disk = le16(&r[4]);
  const uint16_t directory_disk = le16(&r[6]);
  const uint16_t entries = le16(&r[8]);
  const uint16_t entries_total = le16(&r[10]);
  const uint64_t directory_size = le32(&r[12]);
  const uint64_t directory_offset = le32(&r[16]);
  if (disk != 0 || directory_disk != 0 || entries != entries_total) return false;
  if (found < directory_offset + directory_size) return false;
  const uint64_t leading = found - directory_offset - directory_size;
  if (leading > static_cast<uint64_t>(INT32_MAX)) return false;
  leading_bytes = static_cast<int32_t>(leading);
  // Located from the end record, not from the stored offset, so a stub in front does not matter.
  if (stream.Seek(found - directory_size) != 0) return false;
  for (uint16_t i = 0; i < entries; ++i) {
    ZipEntryInfo entry;
    if (!read_entry(stream, entry)) return false;
    directory.push_back(std::move(entry));
  }
  return entries_keep_apart(stream, directory, leading_bytes, size);
}
// Where the entry's data starts, once its header and data are known to lie inside the archive and its sizes
// are believable and within the limit.
bool locate_entry_data(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes, uint64_t max_bytes,
                       uint64_t& data_at) {
  uint64_t header_at = 0;
  if (!entry_span(source, entry, leading_bytes, source.GetSize(), header_at, data_at)) return false;
  if (entry.uncompressed_size == 0) return false;  // an entry that yields nothing is not extracted
  if (entry.uncompressed_size > max_bytes) return false;
  if (entry.method == zip_method_stored) return entry.compressed_size == entry.uncompressed_size;
  return entry.uncompressed_size <= uint64_t{entry.compressed_size} * max_inflate_ratio + inflate_slack;
}

// Reads the next piece of entry data at `at`; false on a failed positioning or a short read.
bool read_piece(CZipStream& source, uint64_t& at, uint64_t& remaining, std::vector<uint8_t>& buffer, size_t& got) {
  got = static_cast<size_t>(std::min<uint64_t>(chunk_size, remaining));
  if (source.Seek(at) != 0 || source.Read(buffer.data(), got) != got) return false;
  at += got;
  remaining -= got;
  return true;
}

// Bytes that came out, to the destination and from the budget.
bool deliver(const uint8_t* bytes, size_t count, CZipStream& destination, uint64_t* budget) {
  if (count == 0) return true;
  if (budget) {
    if (*budget < count) return false;
    *budget -= count;
  }
  return destination.Write(bytes, count) == count;
}

bool copy_stored(CZipStream& source, uint64_t want, uint64_t at, CZipStream& destination, uint64_t* budget) {
  std::vector<uint8_t> buffer(chunk_size);
  uint64_t remaining = want;
  while (remaining > 0) {
    size_t got = 0;
    if (!read_piece(source, at, remaining, buffer, got) || !deliver(buffer.data(), got, destination, budget))
      return false;
  }
  return true;
}

// Inflates `want` bytes of the entry: all of it, or a prefix of it.
bool inflate_entry(CZipStream& source, const ZipEntryInfo& entry, uint64_t want, uint64_t at, CZipStream& destination,
                   uint64_t* budget) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end_inflate(&z, inflateEnd);
  std::vector<uint8_t> input(chunk_size);
  std::vector<uint8_t> output(chunk_size);
  const bool whole = want == entry.uncompressed_size;
  uint64_t remaining_in = entry.compressed_size;
  uint64_t remaining_out = want;
  // Every Z_OK step consumes input or produces output, both of which are bounded, so the loop ends.
  for (;;) {
    if (z.avail_in == 0 && remaining_in > 0) {
      size_t got = 0;
      if (!read_piece(source, at, remaining_in, input, got)) return false;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const size_t window = static_cast<size_t>(std::min<uint64_t>(chunk_size, remaining_out));
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(window);
    const int status = inflate(&z, Z_SYNC_FLUSH);
    if (status < 0 || z.msg != nullptr) return false;
    const size_t produced = window - z.avail_out;
    if (!deliver(output.data(), produced, destination, budget)) return false;
    remaining_out -= produced;
    if (!whole && remaining_out == 0) return true;
    // The stream must end, and exactly at the size the directory gives: data cut short or longer than
    // declared fails (zlib reports no progress once the window is closed or the input is gone).
    if (status == Z_STREAM_END) return whole && remaining_out == 0;
    if (status != Z_OK) return false;
  }
}

}  // namespace

bool ReadZipDirectory(CZipStream& stream, ZipDirectory& directory, int32_t& leading_bytes) {
  directory.clear();
  const bool ok = read_directory(stream, directory, leading_bytes);
  stream.Close();
  return ok;
}

bool UnzipEntry(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes, CZipStream& destination,
                const ZipExtractLimits& limits) {
  if (entry.method != zip_method_stored && entry.method != zip_method_deflate) return false;
  bool ok = false;
  uint64_t data_at = 0;
  const uint64_t want = limits.prefix != 0 ? std::min<uint64_t>(limits.prefix, entry.uncompressed_size)
                                           : uint64_t{entry.uncompressed_size};
  // The claimed size is believed only as far as a bound: the sink grows with what really comes out.
  if (source.OpenRead() && locate_entry_data(source, entry, leading_bytes, limits.max_bytes, data_at) &&
      (!limits.budget || want <= *limits.budget) && destination.OpenWrite()) {
    if (destination.has_sink()) destination.SetSinkSize(0);
    ok = entry.method == zip_method_stored ? copy_stored(source, want, data_at, destination, limits.budget)
                                           : inflate_entry(source, entry, want, data_at, destination, limits.budget);
  }
  source.Close();
  destination.Close();
  return ok;
}

std::wstring ZipNameToWide(const std::string& name) { return wide_from_utf8_or_cp1252(name); }

bool zip_name_fits_in_folder(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool UnzipEntryToFolder(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes,
                        const std::string& folder) {
  if (!zip_name_fits_in_folder(entry.name)) return false;
  const std::filesystem::path target = std::filesystem::path(folder) / entry.name;
  std::error_code ignored;
  std::filesystem::create_directories(target.parent_path(), ignored);
  CZipStream destination = CZipStream::from_path(wide_from_utf8_or_cp1252(target.string()));
  return UnzipEntry(source, entry, leading_bytes, destination);
}

}  // namespace pls
