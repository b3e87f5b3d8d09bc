// The console's main window on the server settings page against a real server: what the page applies is
// what the server stores.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/core/core_module.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/notification_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/slider.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

// Runs one console against one server per test. The steps in start_all() depend on each other: the
// server must be up before the console starts, and main_ has to be handed to the module list
// before dlg() can return anything.
class server_options_live : public ::testing::Test {
 protected:
  // The server, and the console with its real main window logged in to it.
  void start_all() {
    ASSERT_TRUE(world_.start());
    UseSkinControls();
    testing::headless_console_options options;
    options.modules = testing::main_window_modules(main_);
    ASSERT_TRUE(console_.start(std::move(options)));
    ASSERT_TRUE(console_.wait_for(NTF_SESSION_LOGGED_IN)) << console_.describe() << world_.diagnostics();
    // The login notification alone is not enough: the test goes on to use the window, so this also
    // waits until the window's own connection record has the session.
    ASSERT_TRUE(console_.pump_until([&] { return dlg() && dlg()->connection().HasSession(); })) << console_.describe();
  }
  CMainDlg* dlg() const { return main_ ? main_->window() : nullptr; }
  // A missing control gives "(none)", which equals neither a port nor a level, so a poll on it
  // keeps waiting instead of dereferencing null.
  std::wstring value(const wchar_t* name) {
    auto* control = dlg()->Find<ISettingsParamTS>(name);
    return control ? control->GetValue() : L"(none)";
  }

  // Members are destroyed in reverse order, so the console goes before the server it is connected
  // to.
  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
};

TEST_F(server_options_live, a_logging_level_applied_on_the_page_is_stored_by_the_server) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
  // The configuration may still be on its way: the page loads again when it arrives.
  const std::wstring port = std::to_wstring(world_.main_port());
  ASSERT_TRUE(console_.pump_until([&] { return value(L"server_settings_server_listening_edit") == port; }))
      << console_.describe() << world_.diagnostics();
  // The level must start as something other than 2, or the final checks would pass without
  // anything having been applied.
  ASSERT_NE(value(L"server_settings_level_logging_slider"), L"2");

  // TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL a user's drag would
  // cause is sent by hand, with the position 2 in the high word.
  auto* slider = dlg()->Find<CSliderTS>(L"server_settings_level_logging_slider");
  ASSERT_NE(slider, nullptr);
  ::SendMessageW(slider->GetHwnd(), TBM_SETPOS, TRUE, 2);
  ::SendMessageW(dlg()->GetHwnd(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 2),
                 reinterpret_cast<LPARAM>(slider->GetHwnd()));
  ASSERT_TRUE(dlg()->IsServerOptionsApplyEnabled());

  // Marked before the click, so that the wait below accepts only a notification caused by this
  // apply.
  const size_t from = console_.mark();
  IObjectTS* apply = dlg()->FindChild(L"server_options_apply_button");
  ASSERT_NE(apply, nullptr);
  ::SendMessageW(dlg()->GetHwnd(), WM_COMMAND, MAKEWPARAM(apply->GetCtrlId(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(apply->GetHwnd()));
  ASSERT_TRUE(console_.wait_for(NTF_SERVER_CONFIG_FAILED, from)) << console_.describe(from) << world_.diagnostics();
  EXPECT_TRUE(console_.pump_until([&] { return dlg()->not_busy() == 1; }));
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  EXPECT_EQ(value(L"server_settings_level_logging_slider"), L"2");

  // The console ends first, then the server; the stored key is read only after that, when no
  // running server can still change the file.
  console_.stop();
  ASSERT_TRUE(world_.stop_server());
  EXPECT_EQ(world_.server_key("log_level"), std::optional<std::string>("2")) << world_.server_conf();
}

}  // namespace
}  // namespace pls
