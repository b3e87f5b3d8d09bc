/*
 * Exercises session_info through its public calls and through saved bytes. The first tests cover
 * settings, connection data and the reference count on live objects. The later ones go through
 * serialize and deserialize, either as a round trip or with records built by hand from packet
 * fields, which can hold what serialize would not write. The helpers rebuild and round_trip wrap
 * the session that deserialize creates in a unique_ptr, so each test frees it.
 */
#include "console/client/session_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/packet.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// Null stands for a refused record. The default id 9 differs from the ids the tests give their
// sessions, which shows that the id comes from the argument and not from the bytes.
std::unique_ptr<session_info> rebuild(const std::string& bytes, int32_t id = 9) {
  session_info* out = nullptr;
  if (!session_info::deserialize(bytes, id, &out)) return nullptr;
  return std::unique_ptr<session_info>(out);
}

// EXPECT is used because the fatal ASSERT macros work only in functions that return void.
std::unique_ptr<session_info> round_trip(const session_info& s) {
  std::string bytes;
  EXPECT_TRUE(s.serialize(bytes));
  return rebuild(bytes);
}

TEST(session_info, default_section_reads_through_an_empty_name_but_is_no_named_section) {
  session_info s(session_kind_remote, 1);
  EXPECT_FALSE(s.has_section(""));
  EXPECT_TRUE(s.set_setting("k", "v"));
  std::string value;
  EXPECT_TRUE(s.get_setting("k", value, ""));
  EXPECT_EQ(value, "v");
  EXPECT_FALSE(s.remove_section(""));
  EXPECT_TRUE(s.has_setting("k"));
}

TEST(session_info, setting_a_key_never_creates_a_section) {
  session_info s(session_kind_remote, 1);
  EXPECT_FALSE(s.set_setting("k", "v", "Lobby"));
  EXPECT_FALSE(s.has_section("Lobby"));
  std::list<std::pair<std::string, std::string>> all;
  EXPECT_FALSE(s.get_settings(all, "Lobby"));
}

// The second clear gives 0 where the missing section gave -1: clearing leaves an empty section
// behind. Adding "LOBBY" fails because "Lobby" already holds that name.
TEST(session_info, clear_section_counts_the_keys_it_removed) {
  session_info s(session_kind_remote, 1);
  EXPECT_EQ(s.clear_section("Lobby"), -1);
  ASSERT_TRUE(s.add_section("Lobby"));
  EXPECT_FALSE(s.add_section("LOBBY"));
  for (const char* k : {"a", "b", "c"}) s.set_setting(k, "1", "Lobby");
  EXPECT_EQ(s.clear_section("lobby"), 3);
  EXPECT_EQ(s.clear_section("Lobby"), 0);
  EXPECT_TRUE(s.has_section("Lobby"));
}

// The second write lands on the first key, so one entry with "off" is left, and the section is
// still listed under the spelling it was added with.
TEST(session_info, keys_and_sections_ignore_letter_case) {
  session_info s(session_kind_remote, 1);
  s.add_section("Lobby");
  s.set_setting("Show", "on", "Lobby");
  s.set_setting("SHOW", "off", "LOBBY");
  std::list<std::pair<std::string, std::string>> all;
  ASSERT_TRUE(s.get_settings(all, "lobby"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().second, "off");
  std::vector<std::string> sections;
  s.get_sections(sections);
  EXPECT_EQ(sections, std::vector<std::string>{"Lobby"});
}

// A new session counts as finished, so the first refusal is about the kind alone (1). Only after
// set_state does the state refuse matching data (-1).
TEST(session_info, connection_data_is_taken_only_of_the_sessions_kind_while_finished) {
  session_info s(session_kind_remote, 1);
  connect_info room;
  room.SetRemoteRoom("h", 1, "r", "p");
  EXPECT_EQ(s.set_connect_info(room), 1);
  connect_info remote;
  remote.SetRemote("10.0.0.5", 6005, "admin", "pw");
  s.set_state(session_state_connecting, nullptr);
  EXPECT_EQ(s.set_connect_info(remote), -1);
  s.set_state(session_state_finished, "wrong_logon");
  EXPECT_EQ(s.set_connect_info(remote), 0);
  EXPECT_EQ(s.get_finish_reason(), "wrong_logon");
  connect_info out;
  ASSERT_TRUE(s.get_connect_info(out));
  EXPECT_EQ(out, remote);

  // The variable still holds the remote data from above, so the comparison with an empty
  // connect_info shows that a failed get clears it.
  session_info settings(session_kind_settings, 2);
  EXPECT_FALSE(settings.get_connect_info(out));
  EXPECT_EQ(out, connect_info());
}

TEST(session_info, a_local_session_starts_with_local_connection_data) {
  session_info s(session_kind_local, 1);
  connect_info out;
  ASSERT_TRUE(s.get_connect_info(out));
  EXPECT_EQ(out.kind, session_kind_local);
  EXPECT_FALSE(s.set_credentials("a", "b"));
}

TEST(session_info, release_at_zero_is_refused_and_logged) {
  temp_folder dir;
  log_to_folder(dir.path(), LOG_MAIN);
  // The count starts at 1: the first release brings it to 0, and the second is refused without
  // going below.
  session_info s(session_kind_remote, 1);
  s.release();
  s.release();
  EXPECT_EQ(s.get_refcount(), 0);
  stop_logging_to_files();
  EXPECT_NE(logged_text(dir.path()).find("Control client: unexpected release!"), std::string::npos);
}

TEST(session_info, an_unnamed_session_does_not_serialize) {
  session_info s(session_kind_remote, 1);
  // The text starts non-empty to show that a refused serialize clears its output.
  std::string bytes = "x";
  EXPECT_FALSE(s.serialize(bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(session_info, remote_session_round_trips_with_its_settings) {
  session_info s(session_kind_remote, 1);
  s.set_name("$_rfc_10.0.0.5:65535");
  connect_info remote;
  // 65535 is the highest port the reader's range check lets through.
  remote.SetRemote("10.0.0.5", 65535, "admin", "pw");
  s.set_connect_info(remote);
  // Without this flag the password would be left out and the comparison of connection data below
  // would fail.
  s.set_setting(save_session_setting, setting_on);
  s.add_section("Lobby");
  s.add_section("Empty");
  s.set_setting("show_popup_notification", "on", "Lobby");
  // An empty value leaves no field of its own. If this pair ends the record, the key is the last
  // field present, and the reader must still take the pair and give the value as empty.
  s.set_setting("x", "", "Lobby");

  auto back = round_trip(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_id(), 9);
  EXPECT_EQ(back->get_name(), s.get_name());
  EXPECT_EQ(back->get_kind(), session_kind_remote);
  EXPECT_EQ(back->get_refcount(), 1);
  connect_info out;
  ASSERT_TRUE(back->get_connect_info(out));
  EXPECT_EQ(out, remote);
  std::vector<std::string> sections;
  back->get_sections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Empty", "Lobby"}));
  std::list<std::pair<std::string, std::string>> lobby;
  back->get_settings(lobby, "Lobby");
  EXPECT_EQ(lobby, (std::list<std::pair<std::string, std::string>>{{"show_popup_notification", "on"}, {"x", ""}}));
}

// Passwords are kept in the saved form only when the user chose to keep them.
TEST(session_info, passwords_are_saved_only_when_chosen) {
  struct row {
    int32_t kind;
    const char* flag;
    const char* value;
    bool kept;
  };
  // Each kind obeys only its own flag, so the rows with the other kind's flag keep nothing. The
  // flag's value is compared exactly: "On" does not count, although setting names ignore letter
  // case.
  const row rows[] = {
      {session_kind_remote, nullptr, nullptr, false},
      {session_kind_remote, save_session_setting, "on", true},
      {session_kind_remote, save_session_setting, "On", false},
      {session_kind_remote, save_password_setting, "on", false},
      {session_kind_remote_room, nullptr, nullptr, false},
      {session_kind_remote_room, save_password_setting, "on", true},
      {session_kind_remote_room, save_session_setting, "on", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + (r.flag ? r.flag : "-") + " " + (r.value ? r.value : "-"));
    session_info s(r.kind, 1);
    s.set_name("name");
    connect_info info;
    if (r.kind == session_kind_remote)
      info.SetRemote("h", 6005, "admin", "secret-pw");
    else
      info.SetRemoteRoom("h", 6005, "Lobby", "secret-pw");
    s.set_connect_info(info);
    if (r.flag) s.set_setting(r.flag, r.value);
    std::string bytes;
    ASSERT_TRUE(s.serialize(bytes));
    // The raw bytes are searched as well, since a password written under a field the reader
    // ignores would not show in the rebuilt session.
    EXPECT_EQ(bytes.find("secret-pw") != std::string::npos, r.kept);
    auto back = rebuild(bytes);
    ASSERT_TRUE(back);
    connect_info out;
    ASSERT_TRUE(back->get_connect_info(out));
    EXPECT_EQ(r.kind == session_kind_remote ? out.password : out.room_password, r.kept ? "secret-pw" : "");
    EXPECT_EQ(r.kind == session_kind_remote ? out.login : out.room, r.kind == session_kind_remote ? "admin" : "Lobby");
  }
}

// A room's port is written and read as 16 bits, a different path from the 32-bit port of a remote
// session. The flag is set so that the room password survives and the whole record compares equal.
TEST(session_info, remote_room_round_trips_its_room_server) {
  session_info s(session_kind_remote_room, 1);
  s.set_name("Lobby");
  s.set_setting(save_password_setting, setting_on);
  connect_info info;
  info.SetRemoteRoom("rooms.example", 6006, "Lobby", "pw");
  s.set_connect_info(info);
  auto back = round_trip(s);
  ASSERT_TRUE(back);
  connect_info out;
  ASSERT_TRUE(back->get_connect_info(out));
  EXPECT_EQ(out, info);
}

// The missing connection data still uses up index 3, so the section count stays at field 4. It is
// 1 because the default section is written even when it has no keys.
TEST(session_info, a_local_session_serializes_without_connection_field) {
  session_info s(session_kind_local, 1);
  s.set_name("$_lfc_$");
  std::string bytes;
  ASSERT_TRUE(s.serialize(bytes));
  packet p;
  ASSERT_TRUE(p.parse(bytes));
  EXPECT_FALSE(p.has_field(3));
  EXPECT_EQ(p.get_field(1).get_u8(), session_kind_local);
  EXPECT_EQ(p.get_field(4).get_u32(), 1u);
}

// No section count is added, so a plain record has no settings to read. An empty inner text leaves
// field 3 out altogether.
packet remote_record(const std::string& inner) {
  packet p;
  p.add(1, uint8_t{3});
  p.add(2, std::string("$_rfc_h:1"));
  p.add(3, inner);
  return p;
}

// Each row stops at a different check: the outer parse, the name, the inner parse and the port
// range. Cut to 16 bits, 70000 would have passed as port 4464.
TEST(session_info, rebuilding_refuses_bad_records) {
  packet inner;
  inner.add(1, std::string("h"));
  inner.add(2, uint32_t{70000});
  packet unnamed;
  unnamed.add(1, uint8_t{3});
  struct row {
    const char* name;
    std::string bytes;
  };
  const row rows[] = {
      {"too short", "abc"},
      {"no name", unnamed.serialize()},
      {"inner not a packet", remote_record("ab").serialize()},
      {"port above 65535", remote_record(inner.serialize()).serialize()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(rebuild(r.bytes));
  }
}

// The port is read as 32 bits, and a 2-byte field gives 0 for that. Zero is within the range
// check, so the record is accepted.
TEST(session_info, a_port_field_of_the_wrong_width_reads_as_zero) {
  packet inner;
  inner.add(1, std::string("h"));
  inner.add(2, uint16_t{6005});
  auto back = rebuild(remote_record(inner.serialize()).serialize());
  ASSERT_TRUE(back);
  connect_info out;
  ASSERT_TRUE(back->get_connect_info(out));
  EXPECT_EQ(out.address, "h");
  EXPECT_EQ(out.port, 0);
}

// With no inner bytes the connection data keeps its initial kind, which does not match the
// session's, so the session rebuilds but get_connect_info refuses.
TEST(session_info, a_remote_record_without_connection_data_has_none) {
  auto back = rebuild(remote_record("").serialize());
  ASSERT_TRUE(back);
  connect_info out;
  EXPECT_FALSE(back->get_connect_info(out));
}

// The last field present is 8. The section takes fields 5 and 6 and the pair takes 7 and 8; the
// index is then 9 and both loops stop, whatever the counts say.
TEST(session_info, section_counts_are_bounded_by_the_fields_present) {
  packet p = remote_record("");
  p.add(4, uint32_t{0xFFFFFFFF});
  p.add(5, std::string("Lobby"));
  p.add(6, uint32_t{0xFFFFFFFF});
  p.add(7, std::string("k"));
  p.add(8, std::string("v"));
  auto back = rebuild(p.serialize());
  ASSERT_TRUE(back);
  std::list<std::pair<std::string, std::string>> lobby;
  ASSERT_TRUE(back->get_settings(lobby, "Lobby"));
  EXPECT_EQ(lobby, (std::list<std::pair<std::string, std::string>>{{"k", "v"}}));
}

// Here the far field defeats the bound on the index, so the step budget has to end the loops. The
// record has 6 fields (1, 2, 4, 5, 6 and the far one), which allows 14 steps: one for the section
// and 13 for pairs that read as empty.
TEST(session_info, forged_counts_with_far_fields_end_at_once) {
  packet p = remote_record("");
  p.add(4, uint32_t{0xFFFFFFFF});
  p.add(5, std::string("Lobby"));
  p.add(6, uint32_t{0xFFFFFFFF});
  p.add(0x7FFFFFFE, std::string("far"));
  auto back = rebuild(p.serialize());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->has_section("Lobby"));

  // Sections that each claim more keys than there are fields.
  packet q = remote_record("");
  q.add(4, uint32_t{0xFFFFFFFF});
  // Only the key counts are written, at 6, 8 and so on up to 24. With 14 fields the budget is 30
  // steps; the first section spends one on itself and 29 on pairs, so the claims after it add no
  // work.
  for (int32_t i = 5; i < 25; i += 2) q.add(i + 1, uint32_t{0xFFFFFFFF});
  q.add(0x7FFFFFF0, std::string("far"));
  EXPECT_TRUE(rebuild(q.serialize()));
}

}  // namespace
}  // namespace pls
