#pragma once
// The console's small store of per-user values under its own registry key: texts, one number and one
// rectangle, each addressed by a small index that names a fixed value. Reads fall back to the caller's
// default (0 for rectangle sides); writes that fail are lost without a word. No state of its own: safe
// on any thread as far as the registry layer is.
#include <cstdint>
#include <string>

#include "console/shell/param_bag.h"
#include "platform/registry.h"

namespace pls {

class registry_settings {
 public:
  // The console's key under the current user's root.
  static constexpr const char* key_path = "Software\\VovorezAvoziv";
  // The slot that would hold a password: never read nor written, so no password lands in the store.
  static constexpr int password_index = 4;
  // The longest text read back, in characters (the reader's buffer held one more for the terminator).
  static constexpr size_t max_text_chars = 258;

  explicit registry_settings(registry& store) : store_(store) {}

  std::wstring GetRegistryString(int index, const std::wstring& default_text) const;
  void SetRegistryString(int index, const std::wstring& text);
  int32_t GetRegistryNumber(int index, int32_t default_number) const;
  void SetRegistryNumber(int index, int32_t number);
  rect32 GetRegistryRect(int index) const;
  void SetRegistryRect(int index, const rect32& rect);

  // The value name of an index; empty for an index without one.
  static std::string StringSettingName(int index);
  static std::string NumberSettingName(int index);
  static std::string RectSettingName(int index);

 private:
  registry& store_;
};

}  // namespace pls
