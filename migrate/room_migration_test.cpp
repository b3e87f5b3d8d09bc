/*
 * Runs the whole migration on real temporary folders and reads the results back from disk, partly
 * through the server's own rooms manager. The fixture writes a complete older installation and a
 * sample before each test, and a test then overwrites or removes the one file it is about. Because
 * an existing room folder stops the migration, a test that migrates repeatedly needs a new data
 * folder for each run that should succeed.
 */
#include "migrate/room_migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "engine/config_file.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Binary mode keeps line ends as they are, which the byte comparisons below rely on. The outcome
// of the read is not reported to the caller.
std::string read_all(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

// Nanoseconds show a rewrite that happens within the same second as the first write. A file that
// cannot be examined gives -1.
int64_t mtime_ns(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The cast comes before the multiplication so that the product is computed in 64 bits.
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An older installation in `old_`, the new program folder with its sample in `install_`, the user's
// data folder in `data_`.
class room_migration_test : public ::testing::Test {
 protected:
  void SetUp() override {
    config_params::build_table();
    // The comment line and the comment after a value are there to show that the layout survives.
    // Both values differ from those in the old settings, so a key left at the sample's value is
    // noticed.
    write_text_file(install_.path() + "pl_room.conf.sample",
                    "# room sample\nmotd=\ndefault_ban_time=month   # kept comment\nline_breaks_count=5\n");
    // Room 0 exists too, so a migration that ignored the index would pick "Other" and fail the
    // tests.
    write_text_file(old_.path() + "settings.conf", "current=1\n");
    write_old_rooms("room0=Other\nroom1=Lobby\npassword1=central-secret\nsmnp1=on\nsmia1=on\n");
    // Each switch and number here is the opposite of, or different from, the fallback in
    // write_room_settings. A misspelt key would therefore produce the fallback and fail the main
    // test.
    write_text_file(old_.path() + "vovorezavoziv.conf",
                    "AddownerPassword=owner-pw\nCommandsEnabled=off\nDefaultBanTime=5\nDisableHyperLinks=OFF\n"
                    "DisableTalk=on\nMaxConnectionsAcceptable=150\nLineBreaksCount=3\nMOTD=Hello\\nall\n"
                    "MOTDPresent=on\nNoBotsAllowed=off\nSpamProtection=off\nNoWebcams=on\nOwnersSetTopic=on\n"
                    "PasswordProtection=on\nPasswordText=room-pw\nTeensOnly=on\nTalkTime=45\nBlockMicTime=60\n"
                    "PunishExpireTime=120\n");
    write_text_file(old_.path() + "oplist.adv", "REVISION 3\nOWNER alice\nOPERATOR bob\n");
    write_text_file(old_.path() + "banlist.adv", "deny nick spammer no-expire\n");
  }

  // Replaces the file written by SetUp as a whole, so flags and passwords not repeated in the text
  // are gone.
  void write_old_rooms(const std::string& text) { write_text_file(old_.path() + "rooms.conf", text); }
  void write_old_settings(const std::string& text) { write_text_file(old_.path() + "vovorezavoziv.conf", text); }

  migration_result migrate() { return migrate_room(old_.path(), install_.path(), data_.path()); }

  // Parses the saved file anew, so a value that was set but not saved does not pass.
  config_values room_values(const std::string& room) {
    config_values values;
    config_parse_text(read_all(data_.path() + room + "/pl_room.conf"), values);
    return values;
  }
  config_values global_values() {
    config_values values;
    config_parse_text(read_all(data_.path() + "pl_server.conf"), values);
    return values;
  }

  temp_folder old_, install_, data_;
};

// Follows each old setting to its new key, then the two lists and the server's file. Stored
// passwords are checked by what they do, since their stored text is not the clear one.
TEST_F(room_migration_test, migrates_current_room_with_settings_lists_and_global_entry) {
  ASSERT_EQ(migration_result::migrated, migrate());
  config_values room = room_values("Lobby");
  EXPECT_EQ("Lobby", room["logon_name"]);
  EXPECT_EQ("off", room["commands_enabled"]);
  EXPECT_EQ("year", room["default_ban_time"]);
  // The old file says "OFF"; the reader accepts capitals and the new file gets the lower-case
  // form.
  EXPECT_EQ("off", room["disable_hyperlinks"]);
  EXPECT_EQ("on", room["disable_talk_controls"]);
  EXPECT_EQ("150", room["max_connections_acceptable"]);
  EXPECT_EQ("3", room["line_breaks_count"]);
  // The old file holds a backslash followed by "n"; after the migration the value reads back as a
  // real line break.
  EXPECT_EQ("Hello\nall", room["motd"]);
  EXPECT_EQ("on", room["require_agreement"]);
  EXPECT_EQ("off", room["deny_bots"]);
  EXPECT_EQ("off", room["spam_protection"]);
  EXPECT_EQ("on", room["disable_cams"]);
  EXPECT_EQ("on", room["only_owners_set_topic"]);
  EXPECT_EQ("on", room["password_protected_room"]);
  EXPECT_EQ("on", room["teens_only"]);
  EXPECT_EQ("45", room["talk_time_limit"]);
  EXPECT_EQ("60", room["block_mic_time"]);
  EXPECT_EQ("120", room["punish_expire_time"]);
  // Compared passwords are stored hashed; the Central Server password enciphered.
  EXPECT_TRUE(password_is_hashed(room["room_password"]));
  // A hash is compared through password_matches, with the clear text on the other side.
  EXPECT_TRUE(password_matches(room["room_password"], "room-pw"));
  EXPECT_TRUE(password_matches(room["add_owner_password"], "owner-pw"));
  // The raw value must not be the clear text, while get_secret below must return exactly that
  // text.
  EXPECT_NE("central-secret", room["logon_password"]);
  config_file2 store;
  store.open(data_.path() + "Lobby/pl_room.conf", false);
  EXPECT_EQ("central-secret", store.get_secret("logon_password"));
  // The sample's comments and layout stay.
  std::string text = read_all(data_.path() + "Lobby/pl_room.conf");
  EXPECT_EQ(0u, text.find("# room sample\n"));
  // Only the word "month" is replaced; the spaces and the comment after it stay in place.
  EXPECT_NE(std::string::npos, text.find("default_ban_time=year   # kept comment\n"));

  EXPECT_EQ(read_all(old_.path() + "oplist.adv"), read_all(data_.path() + "Lobby/oplist.adv"));
  EXPECT_EQ(read_all(old_.path() + "banlist.adv"), read_all(data_.path() + "Lobby/banlist.adv"));
  config_values global = global_values();
  EXPECT_EQ("Lobby", global["rooms_available"]);
  EXPECT_EQ("Lobby", global["rooms_active"]);
}

// The migrated room is as private as one the server adds itself, whatever the installer's umask.
TEST_F(room_migration_test, the_migrated_room_and_its_files_are_for_the_account_alone) {
  // With a umask of 0 the system removes no permission bits, so the modes seen are those the code
  // itself asked for.
  scoped_umask open_umask(0);
  ASSERT_EQ(migration_result::migrated, migrate());
  EXPECT_EQ(file_mode(data_.path() + "Lobby"), 0700);
  for (const char* file : {"Lobby/pl_room.conf", "Lobby/oplist.adv", "Lobby/banlist.adv", "pl_server.conf"})
    EXPECT_EQ(file_mode(data_.path() + file), 0600) << file;
}

// Loads the result with the server's own classes, which catches a file that parses as text but is
// not a usable room.
TEST_F(room_migration_test, migrated_room_loads_in_the_rooms_manager) {
  ASSERT_EQ(migration_result::migrated, migrate());
  server_manager manager(data_.path(), data_.path() + "pl_server.conf", true);
  room_entry* room = manager.find_room("Lobby");
  ASSERT_NE(nullptr, room);
  EXPECT_EQ("Hello\nall", room->config->get_value("motd"));
  EXPECT_EQ("central-secret", room->config->get_secret("logon_password"));
  oplist_map ops;
  room->roles->get_oplist(ops);
  EXPECT_EQ(2u, ops.size());
  // The old list has "alice" in lower case; the loaded list finds her as "ALICE".
  EXPECT_EQ(ROLE_OWNER, ops["ALICE"]);
  EXPECT_EQ(1, room->roles->banlist_size());
}

TEST_F(room_migration_test, second_call_changes_nothing_and_old_files_keep_bytes_and_dates) {
  // Keeps the content and the modification time of each old file, taken before the first
  // migration.
  std::map<std::string, std::pair<std::string, int64_t>> before;
  for (const char* f : {"settings.conf", "rooms.conf", "vovorezavoziv.conf", "oplist.adv", "banlist.adv"})
    before[f] = {read_all(old_.path() + f), mtime_ns(old_.path() + f)};
  ASSERT_EQ(migration_result::migrated, migrate());
  std::string room = read_all(data_.path() + "Lobby/pl_room.conf");
  std::string global = read_all(data_.path() + "pl_server.conf");
  // The room folder now exists, so the call returns before it opens a store. Without that stop
  // "Lobby" would be appended to the server's lists again.
  EXPECT_EQ(migration_result::room_exists, migrate());
  EXPECT_EQ(room, read_all(data_.path() + "Lobby/pl_room.conf"));
  EXPECT_EQ(global, read_all(data_.path() + "pl_server.conf"));
  for (const auto& [f, content] : before) {
    EXPECT_EQ(content.first, read_all(old_.path() + f)) << f;
    EXPECT_EQ(content.second, mtime_ns(old_.path() + f)) << f;
  }
}

// The empty name ends as no_room and the others as bad_room_name; the test accepts either and
// checks that nothing was created. A name with a space matters because the server's room lists are
// separated by spaces, and the last name is 40 characters long.
TEST_F(room_migration_test, refused_or_missing_names_create_nothing) {
  const char* names[] = {"",
                         "../escape",
                         ".hidden",
                         "a/b",
                         "back\\slash",
                         "c:d",
                         "with space",
                         "x123456789012345678901234567890123456789"};
  for (const char* name : names) {
    write_old_rooms(std::string("room1=") + name + "\nsmia1=on\n");
    migration_result r = migrate();
    EXPECT_TRUE(r == migration_result::no_room || r == migration_result::bad_room_name) << name;
    EXPECT_FALSE(path_exists(data_.path() + "pl_server.conf")) << name;
    // This is where a folder would appear if the name were joined to a path beside the old folder.
    EXPECT_FALSE(path_exists(old_.path() + "../escape")) << name;
  }
  struct stat st {};
  EXPECT_EQ(0, ::stat(data_.path().c_str(), &st));
  // A folder's link count is 2 for itself, plus one for each subfolder on file systems that count
  // the ".." entries. A room folder would make it 3.
  EXPECT_EQ(2, static_cast<int>(st.st_nlink));  // still empty: no room folder made
}

// The flags are left out of the file, which reads the same as off. The password is present but
// must not be carried over.
TEST_F(room_migration_test, password_not_carried_and_room_not_activated_when_flags_are_off) {
  write_old_rooms("room1=Lobby\npassword1=central-secret\n");
  write_text_file(data_.path() + "pl_server.conf", "# mine\nrooms_available=A B\nrooms_active=A\n");
  ASSERT_EQ(migration_result::migrated, migrate());
  EXPECT_EQ("", room_values("Lobby")["logon_password"]);
  config_values global = global_values();
  // The room is added behind the names already there, and only to the available list: the active
  // list keeps its old text.
  EXPECT_EQ("A B Lobby", global["rooms_available"]);
  EXPECT_EQ("A", global["rooms_active"]);
  EXPECT_EQ(0u, read_all(data_.path() + "pl_server.conf").find("# mine\n"));
}

// Each case replaces the old settings by one line or none and looks at one key. Missing, out of
// range and unreadable values are covered.
TEST_F(room_migration_test, setting_fallbacks) {
  struct {
    const char* old_settings;
    const char* key;
    const char* expected;
  } cases[] = {
      {"DefaultBanTime=7\n", "default_ban_time", "month"},  // the sample's value stays
      {"DefaultBanTime=0\n", "default_ban_time", "hour"},
      {"", "default_ban_time", "halfmonth"},
      {"MaxConnectionsAcceptable=12345678901\n", "max_connections_acceptable", "2000"},
      {"", "line_breaks_count", "10"},
      {"CommandsEnabled=maybe\n", "commands_enabled", "on"},
      {"", "deny_bots", "on"},
      {"", "motd", ""},
      {"", "room_password", ""},
  };
  for (const auto& c : cases) {
    // A new data folder for each case: all cases migrate "Lobby", and a second run in the same
    // folder would return room_exists.
    temp_folder data;
    write_old_settings(c.old_settings);
    ASSERT_EQ(migration_result::migrated, migrate_room(old_.path(), install_.path(), data.path())) << c.key;
    config_values values;
    config_parse_text(read_all(data.path() + "Lobby/pl_room.conf"), values);
    EXPECT_EQ(c.expected, values[c.key]) << c.old_settings << " " << c.key;
  }
}

TEST_F(room_migration_test, old_folder_with_line_break_and_missing_sample_and_lists) {
  ::unlink((install_.path() + "pl_room.conf.sample").c_str());
  ::unlink((old_.path() + "oplist.adv").c_str());
  std::string old_folder = old_.path();
  // Together with the CR and LF added below this gives a path that normalize_folder has to trim
  // first and then complete with "/".
  old_folder.pop_back();  // no trailing separator either
  ASSERT_EQ(migration_result::migrated, migrate_room(old_folder + "\r\n", install_.path(), data_.path()));
  std::string text = read_all(data_.path() + "Lobby/pl_room.conf");
  config_values values;
  config_parse_text(text, values);
  EXPECT_EQ("Lobby", values["logon_name"]);
  // 21 is the number of keys write_room_settings sets when the ban time is in range; a new key
  // there changes this count.
  EXPECT_EQ(21u, values.size());  // the migrated keys only
  EXPECT_EQ(std::string::npos, text.find('#'));
  // The missing op list leaves no empty file behind, and the ban list is still copied.
  EXPECT_FALSE(path_exists(data_.path() + "Lobby/oplist.adv"));
  EXPECT_TRUE(path_exists(data_.path() + "Lobby/banlist.adv"));
}

// The old room has a valid name, so the earlier checks pass and the empty data folder is what
// stops the migration.
TEST_F(room_migration_test, no_data_folder_does_nothing) {
  EXPECT_EQ(migration_result::no_data_folder, migrate_room(old_.path(), install_.path(), ""));
}

TEST_F(room_migration_test, week_becomes_the_nearest_period_the_server_accepts_and_the_log_says_so) {
  write_old_settings("DefaultBanTime=2\n");
  ASSERT_EQ(migration_result::migrated, migrate());
  std::string written = room_values("Lobby")["default_ban_time"];
  EXPECT_EQ("halfmonth", written);
  // validate returns 0 for a value the server takes, so this ties the replacement to the server's
  // own table.
  EXPECT_EQ(0, config_params::validate("default_ban_time", SCOPE_ROOM, written.c_str(), 1));
  std::string log = read_all(data_.path() + "migrate_pl50.log");
  EXPECT_NE(std::string::npos, log.find("room Lobby migrated from " + old_.path() +
                                        "; default ban time \"week\" written as \"halfmonth\""))
      << log;
  // The note about the ban time belongs to the same log line as the migration, so a single line
  // feed is expected.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n'));
}

// Runs through both conversion steps for each known number, so a period added to the old table
// without a usable counterpart fails here.
TEST_F(room_migration_test, every_migrated_period_is_one_the_server_accepts) {
  for (int number = 0; number <= 5; ++number) {
    std::string written = migrated_ban_time(ban_time_text(number));
    EXPECT_EQ(0, config_params::validate("default_ban_time", SCOPE_ROOM, written.c_str(), 1))
        << number << " " << written;
  }
}

TEST_F(room_migration_test, room_files_are_private_whatever_the_sample_mode) {
  // 0644 on the sources would show up in the copies if their mode were carried over.
  ASSERT_EQ(0, ::chmod((install_.path() + "pl_room.conf.sample").c_str(), 0644));
  ASSERT_EQ(0, ::chmod((old_.path() + "banlist.adv").c_str(), 0644));
  ASSERT_EQ(migration_result::migrated, migrate());
  for (const char* file : {"pl_room.conf", "banlist.adv", "oplist.adv"}) {
    struct stat st {};
    ASSERT_EQ(0, ::stat((data_.path() + "Lobby/" + file).c_str(), &st)) << file;
    // The mask drops the file type and keeps the permission bits with the set-id and sticky bits.
    EXPECT_EQ(0600u, st.st_mode & 07777) << file;
  }
}

// Tests the whole range and the first number outside it on either side, -1 and 6.
TEST(ban_time_text, table) {
  const char* expected[] = {"hour", "day", "week", "halfmonth", "month", "year"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], ban_time_text(i));
  EXPECT_EQ("", ban_time_text(-1));
  EXPECT_EQ("", ban_time_text(6));
}

}  // namespace

}  // namespace pls
