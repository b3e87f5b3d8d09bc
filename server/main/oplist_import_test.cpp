/*
 * Runs the import against a temporary profile with one room and checks the merged files, the
 * failure texts and the refusals while a server appears to run. Each test gets a fresh fixture,
 * whose SetUp writes the room's configuration, its old op list and the file to import. The helper
 * run calls the import with both output streams captured, so the tests can compare exit code and
 * exact texts.
 */
#include "server/main/oplist_import.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/message_window.h"
#include "platform/profile_lock.h"
#include "platform/testutil.h"
#include "server/main/server_process.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Windows of this test process (and the programs it starts) live in a name space of their own, so
// concurrent test runs on the machine never see or stop each other's servers.
const bool own_window_space = ::setenv("PLS_WINDOW_NAMESPACE", ("test-" + std::to_string(::getpid())).c_str(), 1) == 0;

std::string read_all(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

class oplist_import_test : public ::testing::Test {
 protected:
  void SetUp() override {
    room_ = profile_.path() + "MyRoom/";
    ASSERT_EQ(0, ::mkdir(room_.c_str(), 0755));
    write_text_file(room_ + "pl_room.conf", "# my room\nmotd=hi\n");
    write_text_file(room_ + "oplist.adv", "REVISION 4\nHASH 99\nOWNER zed\nFRIEND bob\n");
    // Mixed case and a trailing comment are deliberate: the second line must come out as "OPERATOR
    // bob".
    write_text_file(ops_, "owner alice\nOperator Bob # comment\n");
  }

  struct result {
    int code;
    std::string out;
    std::string err;
  };
  result run(const std::string& argument) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = run_oplist_import(profile_.path(), argument);
    // Both captures have to be ended before the next run, as gtest allows one capture per stream
    // at a time.
    std::string out = ::testing::internal::GetCapturedStdout();
    return {code, out, ::testing::internal::GetCapturedStderr()};
  }

  // Declared ahead of service_dir_ and ops_, because members are initialised in declaration order
  // and those two use these paths.
  temp_folder profile_, services_;
  scoped_env service_dir_{"PLS_SERVICE_DIR", services_.path()};
  std::string room_;
  std::string ops_ = profile_.path() + "ops.txt";
};

TEST_F(oplist_import_test, merges_rewrites_and_sets_the_cache_key) {
  result r = run(ops_ + ",MyRoom");
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("Oplist successfully migrated\n", r.out);
  // alice is new, bob's FRIEND entry gives way to OPERATOR, and zed, found only in the old list,
  // stays. The old REVISION and HASH lines are gone.
  EXPECT_EQ("OWNER alice\nOPERATOR bob\nOWNER zed\n", read_all(room_ + "oplist.adv"));
  config_file2 store;
  store.open(room_ + "pl_room.conf", false);
  EXPECT_EQ("on", store.get_value("oplist_require_cache"));
  // Position 0 means that the original lines, comment included, still open the file; the new key
  // may only follow them.
  EXPECT_EQ(0u, read_all(room_ + "pl_room.conf").find("# my room\nmotd=hi\n"));

  // The room's roles manager takes the rewritten list.
  roles_manager roles(room_, &store);
  oplist_map ops;
  roles.get_oplist(ops);
  EXPECT_EQ(3u, ops.size());
  // The list says "bob", so looking up "BOB" also checks that the case of a nick does not matter.
  EXPECT_EQ(ROLE_OPERATOR, ops["BOB"]);

  // Importing the same again changes nothing and says so.
  std::string before_list = read_all(room_ + "oplist.adv");
  std::string before_conf = read_all(room_ + "pl_room.conf");
  result again = run(ops_ + ",MyRoom");
  EXPECT_EQ(-1, again.code);
  EXPECT_EQ("Unable to migrate oplist - nothing to import\n", again.err);
  EXPECT_EQ(before_list, read_all(room_ + "oplist.adv"));
  EXPECT_EQ(before_conf, read_all(room_ + "pl_room.conf"));
}

TEST_F(oplist_import_test, failures_and_their_texts) {
  // A comment and a REVISION line hold no entries, so this file counts as nothing to import.
  write_text_file(profile_.path() + "empty.txt", "# nothing\nREVISION 3\n");
  // The first case splits into the file, an empty part and "MyRoom", three parts in place of two.
  // The ".." case names a folder that exists, yet it must end like an unknown room.
  struct {
    std::string argument;
    std::string err;
  } cases[] = {
      {ops_ + ", MyRoom", "Valid parameters are: filename,roomname\n"},
      {ops_ + ",MyRoom,x", "Valid parameters are: filename,roomname\n"},
      {ops_ + ",NoRoom", "Unable to find " + profile_.path() + "NoRoom/pl_room.conf room configuration file\n"},
      {ops_ + ",..", "Unable to find " + profile_.path() + "../pl_room.conf room configuration file\n"},
      {profile_.path() + "missing.txt,MyRoom",
       "Unable to find " + profile_.path() + "missing.txt oplist file to import\n"},
      {profile_.path() + "empty.txt,MyRoom", "Unable to migrate oplist - nothing to import\n"},
  };
  std::string before = read_all(room_ + "oplist.adv");
  for (const auto& c : cases) {
    result r = run(c.argument);
    EXPECT_EQ(-1, r.code) << c.argument;
    EXPECT_EQ(c.err, r.err) << c.argument;
    EXPECT_EQ("", r.out) << c.argument;
  }
  // Checked after all the cases: no failure may change the op list or add the cache key.
  EXPECT_EQ(before, read_all(room_ + "oplist.adv"));
  EXPECT_EQ(std::string::npos, read_all(room_ + "pl_room.conf").find("oplist_require_cache"));
}

TEST_F(oplist_import_test, refused_while_a_server_holds_the_profile) {
  profile_lock lock;
  // The holder is this very process, so the check must notice a lock taken within its own process
  // too.
  ASSERT_EQ(profile_lock::result::acquired, lock.acquire(profile_.path()));
  result r = run(ops_ + ",MyRoom");
  EXPECT_EQ(-1, r.code);
  EXPECT_EQ("Server is running. Please shutdown it to proceed\n", r.err);
  // Without alice in the list, the refusal is known to have come before the merge.
  EXPECT_EQ(std::string::npos, read_all(room_ + "oplist.adv").find("alice"));
}

TEST_F(oplist_import_test, refused_while_the_daemon_window_exists) {
  message_window window;
  // No profile lock is taken here, so the refusal, whose text is the same for both, has to come
  // from the window check. The window must live until run returns.
  ASSERT_EQ(message_window::create_result::created, window.create(daemon_window_class, daemon_window_title, false));
  result r = run(ops_ + ",MyRoom");
  EXPECT_EQ(-1, r.code);
  EXPECT_EQ("Server is running. Please shutdown it to proceed\n", r.err);
}

}  // namespace

}  // namespace pls
