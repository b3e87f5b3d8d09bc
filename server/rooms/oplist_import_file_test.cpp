/*
 * Checks the op list parser on literal text, and the merge on real folders made below a temporary
 * profile. The room tests write a configuration file and an op list, call import_oplist_into_room
 * and compare both its result and the files on disk. In the merge test the refused calls come
 * first, so the later result "imported" also shows that none of them had merged anything.
 */
#include "server/rooms/oplist_import_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/profile_files.h"

namespace pls {

namespace {

TEST(oplist_import_parse, line_rules) {
  import_oplist_map m = parse_oplist_import_text(
      "  owner alice  \r\n"
      "Operator Bob # comment\n"
      "REVISION 7\n"
      "HASH 1234\n"
      "# only a comment\n"
      "friend\n"
      "OPPLUS  spaced\n"        // two separators: empty name, skipped
      "owner #commented-out\n"  // empty name after the comment goes
      "FRIEND alice\n"          // the first line for a name wins
      "friend ALICE2 extra fields\n"
      "stranger carol\n"
      "OWNER " +
      std::string(39, 'n') + "\n" + "OWNER " + std::string(40, 'x') + "\n");
  // The name of 39 letters is kept and the one of 40 is dropped, which pins the length limit
  // between them.
  import_oplist_map expected = {{"ALICE", 4}, {"BOB", 2}, {"ALICE2", 1}, {std::string(39, 'N'), 4}};
  EXPECT_EQ(expected, m);
}

TEST(oplist_import_parse, long_line_is_read_in_pieces) {
  // "OWNER first" has 11 characters, so 1011 spaces put the second OWNER at offset 1022. Read as
  // one line the text would give FIRST alone; SECOND is found because a piece ends ahead of it.
  std::string text = "OWNER first" + std::string(1022 - 11, ' ') + "OWNER second\n";
  import_oplist_map m = parse_oplist_import_text(text);
  EXPECT_EQ(1u, m.count("FIRST"));
  EXPECT_EQ(1u, m.count("SECOND"));
}

TEST(oplist_import_room, merges_into_the_room_list_and_reports_each_refusal) {
  temp_folder profile;
  const std::string room_folder = profile.file("lobby/");
  ASSERT_TRUE(make_folders(room_folder));
  ASSERT_TRUE(write_file_atomic(room_folder + room_config_file_name, "name=lobby\n"));
  ASSERT_TRUE(write_file_atomic(room_folder + oplist_file_name, "OWNER alice\nFRIEND bob\n"));
  const std::string import_path = profile.file("import.txt");
  // One line for each case of the merge: bob changes his role, alice is the same on both sides and
  // carol is new.
  ASSERT_TRUE(write_file_atomic(import_path, "OPERATOR bob\nOWNER alice\nOPPLUS carol\n"));

  // A name holding a path and a valid name without a folder give the same result.
  EXPECT_EQ(room_oplist_import::no_room, import_oplist_into_room(profile.path(), "../lobby", import_path));
  EXPECT_EQ(room_oplist_import::no_room, import_oplist_into_room(profile.path(), "hall", import_path));
  EXPECT_EQ(room_oplist_import::no_file, import_oplist_into_room(profile.path(), "lobby", profile.file("missing.txt")));

  EXPECT_EQ(room_oplist_import::imported, import_oplist_into_room(profile.path(), "lobby", import_path));
  import_oplist_map expected = {{"ALICE", 4}, {"BOB", 2}, {"CAROL", 3}};
  EXPECT_EQ(expected, read_oplist_file(room_folder + oplist_file_name));
  std::string config;
  ASSERT_GE(read_file(room_folder + room_config_file_name, config, "r"), 0);
  EXPECT_NE(std::string::npos, config.find("oplist_require_cache"));

  // A second run changes nothing, so the room's files are left as they are.
  EXPECT_EQ(room_oplist_import::nothing_to_import, import_oplist_into_room(profile.path(), "lobby", import_path));
}

// A room folder that is a link (another account's "Cellar -> his folder") is not written through, nor is
// one every account may write.
TEST(oplist_import_room, a_room_folder_that_is_a_link_or_open_to_every_account_is_refused) {
  temp_folder profile;
  temp_folder his;
  ASSERT_TRUE(write_file_atomic(his.file(room_config_file_name), "name=cellar\n"));
  ASSERT_TRUE(write_file_atomic(his.file(oplist_file_name), "OWNER mallory\n"));
  // The configuration file can be reached through the link, so the test for its existence passes
  // and it is the folder check that has to refuse.
  ASSERT_EQ(::symlink(his.path().c_str(), profile.file("cellar").c_str()), 0);
  ASSERT_TRUE(make_folders(profile.file("open")));
  // chmod sets the mode exactly, whereas a mode given when a folder is created is cut down by the
  // umask.
  ASSERT_EQ(::chmod(profile.file("open").c_str(), 0777), 0);
  ASSERT_TRUE(write_file_atomic(profile.file("open/") + room_config_file_name, "name=open\n"));
  const std::string import_path = profile.file("import.txt");
  ASSERT_TRUE(write_file_atomic(import_path, "OWNER alice\n"));

  EXPECT_EQ(room_oplist_import::folder_refused, import_oplist_into_room(profile.path(), "cellar", import_path));
  EXPECT_EQ(file_bytes(his.file(oplist_file_name)), "OWNER mallory\n");
  EXPECT_EQ(file_bytes(his.file(room_config_file_name)), "name=cellar\n");
  EXPECT_EQ(room_oplist_import::folder_refused, import_oplist_into_room(profile.path(), "open", import_path));
  // The folder had no op list before the call, so a file here could only come from the refused
  // import.
  EXPECT_FALSE(path_exists(profile.file("open/") + oplist_file_name));
}

}  // namespace

}  // namespace pls
