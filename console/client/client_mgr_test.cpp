/*
 * Runs client_mgr through its public calls on a temporary folder, with a clock that moves only
 * when a test advances it. Sessions are created, saved under names and looked up again, and the
 * tests follow the reference count along the way. Tests that need the worker thread start it, wait
 * for a pass, advance the clock past an interval and wait again. The others never start it, so
 * what they see comes from the calls themselves or from the manager's destructor.
 */
#include "console/client/client_mgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

class client_mgr_test : public ::testing::Test {
 protected:
  // With a hand-set clock the 2, 10 and 30 second intervals pass only through clock_advance, so no
  // test sleeps through them.
  void SetUp() override { clock_set_manual(0, 1700000000); }
  void TearDown() override { clock_set_real(); }

  // Outlives every manager in the tests, since those are locals of the test body; a manager's
  // destructor still writes its store here.
  temp_folder dir;
};

TEST_F(client_mgr_test, a_released_session_is_refused_at_once_and_dropped_by_the_next_round) {
  client_mgr mgr(dir.path(), 0);
  session_info* s = nullptr;
  ASSERT_TRUE(mgr.create_session(session_kind_remote, &s));
  const int32_t id = s->get_id();
  EXPECT_EQ(id, 1);
  s->release();
  // The thread is not running yet, so nothing has been dropped: a reference count of zero is
  // enough for the lookup to refuse the id.
  EXPECT_FALSE(mgr.get_session(id, nullptr));
  std::vector<session_info*> all;
  mgr.get_sessions(all);
  EXPECT_TRUE(all.empty());

  mgr.start();
  // Waits for a first pass before the clock moves, so the 2000 ms below are counted from a thread
  // that is already running.
  ASSERT_TRUE(mgr.wait_passes(0, 1));
  clock_advance(2000);
  ASSERT_TRUE(mgr.wait_passes(0, 2));
  // Dropped: a new session still gets a new id, and the old one is gone for good.
  session_info* next = nullptr;
  ASSERT_TRUE(mgr.create_session(session_kind_remote, &next));
  // Ids count up from 1 and are not handed out again, so an id kept from a dropped session cannot
  // reach a newer one.
  EXPECT_EQ(next->get_id(), 2);
  EXPECT_FALSE(mgr.get_session(id, nullptr));
  next->release();
  mgr.stop();
}

TEST_F(client_mgr_test, only_one_referenced_local_session) {
  client_mgr mgr(dir.path(), 0);
  session_info* first = nullptr;
  session_info* second = nullptr;
  ASSERT_TRUE(mgr.create_session(session_kind_local, &first));
  // The refused call leaves the output pointer alone, which is why second is still null.
  EXPECT_FALSE(mgr.create_session(session_kind_local, &second));
  EXPECT_EQ(second, nullptr);
  first->release();
  // Succeeds without any drop round: the limit counts referenced local sessions, and first lost
  // its only reference just above.
  ASSERT_TRUE(mgr.create_session(session_kind_local, &second));
  second->release();
}

TEST_F(client_mgr_test, lookups_add_a_reference_for_the_caller) {
  client_mgr mgr(dir.path(), 0);
  session_info* s = nullptr;
  ASSERT_TRUE(mgr.create_session(session_kind_remote, &s));
  session_info* found = nullptr;
  ASSERT_TRUE(mgr.get_session(s->get_id(), &found));
  EXPECT_EQ(found, s);
  EXPECT_EQ(s->get_refcount(), 2);
  // Starts with two null entries to show that get_sessions replaces the contents of the vector
  // instead of appending.
  std::vector<session_info*> all{nullptr, nullptr};
  mgr.get_sessions(all);
  EXPECT_EQ(all, std::vector<session_info*>{s});
  EXPECT_EQ(s->get_refcount(), 3);
  // One release each for create_session, get_session and get_sessions.
  for (int i = 0; i < 3; ++i) s->release();
}

TEST_F(client_mgr_test, saved_names_ignore_letter_case) {
  client_mgr mgr(dir.path(), 0);
  session_info* a = nullptr;
  session_info* b = nullptr;
  mgr.create_session(session_kind_remote, &a);
  mgr.create_session(session_kind_remote, &b);
  EXPECT_EQ(mgr.save_session("", a), save_bad_name);
  EXPECT_EQ(mgr.save_session("Server", a), save_done);
  // One reference belongs to the creator and one to the saved name.
  EXPECT_EQ(a->get_refcount(), 2);
  EXPECT_EQ(mgr.save_session("Server", a), save_done);
  EXPECT_EQ(mgr.save_session("SERVER", b), save_name_taken);
  // Saving again under the exact name succeeds, but another spelling of it counts as taken, even
  // for the session that holds it.
  EXPECT_EQ(mgr.save_session("SERVER", a), save_name_taken);
  EXPECT_TRUE(mgr.saved_session_exists("server"));
  session_info* found = nullptr;
  ASSERT_TRUE(mgr.get_saved_session("sErVeR", &found));
  EXPECT_EQ(found, a);
  found->release();
  a->release();
  b->release();
}

TEST_F(client_mgr_test, renaming_a_saved_session_keeps_its_reference_count) {
  client_mgr mgr(dir.path(), 0);
  session_info* s = nullptr;
  mgr.create_session(session_kind_remote, &s);
  ASSERT_EQ(mgr.save_session("old", s), save_done);
  const int32_t count = s->get_refcount();
  // Saving under a second name moves the entry: the old name disappears and the single reference
  // held for the saved list carries over.
  ASSERT_EQ(mgr.save_session("new", s), save_done);
  EXPECT_EQ(s->get_refcount(), count);
  EXPECT_EQ(s->get_name(), "new");
  std::vector<std::string> names;
  mgr.get_saved_session_names(names);
  EXPECT_EQ(names, std::vector<std::string>{"new"});
  // Found despite the capitals; the second call fails because the entry is gone by then.
  EXPECT_TRUE(mgr.remove_saved_session("NEW"));
  EXPECT_FALSE(mgr.remove_saved_session("new"));
  EXPECT_EQ(s->get_name(), "");
  EXPECT_EQ(s->get_refcount(), count - 1);
  s->release();
}

TEST_F(client_mgr_test, saved_sessions_are_listed_in_name_order) {
  client_mgr mgr(dir.path(), 0);
  // The mixed case matters: in plain byte order "C" would come before "a" and "b".
  for (const char* name : {"b", "C", "a"}) {
    session_info* s = nullptr;
    mgr.create_session(session_kind_settings, &s);
    mgr.save_session(name, s);
    s->release();
  }
  std::vector<std::string> names;
  mgr.get_saved_session_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"}));
  mgr.clear_saved_sessions();
  // names still holds three entries here, so an empty result also proves that the vector is
  // cleared first.
  mgr.get_saved_session_names(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(client_mgr_test, folder_gets_one_slash_and_backslashes_become_slashes) {
  struct row {
    std::string folder;
    std::string store;
    std::string logs;
  };
  // The rows cover a folder without a final slash, one ending in a backslash and one that already
  // ends in a slash.
  const row rows[] = {
      {dir.path() + "a", dir.path() + "a/session.dat", dir.path() + "a/console_logs"},
      {dir.path() + "b\\", dir.path() + "b/session.dat", dir.path() + "b/console_logs"},
      {dir.path(), dir.path() + "session.dat", dir.path() + "console_logs"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.folder);
    client_mgr mgr(r.folder, 0);
    EXPECT_EQ(mgr.store_path(), r.store);
    EXPECT_EQ(mgr.log_folder(), r.logs);
  }
}

TEST_F(client_mgr_test, no_folder_means_the_working_folder) {
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    client_mgr mgr("", 0);
    EXPECT_EQ(mgr.store_path(), "./session.dat");
    EXPECT_EQ(mgr.log_folder(), "./console_logs");
  }
  // Nothing was saved and no thread ran, so the file comes from the destructor at the end of the
  // block.
  EXPECT_TRUE(path_exists(dir.file("session.dat")));
  EXPECT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(client_mgr_test, the_thread_writes_the_store_every_30_seconds) {
  client_mgr mgr(dir.path(), 0);
  session_info* s = nullptr;
  mgr.create_session(session_kind_settings, &s);
  mgr.save_session("$_common_settings_$", s);
  s->release();
  mgr.start();
  ASSERT_TRUE(mgr.wait_passes(0, 1));
  clock_advance(29000);
  ASSERT_TRUE(mgr.wait_passes(0, 2));
  // At 29 s the write is not yet due; the next 1000 ms bring the clock to exactly 30 s.
  EXPECT_FALSE(path_exists(mgr.store_path()));
  clock_advance(1000);
  ASSERT_TRUE(mgr.wait_passes(0, 2));
  EXPECT_TRUE(path_exists(mgr.store_path()));
  mgr.stop();
}

// The periodic write skips a store that has not changed since the last one; a change, an explicit save and
// the end of the run write it (the last one even unchanged: a file removed meanwhile comes back).
TEST_F(client_mgr_test, the_periodic_write_leaves_an_unchanged_store_alone) {
  // The store is written through a temporary file that exists beside the old one, so each write
  // leaves a different inode at the path. Zero stands for a file that cannot be read by stat.
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  std::string path;
  {
    client_mgr mgr(dir.path(), 0);
    path = mgr.store_path();
    session_info* s = nullptr;
    mgr.create_session(session_kind_settings, &s);
    mgr.save_session("$_common_settings_$", s);
    mgr.start();
    ASSERT_TRUE(mgr.wait_passes(0, 1));
    clock_advance(30000);
    ASSERT_TRUE(mgr.run_passes(0, 2));
    const ino_t first = inode(path);
    ASSERT_NE(first, ino_t{0});
    clock_advance(30000);
    ASSERT_TRUE(mgr.run_passes(0, 2));
    EXPECT_EQ(inode(path), first) << "unchanged, yet written again";

    // Changes the session directly, without telling the manager; the periodic write notices
    // because it compares the store's bytes with those it last wrote.
    s->set_setting("volume", "7");
    clock_advance(30000);
    ASSERT_TRUE(mgr.run_passes(0, 2));
    const ino_t changed = inode(path);
    EXPECT_NE(changed, first) << "a changed setting was not written";
    s->release();
    mgr.stop();
    // Removed only after stop, so the thread cannot write it back and the file found below must
    // come from the destructor.
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  EXPECT_TRUE(path_exists(path));
}

TEST_F(client_mgr_test, unreleased_references_are_reported_at_the_end) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_MAIN);
  {
    client_mgr mgr(dir.path(), 0);
    session_info* s = nullptr;
    // Deliberately not released, so the destructor has a reference to report.
    mgr.create_session(session_kind_remote, &s);
  }
  stop_logging_to_files();
  const std::string text = logged_text(logs.path());
  EXPECT_NE(text.find("Control client: store was successfully written to file"), std::string::npos);
  EXPECT_NE(text.find("Control client: not released references detected"), std::string::npos);
}

}  // namespace
}  // namespace pls
