/*
 * Checks the settings functions on session records built in memory, with no window or connection
 * involved. The helpers remote and remote_room fill a session with fixed connection data and
 * chosen flags, while login_message and connect_message build the two kinds of input that a room's
 * log-in and the main window deliver. The tests then compare the resulting bag keys, settings or
 * records. Tables of rows cover the combinations of password and automatic log-on, with the row's
 * name or key printed on a failure. Key counts are checked beside the values, because a key that
 * should be absent would otherwise go unnoticed.
 */
#include "console/core/console_settings.h"

#include <gtest/gtest.h>

#include "console/core/session_keys.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

// Names the session by the key made from its kind, address and port, so each session prepared here
// carries the same name and one candidate text fits them all. Without `saved` the flag is absent,
// not set to some other text.
session_info& remote(session_info& s, bool saved) {
  connect_info info;
  info.SetRemote("chat.example", 6005, "admin", "secret");
  EXPECT_EQ(s.set_connect_info(info), 0);
  s.set_name(MakeSessionKey(session_kind_remote, "chat.example", 6005));
  if (saved) s.set_setting(save_session_setting, "on");
  return s;
}

// A null flag leaves the setting absent; a text is stored as it is, which lets the table below try
// values other than "on".
session_info& remote_room(session_info& s, const char* save_password, const char* auto_logon) {
  connect_info info;
  info.SetRemoteRoom("rooms.example", 6123, "Lobby", "room-pw");
  EXPECT_EQ(s.set_connect_info(info), 0);
  s.set_name("Lobby");
  if (save_password) s.set_setting(save_password_setting, save_password);
  if (auto_logon) s.set_setting(auto_logon_setting, auto_logon);
  return s;
}

TEST(console_settings, local_entry_is_selected_by_the_candidate) {
  session_info local(session_kind_local, 1);
  local.set_name(local_session_name);
  const saved_session_entry e = SavedSessionEntry(local, local_session_name);
  ASSERT_TRUE(e.entry);
  EXPECT_TRUE(e.selected);
  // Name and kind alone: a local server's entry carries no address, port or login.
  EXPECT_EQ(e.entry->GetCount(), 2u);
  EXPECT_EQ(e.entry->Get(1).GetString(), "$_lfc_$");
  // The length shows that the kind is stored as a single byte, not as a wider integer that happens
  // to hold 2.
  EXPECT_EQ(e.entry->Get(2).GetLength(), 1u);
  EXPECT_EQ(e.entry->Get(2).GetByte(), 2);
  EXPECT_FALSE(SavedSessionEntry(local, "other").selected);
}

TEST(console_settings, remote_server_shows_its_login_only_when_saved) {
  session_info unsaved(session_kind_remote, 2);
  remote(unsaved, false);
  const std::string name = unsaved.get_name();
  const saved_session_entry plain = SavedSessionEntry(unsaved, name);
  ASSERT_TRUE(plain.entry);
  EXPECT_FALSE(plain.selected);  // only a saved remote session starts by itself
  // Keys 1 to 4; the login, the password and the mark in key 255 are all left out, although the
  // session's connection data holds the login.
  EXPECT_EQ(plain.entry->GetCount(), 4u);
  EXPECT_EQ(plain.entry->Get(3).GetString(), "chat.example");
  EXPECT_EQ(plain.entry->Get(4).GetShort(), 6005);

  session_info saved(session_kind_remote, 3);
  remote(saved, true);
  const saved_session_entry full = SavedSessionEntry(saved, name);
  ASSERT_TRUE(full.entry);
  // The same candidate as for the unsaved session, so the "save_session" flag alone makes the
  // difference.
  EXPECT_TRUE(full.selected);
  EXPECT_EQ(full.entry->Get(5).GetString(), "admin");
  EXPECT_EQ(full.entry->Get(6).GetString(), "secret");
  EXPECT_EQ(full.entry->Get(255).GetByte(), 1);

  // Anything but "on" leaves the flag off.
  session_info odd(session_kind_remote, 4);
  remote(odd, false);
  odd.set_setting(save_session_setting, "ON");
  EXPECT_EQ(SavedSessionEntry(odd, name).entry->GetCount(), 4u);
}

TEST(console_settings, remote_room_entry_table) {
  struct row {
    const char* name;
    const char* save_password;
    const char* auto_logon;
    size_t count;
    bool password;
    bool auto_key;
  };
  const row rows[] = {
      {"nothing saved", nullptr, nullptr, 4, false, false},
      {"auto logon without saved password", nullptr, "on", 4, false, false},
      {"saved password", "on", nullptr, 5, true, false},
      {"saved password and auto logon", "on", "on", 6, true, true},
      {"flag not exactly on", "yes", "on", 4, false, false},
  };
  for (const row& r : rows) {
    session_info s(session_kind_remote_room, 5);
    remote_room(s, r.save_password, r.auto_logon);
    const saved_session_entry e = SavedSessionEntry(s, local_session_name);
    ASSERT_TRUE(e.entry) << r.name;
    // The room branch does not touch `selected`, so it keeps its initial false.
    EXPECT_FALSE(e.selected) << r.name;
    EXPECT_EQ(e.entry->GetCount(), r.count) << r.name;
    EXPECT_EQ(e.entry->Get(1).GetString(), "Lobby") << r.name;
    EXPECT_EQ(e.entry->Get(2).GetByte(), 4) << r.name;
    EXPECT_EQ(e.entry->Get(3).GetString(), "rooms.example") << r.name;
    EXPECT_EQ(e.entry->Get(4).GetShort(), 6123) << r.name;
    // Reading an absent key gives an empty text, and a zero byte on the next line, so these two
    // lines cannot tell absent from empty; the count above does. With both flags on it is 4 + 2 =
    // 6.
    EXPECT_EQ(e.entry->Get(5).GetString(), r.password ? "room-pw" : "") << r.name;
    EXPECT_EQ(e.entry->Get(6).GetByte(), r.auto_key ? 1 : 0) << r.name;
  }
}

TEST(console_settings, the_settings_session_has_no_entry) {
  session_info settings(session_kind_settings, 6);
  settings.set_name(common_settings_name);
  // The candidate is the session's own name, which shows that a matching name does not select a
  // kind that has no entry.
  const saved_session_entry e = SavedSessionEntry(settings, common_settings_name);
  EXPECT_FALSE(e.entry);
  EXPECT_FALSE(e.selected);
}

// Written with the room message's own writer, so the test does not depend on the key numbers that
// RecordRemoteRoomLogin reads through the matching getters.
CParamBag login_message(const std::string& password, uint32_t auto_logon) {
  room_info_message m;
  m.kind = session_kind_remote_room;
  m.name = "Lobby";
  m.address = "rooms.example";
  m.port = 6123;
  m.password = password;
  m.auto_logon = auto_logon;
  CParamBag bag;
  RoomMsgPutRoomInfo(bag, m);
  return bag;
}

TEST(console_settings, a_remote_room_logging_in_without_password_loses_its_flags) {
  session_info s(session_kind_remote_room, 7);
  remote_room(s, "on", "on");
  // Both flags start as "on" and the message even asks for automatic log-on; the empty password
  // must override that and clear the two of them.
  RecordRemoteRoomLogin(s, login_message("", room_msg_yes));
  // Asks for the key itself, since SettingIsOn would also be false for a flag left behind with
  // another text.
  EXPECT_FALSE(s.has_setting(save_password_setting));
  EXPECT_FALSE(s.has_setting(auto_logon_setting));
  std::string address;
  ASSERT_TRUE(s.get_setting(room_address_setting, address));
  EXPECT_EQ(address, "rooms.example");
}

TEST(console_settings, a_remote_room_logging_in_with_password_records_its_choice) {
  struct row {
    uint32_t auto_key;
    bool auto_on;
  };
  for (const row& r : {row{room_msg_yes, true}, row{room_msg_no, false}, row{room_msg_not_given, false}}) {
    session_info s(session_kind_remote_room, 8);
    // Starts with the opposite of what most rows expect: no saved password, but automatic log-on
    // on. The rows for no and not given therefore prove that a stale "on" is removed, and each row
    // proves that the password flag is added.
    remote_room(s, nullptr, "on");
    RecordRemoteRoomLogin(s, login_message("pw", r.auto_key));
    EXPECT_TRUE(SettingIsOn(s, save_password_setting)) << r.auto_key;
    EXPECT_EQ(SettingIsOn(s, auto_logon_setting), r.auto_on) << r.auto_key;
  }
}

TEST(console_settings, window_geometry_is_stored_as_signed_decimal_and_read_back) {
  session_info settings(session_kind_settings, 9);
  CParamBag request;
  request.Set(CParamValue(1, int32_t{-1280}));
  request.Set(CParamValue(2, int32_t{15}));
  request.Set(CParamValue(3, int32_t{1024}));
  request.Set(CParamValue(4, int32_t{768}));
  // The smallest 32-bit value, written as a difference because the literal 2147483648 does not fit
  // an int. It lies exactly on the lower clamp and must come back unchanged.
  request.Set(CParamValue(5, int32_t{-2147483647 - 1}));
  StoreWindowGeometry(settings, request);
  std::string left;
  ASSERT_TRUE(settings.get_setting(main_window_left_setting, left));
  EXPECT_EQ(left, "-1280");
  CParamBag answer;
  ReadWindowGeometry(settings, answer);
  // Whole bags are compared, so a value read back under another key would fail here too.
  EXPECT_EQ(answer, request);
}

TEST(console_settings, window_geometry_reads_only_present_keys_and_bad_texts_safely) {
  // The left edge and the splitter stay unset, so the answer must hold keys 2, 3 and 4 without
  // moving them down to 1, 2 and 3.
  session_info settings(session_kind_settings, 10);
  settings.set_setting(main_window_top_setting, "12px");
  settings.set_setting(main_window_width_setting, "wide");
  // Too large even for 64 bits: the conversion saturates first, and the clamp to 32 bits then
  // gives 2147483647.
  settings.set_setting(main_window_height_setting, "99999999999999999999");
  CParamBag answer;
  ReadWindowGeometry(settings, answer);
  EXPECT_EQ(answer.GetCount(), 3u);
  EXPECT_EQ(answer.Get(2).GetInt(), 12);
  EXPECT_EQ(answer.Get(3).GetInt(), 0);
  EXPECT_EQ(answer.Get(4).GetInt(), 2147483647);
}

// A null password leaves the field out of the message, which is not the same as sending an empty
// one. The port is 32 bits wide here so that a test can pass one that is out of range.
std::string connect_message(const char* password, bool save, bool auto_logon, uint32_t port = 6123) {
  dovatrek_server_console_net::room_connect_info m;
  m.set_room("Lobby");
  m.set_address("rooms.example");
  m.set_port(port);
  if (password) m.set_password(password);
  m.set_save_password(save);
  m.set_auto_logon(auto_logon);
  return m.SerializeAsString();
}

TEST(console_settings, room_connect_message_becomes_a_record_and_connection_data) {
  const std::optional<remote_room_record> r = ParseRoomConnectInfo(connect_message("pw", true, false));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (remote_room_record{"Lobby", "rooms.example", 6123, "pw", true, false}));
  const connect_info info = RemoteRoomConnectInfo(*r);
  EXPECT_EQ(info.kind, session_kind_remote_room);
  EXPECT_EQ(info.room, "Lobby");
  EXPECT_EQ(info.room_password, "pw");
  EXPECT_EQ(info.room_server_address, "rooms.example");
  EXPECT_EQ(info.room_server_port, 6123);

  // Protobuf refuses empty input only when a message has required fields, so this also pins down
  // that the message has some.
  EXPECT_FALSE(ParseRoomConnectInfo(""));
  // Each byte has its continuation bit set, so the first field tag never ends and parsing fails.
  EXPECT_FALSE(ParseRoomConnectInfo("\xff\xff\xff"));
  // Parses well but is refused for its port; cut to 16 bits it would have passed as 4464.
  EXPECT_FALSE(ParseRoomConnectInfo(connect_message("pw", true, false, 70000)));
  // The highest port that fits, sent without a password: the record then holds an empty one.
  const std::optional<remote_room_record> top = ParseRoomConnectInfo(connect_message(nullptr, false, false, 65535));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->port, 65535);
  EXPECT_EQ(top->password, "");
}

TEST(console_settings, an_added_room_keeps_its_flags_only_with_a_saved_password) {
  struct row {
    const char* name;
    const char* password;
    bool save;
    bool auto_logon;
    bool save_on;
    bool auto_on;
  };
  const row rows[] = {
      {"saved with auto logon", "pw", true, true, true, true},
      {"saved", "pw", true, false, true, false},
      {"not saved", "pw", false, true, false, false},
      {"empty password", "", true, true, false, false},
  };
  for (const row& r : rows) {
    // A new session for each row, so a flag found on can only come from the call below.
    session_info s(session_kind_remote_room, 11);
    // The room, address and port are fillers; the function looks at the password and the two
    // choices.
    ApplyAddedRoomFlags(s, remote_room_record{"Lobby", "h", 1, r.password, r.save, r.auto_logon});
    EXPECT_EQ(SettingIsOn(s, save_password_setting), r.save_on) << r.name;
    EXPECT_EQ(SettingIsOn(s, auto_logon_setting), r.auto_on) << r.name;
  }
  // Nothing is removed here: an earlier choice stays until the room logs in.
  session_info kept(session_kind_remote_room, 12);
  kept.set_setting(auto_logon_setting, "on");
  // With an empty password the function returns before it touches a setting. Clearing the old flag
  // is left to RecordRemoteRoomLogin.
  ApplyAddedRoomFlags(kept, remote_room_record{"Lobby", "h", 1, "", false, false});
  EXPECT_TRUE(SettingIsOn(kept, auto_logon_setting));
}

}  // namespace
}  // namespace pls
