// The main window's add-room and create-new-room pages driven as a user fills and sends them, with the
// console's real modules against a real server and the Central Server stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/core/core_module.h"
#include "console/core/room_messages.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/popups/popup_module.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/notification_codes.h"
#include "console/toolkit/controls/edit.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

class add_rooms_live : public ::testing::Test {
 protected:
  // The server with Lobby, and the console with its own main window: the local session logged in.
  void start_all(const testing::live_server_options& options = {}) {
    UseSkinControls();
    ASSERT_TRUE(world_.start(options));
    testing::headless_console_options parts;
    parts.modules = {[this](IPLSEngine* engine) -> std::unique_ptr<IGUIModule> {
                       auto module = std::make_unique<CMainModule>(engine);
                       main_module_ = module.get();
                       return module;
                     },
                     CreateSimpleDialogsModule,
                     [](IPLSEngine* engine) { return CreateCoreModule(engine, core_module_options{}); },
                     CreatePopupDialogsModule};
    ASSERT_TRUE(console_.start(std::move(parts)));
    const std::optional<size_t> in = console_.wait_for(NTF_SESSION_LOGGED_IN);
    ASSERT_TRUE(in) << console_.describe() << world_.diagnostics();
    local_ = RoomMsgGetSessionId(console_.heard()[*in].bag);
    ASSERT_NE(main_module_, nullptr);
    dlg_ = main_module_->window();
    ASSERT_NE(dlg_, nullptr);
  }

  void type(const wchar_t* edit, const std::wstring& text) {
    auto* e = dlg_->Find<CEditTS>(edit);
    ASSERT_NE(e, nullptr);
    e->SetText(text.c_str());
    console_.pump();
  }
  void select(const wchar_t* combo, int index) {
    IObjectTS* c = dlg_->FindChild(combo);
    ASSERT_NE(c, nullptr);
    ::SendMessageW(c->GetHwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  void press(int control_id) {
    ::SendMessageW(dlg_->GetHwnd(), WM_COMMAND, MAKEWPARAM(control_id, BN_CLICKED), 0);
    console_.pump();
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_module_ = nullptr;
  CMainDlg* dlg_ = nullptr;
  int32_t local_ = -1;
};

TEST_F(add_rooms_live, a_room_added_on_its_page_goes_onto_the_server) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  const size_t from = console_.mark();
  dlg_->ShowPage(PAGE_ADD_ROOM, 1);
  type(L"add_room_fill_data_room_name_edit", L"Room2");
  type(L"add_room_fill_data_password_edit", L"Room2-pass-1");
  press(1461);
  EXPECT_TRUE(console_.pump_until([&] { return console_.view().find_room("Room2", local_).has_value(); }))
      << console_.describe(from) << world_.diagnostics();
  // Operation 2's result ends the page's wait without an error.
  EXPECT_TRUE(console_.pump_until([&] { return !dlg_->GetPageState(PAGE_ADD_ROOM).IsBusy(); }))
      << console_.describe(from);
  EXPECT_TRUE(dlg_->GetPageState(PAGE_ADD_ROOM).message.empty()) << dlg_->GetPageState(PAGE_ADD_ROOM).message;
  // The server writes its settings back at its end: stopped, its file lists the room.
  ASSERT_TRUE(world_.stop_server());
  EXPECT_EQ(world_.server_key("rooms_available"), "Lobby Room2") << world_.server_conf();
  EXPECT_FALSE(world_.room_conf("Room2").empty());
}

TEST_F(add_rooms_live, a_room_created_on_its_page_is_registered_and_listed) {
  testing::live_server_options options;
  options.registration = true;
  ASSERT_NO_FATAL_FAILURE(start_all(options));
  const size_t from = console_.mark();
  const size_t log_from = world_.standin_log_mark();
  dlg_->ShowPage(PAGE_CREATE_ROOM, 1);
  type(L"create_new_room_fill_data_room_name_edit", L"Room3");
  type(L"create_new_room_fill_data_room_password_edit", L"Room3 pass!");
  type(L"create_new_room_fill_data_administrator_e_mail_edit", L"owner@example.org");
  select(L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo", 2);
  select(L"create_new_room_fill_data_server_type_combo", 1);
  press(1457);
  // Every check passed: the request went out (no error text on the page).
  ASSERT_FALSE(dlg_->GetPageState(PAGE_CREATE_ROOM).HasMessage()) << dlg_->GetPageState(PAGE_CREATE_ROOM).message;
  EXPECT_TRUE(world_.wait_standin_log("register room=Room3 ", log_from)) << world_.standin_log();
  EXPECT_TRUE(console_.pump_until([&] { return dlg_->GetRoomTree()->HasRoom(session_kind_local, L"Room3"); }))
      << console_.describe(from) << world_.diagnostics();
  // Operation 11's result ends the wait and clears the form.
  EXPECT_TRUE(console_.pump_until([&] { return !dlg_->GetPageState(PAGE_CREATE_ROOM).IsBusy(); }))
      << console_.describe(from);
  EXPECT_FALSE(dlg_->GetPageState(PAGE_CREATE_ROOM).HasMessage()) << dlg_->GetPageState(PAGE_CREATE_ROOM).message;
  auto* name = dlg_->Find<CEditTS>(L"create_new_room_fill_data_room_name_edit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetText(), L"");
}

}  // namespace
}  // namespace pls
