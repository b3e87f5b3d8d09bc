/*
 * Turns picture paths into cached pictures and serves skin files out of zip archives or folders.
 * GetImage looks the path text up in cache_ and otherwise has LoadImage read the bytes, decode
 * them and apply the path's tokens; skin names are read through ReadEntry, the user source before
 * the built-in one. The sources and the colour groups should be set before the first request that
 * needs them, since a cached picture is not loaded again until SetHsbGroup marks it stale. The zip
 * helpers work on an archive passed in and leave the two sources alone.
 */
#include "console/skin/image_engine.h"
#include "console/gui/base/text_codec.h"
#include "console/skin/skin_case.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "console/gui/base/resources.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/skin/image_pixels.h"
#include "console/skin/picture_path.h"
#include "platform/atomic_file.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

constexpr size_t read_piece_bytes = 102400;

// Paths use "/" on this system; skin names and stored folders may carry "\".
fs::path to_fs_path(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return fs::path(utf8_from_wide_until_nul(text));
}

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// An entry name as the sources compare it: lower case, "\" as "/".
std::wstring entry_key(const std::string& stored) { return NormaliseSkinName(ZipNameToWide(stored)); }

// `key` must already be in the form entry_key gives, or nothing matches. Of entries whose names
// differ only in case or slashes, the first in the directory wins.
std::optional<size_t> find_entry(const ZipDirectory& directory, const std::wstring& key) {
  for (size_t i = 0; i < directory.size(); ++i)
    if (entry_key(directory[i].name) == key) return i;
  return std::nullopt;
}

// The file under `folder` whose path equals `relative` ignoring ASCII case, part by part: skins are
// written on systems whose names ignore case.
std::optional<fs::path> find_ignoring_case(const fs::path& folder, const std::wstring& relative) {
  // `at` grows by one real name per part: "main/bg_up.png" may become "Main" and then
  // "Main/BG_Up.png".
  fs::path at = folder;
  std::error_code ec;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find(L'/', start);
    const std::wstring part = relative.substr(start, slash == std::wstring::npos ? slash : slash - start);
    // Empty parts, from a doubled or trailing slash, add nothing to the path.
    if (!part.empty()) {
      fs::path exact = at / fs::path(utf8_from_wide_until_nul(part));
      // The exact spelling is tried first: it saves listing the folder and wins over names that
      // differ only in case.
      if (fs::exists(exact, ec)) {
        at = exact;
      } else {
        const std::wstring want = ascii_lower(part);
        std::optional<fs::path> found;
        // The error_code forms make a missing or unreadable folder end the loop, and so count as
        // not found, instead of throwing.
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
          if (ascii_lower(wide_from_utf8_or_cp1252(it->path().filename().string())) == want) {
            found = it->path();
            break;
          }
        }
        if (!found) return std::nullopt;
        at = *found;
      }
    }
    if (slash == std::wstring::npos) return at;
    start = slash + 1;
  }
}

bool read_file(const fs::path& path, std::string& out) {
  std::error_code ec;
  // On Linux fopen can open a directory for reading, so directories are turned away before it.
  if (fs::is_directory(path, ec)) return false;
  file_ptr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f.get());
  // Also catches the -1 of a failed ftell. The test stands before the resize, so a refused file
  // allocates nothing and leaves `out` as it was.
  if (size <= 0 || static_cast<uint64_t>(size) > skin_file_max_bytes) return false;
  std::rewind(f.get());
  out.resize(static_cast<size_t>(size));
  // Reads in pieces: 250000 bytes come as 102400, 102400 and 45200. A short piece fails the whole
  // read, and `out` then keeps its full size with only part of it filled, so callers must not use
  // it after false.
  for (size_t done = 0; done < out.size();) {
    const size_t piece = std::min(read_piece_bytes, out.size() - done);
    if (std::fread(out.data() + done, 1, piece, f.get()) != piece) return false;
    done += piece;
  }
  return true;
}

// 0 stands for a missing file, something other than a regular file, or an error, as well as for an
// empty file. Callers therefore ask for a size above 0 before they reuse what is there.
uint64_t existing_file_size(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool unzip_to_buffer(const std::string& zip, const ZipEntryInfo& entry, int32_t leading, std::string& out) {
  CZipStream source = CZipStream::from_source(zip);
  CZipStream sink = CZipStream::from_sink(out);
  return UnzipEntry(source, entry, leading, sink);
}

bool unzip_to_file(const std::string& zip, const ZipEntryInfo& entry, int32_t leading, const fs::path& target) {
  CZipStream source = CZipStream::from_source(zip);
  CZipStream file = CZipStream::from_path(wide_from_utf8_or_cp1252(target.string()));
  return UnzipEntry(source, entry, leading, file);
}

// The first ".xml" entry that extracts (its first `prefix` bytes when not 0). Every entry tried draws from
// the one budget, so an archive of many documents that fail late costs no more than one document.
bool extract_xml(const std::string& zip, const ZipDirectory& directory, int32_t leading, std::string& out,
                 uint64_t prefix, uint64_t& budget) {
  for (const auto& entry : directory) {
    const std::wstring key = entry_key(entry.name);
    // The key is in lower case, so "Skin.XML" counts too. The length test comes first because
    // size() - 4 would wrap around for a shorter name.
    if (key.size() < 4 || key.compare(key.size() - 4, 4, L".xml") != 0) continue;
    // What this entry may cost: with a prefix of 65536, an entry of 330000 bytes asks for 65536
    // and one of 900 bytes for 900.
    const uint64_t want = prefix != 0 ? std::min<uint64_t>(prefix, entry.uncompressed_size) : entry.uncompressed_size;
    if (want > budget) break;  // spent: the entries behind are not tried either
    CZipStream source = CZipStream::from_source(zip);
    CZipStream sink = CZipStream::from_sink(out);
    if (UnzipEntry(source, entry, leading, sink, ZipExtractLimits{skin_xml_max_bytes, prefix, &budget})) return true;
  }
  return false;
}

bool extract_xml(const std::string& zip, const ZipDirectory& directory, int32_t leading, std::string& out) {
  // Each call starts with a fresh budget, and prefix 0 asks for the whole document. An entry whose
  // stated size is over the budget ends the search without being inflated.
  uint64_t budget = skin_xml_max_bytes;
  return extract_xml(zip, directory, leading, out, 0, budget);
}

bool read_directory(std::string_view zip, ZipDirectory& directory, int32_t& leading) {
  CZipStream source = CZipStream::from_source(zip);
  return ReadZipDirectory(source, directory, leading);
}

// Leading decimal digits, 0 when none; saturates rather than overflows.
int64_t leading_number(std::wstring_view text) {
  int64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Clamping at each digit keeps n at or below INT32_MAX, so the next n * 10 + 9 fits easily in
    // 64 bits. "118.bin" gives 118 and "dir/7" gives 0.
    n = std::min<int64_t>(n * 10 + (c - L'0'), INT32_MAX);
  }
  return n;
}

// The named entry of an archive stream (the requested name compared in lower case) extracted into
// `extract`'s destination.
template <class Extract>
int extract_named(CZipStream& archive, const std::wstring& entry_name, Extract extract) {
  ZipDirectory directory;
  int32_t leading = 0;
  if (!ReadZipDirectory(archive, directory, leading)) return 0;
  // Brings the request into the same form as entry_key, so "SKIN.xml" finds an entry stored as
  // "Skin.XML".
  const auto index = find_entry(directory, NormaliseSkinName(entry_name));
  if (!index) return 0;
  // The callback gets the stream the directory was read from, so the archive is opened once. It
  // runs only for an entry that exists, which keeps a failed lookup away from the destination.
  return extract(archive, directory[*index], leading) ? 1 : 0;
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::string& out) { return read_file(to_fs_path(path), out); }

// Clears `out` first, so an archive whose directory does not read leaves it empty. The budget is
// lowered in place and carries over to the caller's next archive.
bool ExtractXmlStart(const std::string& zip, std::string& out, uint64_t& budget) {
  out.clear();
  ZipDirectory directory;
  int32_t leading = 0;
  return read_directory(zip, directory, leading) &&
         extract_xml(zip, directory, leading, out, skin_xml_start_bytes, budget);
}

// Sets the global IsXpOrLater from the reported version: 5.0 gives false, 5.1 and 6.1 give true.
// If the query fails, the flag keeps its former value.
CImageEngine::CImageEngine(HMODULE module) : module_(module) {
  OSVERSIONINFOW version{};
  // GetVersionExW requires the structure's size to be filled in before the call.
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExW(&version))
    IsXpOrLater = version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}

CImageEngine::~CImageEngine() {
  cache_.clear();
  stale_.clear();
}

// The key is the path exactly as written, so two spellings of one picture are loaded and kept
// separately.
IImageTS* CImageEngine::GetImage(const std::wstring& path) {
  auto it = cache_.find(path);
  if (it != cache_.end()) {
    if (!it->second->IsStale()) return it->second.get();
    // Moved out before the erase, which would otherwise destroy a picture that callers still hold
    // by plain pointer.
    stale_.push_back(std::move(it->second));
    cache_.erase(it);
  }
  std::unique_ptr<CImageTS> image = LoadImage(path);
  // A failed load is not cached, so the same path is tried again at its next request.
  if (!image) return nullptr;
  CImageTS* result = image.get();
  cache_.emplace(path, std::move(image));
  return result;
}

// Finds the bytes by scheme, decodes them as PNG, then applies the path's tokens in the order they
// are written. Null means that the bytes could not be had or the extension is not PNG; data that
// does not decode still gives a picture object.
std::unique_ptr<CImageTS> CImageEngine::LoadImage(const std::wstring& path) {
  const PicturePath p = ParsePicturePath(path);
  const std::wstring extension = p.extension_upper();
  // Declared ahead of the branches because `data` points into it: the bytes have to last until the
  // picture has been built from the loader.
  std::string bytes;
  const void* data = nullptr;
  size_t size = 0;
  if (p.scheme == L"SKIN") {
    const std::wstring file = p.name + L"." + extension;
    // The built-in source is tried when the user's lacks the file and also when the file is there
    // but cannot be read.
    if (!ReadEntry(file, bytes, false) && !ReadEntry(file, bytes, true)) return nullptr;
    data = bytes.data(), size = bytes.size();
  } else if (p.scheme == L"FILE") {
    // The extension as written: names on this system keep their case.
    if (!ReadWholeFile(p.name + L"." + p.extension, bytes)) return nullptr;
    data = bytes.data(), size = bytes.size();
  } else if (p.scheme == L"RES") {
    // For a resource the extension is its type: "res:109.png" asks for number 109 of type "PNG",
    // so without an extension there is nothing to look for.
    if (extension.empty()) return nullptr;
    // Resource numbers have 16 bits; the remainder is taken before the cast, so 65537 becomes 1.
    const auto number = static_cast<WORD>(leading_number(p.name) % 65536);
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(number), extension.c_str());
    if (!found) return nullptr;
    data = LockResource(LoadResource(module_, found));
    size = SizeofResource(module_, found);
    if (!data) return nullptr;
  } else {
    return nullptr;
  }
  if (extension != L"PNG") return nullptr;
  CPNGLoader loader(data, size);
  auto image = std::make_unique<CImageTS>(&loader);
  for (const std::wstring& token : p.tokens) {
    // States go before groups: a group named like a state is not reached through a path. A token
    // that is neither is skipped, and the picture is cached without it.
    if (image->ApplyState(token)) continue;
    auto group = groups_.find(token);
    if (group == groups_.end()) continue;
    // Records the group's name on the picture; SetHsbGroup later compares it to find the pictures
    // that have to be loaded again.
    image->SetHsbGroup(token);
    image->AdjustHsb(group->second.hue_shift, group->second.saturation_factor, group->second.value_factor);
  }
  return image;
}

// Reads a file from one source, with no fallback of its own. The name is normalised first and then
// checked for staying inside, so both archive lookup and folder search work with the checked key.
bool CImageEngine::ReadEntry(const std::wstring& name, std::string& out, bool built_in) {
  if (name.empty()) return false;
  const std::wstring key = NormaliseSkinName(name);
  if (!SkinNameStaysInside(key)) return false;
  const SkinSource& s = source(built_in);
  if (s.is_archive()) {
    const auto index = find_entry(s.directory, key);
    return index && unzip_to_buffer(s.archive, s.directory[*index], s.leading_bytes, out);
  }
  if (s.is_folder()) {
    const auto found = find_ignoring_case(to_fs_path(s.folder), key);
    return found && read_file(*found, out);
  }
  return false;
}

// The user source hides a file of the same name in the built-in one.
int CImageEngine::ReadSkinEntry(const std::wstring& name, std::string& out) {
  return ReadEntry(name, out, false) || ReadEntry(name, out, true) ? 1 : 0;
}

std::wstring CImageEngine::ResolvePicturePath(const std::wstring& path) {
  // Whatever stands before the first colon is dropped unread; a path without a colon is taken as a
  // name whole.
  const size_t colon = path.find(L':');
  const std::wstring name = colon == std::wstring::npos ? path : path.substr(colon + 1);
  std::wstring result = ResolveIn(user_, name);
  if (result.empty()) result = ResolveIn(built_in_, name);
  return result;
}

// Gives a real path for a name in one source. An archive entry is extracted below the data folder,
// unless a file of its size is there already; a folder source needs no copy. Empty makes
// ResolvePicturePath go on to the next source.
std::wstring CImageEngine::ResolveIn(const SkinSource& s, const std::wstring& name) {
  if (name.empty()) return L"";
  const std::wstring key = NormaliseSkinName(name);
  // The name becomes a path under the data folder: it may not climb out of it.
  if (!SkinNameStaysInside(key)) return L"";
  if (s.is_archive()) {
    const auto index = find_entry(s.directory, key);
    if (!index) return L"";
    const ZipEntryInfo& entry = s.directory[*index];
    // Plain joining of texts, so the data folder has to end in a separator. The file keeps the
    // spelling of the request, not that of the archive: "anim\busy.avi" goes to "anim/busy.avi"
    // below the folder.
    const fs::path target = to_fs_path(data_folder_ + name);
    // Equal size is taken to mean already extracted; the contents are not compared. An empty entry
    // does not pass this test and is written each time.
    if (existing_file_size(target) == entry.uncompressed_size && entry.uncompressed_size > 0)
      return wide_from_utf8_or_cp1252(target.string());
    // The user's own data folder: only this account enters it, whatever the umask.
    if (!make_folders(target.parent_path().string(), 0700)) return L"";
    if (!unzip_to_file(s.archive, entry, s.leading_bytes, target)) return L"";
    return wide_from_utf8_or_cp1252(target.string());
  }
  if (s.is_folder()) {
    const fs::path folder = to_fs_path(s.folder);
    if (auto found = find_ignoring_case(folder, key)) return wide_from_utf8_or_cp1252(found->string());
    // With no match the requested path is returned all the same. It is not empty, so a folder as
    // user source ends the search before the built-in one.
    return wide_from_utf8_or_cp1252((folder / to_fs_path(name)).string());
  }
  return L"";
}

// The old source is dropped before the new archive is read, so an unreadable archive leaves this
// source empty. A result of 0 can also mean that the archive is in place but gave no XML; callers
// cannot tell the two apart from the result.
int CImageEngine::SetSkinArchive(const std::string& zip, std::string& out, int built_in) {
  SkinSource& s = source(built_in);
  s = SkinSource{};
  ZipDirectory directory;
  int32_t leading = 0;
  if (!read_directory(zip, directory, leading)) return 0;
  s.archive = zip;
  s.directory = std::move(directory);
  s.leading_bytes = leading;
  return extract_xml(s.archive, s.directory, s.leading_bytes, out) ? 1 : 0;
}

void CImageEngine::SetSkinFolder(const std::wstring& folder, int built_in) {
  SkinSource& s = source(built_in);
  // Clearing the archive matters, since is_folder() is false while one is held. An empty folder
  // name leaves the source with nothing.
  s = SkinSource{};
  s.folder = folder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') s.folder += L'/';
}

int CImageEngine::ExtractXmlFromZip(const std::string& zip, std::string& out) {
  ZipDirectory directory;
  int32_t leading = 0;
  if (!read_directory(zip, directory, leading)) return 0;
  return extract_xml(zip, directory, leading, out) ? 1 : 0;
}

int CImageEngine::ExtractZipEntry(const std::string& zip, const std::wstring& entry, std::string& out) {
  CZipStream archive = CZipStream::from_source(zip);
  return extract_named(archive, entry, [&](CZipStream& a, const ZipEntryInfo& e, int32_t leading) {
    CZipStream sink = CZipStream::from_sink(out);
    return UnzipEntry(a, e, leading, sink);
  });
}

int CImageEngine::ExtractZipFileEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& out) {
  file_ptr f(std::fopen(to_fs_path(zip_path).c_str(), "rb"));
  if (!f) return 0;
  // release() takes the handle away from file_ptr, which would otherwise close it at the end of
  // this function as well as leave it in the stream.
  CZipStream archive = CZipStream::from_file(f.release());
  return extract_named(archive, entry, [&](CZipStream& a, const ZipEntryInfo& e, int32_t leading) {
    CZipStream sink = CZipStream::from_sink(out);
    return UnzipEntry(a, e, leading, sink);
  });
}

int CImageEngine::ExtractZipEntryToFile(const std::string& zip, const std::wstring& entry,
                                        const std::wstring& out_path) {
  const fs::path target = to_fs_path(out_path);
  // Measured before the target is opened for writing, as opening could change the size that is
  // compared below.
  const uint64_t existing = existing_file_size(target);
  CZipStream archive = CZipStream::from_source(zip);
  return extract_named(archive, entry, [&](CZipStream& a, const ZipEntryInfo& e, int32_t leading) {
    // Same size counts as done: the result is 1 and the file is not touched. The entry must still
    // exist in the archive, or the lookup gives 0 first.
    if (existing == e.uncompressed_size && existing > 0) return true;
    CZipStream file = CZipStream::from_path(wide_from_utf8_or_cp1252(target.string()));
    return UnzipEntry(a, e, leading, file);
  });
}

int CImageEngine::ExtractZipFileEntryToFile(const std::wstring& zip_path, const std::wstring& entry,
                                            const std::wstring& out_path) {
  file_ptr f(std::fopen(to_fs_path(zip_path).c_str(), "rb"));
  if (!f) return 0;
  const fs::path target = to_fs_path(out_path);
  const uint64_t existing = existing_file_size(target);
  CZipStream archive = CZipStream::from_file(f.release());
  return extract_named(archive, entry, [&](CZipStream& a, const ZipEntryInfo& e, int32_t leading) {
    // The same reuse rule as in ExtractZipEntryToFile; a size of 0 also stands for a missing file,
    // hence the second test.
    if (existing == e.uncompressed_size && existing > 0) return true;
    CZipStream file = CZipStream::from_path(wide_from_utf8_or_cp1252(target.string()));
    return UnzipEntry(a, e, leading, file);
  });
}

int32_t CImageEngine::GetSingleNumberedEntry(const std::string& zip) {
  ZipDirectory directory;
  int32_t leading = 0;
  if (!read_directory(zip, directory, leading) || directory.empty()) return -1;
  int32_t found = -1;
  int count = 0;
  for (const auto& entry : directory) {
    const int64_t n = leading_number(ZipNameToWide(entry.name));
    // Entries without leading digits, and those numbered 0, are not counted. "118" beside
    // "skin.xml" gives 118, while "118" beside "119" gives a count of 2 and so -1.
    if (n > 0) ++count, found = static_cast<int32_t>(n);
  }
  return count == 1 ? found : -1;
}

void CImageEngine::AddHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) {
  // emplace does nothing when the name exists, so adding a group twice keeps the first values;
  // SetHsbGroup is the way to change them. Names are stored in upper case, and the other group
  // methods look them up that way.
  groups_.emplace(ascii_upper(name), HsbGroup{hue_shift, saturation_factor, value_factor});
}

// Pictures already cached with the group keep their colours, as they are not marked stale here.
void CImageEngine::RemoveHsbGroup(const std::wstring& name) { groups_.erase(ascii_upper(name)); }

// Changes an existing group and does not create one. Pictures are only marked here; GetImage
// replaces each when its path is next asked for.
void CImageEngine::SetHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) {
  const std::wstring key = ascii_upper(name);
  auto it = groups_.find(key);
  if (it == groups_.end()) return;
  it->second = HsbGroup{hue_shift, saturation_factor, value_factor};
  for (auto& [path, image] : cache_)
    if (image->GetHsbGroup() == key) image->SetStale(true);
}

void CImageEngine::GetHsbGroup(const std::wstring& name, float& hue_shift, float& saturation_factor,
                               float& value_factor) {
  auto it = groups_.find(ascii_upper(name));
  // An unknown name leaves the three outputs as the caller set them.
  if (it == groups_.end()) return;
  hue_shift = it->second.hue_shift;
  saturation_factor = it->second.saturation_factor;
  value_factor = it->second.value_factor;
}

int CImageEngine::FillClipped(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  RECT clip{};
  GetClipBox(dc, &clip);
  // Sums are made in 64 bits and cut off at INT32_MAX, so a rectangle reaching past the coordinate
  // range does not wrap to a negative edge.
  const RECT target{x, y, static_cast<LONG>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                    static_cast<LONG>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
  RECT visible{};
  if (width <= 0 || height <= 0 || !IntersectRect(&visible, &target, &clip)) return 0;
  const uint32_t opacity = colour >> 24;
  if (opacity == 0) {
    HBRUSH brush = CreateSolidBrush(colour);
    // The whole target can be passed, since GDI clips the fill to the device context itself.
    FillRect(dc, &target, brush);
    DeleteObject(brush);
    return 0;
  }
  // The translucent path copies the visible part into a bitmap, blends it there and copies it
  // back, so the bitmap is no larger than the clip box.
  const int32_t vw = visible.right - visible.left, vh = visible.bottom - visible.top;
  BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom. At 32 bits a pixel the rows have no
  // padding, so the loop below can walk them as one run.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), vw, -vh, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!memory || !bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return 0;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, vw, vh, dc, visible.left, visible.top, SRCCOPY);
  // The bitmap stores blue, green, red, while a COLORREF has red in its lowest byte, so the
  // channels are picked out in the bitmap's order.
  const uint8_t channel[3] = {static_cast<uint8_t>(GetBValue(colour)), static_cast<uint8_t>(GetGValue(colour)),
                              static_cast<uint8_t>(GetRValue(colour))};
  auto* p = static_cast<uint8_t*>(bits);
  // The two weights add up to 255 and the sum is divided by 256, so a result fits a byte. White at
  // opacity 128 over black gives 255 * 128 >> 8 = 127. The fourth byte is left alone.
  for (size_t i = 0, n = static_cast<size_t>(vw) * vh; i < n; ++i, p += 4)
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((channel[c] * opacity + p[c] * (255 - opacity)) >> 8);
  BitBlt(dc, visible.left, visible.top, vw, vh, memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return 0;
}

std::unique_ptr<IImageEngine> CreateImageEngine(HMODULE module) {
  // The nothrow form turns a failed allocation of the engine into a null result.
  return std::unique_ptr<IImageEngine>(new (std::nothrow) CImageEngine(module));
}

}  // namespace pls
