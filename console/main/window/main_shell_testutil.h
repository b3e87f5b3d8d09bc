#pragma once
// A shell and bus for the main window's tests: the program's own built-in skin and language with their
// bindings, the real password rating, records of the addresses opened and of the show/hide toggle, and a
// scripted core module that answers the window's queries from a table. The main module stands first on
// the bus, as in the program; a message loop is registered for the window's keyboard. Test thread only.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/platform/framework/message_loop.h"
#include "console/platform/window/gui_driver_testutil.h"
#include "console/shell/password_rating.h"
#include "console/skin/factories/control_factories.h"
#include "console/toolkit/testing/loop_steps.h"

namespace pls::testing {

class main_shell : public dialogs_shell {
 public:
  CParamBag* GetBindings(CParamBag* out) override {
    if (out) *out = bindings ? *bindings : static_cast<CSkinEngine*>(GetSkinEngine())->GetBindings();
    return out;
  }
  bool OpenUrl(const std::wstring& address) override {
    urls.push_back(address);
    return true;
  }
  void ShowMainDialog() override { ++show_hide; }
  int RatePasswordStrength(const std::wstring& password, const std::wstring& user) override {
    ++ratings;
    return pls::RatePasswordStrength(password, user);
  }
  // The window descriptions, with one a test may put in place of the skin's.
  CParamBag Description(int id) { return GetSkinEngine()->GetWindowDescription(id); }

  const CParamBag* bindings = nullptr;  // a test's own bindings, else the skin's
  std::vector<std::wstring> urls;
  int show_hide = 0;
  int ratings = 0;
};

// The core module as far as the window asks it: each query code answered with the values of its table
// entry; every query and request heard is kept.
class scripted_core : public IGUIModule {
 public:
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message == main_codes::bus_query || message == main_codes::bus_core_request)
      heard.push_back({message, code, bag ? *bag : CParamBag()});
    if (message == main_codes::bus_query && bag) {
      auto found = answers.find(code);
      if (found != answers.end())
        for (const auto& [key, value] : found->second.Values()) bag->Set(value);
    }
    return 0;
  }
  std::vector<fake_engine::sent> of(int code) const {
    std::vector<fake_engine::sent> out;
    for (const auto& s : heard)
      if (s.code == code) out.push_back(s);
    return out;
  }
  std::map<int, CParamBag> answers;
  std::vector<fake_engine::sent> heard;
};

struct main_window_fixture : ::testing::Test {
  main_window_fixture() {
    UseSkinControls();
    _Module.AddMessageLoop(&loop);
    module = std::make_unique<CMainModule>(&shell);
    shell.modules = {module.get(), &core};
  }
  ~main_window_fixture() override {
    shell.SendMessage(main_codes::bus_quit, 0, nullptr);
    gui.pump();
    shell.modules.clear();
    module.reset();
    gui.pump();
    shell.delete_closed();
    _Module.RemoveMessageLoop();
  }
  // Starts the window as the engine's start does.
  CMainDlg* open() {
    CParamBag empty;
    shell.SendMessage(main_codes::bus_init, 0, &empty);
    gui.pump();
    return module->window();
  }
  HWND window() const { return module->window() ? module->window()->GetHwnd() : nullptr; }
  void pump_loop() { testing::pump_loop(loop); }

  gui::testing::gui_driver gui;
  CMessageLoop loop;
  main_shell shell;
  scripted_core core;
  std::unique_ptr<CMainModule> module;
};

}  // namespace pls::testing
