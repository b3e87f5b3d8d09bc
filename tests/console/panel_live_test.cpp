// The console's main window on the real core module against a real server: the room panel's user tree
// follows chat users as they come and go, and the room tree follows a room stopped from plctl.
#include <gtest/gtest.h>

#include <memory>

#include "console/core/core_module.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/standins/standin_modules.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

class panel_live : public ::testing::Test {
 protected:
  // The server with Lobby online, the console with its real main window, Lobby selected in its room tree.
  void start_all() {
    ASSERT_TRUE(world_.start());
    UseSkinControls();
    testing::headless_console_options options;
    options.modules = testing::main_window_modules(main_);
    ASSERT_TRUE(console_.start(std::move(options)));
    ASSERT_TRUE(console_.pump_until([&] { return lobby_state() == room_state_online; }))
        << console_.describe() << world_.diagnostics();
    ASSERT_TRUE(tree()->SelectRoom(session_kind_local, L"Lobby"));
    console_.pump();
    ASSERT_EQ(dlg()->GetSelectedRoomName(), L"Lobby");
  }
  CMainDlg* dlg() { return main_ ? main_->window() : nullptr; }
  CTreeRoomsTS* tree() { return dlg() ? dlg()->GetRoomTree() : nullptr; }
  int lobby_state() {
    CTreeRoomsItem row;
    return tree() && tree()->GetRoom(session_kind_local, L"Lobby", row) ? row.state : 0;
  }
  // Whether the user tree has a row of that nick.
  bool has_user(const std::wstring& nick) {
    CTreeUsersTS* users = dlg() ? dlg()->GetUsersTree() : nullptr;
    return users && users->users().get<user_set::ByNick>().count(nick) != 0;
  }
  size_t user_count() {
    CTreeUsersTS* users = dlg() ? dlg()->GetUsersTree() : nullptr;
    return users ? users->users().size() : 0;
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
};

TEST_F(panel_live, a_chat_user_appears_in_the_user_tree_and_goes_when_leaving) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  std::unique_ptr<testing::chat_user> alice = world_.join("alice");
  ASSERT_TRUE(alice->wait_joined()) << alice->output() << world_.diagnostics();
  EXPECT_TRUE(console_.pump_until([&] { return has_user(L"alice"); })) << console_.describe();
  EXPECT_EQ(alice->leave(), 0) << alice->output();
  EXPECT_TRUE(console_.pump_until([&] { return user_count() == 0; })) << console_.describe();
}

TEST_F(panel_live, a_room_stopped_by_plctl_goes_offline_in_the_room_tree) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  const testing::command_result stop = world_.plctl({"room", "stop", "Lobby"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(console_.pump_until([&] { return lobby_state() == room_state_offline; }))
      << console_.describe() << world_.diagnostics();
}

}  // namespace
}  // namespace pls
