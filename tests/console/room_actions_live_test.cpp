// The main window's room actions against a real server, the Central Server stand-in and chat clients:
// signing a room out and on, removing a room, kicking and banning users, and a remote room connected by
// its address and remote-access password, each confirmed the way an administrator answers the question.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/core_module.h"
#include "console/core/room_messages.h"
#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "messages/room.pb.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

// Used on both sides of the remote test: start_all() writes it into Lobby's remote_access_password
// key, and the test later types the same text into the remote bar. The two must stay equal for
// that connection to succeed.
constexpr const char* lobby_remote_password = "Lobby-remote-1";

// Keeps every question the windows ask; the test answers them on the bus as the dialogs module would.
class question_keeper : public IGUIModule {
 public:
  // Stores a copy of the whole bag, because the answer needs its attached values after this call
  // has returned. Other messages, and a dialog request without a bag, are passed over.
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message == bus_module_message && code == MM_SHOW_SIMPLE_DIALOG && bag) asked.push_back(*bag);
    return 0;
  }
  std::vector<CParamBag> asked;
};

// Fixture that runs a server and a console in one test. Actions go in through the window's own
// controls, questions collect in the question_keeper, and results are read back from the room
// tree, the chat clients' output or the server's files. Call start_all() first: until then main_
// and questions_ are null, and the helpers that press, type, select or answer use them unchecked.
class room_actions_live : public ::testing::Test {
 protected:
  void start_all() {
    testing::live_server_options options;
    options.registration = true;
    options.standin_args = {"--any-room"};
    options.lobby_keys = {{"remote_access_password", lobby_remote_password}};
    ASSERT_TRUE(world_.start(options));
    testing::headless_console_options console;
    // The factories run while the console starts. Each one notes the raw pointer before it hands
    // the unique_ptr over, so main_ and questions_ only observe modules that the console's side
    // owns. The question_keeper takes the place of the dialogs module, so a question waits until a
    // test answers it.
    console.modules = {[this](IPLSEngine* engine) {
                         auto module = std::make_unique<CMainModule>(engine);
                         main_ = module.get();
                         return module;
                       },
                       [this](IPLSEngine*) {
                         auto module = std::make_unique<question_keeper>();
                         questions_ = module.get();
                         return module;
                       },
                       [](IPLSEngine* engine) { return CreateCoreModule(engine, core_module_options{}); },
                       CreatePopupDialogsModuleStandin};
    ASSERT_TRUE(console_.start(std::move(console)));
    ASSERT_NE(dlg(), nullptr);
    // Lobby's row turns online only as messages are pumped, so wait for it here; the tests start
    // from an online room.
    ASSERT_TRUE(row_becomes(session_kind_local, L"Lobby", room_state_online))
        << console_.describe() << world_.diagnostics();
  }

  CMainDlg* dlg() const { return main_ ? main_->window() : nullptr; }
  CTreeRoomsTS* tree() const { return dlg() ? dlg()->GetRoomTree() : nullptr; }
  // Looks the room up by kind and name together, since the remote test has a local and a remote
  // "Lobby" in the tree at once. Gives nullopt when there is no tree yet or no such row.
  std::optional<CTreeRoomsItem> row(int kind, const std::wstring& name) {
    CTreeRoomsItem out;
    if (!tree() || !tree()->GetRoom(kind, name, out)) return std::nullopt;
    return out;
  }
  // Reads the row afresh on each pass of the pump, so a row that is still missing counts as "not
  // yet" and not as a failure. False means the pump gave up before the state was seen.
  bool row_becomes(int kind, const std::wstring& name, int state) {
    return console_.pump_until([&] {
      auto r = row(kind, name);
      return r && r->state == state;
    });
  }
  // A missing tree or a row that was never added also counts as gone, so a caller has to have seen
  // the row beforehand.
  bool row_gone(int kind, const std::wstring& name) {
    return console_.pump_until([&] { return !row(kind, name).has_value(); });
  }
  void select(int kind, const std::wstring& name) {
    ASSERT_TRUE(tree()->SelectRoom(kind, name));
    console_.pump();
    // The room's settings unmodified, as their pages leave them once loaded.
    if (IObjectTS* apply = dlg()->FindChild(L"settings_apply_button")) apply->Enable(FALSE);
  }
  void set_text(const wchar_t* name, const std::wstring& text) {
    auto* edit = dlg()->Find<CEditTS>(name);
    ASSERT_NE(edit, nullptr);
    edit->SetText(text.c_str());
    console_.pump();
  }
  // Sends the main window the same WM_COMMAND a clicked button sends its parent, so no mouse or
  // visible window is needed. The pump afterwards lets messages posted by the handler run before
  // the test goes on.
  void press(const wchar_t* name) {
    IObjectTS* c = dlg()->FindChild(name);
    ASSERT_NE(c, nullptr);
    ::SendMessageW(dlg()->GetHwnd(), WM_COMMAND, MAKEWPARAM(c->GetCtrlId(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(c->GetHwnd()));
    console_.pump();
  }
  // Only for failure messages: lists the ids of the questions so far in the order asked, so ids 7
  // and 9 give "7 9 ".
  std::string asked_ids() const {
    std::string out;
    for (const CParamBag& q : questions_->asked) out += std::to_string(q.Get(2).GetInt()) + " ";
    return out;
  }
  // Answers "yes" to the last question of the dialog id, with the bag the window attached to it.
  void answer_yes(int dialog_id) {
    // Points into the asked vector, so it is read before the reply is sent: handling the reply may
    // add a question and move the elements. The loop has no break on purpose, which leaves the
    // latest question when the same id was asked twice.
    const CParamBag* request = nullptr;
    for (const CParamBag& q : questions_->asked)
      if (q.Get(2).GetInt() == dialog_id) request = &q;
    ASSERT_NE(request, nullptr) << "no question " << dialog_id << "; asked: " << asked_ids() << "; page "
                                << dlg()->GetCurrentPage();
    CParamBag reply(MM_SIMPLE_DIALOG_CLOSED);
    // The reply's values: 2 is the dialog id, 255 the answer with 1 for yes, and 254 what the
    // window attached to its question, returned unchanged.
    reply.Set(CParamValue(2, static_cast<int32_t>(dialog_id)));
    reply.Set(CParamValue(255, int32_t{1}));
    reply.Set(request->Get(254));
    console_.engine().SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &reply);
    console_.pump();
  }
  // The kick or ban question's answer for a nick in a room, as the user menu's question carries them.
  void confirm_user(int dialog_id, const std::wstring& nick, int kind, const std::wstring& room) {
    // The session id has to come from the live row, as it is known only once the console has its
    // session. Unlike answer_yes(), this looks for no recorded question; it builds the attached
    // bag itself, so no user menu has to be opened.
    const std::optional<CTreeRoomsItem> where = row(kind, room);
    ASSERT_TRUE(where.has_value()) << "no row " << kind;
    CParamBag attached;
    attached.Set(CParamValue(1, nick));
    attached.Set(CParamValue(2, static_cast<int32_t>(where->session_id)));
    attached.Set(CParamValue(3, static_cast<int32_t>(kind)));
    attached.Set(CParamValue(4, room));
    CParamBag reply(MM_SIMPLE_DIALOG_CLOSED);
    reply.Set(CParamValue(2, static_cast<int32_t>(dialog_id)));
    reply.Set(CParamValue(255, int32_t{1}));
    // The attached bag travels as one serialized value inside the reply.
    reply.Set(CParamValue(254, attached.Serialize()));
    console_.engine().SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &reply);
    console_.pump();
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
  question_keeper* questions_ = nullptr;
};

TEST_F(room_actions_live, a_room_is_signed_out_and_on_again_from_its_bars) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  select(session_kind_local, L"Lobby");
  // Pressing the button only raises the question; the room goes offline after the yes.
  press(room_bar_names::sign_out);
  answer_yes(room_questions::sign_off);
  EXPECT_TRUE(row_becomes(session_kind_local, L"Lobby", room_state_offline))
      << console_.describe() << world_.diagnostics();

  // Marked before signing on, so that the wait below cannot be met by the sign-on Lobby made when
  // the server started.
  const size_t log_from = world_.standin_log_mark();
  set_text(room_bar_names::password, L"lobby-logon-1");
  press(room_bar_names::sign_on);
  EXPECT_TRUE(row_becomes(session_kind_local, L"Lobby", room_state_online))
      << console_.describe() << world_.diagnostics();
  EXPECT_TRUE(world_.wait_room_signed_on("Lobby", log_from)) << world_.standin_log();
}

TEST_F(room_actions_live, kicked_and_banned_users_leave_and_the_ban_is_kept) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  select(session_kind_local, L"Lobby");
  std::unique_ptr<testing::chat_user> alice = world_.join("alice");
  ASSERT_TRUE(alice->wait_joined()) << alice->output() << world_.diagnostics();
  // Alice has to have joined before this, or there would be nobody to remove. The kick shows only
  // in her client's output; the ban below is also looked up in the room's file.
  confirm_user(room_questions::user_kick, L"alice", session_kind_local, L"Lobby");
  EXPECT_TRUE(alice->wait_for_output("closed by server")) << alice->output() << world_.diagnostics();

  std::unique_ptr<testing::chat_user> eve = world_.join("eve");
  ASSERT_TRUE(eve->wait_joined()) << eve->output() << world_.diagnostics();
  confirm_user(room_questions::user_ban, L"eve", session_kind_local, L"Lobby");
  EXPECT_TRUE(eve->wait_for_output("closed by server")) << eve->output() << world_.diagnostics();
  // The server writes the ban list out at its end.
  ASSERT_TRUE(world_.stop_server());
  EXPECT_NE(world_.room_file("Lobby", "banlist.adv").find("eve"), std::string::npos)
      << world_.room_file("Lobby", "banlist.adv");
}

TEST_F(room_actions_live, a_removed_room_leaves_the_servers_list) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  // The room is created by a direct request, since only its removal is under test. The row arrives
  // later through the pump, hence the wait after the request.
  CParamBag create;
  create.Set(CParamValue(1, "Room3"));
  create.Set(CParamValue(2, "Room3-pass-1"));
  create.Set(CParamValue(3, "owner@example.org"));
  create.Set(CParamValue(4, "http://example.org/"));
  create.Set(CParamValue(5, "A room"));
  create.Set(CParamValue(6, int32_t{0}));
  create.Set(CParamValue(7, "de"));
  console_.request(REQ_CREATE_ROOM, create);
  ASSERT_TRUE(console_.pump_until([&] { return row(session_kind_local, L"Room3").has_value(); }))
      << console_.describe() << world_.diagnostics();
  // Offline first: only an offline room offers its removal.
  select(session_kind_local, L"Room3");
  // The new room may come up online or stay offline, so it is signed out only if needed.
  if (row(session_kind_local, L"Room3")->state != room_state_offline) {
    press(room_bar_names::sign_out);
    answer_yes(room_questions::sign_off);
    ASSERT_TRUE(row_becomes(session_kind_local, L"Room3", room_state_offline)) << console_.describe();
  }
  // Delete in the room tree asks to remove the offline row.
  ::PostMessageW(tree()->GetHwnd(), WM_KEYDOWN, VK_DELETE, 0);
  // The key was posted, not sent, so the tree sees it only during this pump. Without it there
  // would be no question for answer_yes() to find.
  console_.pump();
  answer_yes(room_questions::room_remove);
  EXPECT_TRUE(row_gone(session_kind_local, L"Room3")) << console_.describe() << world_.diagnostics();
  ASSERT_TRUE(world_.stop_server());
  // An exact match checks two things: Room3 is gone from the list and Lobby is still in it. The
  // file is read after the server has stopped, so no later save can change it.
  EXPECT_EQ(world_.server_key("rooms_available"), "Lobby") << world_.server_conf();
}

TEST_F(room_actions_live, a_remote_room_connects_by_address_and_disconnects) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  // The remote room saved and its row listed, as the add-remote-room page leaves them.
  dovatrek_server_console_net::room_connect_info info;
  info.set_room("Lobby");
  info.set_address("127.0.0.1");
  info.set_port(world_.main_port());
  // Saved without a password, so the connection has to use the one typed into the bar below.
  info.set_password("");
  info.set_save_password(false);
  info.set_auto_logon(false);
  CParamBag add;
  add.Set(CParamValue(1, info.SerializeAsString()));
  // The test takes an empty value 255 in the answer as success.
  ASSERT_EQ(console_.request(3204, add).Get(255).GetLength(), 0u) << "the remote room is saved";
  RoomInfoValues values;
  values.session_id = -1;
  values.session_kind = session_kind_remote_room;
  values.name = L"Lobby";
  // The row starts offline, so the online state awaited below can only come from the connection.
  values.state = room_state_offline;
  tree()->AddRoom(values);
  select(session_kind_remote_room, L"Lobby");
  set_text(room_bar_names::remote_address, L"127.0.0.1:" + std::to_wstring(world_.main_port()));
  const std::string password = lobby_remote_password;
  // Widening character by character is enough because the password is plain ASCII.
  set_text(room_bar_names::remote_password, std::wstring(password.begin(), password.end()));
  press(room_bar_names::remote_connect);
  EXPECT_TRUE(row_becomes(session_kind_remote_room, L"Lobby", room_state_online))
      << console_.describe() << world_.diagnostics();

  press(room_bar_names::disconnect);
  answer_yes(room_questions::disconnect);
  // Names the remote kind, so the local Lobby row, which has its own state, does not count here.
  EXPECT_TRUE(row_becomes(session_kind_remote_room, L"Lobby", room_state_offline))
      << console_.describe() << world_.diagnostics();
}

}  // namespace
}  // namespace pls
