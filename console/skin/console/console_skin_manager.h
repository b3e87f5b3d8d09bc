#pragma once
// CConsoleSkinManager: the skin manager the console runs. It reads the built-in skin and language from
// the program's resources, and adds the console's element types, control numbers, styles and the
// templates of its popup and about dialog to the base manager. GUI thread only, as the base.
#include <cstdint>

#include "console/gui/base/resources.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"

namespace pls {

// Resource numbers of the built-in skin ("SKIN") and language ("LANG") archives.
inline constexpr int32_t builtin_skin_resource = 118;
inline constexpr int32_t builtin_language_resource = 119;

// The console's own element types (the first two are description codes the toolkit makes elements for).
inline constexpr int32_t type_rangebar = desc::code_range;
inline constexpr int32_t type_combo_server = desc::code_combo_server;
inline constexpr int32_t type_item_combo_server = 102;

class CConsoleSkinManager : public CSkinManager {
 public:
  CConsoleSkinManager(HMODULE module, int32_t skin_resource, int32_t language_resource, IPLSEngine* owner);

  void LoadBuiltinSkin() override;
  void LoadBuiltinLanguage() override;
  // The base load, then the about dialog when the base load succeeded.
  bool LoadSkinFromBuffer(const std::string& buffer) override;
  void RegisterVocabulary() override;
  bool ParseAttribute(const TiXmlAttribute* attribute, CSkinItemDesc& item) override;
  bool ParseControlElement(const TiXmlNode* node, CParamBag& parent, int& counter) override;
  void RegisterControlIds() override;
  void RegisterStyles() override;
  bool BuildPopupDialogTemplate() override;
  virtual bool BuildAboutDialogTemplate();

 private:
  // The resource's bytes through the image engine's built-in source; false when there are none.
  bool ReadBuiltinArchive(const wchar_t* type, int32_t number, std::string& document);

  HMODULE module_;
  int32_t skin_resource_;
  int32_t language_resource_;
};

}  // namespace pls
