/*
 * Runs the settings queries against a real control client that keeps its store in a temporary
 * folder. Tests write through the query functions, often restart the client so that values must
 * come back from the store, and then read them through the queries or directly from the session.
 * Sessions that a test creates or takes itself are released by hand, before the fixture shuts the
 * client down.
 */
#include "console/core/settings_queries.h"

#include <gtest/gtest.h>

#include "console/client/sdk.h"
#include "console/core/console_settings.h"
#include "console/core/room_messages.h"
#include "console/core/session_keys.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using namespace client;

// The control client on a store of its own, without a server.
class settings_queries : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { sdk_shutdown({}); }
  // ASSERT_EQ returns from the enclosing function without a value, so this helper has to be void.
  // Each start uses the same folder path, which is how a restart finds the earlier store.
  void start() { ASSERT_EQ(sdk_init(nullptr, folder_.path().c_str(), 0, "127.0.0.1", 1), 0); }
  // Shuts the client down (which writes the store) and starts it again on the same store.
  void restart() {
    sdk_shutdown({});
    start();
  }
  // Gives back a bracketed text instead of failing, so one comparison can tell a missing settings
  // session from a missing key. It takes the session with false, so looking never creates what a
  // test wants to find absent.
  std::string setting(const char* key) {
    session_info* s = TakeSettingsSession(false);
    if (!s) return "(no settings session)";
    std::string value;
    if (!s->get_setting(key, value)) value = "(absent)";
    s->release();
    return value;
  }

  // Members are destroyed after TearDown has run, so the folder object is still there when the
  // last shutdown writes the store.
  temp_folder folder_;
  scoped_ipc_namespace ipc_names_;
};

// All three readers share one bag, so a count of zero shows that none of them added a key, and the
// last check shows that none registered the session.
TEST_F(settings_queries, reading_never_creates_the_settings_session) {
  CParamBag bag;
  ReadHideBanner(bag);
  ReadWindowGeometryQuery(bag);
  ReadStopServiceOnExit(bag);
  EXPECT_EQ(bag.GetCount(), 0u);
  EXPECT_EQ(sdk_saved_session_exists(common_settings_name), sdk_no_such_session);
}

// A writer creates the settings session even when the value is off, while off itself stores no
// key. After the restart the session must therefore exist with an empty list of values.
TEST_F(settings_queries, switching_the_banner_off_on_an_empty_store_registers_an_empty_settings_session) {
  CParamBag off;
  off.Set(CParamValue(1, int32_t{0}));
  WriteHideBanner(off);
  restart();
  EXPECT_EQ(sdk_saved_session_exists(common_settings_name), sdk_ok);
  session_info* s = TakeSettingsSession(false);
  ASSERT_NE(s, nullptr);
  std::list<std::pair<std::string, std::string>> values;
  s->get_settings(values);
  EXPECT_TRUE(values.empty());
  s->release();
  CParamBag answer;
  ReadHideBanner(answer);
  EXPECT_EQ(answer.GetCount(), 0u);
}

TEST_F(settings_queries, banner_geometry_and_stop_service_survive_a_restart) {
  CParamBag on;
  // 7 rather than 1, to show that the flag is stored as "on" and read back as 1, not as the number
  // written.
  on.Set(CParamValue(1, int32_t{7}));
  WriteHideBanner(on);
  CParamBag geometry;
  // Keys 1 to 5 get -100 to -500, so every value differs and a swapped pair would fail the
  // comparison below. Negative numbers must keep their sign through the stored text.
  for (int key = 1; key <= 5; ++key) geometry.Set(CParamValue(key, int32_t{-100 * key}));
  WriteWindowGeometryQuery(geometry);
  CParamBag stop;
  stop.Set(CParamValue(1, "ask"));
  WriteStopServiceOnExit(stop);
  restart();

  EXPECT_EQ(setting(hide_banner_setting), "on");
  EXPECT_EQ(setting(main_window_left_setting), "-100");
  CParamBag banner;
  ReadHideBanner(banner);
  EXPECT_EQ(banner.Get(1).GetInt(), 1);
  CParamBag read_geometry;
  ReadWindowGeometryQuery(read_geometry);
  EXPECT_EQ(read_geometry, geometry);
  CParamBag read_stop;
  ReadStopServiceOnExit(read_stop);
  EXPECT_EQ(read_stop.Get(1).GetString(), "ask");

  CParamBag off;
  off.Set(CParamValue(1, int32_t{0}));
  WriteHideBanner(off);
  // Switching off removes the key instead of storing another text.
  EXPECT_EQ(setting(hide_banner_setting), "(absent)");
}

// Server rooms are looked up through the id of the current session and the room's section, remote
// rooms through their saved name. The rows also cover the ways to find nothing: no current
// session, no setting, and no saved session.
TEST_F(settings_queries, popups_are_on_only_for_the_exact_text_on) {
  session_info* server = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_remote, &server), sdk_ok);
  ASSERT_TRUE(server->add_section("Lobby"));
  server->set_setting(show_popup_setting, "on", "Lobby");
  server->set_setting(show_popup_setting, "off", "Attic");
  session_info* room = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_remote_room, &room), sdk_ok);
  ASSERT_EQ(sdk_save_session("Kitchen", room), sdk_ok);
  room->set_setting(show_popup_setting, "off");

  struct row {
    const char* name;
    uint8_t kind;
    const char* room;
    int32_t current;
    bool on;
  };
  const row rows[] = {
      {"server room on", session_kind_remote, "Lobby", server->get_id(), true},
      {"local kind reads the current session too", session_kind_local, "Lobby", server->get_id(), true},
      {"no current session", session_kind_remote, "Lobby", -1, false},
      {"room without the setting", session_kind_remote, "Attic", server->get_id(), false},
      {"remote room off", session_kind_remote_room, "Kitchen", -1, false},
      {"remote room not saved", session_kind_remote_room, "Nowhere", -1, false},
  };
  // Each row needs a fresh bag, because the query sets key 3 when popups are on and never clears
  // it. When it stays unset, GetByte gives 0, which is what the rows marked false expect.
  for (const row& r : rows) {
    CParamBag bag;
    bag.Set(CParamValue(1, r.kind));
    bag.Set(CParamValue(2, r.room));
    ReadPopupNotification(bag, r.current);
    EXPECT_EQ(bag.Get(3).GetByte(), r.on ? 1 : 0) << r.name;
  }
  // The room was saved before this change, and no second save follows; the lookup by name must
  // still see the new value.
  room->set_setting(show_popup_setting, "on");
  CParamBag bag;
  bag.Set(CParamValue(1, uint8_t{session_kind_remote_room}));
  bag.Set(CParamValue(2, "kitchen"));  // saved names ignore letter case
  ReadPopupNotification(bag, -1);
  EXPECT_EQ(bag.Get(3).GetByte(), 1);
  server->release();
  room->release();
}

// The same login is recorded twice. The first time there is no settings session, and the login
// must not create one. Writing the stop setting then creates it, and the second call stores the
// name under which the server's session was saved.
TEST_F(settings_queries, a_full_control_login_is_remembered_only_when_settings_exist) {
  session_info* server = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_remote, &server), sdk_ok);
  ASSERT_EQ(sdk_save_session("$_rfc_h:6005", server), sdk_ok);
  CParamBag login;
  RoomMsgPutSessionWithList(login, *server, CParamBag(-1));
  RecordLogin(login);
  EXPECT_EQ(sdk_saved_session_exists(common_settings_name), sdk_no_such_session);

  CParamBag stop;
  stop.Set(CParamValue(1, "no"));
  WriteStopServiceOnExit(stop);
  RecordLogin(login);
  EXPECT_EQ(setting(last_fullctrl_setting), "$_rfc_h:6005");
  server->release();
}

TEST_F(settings_queries, a_remote_room_login_records_its_choices) {
  session_info* room = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_remote_room, &room), sdk_ok);
  // Both flags start as "on", so the first login below has to remove them and cannot pass by
  // leaving the session alone.
  room->set_setting(save_password_setting, "on");
  room->set_setting(auto_logon_setting, "on");
  // The room's details form a bag of their own, serialised into one value of the outer message,
  // and RecordLogin unpacks them from there. The two parameters are the only parts that vary
  // between logins.
  auto login = [&](const char* password, uint32_t auto_logon) {
    room_info_message m;
    m.session_id = room->get_id();
    m.kind = session_kind_remote_room;
    m.name = "Lobby";
    m.address = "rooms.example";
    m.password = password;
    m.auto_logon = auto_logon;
    CParamBag message;
    RoomMsgPutRoomInfo(message, m);
    CParamBag bag;
    RoomMsgPutHeader(bag, room->get_id(), session_kind_remote_room, "Lobby");
    bag.Set(CParamValue(room_msg_key_address, message.Serialize()));
    RecordLogin(bag);
  };
  // Automatic logon is requested but no password comes with it, so neither flag may remain. The
  // second login sends the same request with "pw", and then both are set.
  login("", room_msg_yes);
  EXPECT_FALSE(room->has_setting(save_password_setting));
  EXPECT_FALSE(room->has_setting(auto_logon_setting));
  std::string address;
  EXPECT_TRUE(room->get_setting(room_address_setting, address));
  EXPECT_EQ(address, "rooms.example");
  login("pw", room_msg_yes);
  EXPECT_TRUE(SettingIsOn(*room, save_password_setting));
  EXPECT_TRUE(SettingIsOn(*room, auto_logon_setting));
  room->release();
}

// The settings session is created first, so that the missing value can only come from the failed
// lookup of id 999 and not from having nowhere to store it.
TEST_F(settings_queries, a_login_of_an_unknown_session_records_nothing) {
  CParamBag stop;
  stop.Set(CParamValue(1, "no"));
  WriteStopServiceOnExit(stop);
  CParamBag bag;
  RoomMsgPutHeader(bag, 999, session_kind_remote, "$_rfc_x:1");
  RecordLogin(bag);
  EXPECT_EQ(setting(last_fullctrl_setting), "(absent)");
}

}  // namespace
}  // namespace pls
