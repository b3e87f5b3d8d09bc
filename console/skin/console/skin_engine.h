#pragma once
// The skin engine facade: what the GUI engine and its modules use of the skin (texts, picture paths, the
// default font, window descriptions, the lists of skin and language files, loading one of them).
// CSkinEngine owns the console's skin manager and forwards to it. GUI thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/gui/base/resources.h"
#include "console/shell/param_bag.h"

namespace pls {

class IPLSEngine;
class CConsoleSkinManager;

using skin_file_list = std::vector<std::pair<std::wstring, std::wstring>>;

class ISkinEngine {
 public:
  virtual ~ISkinEngine() = default;
  // Scans the language folder, loads the built-in language, scans the skin folder, loads the built-in
  // skin; a step that fails leaves the others to run. Always true.
  virtual bool Init(const std::wstring& skin_folder, const std::wstring& language_folder) = 0;
  virtual std::wstring GetText(const std::wstring& id) = 0;
  virtual std::wstring GetPicturePath(const std::wstring& id) = 0;
  virtual std::wstring GetDefaultFont() = 0;
  virtual int32_t GetSkinVersion() = 0;
  virtual CParamBag GetWindowDescription(int32_t control_id) = 0;
  virtual CParamBag GetWindowDescriptionByName(const std::wstring& name) = 0;
  // False when the file cannot be read or unpacked, or its document is not a skin (a language); an
  // empty path is false too.
  virtual bool LoadSkinFile(const std::wstring& path) = 0;
  virtual bool LoadLanguageFile(const std::wstring& path) = 0;
  virtual skin_file_list GetSkinList() = 0;
  virtual skin_file_list GetLanguageList() = 0;
  // Points into the string table; valid until the table next changes.
  virtual const std::wstring* FindString(const std::wstring& id) = 0;
};

class CSkinEngine final : public ISkinEngine {
 public:
  CSkinEngine(HMODULE module, IPLSEngine* owner);
  ~CSkinEngine() override;

  bool Init(const std::wstring& skin_folder, const std::wstring& language_folder) override;
  std::wstring GetText(const std::wstring& id) override;
  std::wstring GetPicturePath(const std::wstring& id) override;
  std::wstring GetDefaultFont() override;
  int32_t GetSkinVersion() override;
  CParamBag GetWindowDescription(int32_t control_id) override;
  CParamBag GetWindowDescriptionByName(const std::wstring& name) override;
  bool LoadSkinFile(const std::wstring& path) override;
  bool LoadLanguageFile(const std::wstring& path) override;
  skin_file_list GetSkinList() override;
  skin_file_list GetLanguageList() override;
  const std::wstring* FindString(const std::wstring& id) override;
  CParamBag GetBindings();

  CConsoleSkinManager& manager() { return *manager_; }

 private:
  std::unique_ptr<CConsoleSkinManager> manager_;
};

std::unique_ptr<ISkinEngine> CreateSkinEngine(HMODULE module, IPLSEngine* owner);

}  // namespace pls
