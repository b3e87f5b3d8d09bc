/*
 * Checks the configuration table and its helper functions against fixed expectations. The fixture
 * builds the process-wide table once, and its tests then look values up by name as a console
 * would. The sanitize tests write a settings file into a temporary folder, open it as a store, run
 * sanitize and look at the store, the saved file, the backup or the log. Numbers such as 18, 22
 * and 12 count table entries, so adding a key means changing them together with the list of names
 * in the last test.
 */
#include "server/rooms/config_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/unknown_keys.h"

namespace pls {

namespace {

class config_params_test : public ::testing::Test {
 protected:
  // Runs once before the first test of this suite. The plain TEST cases below call functions that
  // do not use the table, so they need no fixture.
  static void SetUpTestSuite() { config_params::build_table(); }
};

// `value` is a std::string so that a case can build long text, such as 16001 characters for motd.
struct value_case {
  const char* name;
  config_scope scope;
  std::string value;
  int32_t expected;
};

// Each parameter's rule, exercised through validate as the control server and web administration use it.
TEST_F(config_params_test, validators_accept_and_reject_at_their_bounds) {
  // Most limits are tested from both sides: port 2 passes and 1 fails, a talk limit of 120 passes
  // and 121 fails. The range cases each break one rule: 5000-5999 has a span of 999, 6000-5000 is
  // reversed, 0-1000 is wide enough but starts at 0, and 60000-65536 ends one port too high.
  const value_case cases[] = {
      {"server_port", SCOPE_GLOBAL, "65535", 0},
      {"server_port", SCOPE_GLOBAL, "2", 0},
      {"server_port", SCOPE_GLOBAL, "1", 103},
      {"server_port", SCOPE_GLOBAL, "0", 103},
      {"server_port", SCOPE_GLOBAL, "65536", 103},
      {"server_port", SCOPE_GLOBAL, "+6005", 103},
      {"server_port", SCOPE_GLOBAL, "-6005", 103},
      {"server_port", SCOPE_GLOBAL, " 6005", 103},
      {"server_port", SCOPE_GLOBAL, "8080x", 103},
      {"server_port", SCOPE_GLOBAL, "", 103},
      {"server_port", SCOPE_GLOBAL, "0000006005", 0},
      {"server_port", SCOPE_GLOBAL, "00000006005", 103},
      {"server_port", SCOPE_GLOBAL, "99999999999", 103},
      {"room_port", SCOPE_ROOM, "9999999999", 103},  // past 32 bits counts as 2147483647, still no port
      {"web_server_port", SCOPE_GLOBAL, "5999", 0},
      {"log_level", SCOPE_GLOBAL, "3", 0},
      {"log_level", SCOPE_GLOBAL, "4", 103},
      {"talk_time_limit", SCOPE_ROOM, "0", 0},
      {"talk_time_limit", SCOPE_ROOM, "10", 0},
      {"talk_time_limit", SCOPE_ROOM, "120", 0},
      {"talk_time_limit", SCOPE_ROOM, "5", 103},
      {"talk_time_limit", SCOPE_ROOM, "121", 103},
      {"block_mic_time", SCOPE_ROOM, "60", 0},
      {"block_mic_time", SCOPE_ROOM, "86400", 0},
      {"block_mic_time", SCOPE_ROOM, "59", 103},
      {"punish_expire_time", SCOPE_ROOM, "259200", 0},
      {"punish_expire_time", SCOPE_ROOM, "259201", 103},
      {"max_connections_acceptable", SCOPE_ROOM, "1", 0},
      {"max_connections_acceptable", SCOPE_ROOM, "2001", 103},
      {"line_breaks_count", SCOPE_ROOM, "3", 0},
      {"line_breaks_count", SCOPE_ROOM, "21", 103},
      {"spam_protection", SCOPE_ROOM, "ON", 0},
      {"spam_protection", SCOPE_ROOM, "Off", 0},
      {"spam_protection", SCOPE_ROOM, "oN", 0},
      {"spam_protection", SCOPE_ROOM, " on", 103},
      {"spam_protection", SCOPE_ROOM, "yes", 103},
      {"deny_bots", SCOPE_ROOM, "maybe", 103},
      {"default_ban_time", SCOPE_ROOM, "HalfMonth", 0},
      {"default_ban_time", SCOPE_ROOM, "year", 0},
      {"default_ban_time", SCOPE_ROOM, "week", 103},
      {"default_ban_time", SCOPE_ROOM, "no-expire", 103},
      {"default_ban_time", SCOPE_ROOM, "", 103},
      {"udp_port_range", SCOPE_GLOBAL, "5000-6000", 0},
      {"udp_port_range", SCOPE_GLOBAL, "5000-5999", 103},
      {"udp_port_range", SCOPE_GLOBAL, "6000-5000", 103},
      {"udp_port_range", SCOPE_GLOBAL, "0-1000", 103},
      {"udp_port_range", SCOPE_GLOBAL, "-5000", 103},
      {"udp_port_range", SCOPE_GLOBAL, "5000-", 103},
      {"udp_port_range", SCOPE_GLOBAL, "5000--6000", 103},
      {"udp_port_range", SCOPE_GLOBAL, "5000 - 6000", 103},
      {"udp_port_range", SCOPE_GLOBAL, "60000-65536", 103},
      {"server_port_range", SCOPE_GLOBAL, "1-65535", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "   ", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "10.0.0.1 192.168.1.1", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "10.0.0.1     192.168.1.1", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "10.0.0.1\t192.168.1.1", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "  10.0.0.1  ", 0},
      {"remote_allowed_ips", SCOPE_GLOBAL, "10.0.0.1,192.168.1.1", 103},
      {"remote_allowed_ips", SCOPE_GLOBAL, "10.0.0.0/255.0.0.0", 103},
      {"remote_allowed_ips", SCOPE_GLOBAL, "300.0.0.1", 103},
      {"motd", SCOPE_ROOM, std::string(16000, 'x'), 0},
      {"motd", SCOPE_ROOM, std::string(16001, 'x'), 103},
      {"room_password", SCOPE_ROOM, "anything at all", 0},
  };
  // Session kind 1 sees every entry in the table, so 101 cannot occur for these names and the
  // result depends on the rule alone.
  for (const auto& c : cases)
    EXPECT_EQ(config_params::validate(c.name, c.scope, c.value.c_str(), 1), c.expected)
        << c.name << " = '" << c.value << "'";
}

// The expected numbers are 0 for accepted, 101 for unknown or hidden and 103 for a broken rule.
// The cases show that visibility is decided before the value is looked at.
TEST_F(config_params_test, validate_checks_scope_visibility_and_name_case) {
  EXPECT_EQ(config_params::validate("Server_Port", SCOPE_GLOBAL, "6005", 1), 0);
  // The name exists, but only in the global scope, so in a room it is as unknown as a misspelt
  // one.
  EXPECT_EQ(config_params::validate("server_port", SCOPE_ROOM, "6005", 1), 101);
  // log_path has mask 1. Kind 3 tests bit 2 and is refused; kind 2 in the next line tests bit 1
  // and is accepted.
  EXPECT_EQ(config_params::validate("log_path", SCOPE_GLOBAL, "x", 3), 101);
  EXPECT_EQ(config_params::validate("log_path", SCOPE_GLOBAL, "x", 2), 0);
  // 6010 would be a good port, so the 101 comes from mask 3 lacking bit 4.
  EXPECT_EQ(config_params::validate("room_port", SCOPE_ROOM, "6010", 4), 101);
  // A null value asks about visibility alone; the hidden password key gives 101 and motd, with
  // mask 7, gives 0.
  EXPECT_EQ(config_params::validate("remote_access_password", SCOPE_ROOM, nullptr, 4), 101);
  EXPECT_EQ(config_params::validate("motd", SCOPE_ROOM, nullptr, 4), 0);
  EXPECT_EQ(config_params::validate("deny_bots", SCOPE_ROOM, "perhaps", 2), 103);
  EXPECT_EQ(config_params::validate("no_such_key", SCOPE_ROOM, nullptr, 1), 101);
  EXPECT_EQ(config_params::validate("no_such_key", SCOPE_ROOM, "on", 1), 101);
  EXPECT_EQ(config_params::validate("motd", static_cast<config_scope>(3), nullptr, 1), 101);  // no such scope
  // Kinds outside 1 to 4 see nothing, even with a key that is visible to all four valid kinds.
  for (int32_t kind : {0, 5, -1}) EXPECT_EQ(config_params::validate("motd", SCOPE_ROOM, "hi", kind), 101) << kind;
}

TEST_F(config_params_test, fill_defaults_lists_what_each_session_kind_sees) {
  std::map<std::string, const config_param*> out;
  // Left over on purpose, to show that the function replaces the map's content instead of adding
  // to it.
  out["stale"] = nullptr;
  config_params::fill_defaults(SCOPE_ROOM, out, 4);
  // Of the 22 room entries four have mask 3: the connection limit, override_room_port, room_port
  // and remote_access_password. The other 18 have bit 4.
  EXPECT_EQ(out.size(), 18u);
  EXPECT_FALSE(out.count("stale"));
  EXPECT_FALSE(out.count("room_port"));
  EXPECT_FALSE(out.count("remote_access_password"));
  ASSERT_TRUE(out.count("talk_time_limit"));
  EXPECT_EQ(out["talk_time_limit"]->default_value, "30");
  EXPECT_EQ(out["talk_time_limit"]->type, PARAM_INTEGER);

  config_params::fill_defaults(SCOPE_ROOM, out, 2);
  EXPECT_EQ(out.size(), 22u);
  config_params::fill_defaults(SCOPE_GLOBAL, out, 2);
  EXPECT_EQ(out.size(), 12u);
  config_params::fill_defaults(SCOPE_GLOBAL, out, 3);
  EXPECT_EQ(out.size(), 11u);  // log_path is for the local console only
  config_params::fill_defaults(SCOPE_GLOBAL, out, 4);
  // No global entry has bit 4 in its mask, so a one-room session gets an empty list.
  EXPECT_TRUE(out.empty());
  config_params::fill_defaults(SCOPE_GLOBAL, out, 1);
  // Kind 1 takes all entries with a non-zero mask, which here is the same 12 that the local
  // console sees.
  EXPECT_EQ(out.size(), 12u);
}

// Callers keep these pointers, so the test compares addresses and not just content.
TEST_F(config_params_test, find_gives_a_stable_descriptor_with_type_and_default) {
  const config_param* p = config_params::find("UDP_PORT_RANGE", SCOPE_GLOBAL);
  ASSERT_NE(p, nullptr);
  // The same entry must come back for both spellings, which shows that the lookup lowers the name
  // instead of storing a second entry.
  EXPECT_EQ(p, config_params::find("udp_port_range", SCOPE_GLOBAL));
  EXPECT_EQ(p->type, PARAM_RANGE);
  EXPECT_EQ(p->default_value, "5000-15000");
  EXPECT_EQ(p->access_mask, 3u);
  EXPECT_EQ(config_params::find("udp_port_range", SCOPE_ROOM), nullptr);
  config_params::build_table();  // a second call changes nothing
  // The address is unchanged, so the second build_table call did not replace the entry.
  EXPECT_EQ(p, config_params::find("udp_port_range", SCOPE_GLOBAL));
}

TEST(config_params_functions, parse_number_range_rules) {
  // Both start at a value that the first range does not contain, so the checks below prove that
  // they were written.
  uint32_t a = 7, b = 7;
  EXPECT_TRUE(parse_number_range("5-10", &a, &b));
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 10u);
  // Equal ends are a valid range here; the minimum width belongs to check_port_range. Null outputs
  // are allowed as well.
  EXPECT_TRUE(parse_number_range("7-7", nullptr, nullptr));
  // Ten digits is the longest side accepted, and 1234567890 is below 2147483647, so it comes back
  // unclamped.
  EXPECT_TRUE(parse_number_range("1234567890-1234567890", &a, nullptr));
  EXPECT_EQ(a, 1234567890u);
  a = b = 99;
  // Covers empty text, missing sides, a reversed pair, a second dash, a space, a letter and, on
  // either side, eleven digits.
  for (const char* bad : {"", "-", "5", "-5", "5-", "10-5", "5-1-9", "5 -9", "a-9", "12345678901-1", "1-12345678901"}) {
    EXPECT_FALSE(parse_number_range(bad, &a, &b)) << bad;
  }
  // "10-5" parses both numbers before it fails, so this also shows that the outputs are written
  // last.
  EXPECT_EQ(a, 99u);  // untouched on failure
  EXPECT_FALSE(parse_number_range(nullptr, &a, &b));
}

// These checks guard names that become entries in lists and, for rooms, folder names, so the cases
// stay close to the limits: 39 characters pass and 40 fail.
TEST(config_params_functions, nickname_room_name_and_role_checks) {
  EXPECT_TRUE(is_valid_nickname(std::string(39, 'a')));
  // ASCII punctuation is allowed in a nickname, including "/", "\" and ":", which a room name must
  // not contain.
  EXPECT_TRUE(is_valid_nickname("!#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"));
  EXPECT_FALSE(is_valid_nickname(std::string(40, 'a')));
  EXPECT_FALSE(is_valid_nickname(""));
  EXPECT_FALSE(is_valid_nickname("two words"));
  // The accented letter is the two bytes 0xC3 0xA9, both above 0x7E.
  EXPECT_FALSE(is_valid_nickname("caf\xc3\xa9"));
  // The explicit length keeps the zero byte and the "b" in the string; without it the text would
  // end at "a" and be valid.
  EXPECT_FALSE(is_valid_nickname(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_nickname("tab\there"));

  EXPECT_TRUE(is_valid_room_name("Lobby"));
  // A dot is refused only as the first character, so one in the middle is fine.
  EXPECT_TRUE(is_valid_room_name("a.b"));
  for (const char* bad : {".", "..", ".hidden", "a/b", "a\\b", "c:", "../etc", "with space", ""})
    EXPECT_FALSE(is_valid_room_name(bad)) << bad;

  for (int32_t r : {0, 1, 2, 3, 4}) EXPECT_TRUE(is_valid_role(r));
  for (int32_t r : {-1, 5, 100}) EXPECT_FALSE(is_valid_role(r));
}

TEST_F(config_params_test, sanitize_resets_unacceptable_values_and_keeps_the_rest) {
  temp_folder dir;
  // Mixes values to reset (50 is above the limit, "abc" is no number) with values to keep.
  // Talk_Time_Limit is written in mixed case to show that the schema finds it anyway.
  write_text_file(dir.file("pl_room.conf"),
                  "# room settings\n"
                  "line_breaks_count = 50\n"
                  "Talk_Time_Limit=abc\n"
                  "deny_bots=ON\n"
                  "server_port=1\n"  // a global key in a room file is not the room's business
                  "custom_key=whatever\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_room.conf"), false));
  config_params::sanitize(store, SCOPE_ROOM);
  EXPECT_EQ(store.get_value("line_breaks_count"), "5");
  EXPECT_EQ(store.get_value("talk_time_limit"), "30");
  // An accepted value keeps its spelling; sanitize does not rewrite "ON" as "on".
  EXPECT_EQ(store.get_value("deny_bots"), "ON");
  // "1" would fail the port rule, but server_port is looked up in the room scope, where it has no
  // entry, so it is left alone.
  EXPECT_EQ(store.get_value("server_port"), "1");
  EXPECT_EQ(store.get_value("custom_key"), "whatever");
  EXPECT_FALSE(store.has_value("block_mic_time"));  // keys the file lacks are not added
  // sanitize changes the store in memory; the file is compared only after this save.
  store.save();
  std::string text = file_bytes(dir.file("pl_room.conf"));
  // The saved line keeps the spaces around "=" that the file had, and the comment line survives as
  // well.
  EXPECT_NE(text.find("line_breaks_count = 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# room settings"), std::string::npos);
}

TEST_F(config_params_test, sanitize_logs_each_reset_and_keeps_the_file_as_it_was_beside_it) {
  temp_folder dir;
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  // One byte over the motd limit, and long enough to show how the log shortens a value.
  const std::string long_motd(16001, 'm');
  write_text_file(dir.file("pl_room.conf"),
                  "# written by hand\n"
                  "motd=" +
                      long_motd +
                      "\n"
                      "line_breaks_count = 50\n"
                      "room_password=letmein\n"
                      "custom_key=whatever\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_room.conf"), false));
  config_params::sanitize(store, SCOPE_ROOM);
  // The default of motd is empty text, so a message that is too long is dropped as a whole, not
  // cut to the limit.
  EXPECT_EQ(store.get_value("motd"), "");
  EXPECT_EQ(store.get_value("line_breaks_count"), "5");

  // The copy must hold the refused values, the comment line and the unknown key, since after the
  // next save it is the one place where the old values can still be read.
  const std::string backup = file_bytes(dir.file("pl_room.conf.bak"));
  EXPECT_NE(backup.find("# written by hand\n"), std::string::npos);
  EXPECT_NE(backup.find("motd=" + long_motd + "\n"), std::string::npos);
  EXPECT_NE(backup.find("line_breaks_count = 50\n"), std::string::npos);
  EXPECT_NE(backup.find("custom_key=whatever\n"), std::string::npos);
  EXPECT_EQ(backup.find("letmein"), std::string::npos);  // hashed before the copy is taken

  const std::string log = logged_text(log_folder);
  // The log shows the first 64 characters, then "...", and the full size in bytes, so the reader
  // can see that the length was the problem.
  EXPECT_NE(log.find("motd=\"" + std::string(64, 'm') + "...\" (16001 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("line_breaks_count=\"50\" (2 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("reset to \"5\""), std::string::npos) << log;
  EXPECT_NE(log.find("pl_room.conf.bak"), std::string::npos) << log;

  // A file the schema takes as it is gets no backup and no line.
  write_text_file(dir.file("clean.conf"), "motd=hello\nline_breaks_count=5\n");
  config_file2 clean;
  ASSERT_TRUE(clean.open(dir.file("clean.conf"), false));
  // The log already has lines from the first store, so the test compares its size before and
  // after.
  const size_t before = logged_text(log_folder).size();
  config_params::sanitize(clean, SCOPE_ROOM);
  EXPECT_FALSE(path_exists(dir.file("clean.conf.bak")));
  EXPECT_EQ(logged_text(log_folder).size(), before);
  // Ends the logging into this test's folder before `dir` goes out of scope.
  stop_logging_to_files();
}

TEST_F(config_params_test, a_port_range_reset_names_the_rule_it_broke) {
  temp_folder dir;
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  // The first range spans 45 ports, far below the required 1000. The second spans exactly 1000,
  // the smallest that passes, and must stay as it is.
  write_text_file(dir.file("pl_server.conf"), "server_port_range=43005-43050\nudp_port_range=5000-6000\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_server.conf"), false));
  config_params::sanitize(store, SCOPE_GLOBAL);
  EXPECT_EQ(store.get_value("server_port_range"), "6000-10000");
  EXPECT_EQ(store.get_value("udp_port_range"), "5000-6000");
  const std::string log = logged_text(log_folder);
  EXPECT_NE(log.find("server_port_range=\"43005-43050\""), std::string::npos) << log;
  // The value alone does not tell a reader why it was refused, so the log line has to carry the
  // rule.
  EXPECT_NE(log.find("high is at least low + 1000"), std::string::npos) << log;
  // The accepted range must leave no trace in the log.
  EXPECT_EQ(log.find("udp_port_range"), std::string::npos) << log;
  stop_logging_to_files();
}

TEST_F(config_params_test, sanitize_turns_an_unreadable_address_list_into_loopback_only) {
  temp_folder dir;
  // "garbage" is one word that is not an IPv4 address, so check_ip_list refuses the whole list.
  write_text_file(dir.file("pl_server.conf"), "remote_allowed_ips=garbage\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_server.conf"), false));
  config_params::sanitize(store, SCOPE_GLOBAL);
  // The table's default for this key is the empty list, so this value shows that the reset took
  // the special path for address lists.
  EXPECT_EQ(store.get_value("remote_allowed_ips"), "127.0.0.1");
}

TEST_F(config_params_test, flags_sent_to_peers_never_carry_the_password_bit) {
  // Goes through both scopes as session kind 1, so that every table entry is covered.
  std::map<std::string, const config_param*> out;
  for (config_scope scope : {SCOPE_GLOBAL, SCOPE_ROOM}) {
    config_params::fill_defaults(scope, out, 1);
    for (const auto& [name, param] : out)
      EXPECT_EQ(config_params::peer_flags(*param) & ~PARAM_FLAG_READ_ONLY, 0u) << name;
  }
  // Built by hand because no table entry has both flags. The bits 2 and 0x100 go in, and only 2
  // may come out.
  config_param read_only_password;
  read_only_password.flags = PARAM_FLAG_READ_ONLY | PARAM_FLAG_PASSWORD;
  EXPECT_EQ(config_params::peer_flags(read_only_password), PARAM_FLAG_READ_ONLY);
}

// Passwords are only compared: stored hashed, never shown, and a blank commit keeps the old one.
TEST_F(config_params_test, passwords_are_hashed_on_load_and_commit_and_never_shown) {
  temp_folder dir;
  // Two clear passwords, one empty password and one ordinary key, to show that only the clear
  // passwords are changed.
  write_text_file(dir.file("pl_room.conf"),
                  "room_password=letmein\nadd_owner_password=\nremote_access_password=web\nmotd=hello\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_room.conf"), false));
  config_params::sanitize(store, SCOPE_ROOM);
  // Kept for comparison: the empty commit further down must leave exactly this text.
  std::string stored = store.get_value("room_password");
  EXPECT_TRUE(password_is_hashed(stored)) << stored;
  EXPECT_TRUE(password_matches(stored, "letmein"));
  EXPECT_TRUE(password_matches(store.get_value("remote_access_password"), "web"));
  EXPECT_EQ(store.get_value("add_owner_password"), "");  // no password stays no password
  store.save();
  EXPECT_EQ(file_bytes(dir.file("pl_room.conf")).find("letmein"), std::string::npos);

  // A stored password and a missing one look the same to a session, and the name's letter case
  // makes no difference.
  EXPECT_EQ(config_params::value_for_session(store, "room_password", SCOPE_ROOM), "");
  EXPECT_EQ(config_params::value_for_session(store, "ROOM_PASSWORD", SCOPE_ROOM), "");
  EXPECT_EQ(config_params::value_for_session(store, "motd", SCOPE_ROOM), "hello");
  // The file has no talk_time_limit, so the table's default is shown.
  EXPECT_EQ(config_params::value_for_session(store, "talk_time_limit", SCOPE_ROOM), "30");

  // An empty commit on a password means "unchanged", unlike the empty motd below, which is stored.
  config_params::commit_value(store, "room_password", SCOPE_ROOM, "");
  EXPECT_EQ(store.get_value("room_password"), stored);
  config_params::commit_value(store, "room_password", SCOPE_ROOM, "newpass");
  EXPECT_TRUE(password_matches(store.get_value("room_password"), "newpass"));
  // A new password replaces the old one; both must not work at once.
  EXPECT_FALSE(password_matches(store.get_value("room_password"), "letmein"));
  config_params::commit_value(store, "motd", SCOPE_ROOM, "");
  EXPECT_EQ(store.get_value("motd"), "");

  // Sanitising again leaves a hashed value as it is.
  std::string now = store.get_value("room_password");
  config_params::sanitize(store, SCOPE_ROOM);
  // Hashing the hash would change the stored text and lock out the person who knows the password,
  // so the text must be identical.
  EXPECT_EQ(store.get_value("room_password"), now);
}

// A stored hash cut short or edited is not a clear password: it is kept as it is, matches nothing
// (its own text included) and is logged, so its owner knows to set a new one.
TEST_F(config_params_test, a_damaged_password_hash_is_kept_refuses_everything_and_is_logged) {
  temp_folder dir;
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  const std::string whole = password_hash("letmein", 1000);
  // Without its last ten characters the text is still recognisable as a hash but is no longer
  // complete.
  const std::string cut = whole.substr(0, whole.size() - 10);
  // The second value is just the beginning of a hash; it too must be treated as damaged and not as
  // a clear password.
  write_text_file(dir.file("pl_room.conf"), "room_password=" + cut + "\nremote_access_password=pbkdf2-sh\n");
  config_file2 store;
  ASSERT_TRUE(store.open(dir.file("pl_room.conf"), false));
  config_params::sanitize(store, SCOPE_ROOM);
  EXPECT_EQ(store.get_value("room_password"), cut);
  EXPECT_EQ(store.get_value("remote_access_password"), "pbkdf2-sh");
  // Tries the real password, the damaged text itself and an empty one. The second would match if
  // sanitize had hashed the damaged text like a clear password.
  for (const std::string& given : {std::string("letmein"), cut, std::string()})
    EXPECT_FALSE(password_matches(store.get_value("room_password"), given)) << given;
  EXPECT_FALSE(password_matches(store.get_value("remote_access_password"), "pbkdf2-sh"));
  store.save();
  // Saving must write the damaged text back unchanged.
  EXPECT_NE(file_bytes(dir.file("pl_room.conf")).find("room_password=" + cut + "\n"), std::string::npos);
  const std::string log = logged_text(log_folder);
  EXPECT_NE(log.find("room_password in \"" + dir.file("pl_room.conf") + "\" holds a damaged password hash"),
            std::string::npos)
      << log;
  // Each damaged key gets its own log line, so the second must be named as well.
  EXPECT_NE(log.find("remote_access_password in"), std::string::npos) << log;
  stop_logging_to_files();
}

TEST_F(config_params_test, global_password_follows_the_same_rules) {
  const config_param* p = config_params::find("remote_control_password", SCOPE_GLOBAL);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->flags & PARAM_FLAG_PASSWORD);
  EXPECT_FALSE(p->flags & PARAM_FLAG_READ_ONLY);
  // The login name is shown to sessions in clear, so it must not have the password flag.
  EXPECT_FALSE(config_params::find("remote_control_login", SCOPE_GLOBAL)->flags & PARAM_FLAG_PASSWORD);
  int passwords = 0;
  std::map<std::string, const config_param*> out;
  for (config_scope scope : {SCOPE_GLOBAL, SCOPE_ROOM}) {
    config_params::fill_defaults(scope, out, 1);
    for (const auto& [name, param] : out)
      if (param->flags & PARAM_FLAG_PASSWORD) ++passwords;
  }
  // One global password, remote_control_password, and three room ones: add_owner_password,
  // room_password and remote_access_password. A new password key without the flag would be stored
  // and shown in clear; with it, this count must be raised.
  EXPECT_EQ(passwords, 4);
}

// Where a key belongs: in the table of one scope, only in that scope's settings file, or in
// neither, as with a key that is sent but not stored.
enum class key_home { global_schema, global_file, room_schema, room_file, sent_beside };

// The key names as the settings files hold them and consoles send them: a text changed in config_keys.h
// fails here, since files already written and peers keep the old one. Each schema key is in the table under
// its scope, the table has no key without a name there, and every global key is known to the unknown-key
// check (else the server's own keys would be logged as misspelt).
TEST_F(config_params_test, every_key_name_keeps_its_stored_text_and_its_place) {
  // `stored` has to be typed as a literal. Taking it from the constant would compare the text with
  // itself and miss a rename.
  struct key_case {
    const char* constant;
    const char* stored;
    key_home home;
  };
  // A new key in config_keys.h needs a line here. If it is also in the table, the comparison at
  // the end fails until the line is added.
  const key_case cases[] = {
      {config_key::remote_allowed_ips, "remote_allowed_ips", key_home::global_schema},
      {config_key::remote_control_login, "remote_control_login", key_home::global_schema},
      {config_key::remote_control_password, "remote_control_password", key_home::global_schema},
      {config_key::log_path, "log_path", key_home::global_schema},
      {config_key::server_port_probing, "server_port_probing", key_home::global_schema},
      {config_key::remote_control_enabled, "remote_control_enabled", key_home::global_schema},
      {config_key::web_interface_enabled, "web_interface_enabled", key_home::global_schema},
      {config_key::server_port, "server_port", key_home::global_schema},
      {config_key::web_server_port, "web_server_port", key_home::global_schema},
      {config_key::log_level, "log_level", key_home::global_schema},
      {config_key::udp_port_range, "udp_port_range", key_home::global_schema},
      {config_key::server_port_range, "server_port_range", key_home::global_schema},
      {config_key::rotate_logs, "rotate_logs", key_home::global_file},
      {config_key::console_log_level, "console_log_level", key_home::global_file},
      {config_key::interface, "interface", key_home::global_file},
      {config_key::rooms_available, "rooms_available", key_home::global_file},
      {config_key::rooms_active, "rooms_active", key_home::global_file},
      {config_key::auth_server, "auth_server", key_home::global_file},
      {config_key::auth_port, "auth_port", key_home::global_file},
      {config_key::ssl_certificate, "SSL_certificate", key_home::global_file},
      {config_key::room_server_key, "room_server_key", key_home::global_file},
      {config_key::login_timeout, "login_timeout", key_home::global_file},
      {config_key::youtube_control_role, "youtube_control_role", key_home::global_file},
      {config_key::registration_url, "registration_url", key_home::global_file},
      {config_key::flood_protection, "flood_protection", key_home::global_file},
      {config_key::add_owner_password, "add_owner_password", key_home::room_schema},
      {config_key::default_ban_time, "default_ban_time", key_home::room_schema},
      {config_key::room_password, "room_password", key_home::room_schema},
      {config_key::motd, "motd", key_home::room_schema},
      {config_key::spam_protection, "spam_protection", key_home::room_schema},
      {config_key::disable_cams, "disable_cams", key_home::room_schema},
      {config_key::only_owners_set_topic, "only_owners_set_topic", key_home::room_schema},
      {config_key::commands_enabled, "commands_enabled", key_home::room_schema},
      {config_key::disable_hyperlinks, "disable_hyperlinks", key_home::room_schema},
      {config_key::password_protected_room, "password_protected_room", key_home::room_schema},
      {config_key::teens_only, "teens_only", key_home::room_schema},
      {config_key::deny_bots, "deny_bots", key_home::room_schema},
      {config_key::require_agreement, "require_agreement", key_home::room_schema},
      {config_key::disable_talk_controls, "disable_talk_controls", key_home::room_schema},
      {config_key::talk_time_limit, "talk_time_limit", key_home::room_schema},
      {config_key::block_mic_time, "block_mic_time", key_home::room_schema},
      {config_key::punish_expire_time, "punish_expire_time", key_home::room_schema},
      {config_key::max_connections_acceptable, "max_connections_acceptable", key_home::room_schema},
      {config_key::line_breaks_count, "line_breaks_count", key_home::room_schema},
      {config_key::override_room_port, "override_room_port", key_home::room_schema},
      {config_key::room_port, "room_port", key_home::room_schema},
      {config_key::remote_access_password, "remote_access_password", key_home::room_schema},
      {config_key::logon_name, "logon_name", key_home::room_file},
      {config_key::logon_password, "logon_password", key_home::room_file},
      {config_key::audio_room_cache, "audio_room_cache", key_home::room_file},
      {config_key::adult_room_cache, "adult_room_cache", key_home::room_file},
      {config_key::deaf_room_cache, "deaf_room_cache", key_home::room_file},
      {config_key::room_type_cache, "room_type_cache", key_home::room_file},
      {config_key::oplist_require_cache, "oplist_require_cache", key_home::room_file},
      {config_key::remote_access_password_set, "remote_access_password_set", key_home::sent_beside},
  };
  // Index 0 collects the global names and index 1 the room names, for the comparison at the end.
  std::set<std::string> schema_names[2];
  const std::vector<std::string>& known = known_global_keys();
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_STREQ(c.constant, c.stored);
    const bool global = c.home == key_home::global_schema || c.home == key_home::global_file;
    const bool in_schema = c.home == key_home::global_schema || c.home == key_home::room_schema;
    // Keys that are not global are looked up in the room scope, including the one that is only
    // sent, which must not be found there.
    const config_scope scope = global ? SCOPE_GLOBAL : SCOPE_ROOM;
    // Works both ways: a schema key missing from the table fails, and so does a key outside the
    // schema that was added to it.
    EXPECT_EQ(config_params::find(c.constant, scope) != nullptr, in_schema);
    // Lowered because the table, and so fill_defaults, holds its names in lower case.
    if (in_schema) schema_names[global ? 0 : 1].insert(to_lower_ascii(c.constant));
    if (global) {
      EXPECT_NE(std::find(known.begin(), known.end(), c.constant), known.end());
    }
  }
  std::map<std::string, const config_param*> table;
  for (config_scope scope : {SCOPE_GLOBAL, SCOPE_ROOM}) {
    // fill_defaults clears the map first, so one map serves both scopes.
    config_params::fill_defaults(scope, table, 1);
    std::set<std::string> names;
    for (const auto& entry : table) names.insert(entry.first);
    // Comparing whole sets catches a table entry that has no line in `cases`, which the loop above
    // cannot notice.
    EXPECT_EQ(names, schema_names[scope == SCOPE_GLOBAL ? 0 : 1]);
  }
}

}  // namespace

}  // namespace pls
