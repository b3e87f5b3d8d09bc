/*
 * Drives the rooms manager against real files in a temporary folder and checks what it holds in
 * memory, on disk and in the log. A test first writes pl_server.conf and room files, because the
 * manager reads them while it is being constructed, then calls it and looks at the result. work(0)
 * makes one pass of the periodic tasks on the calling thread, and the manual clock decides which
 * of them are due. Destroying the manager saves its stores, so checks of the files come after a
 * timed pass or after the manager is gone. The logger belongs to the whole process: tests that
 * read the log point it at their own folder, and several skip when it stays elsewhere.
 */
#include "server/rooms/server_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

namespace fs = std::filesystem;

// Records what the rooms manager's thread hands over.
class recording_sink : public manager_sink {
 public:
  // Locked because a started manager calls this from its own thread while the test thread reads
  // the list through taken().
  void process_manager_message(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message);
  }
  void hourly_task() override { ++hourly; }

  // Returns a copy made under the lock, so the caller can compare it at leisure while more
  // messages arrive.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }

  std::mutex mutex;
  std::vector<std::string> messages;
  // Atomic, since a test polls it without the mutex while the manager's thread counts up.
  std::atomic<int> hourly{0};
};

// The value of `key` in a configuration file as written on disk ("" when absent).
std::string stored_value(const std::string& path, const std::string& key) {
  // A fresh store reads the file anew, so the result shows what was saved and not what a live
  // manager holds in memory. A key stored with an empty value looks the same as an absent one.
  config_file2 store;
  store.open(path, false);
  return store.get_value(key);
}

class server_manager_test : public ::testing::Test {
 protected:
  // The clock is shared by the process: it stands at 1000 until a test calls clock_advance, which
  // lets periods be checked to the millisecond, and TearDown gives the real clock back to whatever
  // runs next.
  void SetUp() override { clock_set_manual(1000); }
  void TearDown() override { clock_set_real(); }

  void write_config(const std::string& text) { write_text_file(config_path(), text); }
  std::string config_path() const { return dir.file("pl_server.conf"); }
  // Call write_config before this, as later changes to the file are not what the constructor read.
  // With no_console true the console mask stays 0 whatever console_log_level says.
  std::unique_ptr<server_manager> make(bool no_console = true) {
    return std::make_unique<server_manager>(dir.path(), config_path(), no_console);
  }
  // Walks indexes 0 to room_count() - 1, where room_at must not give null. The names keep the
  // manager's order, so comparing the result checks the sorting as well as the set of rooms.
  std::vector<std::string> active_names(server_manager& m) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < m.room_count(); ++i) names.push_back(m.room_at(i)->name);
    return names;
  }

  // Outlives a manager made in the test body, so the saving done when that manager is destroyed
  // still finds its folder.
  temp_folder dir;
};

using names = std::vector<std::string>;

}  // namespace

TEST_F(server_manager_test, loads_valid_rooms_and_rewrites_the_list_without_the_rest) {
  fs::create_directory(dir.file("music"));
  write_text_file(dir.file("music/pl_room.conf"), "topic=Tunes\n");
  // A plain file with the room's name makes it impossible to create the folder, which is a
  // different reason for dropping a name than a bad spelling.
  write_text_file(dir.file("blocked"), "a file where a folder should be");
  // Blanks and tabs both separate names. LOBBY repeats Lobby in other letters, bad/name and
  // .hidden break the name rule, the 40 letters are one too many and blocked is a file. Three
  // names are left, and they are written back sorted and joined by single blanks: "Fresh Lobby
  // music".
  write_config("rooms_available=Lobby  music\tLOBBY bad/name " + std::string(40, 'x') + " blocked .hidden Fresh\n");
  {
    auto m = make();
    EXPECT_EQ(active_names(*m), (names{"Fresh", "Lobby", "music"}));
    EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Fresh Lobby music");
    // Folders of new rooms are created; existing rooms keep their settings.
    EXPECT_TRUE(is_folder(dir.file("Lobby")));
    EXPECT_TRUE(is_folder(dir.file("Fresh")));
    EXPECT_FALSE(path_exists(dir.file("bad")));
    EXPECT_EQ(m->get_room_config("MUSIC")->get_value("topic"), "Tunes");
    // The new room's file held no logon_name; loading fills it with the name as spelt in the list,
    // not as spelt in the lookup.
    EXPECT_EQ(m->get_room_config("lobby")->get_value("logon_name"), "Lobby");
    ASSERT_NE(m->get_room_roles("fresh"), nullptr);
    EXPECT_EQ(m->get_room_roles("fresh")->folder(), dir.file("Fresh/"));
    EXPECT_EQ(m->find_room("blocked"), nullptr);
  }
  // The manager is gone by now, so these values come from the save at its end. The music room
  // gained logon_name and kept its own topic.
  EXPECT_EQ(stored_value(config_path(), "rooms_available"), "Fresh Lobby music");
  EXPECT_EQ(stored_value(dir.file("music/pl_room.conf"), "logon_name"), "music");
  EXPECT_EQ(stored_value(dir.file("music/pl_room.conf"), "topic"), "Tunes");
  EXPECT_TRUE(path_exists(dir.file("Fresh/pl_room.conf")));
}

TEST_F(server_manager_test, clean_list_is_not_rewritten) {
  write_config("rooms_available=alpha  beta\n");
  auto m = make();
  EXPECT_EQ(m->room_count(), 2);
  // The two blanks are the evidence: a rewrite would have joined the names with one, giving "alpha
  // beta".
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "alpha  beta");
}

TEST_F(server_manager_test, has_room_knows_active_rooms_in_any_letter_case) {
  write_config("rooms_available=alpha beta\n");
  auto m = make();
  EXPECT_TRUE(m->has_room("ALPHA"));
  EXPECT_TRUE(m->has_room("beta"));
  EXPECT_FALSE(m->has_room("gamma"));
  EXPECT_FALSE(m->has_room(""));
  // Removal ignores letter case like the lookups do, and the room stops being active at once.
  ASSERT_TRUE(m->remove_room("Beta"));
  EXPECT_FALSE(m->has_room("beta"));
}

TEST_F(server_manager_test, missing_configuration_gives_an_empty_server) {
  auto m = make();
  EXPECT_EQ(m->room_count(), 0);
  // Index 0 is already past the end when there are no rooms, and gives null instead of reading
  // beyond the list.
  EXPECT_EQ(m->room_at(0), nullptr);
  EXPECT_EQ(m->working_folder(), dir.path());
}

TEST_F(server_manager_test, add_room_result_codes) {
  // Takes the path that the room "taken" would need for its folder, so a well-formed name still
  // fails, with room_bad_folder.
  write_text_file(dir.file("taken"), "x");
  auto m = make();
  ASSERT_EQ(m->add_room("Lobby"), server_manager::room_loaded);
  // The length limit is tested on both sides: 39 letters load, 40 are refused. The separators "/",
  // "\" and ":" and the names starting with a dot are refused as names, before a folder could be
  // made from them.
  struct row {
    std::string name;
    int result;
  } cases[] = {
      {"LOBBY", server_manager::room_exists},
      {"", server_manager::room_bad_name},
      {std::string(40, 'a'), server_manager::room_bad_name},
      {"two words", server_manager::room_bad_name},
      {"caf\xc3\xa9", server_manager::room_bad_name},
      {"..", server_manager::room_bad_name},
      {".hidden", server_manager::room_bad_name},
      {"a/b", server_manager::room_bad_name},
      {"a\\b", server_manager::room_bad_name},
      {"c:x", server_manager::room_bad_name},
      {"taken", server_manager::room_bad_folder},
      {std::string(39, 'a'), server_manager::room_loaded},
  };
  // Gives out a non-null start value that is no room of the manager, so a call that left out
  // untouched would fail in both branches below.
  room_entry sentinel;
  for (const auto& c : cases) {
    room_entry* out = &sentinel;  // must be cleared on failure
    EXPECT_EQ(m->add_room(c.name, &out), c.result) << c.name;
    if (c.result == server_manager::room_loaded) {
      EXPECT_EQ(out, m->find_room(c.name));
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  // Only the two rooms that loaded are listed, the refused names having changed nothing. The long
  // name of letters "a" sorts before "Lobby".
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), std::string(39, 'a') + " Lobby");
  // Nothing outside the working folder was created.
  EXPECT_FALSE(path_exists(dir.path() + "../b"));
}

TEST_F(server_manager_test, removed_room_comes_back_as_it_was) {
  write_config("rooms_available=Lobby Other\n");
  auto m = make();
  room_entry* before = m->find_room("lobby");
  ASSERT_NE(before, nullptr);
  // Set in memory only. Together with the operator added below it marks this very entry, so the
  // test can tell later whether the room was kept or read again.
  before->config->set_value("topic", "unsaved");
  oplist_record op;
  op.nick = "alice";
  op.role = ROLE_OPERATOR;
  before->roles->set_op(op);

  EXPECT_TRUE(m->remove_room("LOBBY"));
  // The room is no longer active, so a second removal finds nothing and reports false.
  EXPECT_FALSE(m->remove_room("lobby"));
  EXPECT_EQ(m->find_room("Lobby"), nullptr);
  EXPECT_EQ(m->get_room_config("Lobby"), nullptr);
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Other");
  EXPECT_TRUE(is_folder(dir.file("Lobby")));

  // Puts another topic on disk while the room is removed. If the later add read the file, the
  // topic would be "from disk" and not "unsaved".
  write_text_file(dir.file("Lobby/pl_room.conf"), "topic=from disk\n");
  room_entry* again = nullptr;
  EXPECT_EQ(m->add_room("lobby", &again), server_manager::room_loaded);
  // The same pointer comes back: removal keeps the entry alive, with its settings and roles, and
  // an add under the same name makes it active again.
  EXPECT_EQ(again, before);
  // The add said "lobby", but a returning room keeps the spelling it was first loaded with.
  EXPECT_EQ(again->name, "Lobby");
  EXPECT_EQ(again->config->get_value("topic"), "unsaved");
  EXPECT_EQ(again->roles->get_role("ALICE"), ROLE_OPERATOR);
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Lobby Other");
}

// Whoever can change a room's files can make himself its owner: whatever the umask, the room's folder and
// every file the server writes in it or in the profile are for the server's account alone.
TEST_F(server_manager_test, a_room_and_its_files_are_for_the_server_account_alone_whatever_the_umask) {
  // With a umask of 0 the system takes no permission bits away, so the tight modes checked below
  // must come from what the server itself asks for.
  scoped_umask open_umask(0);
  write_config("");
  auto m = make();
  room_entry* room = nullptr;
  ASSERT_EQ(m->add_room("Lobby", &room), server_manager::room_loaded);
  room->config->set_value("topic", "saved");
  oplist_record op;
  op.nick = "alice";
  op.role = ROLE_OPERATOR;
  room->roles->set_op(op);
  // The operator list is written here by an explicit call; the settings, the ban list and the
  // address cache are left to the save at the end.
  ASSERT_TRUE(room->roles->persist_oplist());
  ban_list_item ban;
  ban.record.nick = "troll";
  uint32_t position = 0;
  room->roles->add_ban(ban, position);
  // One entry is needed for the cache file to exist at all, since an empty cache writes none.
  m->set_authorizer_address(1, 0x0100007F);
  m.reset();  // saves every store, list and cache

  EXPECT_EQ(file_mode(dir.file("Lobby")), 0700);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.file("Lobby"))) {
    files.push_back(entry.path().filename().string());
    EXPECT_EQ(file_mode(entry.path().string()), 0600) << entry.path();
  }
  // Directory order is unspecified, so the names are sorted before the comparison. The exact match
  // also shows that no temporary or backup file stayed in the folder.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (names{"banlist.adv", "oplist.adv", "pl_room.conf"}));
  EXPECT_EQ(file_mode(dir.file("pl_cache.ahc")), 0600);
}

// The same warning as for the server's own settings, for each room file another account could change.
TEST_F(server_manager_test, a_room_file_other_accounts_can_change_is_named_in_the_log) {
  // "log" in the working folder is also where the manager logs when no log_path is set, so the
  // logger prepared here and the manager's own setup point to the same place.
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  const bool root = ::geteuid() == 0;
  // A file can be changed by others in two ways: through a write bit for group or others (0666,
  // 0620), or because another account owns it. The owned files have modes 0600 and 0644, which
  // look tight, so a check of the mode bits alone would miss them.
  const struct {
    const char* room;
    const char* file;
    mode_t mode;
    bool foreign_owner;  // handed to another account (root only)
  } cases[] = {
      {"Open", "pl_room.conf", 0666, false},
      {"Group", "banlist.adv", 0620, false},
      {"Owned", "oplist.adv", 0600, true},
      {"OwnedConf", "pl_room.conf", 0644, true},
  };
  // The control case: a file of mode 0600 owned by this account, which must not be named in the
  // log.
  std::string listed = "Clean";
  fs::create_directory(dir.file("Clean"));
  write_text_file(dir.file("Clean/pl_room.conf"), "topic=Fine\n");
  ::chmod(dir.file("Clean/pl_room.conf").c_str(), 0600);
  for (const auto& c : cases) {
    // Only root can give a file away. The same test is repeated in the checking loop, so a row
    // that was not set up is not expected in the log either.
    if (c.foreign_owner && !root) continue;
    fs::create_directory(dir.file(c.room));
    const std::string path = dir.file(c.room) + "/" + c.file;
    ASSERT_TRUE(write_text_file(path, std::string(c.file) == "oplist.adv" ? "OWNER mallory\n" : "\n"));
    // Sets the exact mode after the write, because the mode of a newly created file depends on the
    // umask.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.foreign_owner) {
      ASSERT_EQ(::chown(path.c_str(), other_account, other_account), 0);
    }
    listed += std::string(" ") + c.room;
  }
  // The rooms manager sets the logger up from the file: errors to its "log" folder.
  write_config("log_level=1\nrooms_available=" + listed + "\n");
  auto m = make();
  // When the process logger did not take this folder, the lines looked for below would be in
  // another place, so the test is skipped rather than failed.
  if (the_logger().directory() != log_folder + "/") GTEST_SKIP() << "the process logger is set up elsewhere";
  m->work(0);  // the first pass flushes the log
  const std::string logs = logged_text(log_folder);
  for (const auto& c : cases) {
    if (c.foreign_owner && !root) continue;
    const std::string path = dir.file(c.room) + "/" + c.file;
    char expected[64];
    // The mode is printed as four octal digits with leading zeros, so 0620 owned by uid 0 gives
    // "(mode 0620, owner uid 0)". The longest such text fits well within 64 bytes.
    std::snprintf(expected, sizeof expected, "(mode %04o, owner uid %u)", static_cast<unsigned>(c.mode),
                  c.foreign_owner ? static_cast<unsigned>(other_account) : static_cast<unsigned>(::geteuid()));
    EXPECT_NE(logs.find("Room \"" + std::string(c.room) + "\": \"" + path + "\" " + expected +
                        " can be changed by other accounts"),
              std::string::npos)
        << c.room << "\n"
        << logs;
  }
  EXPECT_EQ(logs.find("Room \"Clean\""), std::string::npos) << logs;
  m.reset();
  stop_logging_to_files();
}

// An add whose change cannot be written is taken back: a new room leaves no folder, a room brought back from
// the removed ones returns there as it was.
TEST_F(server_manager_test, an_undone_add_leaves_the_rooms_and_folders_as_they_were) {
  write_config("rooms_available=Lobby Other\n");
  auto m = make();
  room_entry* lobby = m->find_room("Lobby");
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(m->remove_room("Lobby"));

  ASSERT_EQ(m->add_room("Fresh"), server_manager::room_loaded);
  ASSERT_TRUE(is_folder(dir.file("Fresh")));
  // Leaves a settings file in the new folder, so the undo has to remove a folder that is not
  // empty.
  m->get_room_config("Fresh")->save();  // what an add writes first
  // The folder was created by this add, so undoing it takes the folder away together with the file
  // the add wrote, and the stored list loses the name.
  m->undo_add_room("Fresh");
  EXPECT_FALSE(m->has_room("Fresh"));
  EXPECT_FALSE(path_exists(dir.file("Fresh")));
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Other");

  // A folder that was there before the add stays, with what it held.
  fs::create_directory(dir.file("Kept"));
  write_text_file(dir.file("Kept/pl_room.conf"), "topic=mine\n");
  ASSERT_EQ(m->add_room("Kept"), server_manager::room_loaded);
  // Same call, other outcome: the folder was there before the add, so only the room goes and the
  // topic in its file is left as the person wrote it.
  m->undo_add_room("Kept");
  EXPECT_FALSE(m->has_room("Kept"));
  EXPECT_EQ(stored_value(dir.file("Kept/pl_room.conf"), "topic"), "mine");

  ASSERT_EQ(m->add_room("lobby"), server_manager::room_loaded);
  // Lobby came from the removed rooms, so the undo puts it back among them. Its folder stays, and
  // the next add must return the very same entry.
  m->undo_add_room("lobby");
  EXPECT_FALSE(m->has_room("Lobby"));
  EXPECT_TRUE(is_folder(dir.file("Lobby")));
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Other");
  room_entry* again = nullptr;
  EXPECT_EQ(m->add_room("Lobby", &again), server_manager::room_loaded);
  EXPECT_EQ(again, lobby) << "the removed room is kept for a later add";
  EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Lobby Other");

  m.reset();
  // Stopping saves removed rooms too, so an undone room that was still held somewhere would bring
  // its folder back at this point.
  EXPECT_FALSE(path_exists(dir.file("Fresh")));
}

TEST_F(server_manager_test, room_at_walks_rooms_in_name_order) {
  write_config("rooms_available=charlie Alpha bravo\n");
  auto m = make();
  ASSERT_EQ(m->room_count(), 3);
  // With three rooms the valid indexes are 0 to 2, and both neighbours of that range give null.
  EXPECT_EQ(m->room_at(-1), nullptr);
  EXPECT_EQ(m->room_at(3), nullptr);
  EXPECT_EQ(active_names(*m), (names{"Alpha", "bravo", "charlie"}));
}

// A relative value is placed under the working folder, an absolute one is kept. Backslashes become
// slashes, and a leading one does not make the path absolute: \logs gives /srv/pls/logs.
TEST(server_manager_paths, log_path_resolution) {
  const std::string wf = "/srv/pls/";
  struct row {
    const char* value;
    std::string resolved;
  } cases[] = {
      {"", "/srv/pls/log"},
      {"logs", "/srv/pls/logs"},
      {"\\logs", "/srv/pls/logs"},
      {"logs\\old", "/srv/pls/logs/old"},
      {"/var/log/pls", "/var/log/pls"},
      {"/srv/pls/log", "/srv/pls/log"},  // a resolved value stays put at the next start
  };
  for (const auto& c : cases) EXPECT_EQ(server_manager::resolve_log_path(c.value, wf), c.resolved) << c.value;
  // The working folder may come without its final slash; one is put in before the value.
  EXPECT_EQ(server_manager::resolve_log_path("x", "/srv/pls"), "/srv/pls/x");
}

TEST(server_manager_masks, settings_give_masks_that_hold_errors_but_never_debug) {
  // These four kinds and nothing more. The masks are compared for equality, so a further bit
  // switched on by one of the levels below would fail the test.
  const uint32_t all = LOG_MAIN | LOG_CONNECTIONS | LOG_COMMANDS | LOG_ERRORS;
  // File levels build on each other: 1 gives the main log, 2 adds connections, 3 adds commands.
  // Errors come with every level but 0, and values outside 0 to 3 give the full mask.
  const struct {
    int level;
    uint32_t file_mask;
  } files[] = {
      {0, 0},    {1, LOG_MAIN | LOG_ERRORS}, {2, LOG_MAIN | LOG_CONNECTIONS | LOG_ERRORS}, {3, all}, {9, all},
      {-1, all},  // out of range: everything
  };
  for (const auto& c : files) EXPECT_EQ(server_manager::file_mask_for(c.level), c.file_mask) << c.level;
  // Console levels are sums of bits: 1 for main, 2 for connections, 4 for commands. Errors join as
  // soon as one of these is set, so 12, which is 8 + 4, gives commands and errors, while 8 alone
  // gives nothing.
  const struct {
    int level;
    uint32_t console_mask;
  } consoles[] = {
      {0, 0}, {8, 0}, {1, LOG_MAIN | LOG_ERRORS}, {12, LOG_COMMANDS | LOG_ERRORS}, {7, all}, {15, all},
  };
  for (const auto& c : consoles) EXPECT_EQ(server_manager::console_mask_for(c.level), c.console_mask) << c.level;
}

TEST_F(server_manager_test, logging_settings_reach_the_logger_and_the_store) {
  const uint32_t all = LOG_MAIN | LOG_CONNECTIONS | LOG_COMMANDS | LOG_ERRORS;
  // The file mask and the console mask are set apart from each other: the first row logs nothing
  // to file, yet everything to the console, because console_log_level is absent. In the fourth row
  // no_console overrides a console level of 3.
  struct row {
    std::string config;
    bool no_console;
    uint32_t file_mask;
    uint32_t console_mask;
    std::string stored_level;  // in the file after the next save
  } cases[] = {
      {"log_level=0\n", false, 0, all, "0"},
      {"log_level=1\nconsole_log_level=1\n", false, LOG_MAIN | LOG_ERRORS, LOG_MAIN | LOG_ERRORS, "1"},
      {"log_level=2\nconsole_log_level=12\n", false, LOG_MAIN | LOG_CONNECTIONS | LOG_ERRORS, LOG_COMMANDS | LOG_ERRORS,
       "2"},
      {"log_level=3\nconsole_log_level=3\n", true, all, 0, "3"},
      // Out of range: everything is logged; the schema still writes its default back.
      {"log_level=9\n", false, all, all, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    write_config(c.config);
    {
      // Constructing the manager is enough to set the masks; no pass of work is needed.
      auto m = make(c.no_console);
      EXPECT_EQ(the_logger().file_mask, c.file_mask);
      EXPECT_EQ(the_logger().console_mask, c.console_mask);
      EXPECT_EQ(m->global_config()->get_value("log_path"), "log");
    }
    EXPECT_EQ(stored_value(config_path(), "log_level"), c.stored_level);
  }
  // The masks would otherwise outlive the test and let later ones write logs.
  the_logger().file_mask = 0;
  the_logger().console_mask = 0;
}

// The line names the rule the name breaks, or the path that is in the way, so the user knows what to fix.
TEST_F(server_manager_test, a_room_that_does_not_load_says_why_in_the_log_file) {
  write_text_file(dir.file("Blocked"), "a file where the room's folder would be");
  // One name for each reason: a slash, bytes outside ASCII, a file in the folder's place, and a
  // repeat. The first Lobby loads and only the second is refused.
  write_config("log_level=1\nrooms_available=Lobby bad/name Caf\xc3\xa9 Blocked Lobby\n");
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  auto m = make();
  m->work(0);  // the first pass flushes the log
  const std::string all = logged_text(log_folder);
  // Built from room_name_rule() so that the expected line follows the rule's own wording.
  const std::string rule = "invalid name (" + room_name_rule() + ")";
  for (const std::string& line :
       {"Room \"bad/name\" not loaded: " + rule, "Room \"Caf\xc3\xa9\" not loaded: " + rule,
        "Room \"Blocked\" not loaded: folder unusable (\"" + dir.file("Blocked") + "\" is not a folder",
        std::string("Room \"Lobby\" not loaded: listed twice")})
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  EXPECT_EQ(active_names(*m), std::vector<std::string>{"Lobby"});
  the_logger().file_mask = 0;
}

// A room's folder that is a link, another account's, or open to every account is not used, whether the room
// is listed or added: its settings and lists would go where another account chose, and be read back from
// there. The refusal names it; nothing is written where the link leads.
TEST_F(server_manager_test, a_room_folder_that_is_a_link_or_not_this_accounts_is_refused_by_name) {
  // Stands for a place another account controls. Links planted in the working folder lead here,
  // and it has to be still empty at the end.
  temp_folder his;
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  // plant prepares the path where the room's folder would be and reports whether that worked. The
  // Dangling link points to a path that does not exist, to catch code that would create its
  // target. Mode 0777 is refused, while 0770 loads with a warning, so the group's write bit alone
  // does not stop a room.
  struct row {
    const char* room;
    std::function<bool(const std::string&)> plant;
    const char* said;  // nothing: loaded
  } rows[] = {
      {"Cellar", [&](const std::string& f) { return ::symlink(his.path().c_str(), f.c_str()) == 0; },
       "is a symbolic link, which the server does not follow"},
      {"Dangling", [&](const std::string& f) { return ::symlink(his.file("none").c_str(), f.c_str()) == 0; },
       "is a symbolic link, which the server does not follow"},
      {"Open", [](const std::string& f) { return make_folders(f) && ::chmod(f.c_str(), 0777) == 0; },
       "every account may write"},
      {"His", [](const std::string& f) { return make_folders(f) && ::chown(f.c_str(), other_account, 0) == 0; },
       "belongs to another account"},
      {"Shared", [](const std::string& f) { return make_folders(f) && ::chmod(f.c_str(), 0770) == 0; }, nullptr},
  };
  std::string listed;
  for (const row& r : rows) {
    // The row is left out of the list too, and the checking loop below skips it on the same
    // condition.
    if (std::string(r.room) == "His" && ::geteuid() != 0) continue;  // handing a folder over needs root
    ASSERT_TRUE(r.plant(dir.file(r.room))) << r.room;
    listed += std::string(" ") + r.room;
  }
  write_config("log_level=1\nrooms_available=" + listed + "\n");
  auto m = make();
  if (the_logger().directory() != log_folder + "/") GTEST_SKIP() << "the process logger is set up elsewhere";
  EXPECT_EQ(active_names(*m), std::vector<std::string>{"Shared"});
  // Added by a console, the same.
  ASSERT_EQ(::symlink(his.path().c_str(), dir.file("Attic").c_str()), 0);
  room_entry* added = nullptr;
  EXPECT_EQ(m->add_room("Attic", &added), server_manager::room_bad_folder);
  // Gives the caller of add_room the reason as text, with the path in the way, in the words the
  // log uses after "not loaded: ".
  EXPECT_EQ(m->refusal_text("Attic", server_manager::room_bad_folder),
            "folder unusable (\"" + dir.file("Attic") + "\" is a symbolic link, which the server does not follow)");
  m->work(0);  // the first pass flushes the log
  const std::string logs = logged_text(log_folder);
  for (const row& r : rows) {
    if (!r.said || (std::string(r.room) == "His" && ::geteuid() != 0)) continue;
    EXPECT_NE(logs.find("Room \"" + std::string(r.room) + "\" not loaded: folder unusable ("), std::string::npos)
        << r.room << "\n"
        << logs;
    EXPECT_NE(logs.find(r.said), std::string::npos) << r.room;
  }
  EXPECT_NE(logs.find("Room \"Shared\": other accounts than this one may add files to its folder"), std::string::npos)
      << logs;
  // Destroying the manager is its last chance to write, so the link targets are examined only
  // after it.
  m.reset();
  EXPECT_TRUE(fs::is_empty(his.path()));
  EXPECT_FALSE(path_exists(his.file("none")));
  stop_logging_to_files();
}

// A write killed between its temporary file and the rename leaves "<file>.tmpXXXXXX" for good: the next
// start removes those of the server's files, in the profile and in each room's folder, and says so.
TEST_F(server_manager_test, temporary_files_a_killed_write_left_are_removed_at_start) {
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_MAIN | LOG_ERRORS);
  ASSERT_TRUE(make_folders(dir.file("Lobby")));
  // File times are calendar times, so the ages below are counted back from calendar_now() and not
  // from the manual clock, which stands at 1000.
  const int64_t now = calendar_now();
  // Three things decide. The name before ".tmp" must be one of the server's files, so notes.txt
  // stays. The tail must have the form of a temporary name, so "-not-" stays. The file must be old
  // enough: 600 seconds is, 10 is not, as such a file may belong to a write still under way.
  const struct {
    std::string file;
    int64_t age_s;
    bool removed;
  } files[] = {
      {"pl_server.conf.tmpk9Lm2Q", 3600, true},     {"pl_cache.ahc.tmpAAAAAA", 600, true},
      {"Lobby/pl_room.conf.tmp0a1b2c", 3600, true}, {"Lobby/banlist.adv.tmpxYz123", 3600, true},
      {"Lobby/pl_room.conf.tmpRECENT", 10, false},  {"notes.txt.tmpk9Lm2Q", 3600, false},
      {"Lobby/pl_room.conf.tmp-not-", 3600, false},
  };
  for (const auto& f : files) {
    const std::string path = dir.file(f.file);
    ASSERT_TRUE(write_text_file(path, "half written"));
    // utimensat takes the access time first and the modification time second; both get the same
    // age.
    timespec times[2] = {{static_cast<time_t>(now - f.age_s), 0}, {static_cast<time_t>(now - f.age_s), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  write_config("log_level=1\nrooms_available=Lobby\n");
  auto m = make();
  if (the_logger().directory() != log_folder + "/") GTEST_SKIP() << "the process logger is set up elsewhere";
  m->work(0);
  const std::string logs = logged_text(log_folder);
  for (const auto& f : files) {
    EXPECT_EQ(path_exists(dir.file(f.file)), !f.removed) << f.file;
    // Compares two truths: the log must have the line when the file was removed, and must not have
    // it when the file was kept.
    EXPECT_EQ(logs.find("Removed \"" + dir.file(f.file) + "\", the temporary file of a write that did not finish") !=
                  std::string::npos,
              f.removed)
        << f.file << "\n"
        << logs;
  }
  EXPECT_EQ(active_names(*m), std::vector<std::string>{"Lobby"});
  m.reset();
  stop_logging_to_files();
}

// A rooms_available of thousands of names that cannot be rooms would write a line each at every start: the
// first ones are shown, one more line counts the rest.
TEST_F(server_manager_test, past_the_first_rooms_not_loaded_one_line_counts_the_rest) {
  constexpr size_t cap = log_line_cap::default_lines;
  // The texts below hold counts worked out for a cap of 20, so a change of the default stops the
  // build here instead of failing obscurely at run time.
  static_assert(cap == 20, "the rows' counts");
  // 5000 bad names less 20 shown leave 4980. One name above the cap leaves 1 and the singular
  // "name". Exactly 20 fit, so there is no closing line.
  const struct {
    size_t bad;
    const char* closing;  // empty: no closing line
  } rows[] = {
      {5000, "Rooms: ... and 4980 more names of rooms_available not loaded"},
      {cap + 1, "Rooms: ... and 1 more name of rooms_available not loaded"},
      {cap, ""},
  };
  const std::string log_folder = dir.file("log");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bad);
    // Starts the row with an empty log, as lines left by the row before would spoil the counts.
    fs::remove_all(log_folder);
    log_to_folder(log_folder, LOG_ERRORS);
    std::string list = "Lobby";
    for (size_t i = 0; i < r.bad; ++i) list += " bad/" + std::to_string(i);
    write_config("log_level=1\nrooms_available=" + list + "\n");
    auto m = make();
    m->work(0);  // the first pass flushes the log
    const std::string logs = logged_text(log_folder);
    // Below or at the cap the number of lines equals the number of bad names; above it the count
    // stops at 20.
    EXPECT_EQ(occurrences(logs, "\" not loaded: invalid name"), std::min(r.bad, cap));
    EXPECT_EQ(occurrences(logs, "Rooms: ... and "), *r.closing ? 1u : 0u);
    if (*r.closing) {
      EXPECT_NE(logs.find(r.closing), std::string::npos) << logs.substr(logs.size() - 300);
    }
    // The cap limits only the log lines. The names not shown are dropped from the list just the
    // same.
    EXPECT_EQ(m->global_config()->get_value("rooms_available"), "Lobby");
  }
  stop_logging_to_files();
}

// Each damaged or missing room file at start gets a line naming the file and what was kept.
TEST_F(server_manager_test, damaged_room_files_are_named_in_the_log) {
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  std::string noise;
  // A fixed seed gives the same 400 bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int i = 0; i < 400; ++i) noise += static_cast<char>(random() & 0xff);
  // Gone gets a folder but no settings file, unlike Fresh further down, which has no folder before
  // it is added. The first is reported as missing, the second is not.
  for (const char* room : {"Gone", "Noise", "Cut", "Clean"}) fs::create_directory(dir.file(room));
  write_text_file(dir.file("Noise/pl_room.conf"), noise);
  write_text_file(dir.file("Noise/oplist.adv"), noise);
  // Ends in the middle of the third line, before its "=", as an interrupted write might. The two
  // full lines above it are still read.
  write_text_file(dir.file("Cut/pl_room.conf"), "topic=Tunes\nline_breaks_count=5\ntalk_time_li");
  // Two complete entries, then a piece of a third. The entries are kept, but the revision is not:
  // it reads as 0 below although the file says 3.
  write_text_file(dir.file("Cut/oplist.adv"), "REVISION 3\nOWNER alice\nOPERATOR bob\nOPERAT");
  // A folder where the ban list should be cannot be read as a file, and that must not keep the
  // room from loading.
  fs::create_directory(dir.file("Gone/banlist.adv"));
  write_text_file(dir.file("Clean/pl_room.conf"), "# fine\nmotd=Fine\n");
  write_config("log_level=1\nrooms_available=Gone Noise Cut Clean\n");
  auto m = make();
  ASSERT_EQ(m->room_count(), 4);
  EXPECT_EQ(m->get_room_config("Cut")->get_value("topic"), "Tunes");
  EXPECT_EQ(m->get_room_roles("Cut")->get_role("alice"), ROLE_OWNER);
  EXPECT_EQ(m->get_room_roles("Cut")->revision(), 0);  // asked from the Central Server again
  // A room added now has no file yet, which is no fault.
  EXPECT_EQ(m->add_room("Fresh"), server_manager::room_loaded);
  const std::string logs = logged_text(log_folder);
  const struct {
    const char* name;
    std::string text;
  } expected[] = {
      {"missing settings",
       "Room \"Gone\": its settings file \"" + dir.file("Gone/pl_room.conf") + "\" is missing or empty"},
      {"random settings", "Room \"Noise\": its settings file \"" + dir.file("Noise/pl_room.conf") + "\" is damaged ("},
      {"cut settings",
       "Room \"Cut\": its settings file \"" + dir.file("Cut/pl_room.conf") +
           "\" is damaged (line 3 is neither a setting (key=value), a comment nor blank); the settings that could "
           "be read are kept"},
      {"folder for a ban list", "Ban list \"" + dir.file("Gone/banlist.adv") + "\" cannot be read (it is a folder)"},
      {"random op list", "Op list \"" + dir.file("Noise/oplist.adv") + "\": "},
      {"cut op list",
       "Op list \"" + dir.file("Cut/oplist.adv") + "\": 1 line(s) not read, the first: \"OPERAT\"; the 2 entries"},
  };
  for (const auto& e : expected) EXPECT_NE(logs.find(e.text), std::string::npos) << e.name << "\n" << logs;
  // The undamaged room and the newly added one must not be mentioned at all, so their bare names
  // are searched for and not a whole message.
  EXPECT_EQ(logs.find("Clean"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Fresh"), std::string::npos) << logs;
  m.reset();
  // The unreadable line stays in the file for its owner.
  EXPECT_NE(file_bytes(dir.file("Cut/pl_room.conf")).find("talk_time_li"), std::string::npos);
  stop_logging_to_files();
}

// A copied profile must log into its own folder: the stored value stays relative where it was written so.
TEST_F(server_manager_test, log_path_is_stored_back_as_written_and_stays_relative) {
  // An absent line and an empty value both end up as "log". A relative path is resolved for use
  // but stored as it was written, and an absolute path is stored unchanged.
  const struct {
    const char* line;  // in pl_server.conf; empty: no such line
    std::string stored;
  } cases[] = {
      {"", "log"},
      {"log_path=\n", "log"},
      {"log_path=mylogs\n", "mylogs"},
      {"log_path=logs/old\n", "logs/old"},
      {"log_path=/var/log/pls\n", "/var/log/pls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write_config(c.line);
    { auto m = make(); }
    // Read after the manager in the block above was destroyed, so this is the value a next start
    // would find.
    EXPECT_EQ(stored_value(config_path(), "log_path"), c.stored);
  }
  stop_logging_to_files();
}

TEST_F(server_manager_test, unknown_keys_stay_and_reset_values_leave_the_file_as_it_was_beside_it) {
  fs::create_directory(dir.file("Lobby"));
  // my_custom is a key the server does not know and must be kept; line_breaks_count=50 is not
  // accepted and is saved as 5.
  const std::string room_text = "# mine\nmy_custom=1\nline_breaks_count=50\n";
  write_text_file(dir.file("Lobby/pl_room.conf"), room_text);
  const std::string global_text = "rooms_available=Lobby\nmy_global=2\nserver_port=1\nlog_path=mylogs\n";
  write_config(global_text);
  { auto m = make(); }
  EXPECT_EQ(stored_value(config_path(), "my_global"), "2");
  // The port 1 is replaced by 6005 on saving, while the unknown key beside it passes through
  // unchanged.
  EXPECT_EQ(stored_value(config_path(), "server_port"), "6005");
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "my_custom"), "1");
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "line_breaks_count"), "5");
  // The backups hold what the person wrote, before the rooms manager's own changes too.
  EXPECT_EQ(file_bytes(config_path() + ".bak"), global_text);
  EXPECT_EQ(file_bytes(dir.file("Lobby/pl_room.conf.bak")), room_text);
}

// A misspelt key is named at start, with the key meant, and left in the file for its owner to mend.
TEST_F(server_manager_test, a_misspelt_key_is_named_at_start_and_stays_in_the_file) {
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  // The correct key stands next to the misspelt one, so the hint is given even when the key meant
  // is already set. The port under the wrong key is not moved over to the right one.
  write_config("# mine\nlog_level=1\nsever_port=58001\nserver_port=6005\n");
  { auto m = make(); }
  const std::string logs = logged_text(log_folder);
  stop_logging_to_files();
  EXPECT_NE(logs.find("Settings: \"sever_port\" in \"" + config_path() +
                      "\" is no key of this file (did you mean "
                      "\"server_port\"?)"),
            std::string::npos)
      << logs;
  EXPECT_EQ(stored_value(config_path(), "sever_port"), "58001");
}

// Every settings file the server reads names its unknown keys, a room's as the server's: misspelt, a room's
// limit or message of the day had no effect without a word.
TEST_F(server_manager_test, a_misspelt_room_key_is_named_at_start_with_the_key_meant) {
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  fs::create_directory(dir.file("Lobby"));
  const std::string room = dir.file("Lobby/pl_room.conf");
  // Two near misses that should get a hint, my_note, which resembles no key and gets none, and two
  // known keys that must not be reported, one of them with an empty value.
  write_text_file(room, "max_conections_acceptable=5\nmotdd=hello\nlogon_password=\nmy_note=1\nmotd=hi\n");
  write_config("log_level=1\nrooms_available=Lobby\n");
  { auto m = make(); }
  const std::string logs = logged_text(log_folder);
  stop_logging_to_files();
  for (const char* line : {"\"max_conections_acceptable\" in \"%\" is no key of this file (did you mean "
                           "\"max_connections_acceptable\"?)",
                           "\"motdd\" in \"%\" is no key of this file (did you mean \"motd\"?)",
                           "\"my_note\" in \"%\" is no key of this file; its line is kept"}) {
    std::string expected = line;
    // "%" in the texts above stands for the room file's path, which is known only at run time; it
    // occurs once in each.
    expected.replace(expected.find('%'), 1, room);
    EXPECT_NE(logs.find("Settings: " + expected), std::string::npos) << expected << "\n" << logs;
  }
  // The keys the server itself keeps in the file are known.
  for (const char* known : {"logon_password", "logon_name", "\"motd\""})
    EXPECT_EQ(logs.find(std::string(known) + " in"), std::string::npos) << known;
  // Being reported does not cost the line: it is still in the file after the save.
  EXPECT_EQ(stored_value(room, "max_conections_acceptable"), "5");
}

// A misspelt key among many keys of no likeness is named with its hint before them: behind the cap of lines
// it was counted among "more unknown keys" without a word of the key meant.
TEST_F(server_manager_test, a_misspelt_key_is_named_before_the_unknown_ones_past_the_cap) {
  const std::string log_folder = dir.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  std::string text = "log_level=1\n";
  // Numbers from 1000000 up keep the junk keys at equal length and distinct, and none resembles a
  // real key.
  for (int i = 0; i < 100000; ++i) text += "junk_" + std::to_string(1000000 + i) + "=1\n";
  // The misspelt key comes last, so a report in file order would put it far behind the cap.
  write_config(text + "remote_contrl_password=x\n");
  { auto m = make(); }
  const std::string logs = logged_text(log_folder);
  stop_logging_to_files();
  const size_t hint = logs.find("\"remote_contrl_password\" in \"" + config_path() +
                                "\" is no key of this file (did you mean \"remote_control_password\"?)");
  ASSERT_NE(hint, std::string::npos) << logs.substr(0, 2000);
  EXPECT_LT(hint, logs.find("\"junk_")) << "the key meant comes first";
  // The file has 100000 junk keys and one misspelt, 100001 unknown in all. Twenty lines are shown,
  // the hint and 19 junk keys, which leaves 99981 to be counted.
  EXPECT_NE(logs.find("... and 99981 more unknown keys in"), std::string::npos);
}

TEST_F(server_manager_test, authorizer_addresses_survive_a_restart) {
  // 10.0.0.13 and 13.10.10.13 hold the bytes of LF and CR.
  const uint32_t tricky1 = 0x0D00000A, tricky2 = 0x0D0A0A0D, plain = 0x0100007F;
  {
    auto m = make();
    // An unknown number gives address 0, so 0 cannot be told from "not cached".
    EXPECT_EQ(m->get_authorizer_address(1), 0u);
    m->set_authorizer_address(1, tricky1);
    m->set_authorizer_address(2, tricky2);
    m->set_authorizer_address(-3, plain);
    // Setting the same address again must not add a second entry; the expected bytes below hold
    // number 2 once.
    m->set_authorizer_address(2, tricky2);
  }
  std::string bytes = file_bytes(dir.file("pl_cache.ahc"));
  // An entry is the number in decimal, a blank, the four raw address bytes with the lowest first,
  // and a line feed, sorted by number. The length 22 (8 + 7 + 7) has to be given, because the text
  // contains zero bytes and would otherwise end at the first one.
  EXPECT_EQ(bytes, std::string("-3 \x7f\x00\x00\x01\n1 \x0a\x00\x00\x0d\n2 \x0d\x0a\x0a\x0d\n", 22));
  auto m = make();
  EXPECT_EQ(m->get_authorizer_address(1), tricky1);
  EXPECT_EQ(m->get_authorizer_address(2), tricky2);
  EXPECT_EQ(m->get_authorizer_address(-3), plain);
}

TEST_F(server_manager_test, empty_authorizer_cache_leaves_the_file_alone) {
  { auto m = make(); }
  EXPECT_FALSE(path_exists(dir.file("pl_cache.ahc")));
  write_text_file(dir.file("pl_cache.ahc"), "garbage");
  { auto m = make(); }
  // The text yields no entry, so the cache is empty, and an empty cache neither creates the file
  // nor overwrites one it could not read.
  EXPECT_EQ(file_bytes(dir.file("pl_cache.ahc")), "garbage");
}

TEST(server_manager_cache, malformed_cache_lines_are_skipped) {
  // After the number and the blank, four bytes are taken as they are, lowest first: "1 ABCD" gives
  // 0x44434241. What follows up to the line feed is ignored, so CR LF ends are fine. A line
  // without a number and a blank, or with fewer than four bytes left, is dropped and reading goes
  // on with the next.
  struct row {
    const char* name;
    std::string text;
    std::map<int32_t, uint32_t> expected;
  } cases[] = {
      {"empty", "", {}},
      {"no blank", "12345678\n", {}},
      {"blank first", " ABCD\n", {}},
      {"blank lines and CR LF", "\r\n\n1 ABCD\r\n2 EFGH\n", {{1, 0x44434241}, {2, 0x48474645}}},
      {"extra bytes after the address", "1 ABCDxyz\n2 EFGH\n", {{1, 0x44434241}, {2, 0x48474645}}},
      {"cut inside the address", "1 ABCD\n2 EF", {{1, 0x44434241}}},
      {"no final line feed", "7 WXYZ", {{7, 0x5A595857}}},
      {"later entry wins", "1 AAAA\n1 BBBB\n", {{1, 0x42424242}}},
      {"line of text only", "hello\n3 CDEF\n", {{3, 0x46454443}}},
  };
  for (const auto& c : cases) {
    std::map<int32_t, uint32_t> cache;
    server_manager::parse_authorizer_cache(c.text, cache);
    EXPECT_EQ(cache, c.expected) << c.name;
  }
  std::map<int32_t, uint32_t> all;
  // The factor fills the addresses with line ends: number 1 gives the bytes CR LF CR LF. A parser
  // that split the text at line feeds first would break here. For negative numbers the unsigned
  // product wraps, which is well defined.
  for (int32_t host = -2; host < 40; ++host) all[host] = static_cast<uint32_t>(host) * 0x0A0D0A0Du;
  std::map<int32_t, uint32_t> back;
  server_manager::parse_authorizer_cache(server_manager::format_authorizer_cache(all), back);
  // What the formatter writes, the parser must read back whole, negative numbers and zero
  // included.
  EXPECT_EQ(back, all);
}

TEST_F(server_manager_test, queued_messages_need_a_sink_and_go_in_order_each_second) {
  auto m = make();
  recording_sink sink;
  // Without a sink the message is dropped when it is queued, not kept for a sink set later; the
  // first pass below hands nothing over.
  m->queue_message("dropped: no sink yet");
  m->set_notification_sink(&sink);
  m->work(0);  // first pass runs every task
  EXPECT_TRUE(sink.taken().empty());
  EXPECT_EQ(sink.hourly.load(), 1);

  m->queue_message("one");
  m->queue_message("two");
  // Exactly one period after the last pass the task is not yet due. It takes one more millisecond,
  // which the next advance adds.
  clock_advance(server_manager::message_period_ms);
  m->work(0);
  EXPECT_TRUE(sink.taken().empty());
  clock_advance(1);
  EXPECT_EQ(m->work(0), 500);
  EXPECT_EQ(sink.taken(), (names{"one", "two"}));
  clock_advance(1000);
  m->work(0);
  // The queue was emptied by the delivery, so the two messages are not handed over again.
  EXPECT_EQ(sink.taken().size(), 2u);

  // Taking the sink away and giving it back does not revive what was queued in between.
  m->set_notification_sink(nullptr);
  m->queue_message("dropped too");
  m->set_notification_sink(&sink);
  clock_advance(1000);
  m->work(0);
  EXPECT_EQ(sink.taken().size(), 2u);
}

TEST_F(server_manager_test, a_message_queued_for_now_goes_at_the_next_pass_with_those_before_it) {
  auto m = make();
  recording_sink sink;
  m->set_notification_sink(&sink);
  m->work(0);
  m->queue_message("waits");
  clock_advance(10);
  m->work(0);
  EXPECT_TRUE(sink.taken().empty());
  // The second argument asks for delivery at the next pass. It sends the whole queue, so "waits"
  // goes out too and keeps its place before "now".
  m->queue_message("now", true);
  m->work(0);
  EXPECT_EQ(sink.taken(), (names{"waits", "now"}));
  // The regular pass keeps its own period.
  m->queue_message("later");
  // Ten milliseconds have gone by already, so this reaches exactly one period after the first
  // pass, which is not yet enough. Adding 11 below goes past the period, counted from the first
  // pass or from the urgent one.
  clock_advance(server_manager::message_period_ms - 10);
  m->work(0);
  EXPECT_EQ(sink.taken().size(), 2u);
  clock_advance(11);
  m->work(0);
  EXPECT_EQ(sink.taken().size(), 3u);
}

// A sink whose call waits (the control server's lock, held by a long commit): the room server's reports
// are still queued at once, and a message queued meanwhile goes at the next pass. Once the sink is taken
// away it is called no more, a call under way waited for.
TEST_F(server_manager_test, a_sink_call_that_waits_holds_up_no_report_and_its_removal_waits_for_it) {
  auto m = make();
  // Holds its caller inside process_manager_message until the test opens the gate, which makes the
  // overlap of a delivery with other calls certain instead of a matter of timing.
  class gated_sink : public manager_sink {
   public:
    void process_manager_message(const std::string& message) override {
      std::unique_lock<std::mutex> lock(mutex);
      // Tells the test that the pass is now inside the call; before that, a quick queue_message or
      // removal would prove nothing.
      entered = true;
      changed.notify_all();
      // Waiting releases the mutex, so let_go can take it to open the gate.
      changed.wait(lock, [&] { return open; });
      messages.push_back(message);
    }
    void hourly_task() override {}
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::vector<std::string> messages;
  } sink;
  auto let_go = [&] {
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.open = true;
    sink.changed.notify_all();
  };
  m->set_notification_sink(&sink);
  m->queue_message("first", true);
  // Needs its own thread, as work(0) does not return while the sink's call is held.
  std::thread pass([&] { m->work(0); });
  bool entered = false;
  {
    std::unique_lock<std::mutex> lock(sink.mutex);
    entered = sink.changed.wait_for(lock, std::chrono::seconds(5), [&] { return sink.entered; });
  }
  // The gate is opened and the thread joined before FAIL leaves the test, since destroying a
  // joinable std::thread ends the process.
  if (!entered) {
    let_go();
    pass.join();
    FAIL() << "the pass never called the sink";
  }
  // Run asynchronously, so a report that got stuck behind the sink's call shows as a timeout and
  // does not hang the test.
  auto report = std::async(std::launch::async, [&] { m->queue_message("second", true); });
  const bool queued_in_time = report.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Must still be waiting after 200 ms: were it to return while the call is under way, the caller
  // could destroy a sink that is in use.
  auto removal = std::async(std::launch::async, [&] { m->set_notification_sink(nullptr); });
  const bool removal_waited = removal.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
  // Order matters: the gate opens first, as neither the pass nor the removal can end before it.
  // The results are checked once all the threads are done.
  let_go();
  pass.join();
  removal.wait();
  EXPECT_TRUE(queued_in_time) << "a report waited for the sink's call";
  EXPECT_TRUE(removal_waited) << "the sink was taken away during its call";
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    // "second" is missing because the sink was removed before a pass could hand it over.
    EXPECT_EQ(sink.messages, (names{"first"}));
  }
  // The report queued during the call waits for the next pass, and the sink set then hears it.
  recording_sink next;
  m->set_notification_sink(&next);
  m->work(0);
  EXPECT_EQ(next.taken(), (names{"second"}));
  // next is declared after the manager and so is destroyed before it; this leaves the manager no
  // pointer to a dead sink.
  m->set_notification_sink(nullptr);
}

TEST_F(server_manager_test, hourly_task_runs_at_start_and_then_every_hour) {
  auto m = make();
  recording_sink sink;
  m->set_notification_sink(&sink);
  m->work(0);
  EXPECT_EQ(sink.hourly.load(), 1);
  // Exactly one hour is not yet due; the extra millisecond below makes it so, the same strict
  // limit as for the messages.
  clock_advance(server_manager::hourly_period_ms);
  m->work(0);
  EXPECT_EQ(sink.hourly.load(), 1);
  clock_advance(1);
  m->work(0);
  EXPECT_EQ(sink.hourly.load(), 2);
}

TEST_F(server_manager_test, settings_ban_lists_and_cache_are_saved_every_minute) {
  write_config("rooms_available=Lobby\n");
  auto m = make();
  // Gets the changes made by loading out of the way and starts the minute, so what is seen on disk
  // later comes from the edits below.
  m->work(0);  // the first pass saves what loading changed
  m->global_config()->set_value("motd_global", "changed");
  m->get_room_config("Lobby")->set_value("topic", "new topic");
  m->set_authorizer_address(1, 0x0100007F);
  ban_list_item ban;
  ban.record.nick = "troll";
  ban.record.period = -1;
  uint32_t position = 0;
  m->get_room_roles("Lobby")->add_ban(ban, position);

  // At exactly one period nothing is saved yet: the two settings still read as empty and the cache
  // file does not exist.
  clock_advance(server_manager::save_period_ms);
  m->work(0);
  EXPECT_EQ(stored_value(config_path(), "motd_global"), "");
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "topic"), "");
  EXPECT_FALSE(path_exists(dir.file("pl_cache.ahc")));
  // Taken before the save that is due, so the comparison below shows that this pass wrote the ban.
  const std::string bans_before = file_bytes(dir.file("Lobby/banlist.adv"));

  clock_advance(1);
  m->work(0);
  EXPECT_EQ(stored_value(config_path(), "motd_global"), "changed");
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "topic"), "new topic");
  EXPECT_TRUE(path_exists(dir.file("pl_cache.ahc")));
  const std::string bans_after = file_bytes(dir.file("Lobby/banlist.adv"));
  EXPECT_NE(bans_after, bans_before);
  EXPECT_NE(bans_after.find("troll"), std::string::npos) << bans_after;
}

TEST_F(server_manager_test, removed_rooms_are_not_saved_by_the_minute_task) {
  write_config("rooms_available=Lobby\n");
  auto m = make();
  m->work(0);
  room_entry* lobby = m->find_room("Lobby");
  // The entry stays valid after remove_room, so the change is not lost; it only waits for the save
  // at the end.
  lobby->config->set_value("topic", "pending");
  m->remove_room("Lobby");
  clock_advance(server_manager::save_period_ms + 1);
  m->work(0);
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "topic"), "");
  m.reset();  // but stopping saves every room, removed ones too
  EXPECT_EQ(stored_value(dir.file("Lobby/pl_room.conf"), "topic"), "pending");
}

TEST_F(server_manager_test, log_buffer_is_flushed_every_five_seconds) {
  write_config("log_level=3\n");
  auto m = make();
  const std::string log_dir = dir.file("log/");
  if (the_logger().directory() != log_dir) GTEST_SKIP() << "the process logger was set up by an earlier test";
  // Reads the files below the log folder whatever their names or subfolders. The error code keeps
  // a folder that does not exist from throwing, and the result is then empty.
  auto logged = [&] {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(log_dir, ec))
      if (e.is_regular_file()) all += file_bytes(e.path().string());
    return all;
  };
  // The first pass flushes and starts the five seconds. The marker is logged after it, so only a
  // later flush can bring it to disk.
  m->work(0);
  LOG(LOG_MAIN, "marker line one");
  // Exactly one period leaves the marker in the buffer; one millisecond more writes it out.
  clock_advance(server_manager::flush_period_ms);
  m->work(0);
  EXPECT_EQ(logged().find("marker line one"), std::string::npos);
  clock_advance(1);
  m->work(0);
  EXPECT_NE(logged().find("marker line one"), std::string::npos);
  the_logger().file_mask = 0;
}

TEST_F(server_manager_test, thread_runs_the_tasks_on_the_hand_driven_clock) {
  auto m = make();
  recording_sink sink;
  m->set_notification_sink(&sink);
  m->start();
  // Waits for the thread's first pass, so that "hello" is queued after it and can be delivered
  // only by the step of the clock.
  ASSERT_TRUE(wait_until([&] { return sink.hourly.load() == 1; }));
  m->queue_message("hello");
  // Within one 1 s step of the clock the message is handed on.
  clock_advance(server_manager::message_period_ms + 1);
  ASSERT_TRUE(wait_until([&] { return sink.taken().size() == 1; }));
  EXPECT_EQ(sink.taken()[0], "hello");
  // The clock moved by about a message period, far less than an hour, so the hourly task must not
  // have run again.
  EXPECT_EQ(sink.hourly.load(), 1);
  m.reset();  // stops and joins the thread before the sink goes away
}

TEST_F(server_manager_test, rotation_off_logs_to_one_fixed_file) {
  write_config("log_level=1\nrotate_logs=off\n");
  auto m = make();
  const std::string log_dir = dir.file("log/");
  if (the_logger().directory() != log_dir) GTEST_SKIP() << "the process logger was set up by an earlier test";
  LOG(LOG_MAIN, "fixed name marker");
  m->work(0);
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(log_dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  // The one line logged and the pass that flushes it must end up in a single file, in whatever
  // subfolder it lies.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("vovorezavoziv"), std::string::npos) << files[0];
  // Mask and fixed name belong to the shared logger, so both are cleared for the tests that run
  // after this one.
  the_logger().file_mask = 0;
  the_logger().set_fixed_name("");
}

}  // namespace pls
