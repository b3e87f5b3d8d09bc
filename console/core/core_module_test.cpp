/*
 * Drives the core module over the shell bus as the main window would, then checks the answers, the
 * notifications and the saved store. Tests of start-up start the console themselves, so they can
 * first prepare the store or stop the server; the session tests begin with the console running and
 * the local session logged in. Messages gather in heard, and wait_for gives an index into it,
 * negative when none came. A test therefore notes heard.size() before a request and waits from
 * there, so that older messages do not match.
 */
#include "console/core/core_module.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "console/client/client_mgr.h"
#include "console/client/control_peer_testutil.h"
#include "console/client/pls_control_client.h"
#include "console/client/sdk.h"
#include "console/core/core_state.h"
#include "console/core/room_messages.h"
#include "console/core/session_keys.h"
#include "console/engine/testing/core_module_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "engine/utils.h"
#include "messages/room.pb.h"
#include "platform/testutil.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using testing::core_module_test;

// Entries are bags serialized into a value of the outer bag, so they have to be parsed before
// their keys can be read.
CParamBag entry_of(const CParamBag& list, int key) {
  CParamBag entry;
  entry.Parse(list.Get(key).GetBytes());
  return entry;
}

// The start-up list the main window got.
CParamBag saved_sessions(const core_module_test& t) {
  // Expects exactly one list among the messages heard, so a test that starts the console a second
  // time clears heard before that. With no list it records a failure and returns an empty bag
  // instead of reading past the end.
  auto lists = t.of(bus_module_message, MSG_SAVED_SESSIONS);
  EXPECT_EQ(lists.size(), 1u);
  return lists.empty() ? CParamBag() : lists.back().bag;
}

// Adds no set-up of its own, so each test decides what the store and the server look like before
// start_console.
class core_startup : public core_module_test {};

TEST_F(core_startup, an_empty_store_makes_and_starts_the_local_session_and_reports_its_rooms) {
  start_console();
  const CParamBag list = saved_sessions(*this);
  EXPECT_EQ(list.GetCode(), MSG_SAVED_SESSIONS);
  // Two values: the candidate's name under key 1 and the one new entry under key 2.
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.Get(1).GetString(), "$_lfc_$");
  const CParamBag entry = entry_of(list, 2);
  EXPECT_EQ(entry.GetCount(), 2u);
  EXPECT_EQ(entry.Get(1).GetString(), "$_lfc_$");
  EXPECT_EQ(entry.Get(2).GetByte(), 2);
  // The test's server runs already and holds the local link: nothing is launched beside it.
  EXPECT_TRUE(launches.empty());

  const int connecting = wait_for(3134);
  ASSERT_GE(connecting, 0);
  EXPECT_EQ(RoomMsgGetSessionKind(heard[connecting].bag), 2);
  // Searches from the connecting message on, which also checks that the log-in does not come
  // before it.
  const int logged_in = wait_for(3136, connecting);
  ASSERT_GE(logged_in, 0) << "the local session never logged in";
  const CParamBag rooms = RoomMsgGetList(heard[logged_in].bag);
  const CParamBag lobby = entry_of(rooms, 1);
  EXPECT_EQ(RoomMsgGetName(lobby), "Lobby");
  // Each room in the list carries the id of the session it came through, so a view can send
  // requests for it without looking further.
  EXPECT_EQ(RoomMsgGetSessionId(lobby), RoomMsgGetSessionId(heard[logged_in].bag));
  EXPECT_EQ(RoomMsgGetName(heard[logged_in].bag), "$_lfc_$");
}

TEST_F(core_startup, a_store_with_only_the_console_settings_lists_nothing_and_starts_nothing) {
  start_console();
  ASSERT_GE(wait_for(3136), 0);
  CParamBag on;
  on.Set(CParamValue(1, int32_t{1}));
  // Writing a setting puts the console's settings in the store, so the store is not empty once the
  // local session is removed.
  query(QUERY_SET_HIDE_BANNER, on);
  client::sdk_remove_saved_session(local_session_name);
  stop_console();
  // Both records are cleared so that what follows shows the second start alone.
  launches.clear();
  heard.clear();
  start_console();
  const CParamBag list = saved_sessions(*this);
  // Only the candidate's name is left: the settings give no entry, and no local session is created
  // because the store holds something.
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.Get(1).GetString(), "$_lfc_$");
  EXPECT_TRUE(launches.empty());
  // Lets pending messages through first; otherwise the missing connecting notification would prove
  // nothing.
  pump();
  EXPECT_TRUE(of(bus_notification, NTF_SESSION_CONNECTING).empty());
  // The setting survived the restart, and the client answers although no session was started.
  EXPECT_EQ(query(QUERY_HIDE_BANNER, CParamBag()).Get(1).GetInt(), 1);
}

TEST_F(core_startup, a_local_server_that_cannot_start_is_reported_and_the_session_not_started) {
  // No server runs, so the console launches one, which fails.
  stop_server();
  start_console(/*launch_fails=*/true);
  // Exactly one launch: the failed start is not repeated.
  EXPECT_EQ(launches, (std::vector<std::string>{"-d"}));
  const CParamBag list = saved_sessions(*this);
  EXPECT_EQ(list.Get(254).GetInt(), 1);
  // The length tells a value that is present from a missing one, which has length 0; four bytes is
  // the int32_t that start_up sets.
  EXPECT_EQ(list.Get(254).GetLength(), 4u);
  // No result key, because sdk_start_session was never reached.
  EXPECT_FALSE(list.Get(255).GetLength());
  pump();
  EXPECT_TRUE(of(bus_notification, NTF_SESSION_CONNECTING).empty());
}

// The start-up list and the local session's notifications are already in heard when a test body
// begins.
class core_sessions : public core_module_test {
 protected:
  void SetUp() override {
    core_module_test::SetUp();
    start_console();
    ASSERT_GE(wait_for(3136), 0);  // the local session is in
  }
  // Searches by name, because the local session is listed as well and the key depends on the order
  // in the store.
  CParamBag remote_entry() {
    const CParamBag list = saved_sessions(*this);
    const std::string name = MakeSessionKey(3, "127.0.0.1", main_port_);
    for (const auto& [key, value] : list.Values()) {
      // Key 1 is the candidate's name, a plain string and not a serialized entry.
      if (key == 1) continue;
      CParamBag e = entry_of(list, key);
      if (e.Get(1).GetString() == name) return e;
    }
    // Records the failure without leaving the function: the fatal ASSERT macros cannot be used
    // where a value is returned.
    ADD_FAILURE() << "no entry for " << name;
    return {};
  }
};

TEST_F(core_sessions, a_remote_server_saved_with_and_then_without_its_login) {
  open_remote(true);
  // Drops the first start-up list, since saved_sessions expects to find just one.
  heard.clear();
  restart_console();
  CParamBag entry = remote_entry();
  EXPECT_EQ(entry.Get(2).GetByte(), 3);
  EXPECT_EQ(entry.Get(3).GetString(), "127.0.0.1");
  // The cast restores ports above 32767: 40000 read as a signed short would be -25536.
  EXPECT_EQ(static_cast<uint16_t>(entry.Get(4).GetShort()), main_port_);
  EXPECT_EQ(entry.Get(5).GetString(), admin);
  EXPECT_EQ(entry.Get(6).GetString(), admin_password);
  // Inside an entry key 255 is a byte that comes with the saved login, not the int32_t result of
  // an answer. It is gone below, where the login is not saved.
  EXPECT_EQ(entry.Get(255).GetByte(), 1);

  // Same address and port, so the module reuses the saved session and takes its save setting away;
  // the address must remain while name and password go.
  open_remote(false);
  heard.clear();
  restart_console();
  entry = remote_entry();
  EXPECT_EQ(entry.Get(3).GetString(), "127.0.0.1");
  EXPECT_FALSE(entry.Get(5).GetLength());
  EXPECT_FALSE(entry.Get(6).GetLength());
  EXPECT_FALSE(entry.Get(255).GetLength());
  // The console is stopped before a second reader opens the same store.
  stop_console();
  // The store is enciphered: read it back with its own reader, as the next start would.
  client_mgr store(home_folder() + "Pelorin Server/", 0);
  session_info* saved = nullptr;
  ASSERT_TRUE(store.get_saved_session("$_rfc_127.0.0.1:" + std::to_string(main_port_), &saved));
  connect_info info;
  EXPECT_TRUE(saved->get_connect_info(info));
  EXPECT_EQ(info.address, "127.0.0.1");
  EXPECT_EQ(info.password, "");
  // The lookup hands out a reference that the caller has to give back.
  saved->release();
}

TEST_F(core_sessions, a_refused_start_answers_with_the_header_and_the_result_only) {
  // The local session is running: a second start of it is refused.
  CParamBag open;
  open.Set(CParamValue(1, uint8_t{0}));
  open.Set(CParamValue(2, uint8_t{2}));
  // A value the answer must not contain: if the bag were not cleared before the refusal is
  // written, the count below would be 5.
  open.Set(CParamValue(9, "extra"));
  const CParamBag answer = request(REQ_OPEN_SESSION, open);
  // The four are keys 1, 2 and 3 and the result under 255.
  EXPECT_EQ(answer.GetCount(), 4u);
  EXPECT_EQ(answer.Get(2).GetByte(), 2);
  EXPECT_EQ(answer.Get(3).GetLength(), 0u);
  EXPECT_NE(answer.Get(255).GetInt(), 0);
  EXPECT_TRUE(answer.Get(255).GetLength());
}

TEST_F(core_sessions, a_session_of_no_known_kind_answers_with_a_failure) {
  CParamBag open;
  open.Set(CParamValue(1, uint8_t{1}));
  // No session can be made for kind 7, so open_session stops before saving or starting and must
  // still set a result.
  open.Set(CParamValue(2, uint8_t{7}));
  const CParamBag answer = request(REQ_OPEN_SESSION, open);
  ASSERT_TRUE(answer.Get(255).GetLength());
  EXPECT_NE(answer.Get(255).GetInt(), 0);
}

// Two saved sessions differ only by the prefix, so removing the wrong one would show.
TEST_F(core_sessions, removing_a_saved_server_takes_the_prefixed_name_only) {
  session_info* s = nullptr;
  ASSERT_EQ(client::sdk_create_session(session_kind_remote_room, &s), client::sdk_ok);
  ASSERT_EQ(client::sdk_save_session("host:1", s), client::sdk_ok);
  s->release();
  ASSERT_EQ(client::sdk_create_session(session_kind_remote, &s), client::sdk_ok);
  ASSERT_EQ(client::sdk_save_session("$_rfc_host:1", s), client::sdk_ok);
  s->release();
  CParamBag remove;
  remove.Set(CParamValue(1, "host:1"));
  // The bag comes back with its one value: this request adds no result.
  EXPECT_EQ(request(REQ_REMOVE_SAVED_SESSION, remove).GetCount(), 1u);
  EXPECT_EQ(client::sdk_saved_session_exists("$_rfc_host:1"), client::sdk_no_such_session);
  EXPECT_EQ(client::sdk_saved_session_exists("host:1"), client::sdk_ok);
}

TEST_F(core_sessions, connecting_a_room_without_a_saved_session_answers_not_found) {
  CParamBag connect;
  connect.Set(CParamValue(1, std::string()));  // an empty message names the empty room
  // A record that cannot be parsed and a room that was never saved both give this code.
  EXPECT_EQ(request(REQ_CONNECT_REMOTE_ROOM, connect).Get(255).GetInt(), client::sdk_no_such_session);
}

TEST_F(core_sessions, disconnecting_keeps_the_current_session_until_it_has_finished) {
  const int32_t id = open_remote(false);
  ASSERT_GE(id, 0);
  EXPECT_EQ(CoreModuleCurrentSession(), id);
  // Taken before the request, because the finish can arrive at any time after it.
  const size_t from = heard.size();
  CParamBag disconnect;
  disconnect.Set(CParamValue(1, id));
  request(REQ_DISCONNECT_SESSION, disconnect);
  // The client's thread may have finished the session already and queued its change; only this thread
  // applies queued changes, so what the request itself left is read before any is applied.
  EXPECT_EQ(CurrentCopy(), id);
  const int finished = wait_for(3138, from);
  ASSERT_GE(finished, 0);
  EXPECT_EQ(RoomMsgGetSessionId(heard[finished].bag), id);
  // Waiting let the queued finish be applied, and that is what cleared the current session.
  EXPECT_EQ(CoreModuleCurrentSession(), -1);
}

TEST_F(core_sessions, closing_the_current_session_clears_it_at_once) {
  const int32_t id = open_remote(false);
  ASSERT_GE(id, 0);
  CParamBag close;
  close.Set(CParamValue(1, id));
  request(REQ_CLOSE_SESSION, close);
  // No wait is needed: the request itself clears the current id before it returns.
  EXPECT_EQ(CoreModuleCurrentSession(), -1);
}

TEST_F(core_sessions, another_server_session_finishing_leaves_the_current_one) {
  // The first log-in heard is the local session's, because SetUp waits for it before another
  // session is opened.
  const int32_t local = RoomMsgGetSessionId(of(bus_notification, NTF_SESSION_LOGGED_IN).front().bag);
  const int32_t remote = open_remote(false);
  ASSERT_GE(remote, 0);
  ASSERT_NE(local, remote);
  const size_t from = heard.size();
  CParamBag close;
  close.Set(CParamValue(1, local));
  // The closed id is not the current one, so neither the request nor the later finish may clear
  // the remote session.
  request(REQ_CLOSE_SESSION, close);
  const int finished = wait_for(3138, from);
  ASSERT_GE(finished, 0);
  EXPECT_EQ(RoomMsgGetSessionId(heard[finished].bag), local);
  EXPECT_EQ(CoreModuleCurrentSession(), remote);
}

// Address and port are fixed because the tests that use this message only add rooms and never
// connect to them.
std::string room_connect_message(const std::string& room, const std::string& password, bool save, bool automatic) {
  dovatrek_server_console_net::room_connect_info m;
  m.set_room(room);
  m.set_address("127.0.0.1");
  m.set_port(1);
  m.set_password(password);
  m.set_save_password(save);
  m.set_auto_logon(automatic);
  return m.SerializeAsString();
}

TEST_F(core_sessions, adding_a_room_twice_reuses_its_saved_session) {
  CParamBag add;
  add.Set(CParamValue(1, room_connect_message("Garden", "pw", true, true)));
  // Success shows as a missing result, so the test looks at the length and not at a code.
  EXPECT_FALSE(request(REQ_ADD_REMOTE_ROOM, add).Get(255).GetLength());
  session_info* first = nullptr;
  ASSERT_EQ(client::sdk_get_saved_session("Garden", &first), client::sdk_ok);
  const int32_t id = first->get_id();
  EXPECT_EQ(first->get_kind(), session_kind_remote_room);
  std::string value;
  EXPECT_TRUE(first->get_setting("auto_logon", value));
  first->release();

  CParamBag again;
  again.Set(CParamValue(1, room_connect_message("Garden", "", false, false)));
  EXPECT_FALSE(request(REQ_ADD_REMOTE_ROOM, again).Get(255).GetLength());
  session_info* second = nullptr;
  ASSERT_EQ(client::sdk_get_saved_session("Garden", &second), client::sdk_ok);
  // The same id means the second add found the saved session and did not create another.
  EXPECT_EQ(second->get_id(), id);
  EXPECT_TRUE(second->get_setting("save_password", value));  // never removed here
  second->release();
}

// A hostile remote-room server answers the login of a session started for "R1" with a list that names
// another room only: the console speaks of "R1", never of the named room.
TEST_F(core_sessions, a_room_session_reports_the_room_it_was_started_for_whatever_the_login_names) {
  temp_folder tls_files;
  SSL_CTX* tls = client::make_test_server_context(tls_files.path());
  ASSERT_NE(tls, nullptr);
  {
    // The inner scope ends the server before the TLS context it was given is freed.
    client::control_peer server(tls);
    server.set_on_packet([](const packet& p) -> std::vector<packet> {
      // Only the login gets an answer; other packets are met with an empty reply list.
      if (p.id != control_packet::login) return {};
      packet answer(control_packet::login_reply);
      answer.add(1, uint8_t{0});
      answer.add(5, uint32_t{1});
      control_room_info other;
      other.name = "Takeover";
      other.state = room_online;
      std::string bytes;
      write_room_info_payload(other, bytes, session_kind_remote_room);
      answer.add(6, bytes);
      return {answer};
    });
    dovatrek_server_console_net::room_connect_info room;
    room.set_room("R1");
    room.set_address("127.0.0.1");
    room.set_port(server.port());
    room.set_password("pw");
    CParamBag connect;
    connect.Set(CParamValue(1, room.SerializeAsString()));
    const size_t from = heard.size();
    // The room has to be added first, since connecting needs a saved session and answers with a
    // failure otherwise.
    ASSERT_FALSE(request(REQ_ADD_REMOTE_ROOM, connect).Get(255).GetLength());
    ASSERT_FALSE(request(REQ_CONNECT_REMOTE_ROOM, connect).Get(255).GetLength());
    int at = -1;
    // Log-ins of other sessions are passed over; each new search begins one past the last match,
    // or it would find the same message again.
    for (int next = wait_for(3136, from); next >= 0; next = wait_for(3136, next + 1)) {
      if (RoomMsgGetSessionKind(heard[next].bag) == session_kind_remote_room) {
        at = next;
        break;
      }
    }
    ASSERT_GE(at, 0) << "the room session never logged in";
    EXPECT_EQ(RoomMsgGetName(RoomMsgGetList(heard[at].bag)), "R1");
    // Brings in messages still under way, so the scan below covers them too.
    pump();
    for (size_t i = from; i < heard.size(); ++i) {
      if (!heard[i].had_bag) continue;
      // The name can appear in the message itself or in the room list inside it, so both are
      // checked.
      EXPECT_NE(RoomMsgGetName(heard[i].bag), "Takeover") << "message " << heard[i].code;
      EXPECT_NE(RoomMsgGetName(RoomMsgGetList(heard[i].bag)), "Takeover") << "message " << heard[i].code;
    }
  }
  SSL_CTX_free(tls);
}

TEST_F(core_sessions, settings_queries_table) {
  CParamBag geometry;
  // Gives -40, 20, 30, 40 and 50: a negative first value shows that the sign survives being
  // stored.
  for (int key = 1; key <= 5; ++key) geometry.Set(CParamValue(key, int32_t{key == 1 ? -40 : key * 10}));
  query(QUERY_SET_WINDOW_GEOMETRY, geometry);
  CParamBag off;
  off.Set(CParamValue(1, int32_t{0}));
  query(QUERY_SET_HIDE_BANNER, off);
  CParamBag stop;
  stop.Set(CParamValue(1, "ask"));
  query(QUERY_SET_STOP_SERVICE_ON_EXIT, stop);
  // The restart makes the values below come from the store and not from memory.
  restart_console();

  const CParamBag read = query(QUERY_WINDOW_GEOMETRY, CParamBag());
  EXPECT_EQ(read.Get(1).GetInt(), -40);
  EXPECT_EQ(read.Get(5).GetInt(), 50);
  session_info* settings = nullptr;
  ASSERT_EQ(client::sdk_get_saved_session(common_settings_name, &settings), client::sdk_ok);
  std::string left;
  EXPECT_TRUE(settings->get_setting(main_window_left_setting, left));
  // Settings are stored as text, so the number is compared as a string.
  EXPECT_EQ(left, "-40");
  // Off is stored as no setting at all, which is why the query below comes back empty instead of
  // with a 0.
  EXPECT_FALSE(settings->has_setting(hide_banner_setting));
  settings->release();
  EXPECT_EQ(query(QUERY_HIDE_BANNER, CParamBag()).GetCount(), 0u);
  EXPECT_EQ(query(QUERY_STOP_SERVICE_ON_EXIT, CParamBag()).Get(1).GetString(), "ask");

  // A remote room's popups show only for "on".
  CParamBag add;
  add.Set(CParamValue(1, room_connect_message("Garden", "", false, false)));
  request(REQ_ADD_REMOTE_ROOM, add);
  for (const char* value : {"off", "on"}) {
    session_info* room = nullptr;
    ASSERT_EQ(client::sdk_get_saved_session("Garden", &room), client::sdk_ok);
    room->set_setting(show_popup_setting, value);
    room->release();
    CParamBag popup;
    popup.Set(CParamValue(1, uint8_t{4}));
    popup.Set(CParamValue(2, "Garden"));
    // Permission is a value of length 1 under key 3; for "off" the key is missing and its length
    // is 0.
    EXPECT_EQ(query(QUERY_POPUP_NOTIFICATION, popup).Get(3).GetLength(), std::string(value) == "on" ? 1u : 0u) << value;
  }
}

}  // namespace
}  // namespace pls
