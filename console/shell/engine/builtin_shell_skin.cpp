/*
 * Answers a shell's skin calls from a fixed table of texts and from picture paths derived from
 * names, with no skin engine behind it. Initialise and GetBindings do nothing, so the answers are
 * the same before and after them.
 */
#include <map>

#include "console/shell/engine/shell_skin.h"
#include "console/shell/param_bag.h"

namespace pls {

namespace {

class builtin_shell_skin : public shell_skin {
 public:
  ISkinEngine* engine() override { return nullptr; }
  void Initialise(const std::wstring&, const std::wstring&) override {}
  std::wstring GetText(const std::wstring& key) override {
    static const std::map<std::wstring, std::wstring> texts = {
        {L"main_caption", L"Pelorin Server"},
        {L"str_tray_menu_hide_show", L"Hide/Show"},
        {L"str_menu_about", L"About"},
        {L"str_menu_exit", L"Exit"},
        {L"sd_exit_for_service", L"Keep the server running after the console exits?"},
        {L"statuses", L"statuses_\\state%s%d%d%d.png"},
    };
    auto it = texts.find(key);
    // An unknown key gives an empty text, not an error.
    return it == texts.end() ? std::wstring() : it->second;
  }
  // The name `tray` gives `skin:tray.png`; the picture's existence is not checked.
  std::wstring GetPicturePath(const std::wstring& name) override { return L"skin:" + name + L".png"; }
  void GetBindings(CParamBag&) override {}
};

}  // namespace

std::unique_ptr<shell_skin> CreateBuiltInShellSkin(IPLSEngine*) { return std::make_unique<builtin_shell_skin>(); }

}  // namespace pls
