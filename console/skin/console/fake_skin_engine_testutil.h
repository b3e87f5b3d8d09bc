#pragma once
// Skins for tests and fuzz targets, which override only what they need: one that loads nothing and answers
// texts from a table, and one that passes every call on to another skin. Header only, so the fuzz targets
// use them as they are. The caller's thread only.
#include <map>
#include <string>

#include "console/skin/console/skin_engine.h"

namespace pls::testing {

// Texts by id from `texts`; a picture's path is its id; no window descriptions, no files, skin version 0.
class table_skin_engine : public ISkinEngine {
 public:
  std::map<std::wstring, std::wstring> texts;
  // What GetText answers for an id the table lacks: nothing, or the id itself.
  bool unknown_text_is_id = false;

  bool Init(const std::wstring&, const std::wstring&) override { return true; }
  std::wstring GetText(const std::wstring& id) override {
    auto it = texts.find(id);
    if (it != texts.end()) return it->second;
    return unknown_text_is_id ? id : std::wstring();
  }
  std::wstring GetPicturePath(const std::wstring& id) override { return id; }
  std::wstring GetDefaultFont() override { return L"Tahoma"; }
  int32_t GetSkinVersion() override { return 0; }
  CParamBag GetWindowDescription(int32_t) override { return {}; }
  CParamBag GetWindowDescriptionByName(const std::wstring&) override { return {}; }
  bool LoadSkinFile(const std::wstring&) override { return false; }
  bool LoadLanguageFile(const std::wstring&) override { return false; }
  skin_file_list GetSkinList() override { return {}; }
  skin_file_list GetLanguageList() override { return {}; }
  const std::wstring* FindString(const std::wstring& id) override {
    auto it = texts.find(id);
    return it == texts.end() ? nullptr : &it->second;
  }
};

// Every call goes to `skin`, which outlives this one.
class forwarding_skin_engine : public ISkinEngine {
 public:
  explicit forwarding_skin_engine(ISkinEngine& skin) : skin_(skin) {}
  bool Init(const std::wstring& skin_folder, const std::wstring& language_folder) override {
    return skin_.Init(skin_folder, language_folder);
  }
  std::wstring GetText(const std::wstring& id) override { return skin_.GetText(id); }
  std::wstring GetPicturePath(const std::wstring& id) override { return skin_.GetPicturePath(id); }
  std::wstring GetDefaultFont() override { return skin_.GetDefaultFont(); }
  int32_t GetSkinVersion() override { return skin_.GetSkinVersion(); }
  CParamBag GetWindowDescription(int32_t control_id) override { return skin_.GetWindowDescription(control_id); }
  CParamBag GetWindowDescriptionByName(const std::wstring& name) override {
    return skin_.GetWindowDescriptionByName(name);
  }
  bool LoadSkinFile(const std::wstring& path) override { return skin_.LoadSkinFile(path); }
  bool LoadLanguageFile(const std::wstring& path) override { return skin_.LoadLanguageFile(path); }
  skin_file_list GetSkinList() override { return skin_.GetSkinList(); }
  skin_file_list GetLanguageList() override { return skin_.GetLanguageList(); }
  const std::wstring* FindString(const std::wstring& id) override { return skin_.FindString(id); }

 private:
  ISkinEngine& skin_;
};

}  // namespace pls::testing
