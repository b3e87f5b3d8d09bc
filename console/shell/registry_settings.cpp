/*
 * Maps small indexes to value names under one per-user key and reads or writes them through the
 * registry store. Each accessor first asks for the index's name; an empty name ends the call, with
 * the default on a read and no effect on a write. Strings are kept as UTF-8, numbers and rectangle
 * sides as 32-bit values.
 */
#include "console/shell/registry_settings.h"

#include <array>
#include <optional>

#include "console/gui/base/text_codec.h"

namespace pls {

namespace {

// The position is the index callers pass, so the order is fixed and Password must stay at
// password_index. The spellings are the stored names: changing one would leave values already
// stored under it unread.
constexpr std::array<const char*, 6> string_names = {"BynaryPath", "Address", "Port", "Login", "Password", "Language"};
constexpr const char* number_name = "InstallType";
constexpr const char* rect_name = "Position";

// Ties a name suffix to a rect32 member, so reading and writing walk the same table and cannot
// disagree on a side.
struct rect_side {
  const char* suffix;
  int32_t rect32::*field;
};
// Written in this order.
constexpr std::array<rect_side, 4> rect_sides = {
    {{"_left", &rect32::left}, {"_right", &rect32::right}, {"_top", &rect32::top}, {"_bottom", &rect32::bottom}}};

}  // namespace

// Names the password slot too, so the text accessors have to check password_index themselves.
std::string registry_settings::StringSettingName(int index) {
  return index >= 0 && index < static_cast<int>(string_names.size()) ? string_names[index] : "";
}
std::string registry_settings::NumberSettingName(int index) { return index == 0 ? number_name : ""; }
std::string registry_settings::RectSettingName(int index) { return index == 0 ? rect_name : ""; }

std::wstring registry_settings::GetRegistryString(int index, const std::wstring& default_text) const {
  const std::string name = StringSettingName(index);
  if (name.empty() || index == password_index) return default_text;
  const auto stored = store_.get_string(registry_root::user, key_path, name);
  // A text that is not whole UTF-8 is as damaged as a value that is not a whole number of characters.
  if (!stored || stored->find('\0') != std::string::npos) return default_text;
  std::optional<std::wstring> text = wide_from_utf8_strict(*stored);
  // The limit counts decoded characters, not bytes: 258 two-byte letters take 516 bytes and still
  // pass.
  if (!text || text->size() > max_text_chars) return default_text;
  return *text;
}

void registry_settings::SetRegistryString(int index, const std::wstring& text) {
  const std::string name = StringSettingName(index);
  if (name.empty() || index == password_index) return;
  store_.set_string(registry_root::user, key_path, name, utf8_from_wide_until_nul(text));
}

int32_t registry_settings::GetRegistryNumber(int index, int32_t default_number) const {
  const std::string name = NumberSettingName(index);
  if (name.empty()) return default_number;
  const auto stored = store_.get_dword(registry_root::user, key_path, name);
  // The cast undoes the one in SetRegistryNumber: -7 is stored as 4294967289 and comes back as -7.
  return stored ? static_cast<int32_t>(*stored) : default_number;
}

void registry_settings::SetRegistryNumber(int index, int32_t number) {
  const std::string name = NumberSettingName(index);
  if (name.empty()) return;
  store_.set_dword(registry_root::user, key_path, name, static_cast<uint32_t>(number));
}

rect32 registry_settings::GetRegistryRect(int index) const {
  rect32 rect;
  const std::string name = RectSettingName(index);
  if (name.empty()) return rect;
  // Each side is read by itself, so a missing or unreadable one becomes 0 without affecting the
  // others.
  for (const auto& side : rect_sides)
    rect.*side.field =
        static_cast<int32_t>(store_.get_dword(registry_root::user, key_path, name + side.suffix).value_or(0));
  return rect;
}

void registry_settings::SetRegistryRect(int index, const rect32& rect) {
  const std::string name = RectSettingName(index);
  if (name.empty()) return;
  for (const auto& side : rect_sides)
    store_.set_dword(registry_root::user, key_path, name + side.suffix, static_cast<uint32_t>(rect.*side.field));
}

}  // namespace pls
