#include "console/engine/shell_skin.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace {

// The skin engine facade behind the GUI engine's view of the skin: made at Initialise, which scans the
// folders and loads the built-in language and skin.
class facade_shell_skin : public shell_skin {
 public:
  facade_shell_skin(IPLSEngine* owner, HMODULE module) : owner_(owner), module_(module) {}
  ISkinEngine* engine() override { return facade_.get(); }
  void Initialise(const std::wstring& skin_folder, const std::wstring& language_folder) override {
    facade_ = std::make_unique<CSkinEngine>(module_, owner_);
    facade_->Init(skin_folder, language_folder);
  }
  std::wstring GetText(const std::wstring& key) override { return facade_ ? facade_->GetText(key) : std::wstring(); }
  std::wstring GetPicturePath(const std::wstring& name) override {
    return facade_ ? facade_->GetPicturePath(name) : std::wstring();
  }
  void GetBindings(CParamBag& out) override {
    if (facade_) out = facade_->GetBindings();
  }

 private:
  IPLSEngine* owner_;
  HMODULE module_;
  std::unique_ptr<CSkinEngine> facade_;
};

}  // namespace

std::unique_ptr<shell_skin> CreateFacadeShellSkin(IPLSEngine* engine, HMODULE module) {
  return std::make_unique<facade_shell_skin>(engine, module);
}

}  // namespace pls
