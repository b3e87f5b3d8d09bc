#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/testing/loop_steps.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

namespace bars = room_bar_names;

struct room_actions : testing::main_window_fixture {
  room_actions() { EXPECT_TRUE(start()); }

  CTreeRoomsItem row(int32_t kind, const std::wstring& name) {
    CTreeRoomsItem out;
    EXPECT_TRUE(room_tree()->GetRoom(kind, name, out));
    return out;
  }
  void set_text(const wchar_t* name, const std::wstring& text) {
    auto* edit = dlg()->Find<CEditTS>(name);
    ASSERT_NE(edit, nullptr);
    edit->SetText(text.c_str());
    gui.pump();
  }
  void set_check(const wchar_t* name, bool on) {
    auto* box = dlg()->Find<CButtonTS>(name);
    ASSERT_NE(box, nullptr);
    box->SetCheck(on ? TRUE : FALSE);
  }
  bool checked(const wchar_t* name) {
    auto* box = dlg()->Find<CButtonTS>(name);
    return box && box->GetCheck();
  }
  bool enabled(const wchar_t* name) {
    IObjectTS* c = child(name);
    return c && c->IsEnabled();
  }
  // A click as the window hears it from the control.
  void press(const wchar_t* name) {
    IObjectTS* c = child(name);
    ASSERT_NE(c, nullptr);
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(c->GetCtrlId(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(c->GetHwnd()));
    gui.pump();
  }
  std::optional<dovatrek_server_console_net::room_connect_info> connect_request() {
    auto sent = core.requests_of(REQ_CONNECT_REMOTE_ROOM);
    if (sent.size() != 1) return std::nullopt;
    dovatrek_server_console_net::room_connect_info info;
    if (!info.ParseFromString(sent[0].bag.Get(1).GetBytes())) return std::nullopt;
    return info;
  }
};

// ---- Sign on ----

struct sign_on_case {
  const wchar_t* password;
  bool save;
  bool sign_in;
  bool sent;
  uint8_t save_key;
  uint8_t sign_in_key;
};

TEST_F(room_actions, sign_on_sends_password_and_flags_and_keeps_them_on_the_row) {
  const sign_on_case cases[] = {
      // A disabled sign-in box may still be checked: without save it counts as unchecked. A save box that
      // the bar showed unticked (nothing kept that the console knows of) forgets nothing.
      {L"secret", false, true, true, sign_on_save_leave, 0},
      {L"secret", true, true, true, 1, 1},
      {L"p\x00e4ss w", true, false, true, 1, 0},
      {L"", true, true, false, 0, 0},
  };
  select_room(session_kind_local, L"alpha", room_state_offline, 9);
  for (const sign_on_case& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.password));
    core.clear();
    set_text(bars::password, c.password);
    enable(bars::sign_on, true);
    set_check(bars::save_password, c.save);
    set_check(bars::sign_in_at_start, c.sign_in);
    press(bars::sign_on);
    auto sent = core.requests_of(REQ_SIGN_ON_ROOM);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(enabled(bars::sign_on)) << "the button is left as it was";
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const CParamBag& bag = sent[0].bag;
    EXPECT_EQ(bag.Get(1).GetInt(), 9);
    EXPECT_EQ(bag.Get(2).GetWString(), L"alpha");
    EXPECT_EQ(bag.Get(3).GetWString(), c.password);
    EXPECT_EQ(bag.Get(4).GetByte(), c.save_key);
    EXPECT_EQ(bag.Get(5).GetByte(), c.sign_in_key);
    EXPECT_FALSE(enabled(bars::sign_on));
    const CTreeRoomsItem r = row(session_kind_local, L"alpha");
    EXPECT_EQ(r.saved_password, c.password);
    EXPECT_EQ(r.save_password, c.save_key == 1);
    EXPECT_EQ(r.auto_logon, c.sign_in_key == 1);
  }
}

TEST_F(room_actions, sign_on_needs_an_offline_room_of_the_server) {
  for (auto [kind, state] :
       {std::pair{session_kind_local, room_state_online}, std::pair{session_kind_local, room_state_connecting},
        std::pair{session_kind_remote_room, room_state_offline}}) {
    const std::wstring name = L"r" + std::to_wstring(kind) + L"_" + std::to_wstring(state);
    select_room(kind, name, state);
    set_text(bars::password, L"secret");
    dlg()->SignOnRoom();
  }
  EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty());
}

TEST_F(room_actions, the_password_edit_enables_the_sign_on_button) {
  select_room(session_kind_local, L"alpha", room_state_offline);
  set_text(bars::password, L"x");
  EXPECT_TRUE(enabled(bars::sign_on));
  set_text(bars::password, L"");
  EXPECT_FALSE(enabled(bars::sign_on));
}

TEST_F(room_actions, a_modified_settings_page_asks_before_signing_on) {
  select_room(session_kind_local, L"alpha", room_state_offline);
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  enable(L"settings_apply_button", true);
  set_text(bars::password, L"secret");
  press(bars::sign_on);
  EXPECT_NE(question(main_codes::sd_apply_settings), nullptr);
  EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty());
}

// The save boxes' clicks reach the window before the box toggles: the dependent box follows the state
// the click makes, and keeps its own check while disabled.
TEST_F(room_actions, the_dependent_boxes_follow_their_save_boxes_with_the_click) {
  select_room(session_kind_local, L"alpha", room_state_offline);
  const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
      {bars::save_password, bars::sign_in_at_start},
      {bars::remote_save_password, bars::remote_auto_connect},
  };
  for (auto [save, dependent] : pairs) {
    SCOPED_TRACE(utf8_from_wide_until_nul(save));
    set_check(save, false);
    set_check(dependent, true);
    enable(dependent, false);
    press(save);
    EXPECT_TRUE(checked(save)) << "the box still gets its click";
    EXPECT_TRUE(enabled(dependent));
    press(save);
    EXPECT_FALSE(checked(save));
    EXPECT_FALSE(enabled(dependent));
    EXPECT_TRUE(checked(dependent));
  }
}

TEST_F(room_actions, cancel_signs_a_connecting_room_off_without_a_question) {
  select_room(session_kind_local, L"alpha", room_state_connecting, 4);
  press(bars::sign_on_cancel);
  EXPECT_TRUE(questions().empty());
  auto sent = core.requests_of(3201);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(1).GetInt(), 4);
  EXPECT_EQ(sent[0].bag.Get(2).GetWString(), L"alpha");
}

TEST_F(room_actions, sign_out_and_disconnect_ask_about_the_selected_row) {
  select_room(session_kind_local, L"alpha", room_state_online, 4);
  press(bars::sign_out);
  select_room(session_kind_remote_room, L"far", room_state_online, 11);
  press(bars::disconnect);
  auto asked = questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].id, room_questions::sign_off);
  EXPECT_EQ(asked[0].text, L"Do you really want to sign out room alpha?");
  EXPECT_EQ(asked[0].attached.Get(1).GetInt(), 4);
  EXPECT_EQ(asked[0].attached.Get(2).GetByte(), session_kind_local);
  EXPECT_EQ(asked[0].attached.Get(3).GetWString(), L"alpha");
  EXPECT_EQ(asked[1].id, room_questions::disconnect);
  EXPECT_EQ(asked[1].text, L"Do you really want to disconnect room far?");
  EXPECT_EQ(asked[1].attached.Get(1).GetInt(), 11);
  EXPECT_EQ(asked[1].attached.Get(2).GetByte(), session_kind_remote_room);
  EXPECT_TRUE(core.requests_of(3201).empty()) << "nothing before the answer";
  EXPECT_TRUE(core.requests_of(REQ_DISCONNECT_SESSION).empty());
}

// The question's Yes and No show their underlined letters and answer to them, alone or with Alt; another
// letter leaves the question open.
TEST_F(room_actions, the_sign_out_question_answers_to_the_underlined_letters_of_its_buttons) {
  select_room(session_kind_local, L"alpha", room_state_online, 4);
  const struct {
    int modifier;  // 0 for none
    int key;
    bool closes;
    bool signs_out;
  } cases[] = {
      {0, 'N', true, false},      {VK_MENU, 'N', true, false}, {0, 'Y', true, true},
      {VK_MENU, 'Y', true, true}, {0, 'Q', false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<char>(c.key) << (c.modifier ? " with Alt" : ""));
    press(bars::sign_out);
    HWND box = question(room_questions::sign_off);
    ASSERT_NE(box, nullptr);
    CSimpleDlgBase* dialog = dialogs->FindDialog(room_questions::sign_off);
    ASSERT_NE(dialog, nullptr);
    auto caption = [&](const wchar_t* name) {
      auto* button = dynamic_cast<CButtonTS*>(dialog->FindChild(name));
      return button && button->GetCaption(FALSE) ? button->GetCaption(FALSE)->GetText() : L"(none)";
    };
    EXPECT_EQ(caption(simple_dlg_names::button1), L"&Yes");
    EXPECT_EQ(caption(simple_dlg_names::button2), L"&No");
    const size_t before = core.requests_of(REQ_SIGN_OFF_ROOM).size();
    if (c.modifier) gui::input_key(c.modifier, true);
    testing::press_key(loop, c.key);
    if (c.modifier) gui::input_key(c.modifier, false);
    pump_loop();
    EXPECT_EQ(question(room_questions::sign_off) == nullptr, c.closes);
    EXPECT_EQ(core.requests_of(REQ_SIGN_OFF_ROOM).size(), before + (c.signs_out ? 1 : 0));
    if (question(room_questions::sign_off)) answer(room_questions::sign_off, 0);
  }
}

// ---- Remote rooms ----

// The edit itself keeps out every character but those of a host and ':' (a space never gets in); what
// remains is checked by the address rule.
struct address_case {
  const wchar_t* address;
  std::optional<uint32_t> port;  // none: nothing is sent
  const char* host = "h";
};

TEST_F(room_actions, the_remote_room_address_decides_host_and_port) {
  const address_case cases[] = {
      {L"h:0", 6005},    {L"h:65535", 65535},
      {L"h", 6005},      {L"h:7000", 7000},
      {L"h:70000", {}},  {L"h:", {}},
      {L"h:1:2", {}},    {L":7000", {}},
      {L"h:123456", {}}, {L"Host-1_a.example:1", 1, "Host-1_a.example"},
  };
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  for (const address_case& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.address));
    core.clear();
    set_text(bars::remote_address, c.address);
    set_text(bars::remote_password, L"pw");
    set_check(bars::remote_save_password, true);
    set_check(bars::remote_auto_connect, false);
    press(bars::remote_connect);
    auto info = connect_request();
    if (!c.port) {
      EXPECT_TRUE(core.requests_of(REQ_CONNECT_REMOTE_ROOM).empty());
      continue;
    }
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->room(), "far");
    EXPECT_EQ(info->address(), c.host);
    EXPECT_EQ(info->port(), *c.port);
    EXPECT_EQ(info->password(), "pw");
    EXPECT_TRUE(info->save_password());
    EXPECT_FALSE(info->auto_logon());
  }
}

TEST_F(room_actions, connecting_without_save_sends_no_auto_connect_and_without_password_nothing) {
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  set_text(bars::remote_address, L"127.0.0.1:6006");
  set_text(bars::remote_password, L"");
  dlg()->ConnectRemoteRoom();
  EXPECT_TRUE(core.requests_of(REQ_CONNECT_REMOTE_ROOM).empty());
  set_text(bars::remote_password, L"pw");
  set_check(bars::remote_save_password, false);
  set_check(bars::remote_auto_connect, true);
  dlg()->ConnectRemoteRoom();
  auto info = connect_request();
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->save_password());
  EXPECT_FALSE(info->auto_logon());
  EXPECT_FALSE(enabled(bars::remote_connect));
  const CTreeRoomsItem r = row(session_kind_remote_room, L"far");
  EXPECT_EQ(r.saved_password, L"pw");
  EXPECT_FALSE(r.save_password);
}

TEST_F(room_actions, a_refused_connect_becomes_the_rows_error_and_a_started_one_shows_connecting) {
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  set_text(bars::remote_address, L"127.0.0.1:6006");
  set_text(bars::remote_password, L"pw");
  core.answer(REQ_CONNECT_REMOTE_ROOM, [](CParamBag& bag) { bag.Set(CParamValue(255, int32_t{30})); });
  dlg()->ConnectRemoteRoom();
  CTreeRoomsItem r = row(session_kind_remote_room, L"far");
  EXPECT_EQ(r.error_text, L"error_sdk_active_local_session_exists");
  EXPECT_TRUE(r.HasError());

  // The refusal showed the row's page again, which refills the bar from the row.
  set_text(bars::remote_address, L"127.0.0.1:6006");
  set_text(bars::remote_password, L"pw");
  core.answer(REQ_CONNECT_REMOTE_ROOM, [](CParamBag& bag) { bag.Set(CParamValue(255, int32_t{0})); });
  dlg()->ConnectRemoteRoom();
  r = row(session_kind_remote_room, L"far");
  EXPECT_TRUE(r.IsConnecting());
  EXPECT_EQ(r.address, L"127.0.0.1");
  EXPECT_EQ(r.port, 6006);
}

TEST_F(room_actions, the_connect_button_needs_address_and_password) {
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  const std::pair<const wchar_t*, const wchar_t*> fields[] = {{L"", L""}, {L"h", L""}, {L"", L"pw"}, {L"h", L"pw"}};
  for (auto [address, password] : fields) {
    set_text(bars::remote_address, address);
    set_text(bars::remote_password, password);
    EXPECT_EQ(enabled(bars::remote_connect), *address && *password)
        << utf8_from_wide_until_nul(address) << " / " << utf8_from_wide_until_nul(password);
  }
}

TEST_F(room_actions, the_remote_cancel_ends_the_session_and_disconnect_copies_the_header) {
  select_room(session_kind_remote_room, L"far", room_state_connecting, 12);
  press(bars::remote_cancel);
  auto sent = core.requests_of(REQ_DISCONNECT_SESSION);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(1).GetInt(), 12);
  EXPECT_EQ(sent[0].bag.Get(2).GetByte(), session_kind_remote_room);
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"far");
  EXPECT_TRUE(questions().empty());

  // The cancel of a room of the server is not a disconnect.
  core.clear();
  select_room(session_kind_local, L"alpha", room_state_connecting, 4);
  press(bars::remote_cancel);
  EXPECT_TRUE(core.requests_of(REQ_DISCONNECT_SESSION).empty());
  dlg()->DisconnectSession(nullptr);
  EXPECT_TRUE(core.requests_of(REQ_DISCONNECT_SESSION).empty());
}

// ---- The stored password the offline bars show ----

struct offline_bar {
  std::wstring password;
  bool save = false;
  bool automatic = false;
  bool automatic_enabled = false;
  bool button_enabled = false;
  bool operator==(const offline_bar&) const = default;
};

std::ostream& operator<<(std::ostream& out, const offline_bar& b) {
  return out << "{\"" << utf8_from_wide_until_nul(b.password) << "\" save " << b.save << " auto " << b.automatic
             << " enabled " << b.automatic_enabled << " button " << b.button_enabled << "}";
}

struct stored_passwords : room_actions {
  offline_bar bar(bool remote) {
    auto* edit = dlg()->Find<CEditTS>(remote ? bars::remote_password : bars::password);
    const wchar_t* automatic = remote ? bars::remote_auto_connect : bars::sign_in_at_start;
    return {edit ? edit->GetText() : L"(none)", checked(remote ? bars::remote_save_password : bars::save_password),
            checked(automatic), enabled(automatic), enabled(remote ? bars::remote_connect : bars::sign_on)};
  }
  void show(int32_t kind, const std::wstring& name) {
    ASSERT_TRUE(room_tree()->SelectRoom(kind, name));
    gui.pump();
    dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
    enable(L"settings_apply_button", false);
    gui.pump();
  }
  // What the core reports of a room of the server: its state, the password the server keeps and its flags.
  void room_info(const std::wstring& name, uint8_t state, const std::wstring& password, int32_t flags) {
    room_info_message_w m;
    m.session_id = 7;
    m.kind = session_kind_local;
    m.name = name;
    m.password = password;
    m.flags = flags;
    m.state = state;
    m.presence = room_msg_yes;
    CParamBag bag;
    RoomMsgPutRoomInfoW(bag, m);
    core.notify(NTF_ROOM_INFO, bag);
    gui.pump();
  }
  void saved_room(const std::wstring& name, const std::wstring& password, bool auto_connect) {
    CParamBag e;
    e.Set(CParamValue(1, name));
    e.Set(CParamValue(2, uint8_t{session_kind_remote_room}));
    e.Set(CParamValue(3, L"rooms.example"));
    e.Set(CParamValue(4, uint16_t{6010}));
    if (!password.empty()) e.Set(CParamValue(5, password));
    if (auto_connect) e.Set(CParamValue(6, uint8_t{1}));
    CParamBag list;
    list.Set(CParamValue(1, std::wstring(L"$_lfc_$")));
    list.Set(CParamValue(2, e.Serialize()));
    core.module_message(MSG_SAVED_SESSIONS, list);
    gui.pump();
  }
  // The remote room's connection ends, as a failed or closed connection reports it.
  void remote_room_ended(const std::wstring& name) {
    CParamBag bag;
    RoomMsgPutHeaderW(bag, 12, session_kind_remote_room, name);
    RoomMsgPutStatusText(bag, "connection_closed");
    core.notify(NTF_SESSION_FINISHED, bag);
    gui.pump();
  }
};

TEST_F(stored_passwords, a_saved_remote_room_shows_its_password_after_a_restart) {
  saved_room(L"Far", L"secret", false);
  saved_room(L"Near", L"", false);
  show(session_kind_remote_room, L"Far");
  EXPECT_EQ(bar(true), (offline_bar{L"secret", true, false, true, true}));
  show(session_kind_remote_room, L"Near");
  EXPECT_EQ(bar(true), (offline_bar{L"", false, false, false, false}));
}

TEST_F(stored_passwords, a_remote_room_shows_what_its_connect_kept_after_the_connection_ends_or_fails) {
  struct connect_case {
    bool save;
    bool auto_connect;
    bool refused;
    offline_bar after;
  };
  const connect_case cases[] = {
      {true, true, false, {L"pw", true, true, true, true}},
      {true, false, true, {L"pw", true, false, true, true}},
      {false, false, false, {L"", false, false, false, false}},
      {false, false, true, {L"", false, false, false, false}},
  };
  int n = 0;
  for (const connect_case& c : cases) {
    const std::wstring name = L"far" + std::to_wstring(n++);
    SCOPED_TRACE(utf8_from_wide_until_nul(name));
    core.clear();
    select_room(session_kind_remote_room, name, room_state_offline, -1);
    set_text(bars::remote_address, L"127.0.0.1:6006");
    set_text(bars::remote_password, L"pw");
    set_check(bars::remote_save_password, c.save);
    enable(bars::remote_auto_connect, c.save);
    set_check(bars::remote_auto_connect, c.auto_connect);
    const int32_t answer = c.refused ? 30 : 0;
    core.answer(REQ_CONNECT_REMOTE_ROOM, [answer](CParamBag& bag) { bag.Set(CParamValue(255, answer)); });
    dlg()->ConnectRemoteRoom();
    gui.pump();
    if (!c.refused) {
      ASSERT_TRUE(row(session_kind_remote_room, name).IsConnecting());
      remote_room_ended(name);
    }
    ASSERT_TRUE(row(session_kind_remote_room, name).IsOffline());
    EXPECT_EQ(bar(true), c.after);
  }
}

TEST_F(stored_passwords, a_room_of_the_server_shows_what_its_sign_on_kept_after_signing_out) {
  struct sign_on_case {
    bool save;
    bool sign_in;
    offline_bar after;
  };
  const sign_on_case cases[] = {
      {true, true, {L"typed", true, true, true, true}},
      {true, false, {L"typed", true, false, true, true}},
      {false, false, {L"", false, false, false, false}},
  };
  int n = 0;
  for (const sign_on_case& c : cases) {
    const std::wstring name = L"room" + std::to_wstring(n++);
    SCOPED_TRACE(utf8_from_wide_until_nul(name));
    select_room(session_kind_local, name, room_state_offline, 7);
    set_text(bars::password, L"typed");
    set_check(bars::save_password, c.save);
    enable(bars::sign_in_at_start, c.save);
    set_check(bars::sign_in_at_start, c.sign_in);
    dlg()->SignOnRoom();
    // The server reports the room as it reports it to every console: never with the password it keeps,
    // only that it keeps one.
    const int32_t flags = (c.save ? room_flag_password_kept : 0) | (c.sign_in ? room_flag_auto_sign_on : 0);
    room_info(name, room_state_online, L"", flags);
    room_info(name, room_state_offline, L"", flags);
    EXPECT_EQ(bar(false), c.after);
  }
}

TEST_F(stored_passwords, a_room_that_signs_on_at_the_servers_start_shows_its_password_kept_after_a_restart) {
  give_session(7, session_kind_local);
  room_info(L"Lobby", room_state_offline, L"", room_flag_auto_sign_on);
  show(session_kind_local, L"Lobby");
  // Kept, but not handed out: shown masked, and Sign On signs on with it.
  EXPECT_EQ(bar(false), (offline_bar{bars::kept_password_mask, true, true, true, true}));
  // A server that does hand out the password it keeps.
  room_info(L"Lobby", room_state_offline, L"kept", 0);
  EXPECT_EQ(bar(false), (offline_bar{L"kept", true, false, true, true}));
}

// A room added or signed on with "Save password" elsewhere (or before a restart): the server says it keeps
// the password, the bar shows it masked, and a sign-on with the mask left as shown sends no password and
// never forgets the kept one unless the user unticked the box.
TEST_F(stored_passwords, a_kept_password_is_shown_masked_and_a_sign_on_with_the_mask_uses_it) {
  struct mask_case {
    const char* what;
    const wchar_t* typed;  // null: the mask left as shown
    bool save;
    const wchar_t* sent;
    uint8_t save_key;
  } cases[] = {
      {"mask, save kept ticked", nullptr, true, L"", sign_on_save_leave},
      {"new password typed, save ticked", L"fresh", true, L"fresh", sign_on_save_keep},
      {"new password typed, save unticked", L"fresh", false, L"fresh", sign_on_save_forget},
  };
  give_session(7, session_kind_local);
  int n = 0;
  for (const mask_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"Room" + std::to_wstring(n++);
    room_info(name, room_state_offline, L"", room_flag_password_kept);
    show(session_kind_local, name);
    ASSERT_EQ(bar(false), (offline_bar{bars::kept_password_mask, true, false, true, true}));
    core.clear();
    if (c.typed) set_text(bars::password, c.typed);
    set_check(bars::save_password, c.save);
    press(bars::sign_on);
    auto sent = core.requests_of(REQ_SIGN_ON_ROOM);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bag.Get(3).GetWString(), c.sent);
    EXPECT_EQ(sent[0].bag.Get(4).GetByte(), c.save_key);
  }
  // Unticking the box over the mask empties the field: a password that is to be forgotten is typed.
  room_info(L"Room9", room_state_offline, L"", room_flag_password_kept);
  show(session_kind_local, L"Room9");
  ASSERT_EQ(bar(false).password, bars::kept_password_mask);
  press(bars::save_password);
  EXPECT_EQ(bar(false).password, L"");
  EXPECT_FALSE(enabled(bars::sign_on));
  core.clear();
  set_check(bars::save_password, false);
  set_text(bars::password, bars::kept_password_mask);
  dlg()->SignOnRoom();
  EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty()) << "the mask never signs on without keeping";
}

// The bar's boxes mean nothing to the server until a sign-on or connect sends them: ticked or unticked on
// an offline row, they stay as the user left them while another row is shown and this one again, without a
// question, and the sign-on then sends them.
// Boxes changed on an offline room's bar are stored only by its sign-on (a remote room's connect). They stay
// as the user left them while the room's pages show; leaving the room asks first, and after a yes the bar
// shows what is stored, never a choice nothing holds.
TEST_F(stored_passwords, the_boxes_left_on_an_offline_room_are_asked_about_before_the_room_is_left) {
  struct box_case {
    const char* what;
    int32_t kind;
    int32_t flags;  // what the server reports of a room of its own
    std::vector<const wchar_t*> clicks;
    offline_bar left;
    offline_bar stored;  // what the bar shows once the user left the room without sending
  };
  const box_case cases[] = {
      {"save and sign on at start ticked",
       session_kind_local,
       0,
       {bars::save_password, bars::sign_in_at_start},
       {L"", true, true, true, false},
       {L"", false, false, false, false}},
      {"sign on at start unticked over a kept password",
       session_kind_local,
       room_flag_password_kept | room_flag_auto_sign_on,
       {bars::sign_in_at_start},
       {bars::kept_password_mask, true, false, true, true},
       {bars::kept_password_mask, true, true, true, true}},
      {"save unticked over a kept password",
       session_kind_local,
       room_flag_password_kept | room_flag_auto_sign_on,
       {bars::save_password},
       {L"", false, true, false, false},
       {bars::kept_password_mask, true, true, true, true}},
      {"a remote room's save and auto-connect ticked",
       session_kind_remote_room,
       0,
       {bars::remote_save_password, bars::remote_auto_connect},
       {L"", true, true, true, false},
       {L"", false, false, false, false}},
  };
  give_session(7, session_kind_local);
  room_info(L"Lobby", room_state_online, L"", 0);
  int n = 0;
  for (const box_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"Garden" + std::to_wstring(n++);
    const bool remote = c.kind == session_kind_remote_room;
    const int question_id = remote ? room_questions::unsent_remote_bar_choice : room_questions::unsent_bar_choice;
    if (remote)
      saved_room(name, L"", false);
    else
      room_info(name, room_state_offline, L"", c.flags);
    ASSERT_TRUE(room_tree()->SelectRoom(c.kind, name));
    gui.pump();
    for (const wchar_t* box : c.clicks) click(box);
    gui.pump();
    ASSERT_EQ(bar(remote), c.left);
    // Another page of the same room keeps them without a word.
    click(L"settings_profile_button");
    click(L"settings_general_button");
    EXPECT_EQ(question(question_id), nullptr);
    EXPECT_EQ(bar(remote), c.left);

    // No: the room stays, with the boxes as they were left, to be sent.
    room_tree()->SelectRoom(session_kind_local, L"Lobby");
    gui.pump();
    ASSERT_NE(question(question_id), nullptr);
    EXPECT_NE(questions().back().text.find(name), std::wstring::npos);
    answer(question_id, 2);
    EXPECT_EQ(dlg()->GetSelectedRoomName(), name);
    EXPECT_EQ(bar(remote), c.left);

    // Yes: the other room shows, and this one comes back with what is stored.
    room_tree()->SelectRoom(session_kind_local, L"Lobby");
    gui.pump();
    ASSERT_NE(question(question_id), nullptr);
    answer(question_id, 1);
    EXPECT_EQ(dlg()->GetSelectedRoomName(), L"Lobby");
    const size_t asked = questions().size();
    ASSERT_TRUE(room_tree()->SelectRoom(c.kind, name));
    gui.pump();
    EXPECT_EQ(bar(remote), c.stored);
    ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
    gui.pump();
    EXPECT_EQ(questions().size(), asked) << "nothing left to ask about";
    EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty());
    EXPECT_TRUE(core.requests_of(REQ_CONNECT_REMOTE_ROOM).empty());
  }

  // A box put back as it was leaves nothing to ask about.
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Garden1"));
  gui.pump();
  click(bars::sign_in_at_start);
  click(bars::sign_in_at_start);
  size_t asked = questions().size();
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
  gui.pump();
  EXPECT_EQ(questions().size(), asked);
  EXPECT_EQ(dlg()->GetSelectedRoomName(), L"Lobby");

  // Leaving the room pages for the server's asks too; the server page shows after a yes.
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Garden0"));
  gui.pump();
  click(bars::save_password);
  click(L"main_server_options_button");
  ASSERT_NE(question(room_questions::unsent_bar_choice), nullptr);
  answer(room_questions::unsent_bar_choice, 1);
  EXPECT_FALSE(IsRoomPage(dlg()->GetCurrentPage()));

  // The sign-on sends what the bar holds, and from then the row shows what the sign-on stored.
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Garden0"));
  gui.pump();
  click(bars::save_password);
  click(bars::sign_in_at_start);
  core.clear();
  set_text(bars::password, L"typed");
  press(bars::sign_on);
  const auto sent = core.requests_of(REQ_SIGN_ON_ROOM);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(4).GetByte(), sign_on_save_keep);
  EXPECT_EQ(sent[0].bag.Get(5).GetByte(), 1);
  room_info(L"Garden0", room_state_online, L"", room_flag_password_kept | room_flag_auto_sign_on);
  room_info(L"Garden0", room_state_offline, L"", room_flag_password_kept);
  EXPECT_EQ(bar(false), (offline_bar{L"typed", true, false, true, true}))
      << "the server's word once the choice was sent";
  asked = questions().size();
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
  gui.pump();
  EXPECT_EQ(questions().size(), asked) << "sent: nothing to ask about";
}

// The boxes belong to the session they were left in: a session that ends takes them with it, so the next
// one shows what the server stores, and a question still open about them goes too.
TEST_F(stored_passwords, the_boxes_left_on_an_offline_room_go_with_the_session) {
  give_session(7, session_kind_local);
  room_info(L"Lobby", room_state_online, L"", 0);
  room_info(L"Garden", room_state_offline, L"", 0);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Garden"));
  gui.pump();
  click(bars::save_password);
  click(bars::sign_in_at_start);
  room_tree()->SelectRoom(session_kind_local, L"Lobby");
  gui.pump();
  ASSERT_NE(question(room_questions::unsent_bar_choice), nullptr);

  CParamBag ended;
  RoomMsgPutHeaderW(ended, 7, session_kind_local, L"");
  RoomMsgPutStatusText(ended, "connection_closed");
  core.notify(NTF_SESSION_FINISHED, ended);
  gui.pump();
  EXPECT_EQ(question(room_questions::unsent_bar_choice), nullptr);

  give_session(7, session_kind_local);
  room_info(L"Lobby", room_state_online, L"", 0);
  room_info(L"Garden", room_state_offline, L"", 0);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Garden"));
  gui.pump();
  EXPECT_EQ(bar(false), (offline_bar{L"", false, false, false, false}));
  const size_t asked = questions().size();
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
  gui.pump();
  EXPECT_EQ(questions().size(), asked);
  EXPECT_EQ(dlg()->GetSelectedRoomName(), L"Lobby");
}

// A sign-on the Central Server does not accept goes on by itself for as long as it fails; past a few
// seconds the line under the spinner says for how long, counted from the start this console saw.
TEST_F(stored_passwords, a_long_sign_on_names_its_wait_under_the_spinner) {
  auto line = [&] {
    auto* text = dlg()->Find<CTextTS>(bars::sign_on_wait);
    return text ? text->GetText() : std::wstring(L"(none)");
  };
  const std::wstring tail =
      L": the Central Server has not accepted the room yet. The server keeps trying by itself; Cancel stops it.";
  give_session(7, session_kind_local);
  room_info(L"Lobby", room_state_online, L"", 0);
  room_info(L"Pond", room_state_offline, L"", 0);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Pond"));
  gui.pump();
  room_info(L"Pond", room_state_connecting, L"", 0);
  EXPECT_EQ(line(), L"");
  gui.advance(3000);
  EXPECT_EQ(line(), L"") << "a short sign-on needs no words";
  gui.advance(3000);
  EXPECT_EQ(line(), L"Signing on for 6 s" + tail);
  // Another room shown meanwhile: the wait still counts from its start.
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
  gui.pump();
  gui.advance(50000);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Pond"));
  gui.pump();
  EXPECT_EQ(line(), L"Signing on for 56 s" + tail);
  gui.advance(9000);
  EXPECT_EQ(line(), L"Signing on for 1 min 05 s" + tail);
  // Online, the line goes; a later sign-on counts afresh.
  room_info(L"Pond", room_state_online, L"", 0);
  EXPECT_EQ(line(), L"");
  room_info(L"Pond", room_state_offline, L"", 0);
  room_info(L"Pond", room_state_connecting, L"", 0);
  gui.advance(2000);
  EXPECT_EQ(line(), L"");
  gui.advance(5000);
  EXPECT_EQ(line(), L"Signing on for 7 s" + tail);
}

}  // namespace
}  // namespace pls
