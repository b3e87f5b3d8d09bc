// The console's room settings pages on the real core module against a real server: a value applied on the
// common page reaches the room's file, a value out of range never leaves the console, and a room password
// set on the room-access page is stored hashed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/core/core_module.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "console/toolkit/controls/control_wnd.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

class room_settings_live : public ::testing::Test {
 protected:
  void start_all() {
    ASSERT_TRUE(world_.start());
    UseSkinControls();
    testing::headless_console_options options;
    options.modules = testing::main_window_modules(main_);
    ASSERT_TRUE(console_.start(std::move(options)));
    ASSERT_TRUE(console_.pump_until([&] { return lobby_state() == room_state_online; }))
        << console_.describe() << world_.diagnostics();
    ASSERT_TRUE(dlg()->GetRoomTree()->SelectRoom(session_kind_local, L"Lobby"));
    console_.pump();
  }
  CMainDlg* dlg() { return main_ ? main_->window() : nullptr; }
  int lobby_state() {
    CTreeRoomsItem row;
    return dlg() && dlg()->GetRoomTree() && dlg()->GetRoomTree()->GetRoom(session_kind_local, L"Lobby", row) ? row.state
                                                                                                             : 0;
  }
  ISettingsParamTS* param(const wchar_t* name) { return dynamic_cast<ISettingsParamTS*>(dlg()->FindChild(name)); }
  // Shows a page and waits until its values are in (a first load may wait for the server's answer).
  void show_loaded(int page, const wchar_t* filled) {
    dlg()->ShowRoomPage(page, 1);
    ASSERT_TRUE(console_.pump_until([&] {
      return dlg()->not_busy() == 1 && dlg()->GetCurrentPage() == page && param(filled) &&
             !param(filled)->GetValue().empty();
    })) << console_.describe();
  }
  size_t count(int message, int code, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < console_.heard().size(); ++i)
      n += console_.heard()[i].message == message && console_.heard()[i].code == code;
    return n;
  }
  // Applies the current page and waits for the server's commit.
  void apply_and_wait() {
    const size_t from = console_.mark();
    dlg()->ApplyPage(dlg()->GetCurrentPage());
    ASSERT_TRUE(console_.wait_for(NTF_ROOM_REQUEST_FAILED, from).has_value()) << console_.describe(from);
    ASSERT_TRUE(console_.pump_until([&] { return dlg()->not_busy() == 1; }));
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
};

TEST_F(room_settings_live, common_page_values_reach_the_room_file_and_refused_ones_never_leave) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_NO_FATAL_FAILURE(show_loaded(PAGE_ROOM_COMMON, L"settings_general_common_block_mic_time_edit"));
  const std::wstring block_mic_before = param(L"settings_general_common_block_mic_time_edit")->GetValue();
  ASSERT_NE(block_mic_before, L"59");

  // Out of range: an error box, nothing sent.
  size_t from = console_.mark();
  param(L"settings_general_common_block_mic_time_edit")->SetValue(L"59", 0);
  dlg()->ApplyPage(PAGE_ROOM_COMMON);
  console_.pump();
  EXPECT_EQ(count(bus_module_message, MM_SHOW_SIMPLE_DIALOG, from), 1u) << console_.describe(from);
  EXPECT_EQ(count(bus_core_request, REQ_SET_ROOM_CONFIG, from), 0u);
  EXPECT_TRUE(dlg()->IsSettingsModified());

  // Back in range, with a new maximum of users.
  param(L"settings_general_common_block_mic_time_edit")->SetValue(block_mic_before, 0);
  param(L"settings_general_common_maximum_users_edit")->SetValue(L"50", 0);
  ASSERT_NO_FATAL_FAILURE(apply_and_wait());
  EXPECT_EQ(param(L"settings_general_common_maximum_users_edit")->GetValue(), L"50");

  ASSERT_TRUE(world_.stop_server());
  EXPECT_EQ(world_.room_key("Lobby", "max_connections_acceptable").value_or("(unset)"), "50");
  EXPECT_NE(world_.room_key("Lobby", "block_mic_time").value_or(""), "59");
}

TEST_F(room_settings_live, a_room_password_from_the_access_page_is_stored_hashed) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_NO_FATAL_FAILURE(
      show_loaded(PAGE_ROOM_PASSWORD_PROTECT, L"settings_general_password_protect_server_is_password_protected_chek"));
  param(L"settings_general_password_protect_server_is_password_protected_chek")->SetValue(L"on", 0);
  dlg()->UpdateRoomPasswordControls(false);
  const std::wstring password = L"Room-secret-42";
  param(L"settings_general_password_protect_password_edit")->SetValue(password, 0);
  param(L"settings_general_password_protect_retype_password_edit")->SetValue(password, 0);
  ASSERT_NO_FATAL_FAILURE(apply_and_wait());
  // Stored passwords come back empty.
  EXPECT_EQ(param(L"settings_general_password_protect_password_edit")->GetValue(), L"");

  ASSERT_TRUE(world_.stop_server());
  const std::string stored = world_.room_key("Lobby", "room_password").value_or("");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
  EXPECT_EQ(world_.room_conf("Lobby").find("Room-secret-42"), std::string::npos);
  EXPECT_EQ(world_.room_key("Lobby", "password_protected_room").value_or(""), "on");
}

}  // namespace
}  // namespace pls
