/*
 * Builds zip archives in memory. Local headers and data go straight into the output, while central
 * headers gather in a second string that is appended after the last entry. Offsets written inside
 * the archive count from the end of the stub; those returned in test_archive count from the start
 * of bytes, so tests can patch fields with put16 and put32.
 */
#include "console/skin/zip_testutil.h"

#include <zlib.h>

namespace pls {

// Writes the low byte first: 0x1234 becomes 0x34, 0x12. It overwrites in place, so both bytes must
// already exist.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void append16(std::string& s, uint16_t v) { s.append(2, '\0'), put16(s, s.size() - 2, v); }
void append32(std::string& s, uint32_t v) { s.append(4, '\0'), put32(s, s.size() - 4, v); }

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and trailer, as zip
  // entries need.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst case for this stream, so one deflate call with Z_FINISH has room for
  // everything; total_out then trims the rest.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

test_archive build_zip(const std::vector<test_entry>& entries, const std::string& stub, const std::string& comment) {
  test_archive a;
  a.bytes = stub;
  std::string central;
  std::vector<size_t> central_offsets;
  for (const auto& e : entries) {
    // Any method other than deflate keeps the data as it is, yet its number still goes into both
    // headers.
    const std::string stored = e.method == zip_method_deflate ? raw_deflate(e.data) : e.data;
    const uint32_t local_at = static_cast<uint32_t>(a.bytes.size() - stub.size());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    std::string& l = a.bytes;
    append32(l, 0x04034B50), append16(l, 20), append16(l, 0), append16(l, e.method), append32(l, 0), append32(l, crc);
    append32(l, static_cast<uint32_t>(stored.size())), append32(l, static_cast<uint32_t>(e.data.size()));
    // The extra field exists only in the local header; the central one records length 0. A reader
    // must use the local length to find the data.
    append16(l, static_cast<uint16_t>(e.name.size())), append16(l, static_cast<uint16_t>(e.local_extra.size()));
    l += e.name + e.local_extra + stored;

    central_offsets.push_back(central.size());
    std::string& c = central;
    append32(c, 0x02014B50), append16(c, 20), append16(c, 20), append16(c, 0), append16(c, e.method);
    append32(c, 0), append32(c, crc), append32(c, static_cast<uint32_t>(stored.size()));
    append32(c, static_cast<uint32_t>(e.data.size())), append16(c, static_cast<uint16_t>(e.name.size()));
    append16(c, 0), append16(c, 0), append16(c, 0), append16(c, 0), append32(c, 0), append32(c, local_at);
    c += e.name;
  }
  const size_t directory_at = a.bytes.size();
  // Turns offsets within the directory into offsets within bytes: a directory at 200 and a header
  // at 50 give 250.
  for (size_t off : central_offsets) a.central_at.push_back(directory_at + off);
  a.bytes += central;
  a.end_at = a.bytes.size();
  std::string& r = a.bytes;
  append32(r, 0x06054B50), append16(r, 0), append16(r, 0), append16(r, static_cast<uint16_t>(entries.size()));
  append16(r, static_cast<uint16_t>(entries.size())), append32(r, static_cast<uint32_t>(central.size()));
  append32(r, static_cast<uint32_t>(directory_at - stub.size())), append16(r, static_cast<uint16_t>(comment.size()));
  r += comment;
  return a;
}

}  // namespace pls
