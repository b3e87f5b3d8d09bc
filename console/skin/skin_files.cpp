// Skin and language files: the folder scans, registration of found files, the open-file table and the
// reading of a file into a document buffer.
#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "console/gui/base/text_codec.h"
#include "console/shell/engine.h"
#include "console/skin/image_engine.h"
#include "console/skin/skin_case.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_xml.h"
#include "console/skin/text_utils.h"

namespace pls {

namespace fs = std::filesystem;

// The bytes one scan may inflate to register archives: each gives at most skin_xml_start_bytes, so this
// admits hundreds of them, while a folder of crafted archives cannot keep the start busy.
constexpr uint64_t scan_inflate_budget = 32ull << 20;

// Lists one level of a folder. False means the folder did not open or the walk broke off; out may
// then hold the entries read so far. Names pass through wide_from_file_name so that
// file_name_from_wide can give back the bytes needed to open the file.
bool list_folder(const std::wstring& folder, std::vector<folder_entry>& out) {
  out.clear();
  std::error_code error;
  fs::directory_iterator it(fs::path(file_name_from_wide(folder)), error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    folder_entry entry;
    entry.name = wide_from_file_name(it->path().filename().string());
    std::error_code kind_error;
    entry.is_folder = it->is_directory(kind_error);
    // An entry whose kind cannot be determined is still listed, but as neither file nor folder, so
    // ScanFolder steps over it instead of failing.
    entry.is_file = !kind_error && it->is_regular_file(kind_error) && !kind_error;
    if (kind_error) entry.is_folder = false;
    out.push_back(std::move(entry));
  }
  // A failing increment turns the iterator into the end iterator, so the loop simply stops; this
  // test is what tells a broken walk from a finished one.
  return !error;
}

namespace {

// The first occurrence of the ending stands at the name's end ("a.xml.xml" does not count).
bool ends_with_first(const std::wstring& name, const std::wstring& ending) {
  const size_t at = name.find(ending);
  return at != std::wstring::npos && at + ending.size() == name.size();
}

// Looks at the tail alone, so "a.xml.xml" passes here though ends_with_first refuses it. The size
// test comes first because the subtraction would wrap for a path shorter than the ending. Case
// counts: ".XML" does not match ".xml".
bool has_suffix(const std::wstring& path, const std::wstring& ending) {
  return path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

// TinyXML does not say which encoding it read: a byte-order mark or a declaration naming UTF-8 does.
bool is_utf8_document(const std::string& buffer, const TiXmlDocument& document) {
  // The casts matter where char is signed: there the byte 0xEF reads as a negative number and
  // would never equal 0xEF.
  if (buffer.size() >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
      static_cast<unsigned char>(buffer[1]) == 0xBB && static_cast<unsigned char>(buffer[2]) == 0xBF) {
    return true;
  }
  for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
    if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
      // The first declaration decides. One without an encoding compares as an empty string and so
      // does not count as UTF-8.
      return ascii_lower(declaration->Encoding() ? declaration->Encoding() : "") == "utf-8";
    }
    // A declaration counts only ahead of the root, so the search ends at the first element.
    if (node->ToElement()) break;
  }
  return false;
}

// At most `limit` bytes from the start of the file; false when it does not open or is empty.
bool read_file_start(const std::wstring& path, uint64_t limit, std::string& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(file_name_from_wide(path).c_str(), "rb"), fclose);
  if (!file.get()) return false;
  out.assign(static_cast<size_t>(limit), '\0');
  // The buffer is sized to the limit first and then cut to the bytes read, so a file shorter than
  // the limit is normal and gives its whole content.
  out.resize(fread(out.data(), 1, out.size(), file.get()));
  return !out.empty();
}

// The slash is looked for only when the path holds no backslash. The result is empty both for a
// bare name and for a file directly under the root ("/x.xml" gives a substring of length 0); the
// skin readers refuse a loose document in both cases.
std::wstring folder_of(const std::wstring& path) {
  size_t at = path.rfind(L'\\');
  if (at == std::wstring::npos) at = path.rfind(L'/');
  return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

}  // namespace

bool CSkinManager::ScanSkinFolder(const std::wstring& folder) { return ScanFolder(folder, true); }
bool CSkinManager::ScanLanguageFolder(const std::wstring& folder) { return ScanFolder(folder, false); }

// The list is emptied before anything is checked, so a failed scan leaves it empty or holding just
// the files registered before the failure. One file that cannot be registered ends the whole scan
// with false, while a sub-folder that cannot be listed is skipped.
bool CSkinManager::ScanFolder(const std::wstring& folder, bool is_skin) {
  file_list(is_skin).clear();
  // The archives of one scan draw on this one amount, so it is refilled here and not per file.
  scan_budget_ = scan_inflate_budget;
  std::wstring base = folder;
  for (wchar_t& c : base) {
    if (c == L'\\') c = L'/';
  }
  // With backslashes already turned, "Skin\" has become "Skin/", is completed to start_folder_ +
  // "/Skin/" and then loses its trailing slash. An empty folder is not completed; it stays empty
  // and is refused below. The stripping stops at one character, so "/" survives.
  if (!base.empty() && base[0] != L'/') base = start_folder_ + L"/" + base;
  while (base.size() > 1 && base.back() == L'/') base.pop_back();
  if (base.empty()) return false;
  std::error_code error;
  if (!fs::is_directory(fs::path(file_name_from_wide(base)), error)) return false;
  std::vector<folder_entry> entries;
  // A folder that cannot be listed is passed over, as an unreadable sub-folder is.
  if (!lister_(base, entries)) return false;
  const std::wstring packed = is_skin ? L".skin" : L".lang";
  for (const folder_entry& entry : entries) {
    const std::wstring path = base + L"/" + entry.name;
    if (entry.is_folder) {
      std::vector<folder_entry> inner;
      if (!lister_(path, inner)) continue;
      for (const folder_entry& file : inner) {
        // Inside a sub-folder only loose documents count, and at the top only archives; the walk
        // goes no deeper than this level.
        if (file.is_file && ends_with_first(file.name, L".xml")) {
          if (!RegisterFound(path + L"/" + file.name, is_skin)) return false;
        }
      }
    } else if (entry.is_file && ends_with_first(entry.name, packed)) {
      if (!RegisterFound(path, is_skin)) return false;
    }
  }
  return true;
}

// Reads the start of the document, cuts out the root's start tag, registers it and last opens the
// file. Because the opening comes last, a refused file gets no entry in the open-file table.
bool CSkinManager::RegisterFound(const std::wstring& path, bool is_skin) {
  std::string start;
  if (!ReadDocumentStart(path, is_skin, start)) return false;
  // Only the root's start tag is read: a scan at every start must not pay for whole documents. What it
  // reads goes through the virtual step, so a derived manager registers the file its own way.
  const std::optional<std::string> root = xml_root_start(start);
  if (!root || !(is_skin ? ReadSkinInfo(path, *root) : ReadLanguageInfo(path, *root))) return false;
  OpenRegistered(ascii_lower(path), path);
  return true;
}

bool CSkinManager::ReadDocumentStart(const std::wstring& path, bool is_skin, std::string& start) {
  start.clear();
  if (has_suffix(path, L".xml")) {
    // ReadSkinDocument refuses a loose skin without a folder, so such a file is not registered
    // either.
    if (is_skin && folder_of(path).empty()) return false;
    return read_file_start(path, skin_xml_start_bytes, start);
  }
  if (!has_suffix(path, is_skin ? L".skin" : L".lang")) return false;
  std::string archive;
  // The archive is read into memory whole; only the inflating of its document is limited. Without
  // an image engine it is refused, since the loading methods could not unpack it later.
  if (!ReadWholeFile(path, archive) || !owner_ || !owner_->GetImageEngine()) return false;
  return ExtractXmlStart(archive, start, scan_budget_);
}

void CSkinManager::OpenRegistered(const std::wstring& key, const std::wstring& path) {
  if (open_files_.count(key)) return;
  // The key is stored even when fopen fails, with a null handle, and RemoveFile depends on finding
  // that key. The mode "r+b" opens for reading and writing but neither creates nor truncates the
  // file.
  open_files_.emplace(key, std::unique_ptr<FILE, file_closer>(fopen(file_name_from_wide(path).c_str(), "r+b")));
}

bool CSkinManager::ReadSkinFile(const std::wstring& path, std::string& buffer) {
  return ReadSkinDocument(path, buffer, true);
}

// An empty path succeeds with an empty buffer, and an unknown ending fails. With set_sources the
// image engine is also pointed at the skin's folder or archive; without it the document is read
// and the picture source stays as it is.
bool CSkinManager::ReadSkinDocument(const std::wstring& path, std::string& buffer, bool set_sources) {
  buffer.clear();
  if (path.empty()) return true;
  IImageEngine* images = owner_ ? owner_->GetImageEngine() : nullptr;
  if (has_suffix(path, L".xml")) {
    if (!ReadWholeFile(path, buffer)) return false;
    const std::wstring folder = folder_of(path);
    if (folder.empty()) return false;
    // Reached only after the document was read and its folder found, so a loose skin that fails to
    // read does not change the picture source.
    if (set_sources && images) images->SetSkinFolder(folder, 0);
    return true;
  }
  if (has_suffix(path, L".skin")) {
    std::string archive;
    if (!ReadWholeFile(path, archive) || !images) return false;
    // Both calls fill buffer with the document, and a result other than zero is success;
    // SetSkinArchive also makes the archive the source of pictures.
    return (set_sources ? images->SetSkinArchive(archive, buffer, 0) : images->ExtractXmlFromZip(archive, buffer)) != 0;
  }
  return false;
}

// Follows the same path as ReadSkinDocument but touches no picture source, and so needs no folder
// for a loose document.
bool CSkinManager::ReadLanguageFile(const std::wstring& path, std::string& buffer) {
  buffer.clear();
  if (path.empty()) return true;
  if (has_suffix(path, L".xml")) return ReadWholeFile(path, buffer);
  if (has_suffix(path, L".lang")) {
    std::string archive;
    IImageEngine* images = owner_ ? owner_->GetImageEngine() : nullptr;
    if (!ReadWholeFile(path, archive) || !images) return false;
    return images->ExtractXmlFromZip(archive, buffer) != 0;
  }
  return false;
}

// Succeeds only when the complete file was read. A file that is missing, empty or too large leaves
// buffer as it was; a read that breaks off leaves it partly filled.
bool CSkinManager::ReadWholeFile(const std::wstring& path, std::string& buffer) {
  FILE* file = fopen(file_name_from_wide(path).c_str(), "rb");
  if (!file) return false;
  std::unique_ptr<FILE, file_closer> closer(file);
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t size = ftello(file);
  // Refused before anything is allocated: no skin or language file comes near the limit.
  if (size <= 0 || static_cast<uint64_t>(size) > skin_file_max_bytes) return false;
  buffer.assign(static_cast<size_t>(size), '\0');
  if (fseeko(file, 0, SEEK_SET) != 0) return false;
  constexpr size_t piece = 102400;
  for (size_t done = 0; done < buffer.size();) {
    // A file of 250000 bytes is read as 102400, 102400 and 45200. A short read counts as failure,
    // since the size was measured beforehand.
    const size_t want = std::min(piece, buffer.size() - done);
    if (fread(buffer.data() + done, 1, want, file) != want) return false;
    done += want;
  }
  return true;
}

bool CSkinManager::ReadSkinInfo(const std::wstring& path, const std::string& buffer) {
  return ReadInfo(path, buffer, "skin", true);
}

bool CSkinManager::ReadLanguageInfo(const std::wstring& path, const std::string& buffer) {
  return ReadInfo(path, buffer, "lang", false);
}

bool CSkinManager::ReadInfo(const std::wstring& path, const std::string& buffer, const char* root_name, bool is_skin) {
  TiXmlDocument document;
  if (!parse_skin_xml(buffer, document) || !is_utf8_document(buffer, document)) return false;
  const TiXmlElement* root = document.RootElement();
  // The tag is lowered before comparing, so <SKIN/> is accepted; root_name must therefore be given
  // in lower case.
  if (ascii_lower(root->Value()) != root_name) return false;
  CSkinInfo info;
  for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) ParseInfoAttribute(a, info);
  return is_skin ? AddSkin(path, info) : AddLanguage(path, info);
}

bool CSkinManager::AddSkin(const std::wstring& path, const CSkinInfo& info) {
  if (FindSkin(path, info.language)) return false;
  // The map is keyed by the lowered path alone, and emplace leaves an existing key untouched. The
  // same path with another language thus passes FindSkin and returns true, yet the first entry
  // stays.
  skin_list_.emplace(ascii_lower(path), registered_file{path, info});
  return true;
}

bool CSkinManager::AddLanguage(const std::wstring& path, const CSkinInfo& info) {
  if (FindLanguage(path, info.language)) return false;
  language_list_.emplace(ascii_lower(path), registered_file{path, info});
  return true;
}

bool CSkinManager::FindSkin(const std::wstring& path, const std::wstring& language) {
  for (const auto& [key, file] : skin_list_) {
    if (IsSameSkinInfo(path, language, key, file.info.language)) return true;
  }
  return false;
}

bool CSkinManager::FindLanguage(const std::wstring& path, const std::wstring& language) {
  for (const auto& [key, file] : language_list_) {
    if (IsSameSkinInfo(path, language, key, file.info.language)) return true;
  }
  return false;
}

bool CSkinManager::IsSameSkinInfo(const std::wstring& path, const std::wstring& language,
                                  const std::wstring& other_path, const std::wstring& other_language) {
  return ascii_lower(path) == ascii_lower(other_path) && ascii_lower(language) == ascii_lower(other_language);
}

bool CSkinManager::AddSkinFile(const std::wstring& path) { return AddFile(path, true); }
bool CSkinManager::AddLanguageFile(const std::wstring& path) { return AddFile(path, false); }

bool CSkinManager::AddFile(const std::wstring& path, bool is_skin) {
  // Removed first, because the old entry would make AddSkin or AddLanguage refuse the same path
  // and language. If the registration then fails, the file stays unlisted.
  RemoveFile(path, is_skin);
  scan_budget_ = scan_inflate_budget;
  return RegisterFound(path, is_skin);
}

void CSkinManager::RemoveSkin(const std::wstring& path) { RemoveFile(path, true); }
void CSkinManager::RemoveLanguage(const std::wstring& path) { RemoveFile(path, false); }

void CSkinManager::RemoveFile(const std::wstring& path, bool is_skin) {
  const std::wstring key = ascii_lower(path);
  auto& list = file_list(is_skin);
  auto listed = list.find(key);
  auto open = open_files_.find(key);
  // Acts only when the file is both listed and in the open-file table. That table is shared by
  // skins and languages, so the test on the list keeps a skin removal from closing a language
  // file.
  if (listed == list.end() || open == open_files_.end()) return;
  list.erase(listed);
  open_files_.erase(open);
}

namespace {
// Gives each path as it was found, not the lowered key, though the order is that of the lowered
// keys.
std::vector<std::pair<std::wstring, std::wstring>> list_of(const std::map<std::wstring, registered_file>& list) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (const auto& [key, file] : list) out.emplace_back(file.path, file.info.language);
  return out;
}
}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> CSkinManager::GetSkinList() { return list_of(skin_list_); }
std::vector<std::pair<std::wstring, std::wstring>> CSkinManager::GetLanguageList() { return list_of(language_list_); }

}  // namespace pls
