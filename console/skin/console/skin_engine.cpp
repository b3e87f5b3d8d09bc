/*
 * Puts the skin interface in front of one CConsoleSkinManager, which the constructor creates and
 * the engine owns. Init fills that manager in four steps, and the getters then answer from what
 * those steps left in it. One more skin or language file can be loaded later: its content is read
 * into a local buffer, which goes to the manager only if the read succeeded.
 */
#include "console/skin/console/skin_engine.h"

#include "console/skin/console/console_skin_manager.h"

namespace pls {

CSkinEngine::CSkinEngine(HMODULE module, IPLSEngine* owner)
    : manager_(std::make_unique<CConsoleSkinManager>(module, builtin_skin_resource, builtin_language_resource, owner)) {
}

// Defined here because the header only forward-declares CConsoleSkinManager, and unique_ptr needs
// the complete type to delete it.
CSkinEngine::~CSkinEngine() = default;

namespace {
// Each step is guarded alone: a folder that cannot be read must not cost the console its built-in skin.
template <class Step>
void guarded(Step step) {
  try {
    step();
  } catch (...) {
  }
}
}  // namespace

bool CSkinEngine::Init(const std::wstring& skin_folder, const std::wstring& language_folder) {
  CSkinManager& skin = *manager_;
  guarded([&] { skin.ScanLanguageFolder(language_folder); });
  // The language must come before the built-in skin, because window texts are looked up while the
  // descriptions are built and do not follow a later language change. The steps' results are
  // dropped, so a step that returns false stops nothing either.
  guarded([&] { skin.LoadBuiltinLanguage(); });
  guarded([&] { skin.ScanSkinFolder(skin_folder); });
  guarded([&] { skin.LoadBuiltinSkin(); });
  return true;
}

std::wstring CSkinEngine::GetText(const std::wstring& id) { return manager_->GetText(id); }
std::wstring CSkinEngine::GetPicturePath(const std::wstring& id) { return manager_->GetPicturePath(id); }
std::wstring CSkinEngine::GetDefaultFont() { return manager_->GetDefaultFont(); }
int32_t CSkinEngine::GetSkinVersion() { return manager_->GetSkinVersion(); }
CParamBag CSkinEngine::GetWindowDescription(int32_t control_id) { return manager_->GetWindowDescription(control_id); }
CParamBag CSkinEngine::GetWindowDescriptionByName(const std::wstring& name) {
  return manager_->GetWindowDescriptionByName(name);
}

bool CSkinEngine::LoadSkinFile(const std::wstring& path) {
  if (path.empty()) return false;
  std::string buffer;
  CSkinManager& skin = *manager_;
  return skin.ReadSkinFile(path, buffer) && skin.LoadSkinFromBuffer(buffer);
}

bool CSkinEngine::LoadLanguageFile(const std::wstring& path) {
  if (path.empty()) return false;
  std::string buffer;
  CSkinManager& skin = *manager_;
  return skin.ReadLanguageFile(path, buffer) && skin.LoadLanguageFromBuffer(buffer);
}

skin_file_list CSkinEngine::GetSkinList() { return manager_->GetSkinList(); }
skin_file_list CSkinEngine::GetLanguageList() { return manager_->GetLanguageList(); }
const std::wstring* CSkinEngine::FindString(const std::wstring& id) { return manager_->FindString(id); }
CParamBag CSkinEngine::GetBindings() { return manager_->GetBindings(); }

std::unique_ptr<ISkinEngine> CreateSkinEngine(HMODULE module, IPLSEngine* owner) {
  return std::make_unique<CSkinEngine>(module, owner);
}

}  // namespace pls
