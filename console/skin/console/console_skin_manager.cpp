/*
 * Supplies the console's built-in skin and language from the module's resources and teaches the
 * base manager three more element names. Both built-in loads run the base load first, then turn a
 * resource archive into a document through the owner's image engine and parse that. A successful
 * skin load, built-in or from a buffer, is followed by BuildAboutDialogTemplate, so the about
 * dialog is built anew for the skin just loaded.
 */
#include "console/skin/console/console_skin_manager.h"

#include "console/shell/engine.h"
#include "console/skin/image_engine.h"

namespace pls {

CConsoleSkinManager::CConsoleSkinManager(HMODULE module, int32_t skin_resource, int32_t language_resource,
                                         IPLSEngine* owner)
    : CSkinManager(owner), module_(module), skin_resource_(skin_resource), language_resource_(language_resource) {
  // Virtual calls made while the base constructor runs do not reach this class, so the console's
  // element names are added here.
  CConsoleSkinManager::RegisterVocabulary();
}

bool CConsoleSkinManager::ReadBuiltinArchive(const wchar_t* type, int32_t number, std::string& document) {
  HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(number), type);
  HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  // The length is passed explicitly because an archive may hold zero bytes, which would end a C
  // string early.
  const std::string archive(static_cast<const char*>(data), SizeofResource(module_, found));
  FreeResource(loaded);
  IImageEngine* images = owner_ ? owner_->GetImageEngine() : nullptr;
  return images && images->SetSkinArchive(archive, document, 1) != 0;
}

void CConsoleSkinManager::LoadBuiltinSkin() {
  CSkinManager::LoadBuiltinSkin();
  std::string document;
  if (ReadBuiltinArchive(L"SKIN", skin_resource_, document) && LoadBuiltinSkinDocument(document))
    BuildAboutDialogTemplate();
}

void CConsoleSkinManager::LoadBuiltinLanguage() {
  CSkinManager::LoadBuiltinLanguage();
  std::string document;
  if (ReadBuiltinArchive(L"LANG", language_resource_, document)) LoadBuiltinLanguageDocument(document);
}

bool CConsoleSkinManager::LoadSkinFromBuffer(const std::string& buffer) {
  const bool loaded = CSkinManager::LoadSkinFromBuffer(buffer);
  if (loaded) BuildAboutDialogTemplate();
  return loaded;
}

void CConsoleSkinManager::RegisterVocabulary() {
  CSkinManager::RegisterVocabulary();
  ElementTypes.emplace("rangebar", type_rangebar);
  ElementTypes.emplace("combo_server", type_combo_server);
  ElementTypes.emplace("item_combo_server", type_item_combo_server);
}

bool CConsoleSkinManager::ParseAttribute(const TiXmlAttribute* attribute, CSkinItemDesc& item) {
  return CSkinManager::ParseAttribute(attribute, item);
}

}  // namespace pls
