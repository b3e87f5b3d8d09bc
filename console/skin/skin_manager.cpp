/*
 * Answers lookups of texts, pictures, descriptions, control numbers and styles from tables that
 * one manager holds. Names and ids are folded to lower case before the search, so whatever fills a
 * table must store lower-case keys. The control-number and style tables fill themselves at their
 * first lookup, through the virtual operations; texts, pictures and descriptions come from the
 * documents loaded. The getters hand out copies, while FindString returns a pointer into the text
 * table itself.
 */
#include "console/skin/skin_manager.h"

#include "console/skin/description_format.h"
#include "console/skin/skin_case.h"
#include "console/skin/text_utils.h"

#include <filesystem>
#include <system_error>

namespace pls {

// The qualified call runs this class's own version; a subclass's override cannot be reached while
// the base is being constructed.
CSkinManager::CSkinManager(IPLSEngine* owner) : owner_(owner) {
  CSkinManager::RegisterVocabulary();
  // Relative folders are completed against the folder current when the console started.
  std::error_code error;
  // With an error code the query reports failure through it and returns an empty path instead of
  // throwing.
  start_folder_ = wide_from_utf8_or_cp1252(std::filesystem::current_path(error).string());
}

// A miss leaves number untouched, so a caller can preset a fallback.
bool find_word(const skin_vocabulary& words, const std::string& word, int32_t& number) {
  auto it = words.find(word);
  if (it == words.end()) return false;
  number = it->second;
  return true;
}

// Null means the id is not held; a text stored empty gives a pointer to an empty string. The
// pointer stays good only while the entry does: LoadBuiltinLanguage ends it.
const std::wstring* CSkinManager::FindString(const std::wstring& id) {
  // Asked for every text shown: the lower-case key is made in a buffer kept for the thread.
  thread_local std::wstring key;
  key.assign(id);
  // Only A to Z are folded; ids that differ in the case of an accented letter stay different.
  for (wchar_t& c : key)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  auto it = strings_.find(key);
  return it == strings_.end() ? nullptr : &it->second;
}

namespace {
// The searched text must not be empty: it would be found again at the same position and the loop
// would keep inserting.
void replace_all(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
  }
}
}  // namespace

bool CSkinManager::ExpandEscapes(std::wstring& text) {
  // Searching again from the replacement's own position cannot loop: CR LF and TAB hold no backslash.
  replace_all(text, L"\\n", L"\r\n");
  replace_all(text, L"\\t", L"\t");
  return true;
}

// Escapes are expanded in the copy, so the table keeps the text as it was loaded. An unknown id
// and an empty text both give an empty result; FindString tells them apart.
std::wstring CSkinManager::GetText(const std::wstring& id) {
  const std::wstring* stored = FindString(id);
  if (!stored) return {};
  std::wstring text = *stored;
  ExpandEscapes(text);
  return text;
}

std::wstring CSkinManager::GetPicturePath(const std::wstring& id) {
  auto it = pictures_.find(ascii_lower(id));
  return it == pictures_.end() ? std::wstring() : it->second;
}

std::wstring CSkinManager::GetSkinLanguage() { return skin_info_.language; }
std::wstring CSkinManager::GetDefaultFont() { return skin_info_.default_font; }
int32_t CSkinManager::GetSkinVersion() { return skin_info_.skin_version; }
std::wstring CSkinManager::GetClientVersion() { return skin_info_.client_version; }
int32_t CSkinManager::GetLanguageId() { return skin_info_.leng_id; }

namespace {
CParamBag copy_of(const CSkinDescriptionEntry* entry) {
  CParamBag out;
  if (entry) out = entry->bag;
  return out;
}
}  // namespace

CParamBag CSkinManager::GetNamedDescription(const std::wstring& name) {
  return copy_of(shared_.FindByName(ascii_lower(name)));
}

CParamBag CSkinManager::GetBindings() { return bindings_bag_; }

CParamBag CSkinManager::GetWindowDescription(int32_t control_id) { return copy_of(windows_.FindById(control_id)); }

CParamBag CSkinManager::GetWindowDescriptionByName(const std::wstring& name) {
  return copy_of(windows_.FindByName(ascii_lower(name)));
}

void CSkinManager::LoadBuiltinSkin() {}

void CSkinManager::LoadBuiltinLanguage() { strings_.clear(); }

void CSkinManager::RegisterControlIds() {
  control_ids_.clear();
  static const std::pair<const wchar_t*, int32_t> rows[] = {
      {L"simple_dlg", 1},
      {L"popup_dlg", 2},
      {L"picture_icon", 120},
      {L"multiline_text_sd", 121},
      {L"combo_edit_text_sd", 122},
      {L"combo_sd", 123},
      {L"edit_sd", 124},
      {L"but1_sd", 125},
      {L"but2_sd", 126},
      {L"but3_sd", 127},
      {L"checkbox_sd", 128},
      {L"bg_popup_1_1", 140},
      {L"bg_popup_1_2", 141},
      {L"bg_popup_1_3", 142},
      {L"bg_popup_2_1", 143},
      {L"bg_popup_2_2", 144},
      {L"bg_popup_2_3", 145},
      {L"bg_popup_3_1", 146},
      {L"bg_popup_3_2", 147},
      {L"bg_popup_3_3", 148},
      {L"bg_up", 149},
      {L"caption_text_popup", 150},
      {L"multiline_text_popup", 151},
      {L"close_button_popup", 152},
      {L"left_tab_button", 297},
      {L"right_tab_button", 298},
      {L"down_tab_button", 299},
  };
  for (const auto& [name, number] : rows) control_ids_.emplace(name, number);
}

// The empty table is the sign that it has not been filled, and the virtual call lets a subclass
// add its rows. Unlisted names count up from 10001, above the numbers listed here; the unsigned
// addition avoids signed overflow.
int32_t CSkinManager::GetControlId(const std::wstring& name) {
  if (control_ids_.empty()) RegisterControlIds();
  auto it = control_ids_.find(ascii_lower(name));
  if (it != control_ids_.end()) return it->second;
  // Not entered: every lookup of an unlisted name hands out a new number.
  unlisted_counter_ = static_cast<int32_t>(static_cast<uint32_t>(unlisted_counter_) + 1u);
  return unlisted_counter_;
}

void CSkinManager::RegisterStyles() {
  styles_.clear();
  styles_.emplace(L"simple_dlg", 0x3A00u);
  styles_.emplace(L"popup_dlg", 0xC200u);
}

uint32_t CSkinManager::GetStyle(const std::wstring& name) {
  if (styles_.empty()) RegisterStyles();
  auto it = styles_.find(ascii_lower(name));
  return it == styles_.end() ? 0 : it->second;
}

// Only the two description registries are emptied; texts, pictures, bindings and root attributes
// stay.
void CSkinManager::ClearDescriptions() {
  windows_.Clear();
  shared_.Clear();
}

}  // namespace pls
