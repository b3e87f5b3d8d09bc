#include "platform/profile_lock.h"

#include "platform/atomic_file.h"
#include "platform/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <functional>

namespace pls {

namespace {

using result = profile_lock::result;

TEST(ProfileLock, second_process_is_refused_until_the_holder_dies) {
  temp_folder tmp;
  ready_pipe ready;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    profile_lock lock;
    if (lock.acquire(tmp.path()) != result::acquired) ::_exit(2);
    ready.signal();
    ::pause();  // holds until killed: the lock must go with a holder that never cleans up
    ::_exit(0);
  }
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_TRUE(profile_lock::is_held(tmp.path()));
  profile_lock mine;
  EXPECT_EQ(mine.acquire(tmp.path()), result::held_elsewhere);
  EXPECT_FALSE(mine.held());
  // Looking again does not disturb the holder.
  EXPECT_TRUE(profile_lock::is_held(tmp.path()));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_TRUE(wait_child(child, 5000));
  EXPECT_FALSE(profile_lock::is_held(tmp.path()));
  EXPECT_EQ(mine.acquire(tmp.path()), result::acquired);
  EXPECT_TRUE(mine.held());
  EXPECT_TRUE(path_exists(tmp.path() + "pl_server.lock"));
}

TEST(ProfileLock, a_refused_taker_learns_the_holders_pid_and_a_dead_holder_names_nobody) {
  temp_folder tmp;
  EXPECT_EQ(profile_lock::holder_pid(tmp.path()), 0);
  // A file left with a longer pid by an earlier holder: the new one's pid replaces it whole.
  ASSERT_TRUE(write_text_file(tmp.file(profile_lock::lock_file_name), "123456789\n"));
  pid_t child = hold_in_child([&] {
    static profile_lock lock;
    return lock.acquire(tmp.path()) == result::acquired;
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(profile_lock::holder_pid(tmp.path()), child);
  profile_lock mine;
  EXPECT_EQ(mine.acquire(tmp.path()), result::held_elsewhere);
  // The refused taker wrote nothing over it.
  EXPECT_EQ(profile_lock::holder_pid(tmp.path()), child);

  ::kill(child, SIGKILL);
  ASSERT_TRUE(wait_child(child, 5000));
  EXPECT_EQ(profile_lock::holder_pid(tmp.path()), 0);
  ASSERT_EQ(mine.acquire(tmp.path()), result::acquired);
  EXPECT_EQ(profile_lock::holder_pid(tmp.path()), ::getpid());
}

TEST(ProfileLock, two_holders_in_one_process_exclude_each_other) {
  temp_folder tmp;
  profile_lock a, b;
  ASSERT_EQ(a.acquire(tmp.path()), result::acquired);
  EXPECT_EQ(b.acquire(tmp.path().substr(0, tmp.path().size() - 1)), result::held_elsewhere);  // no "/"
  EXPECT_TRUE(profile_lock::is_held(tmp.path()));
  a.release();
  EXPECT_FALSE(profile_lock::is_held(tmp.path()));
  EXPECT_EQ(b.acquire(tmp.path()), result::acquired);
}

TEST(ProfileLock, folders_are_independent_and_bad_folders_fail) {
  temp_folder one, two;
  profile_lock a, b, c;
  ASSERT_EQ(a.acquire(one.path()), result::acquired);
  EXPECT_EQ(b.acquire(two.path()), result::acquired);
  EXPECT_EQ(c.acquire(one.path() + "missing/"), result::failed);
  EXPECT_EQ(c.acquire(""), result::failed);
  EXPECT_FALSE(profile_lock::is_held(one.path() + "missing/"));
  EXPECT_FALSE(profile_lock::is_held(""));
}

// Another account that may write the profile folder could put a link in place of the lock file, to have
// the server write its pid into any file this account may write, or make one: the hold is refused as a
// link and nothing is written through it.
TEST(ProfileLock, a_link_in_place_of_the_lock_file_is_refused_and_nothing_is_written_through_it) {
  temp_folder profile;
  temp_folder elsewhere;  // stands for the other account's folder
  for (bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "a file" : "a file still to be made");
    const std::string target = elsewhere.file(target_exists ? "precious" : "missing");
    if (target_exists) {
      ASSERT_TRUE(write_text_file(target, "4242\n"));
    }
    std::filesystem::remove(profile.file(profile_lock::lock_file_name));
    ASSERT_EQ(::symlink(target.c_str(), profile.file(profile_lock::lock_file_name).c_str()), 0);
    profile_lock lock;
    EXPECT_EQ(lock.acquire(profile.path()), result::link);
    EXPECT_FALSE(lock.held());
    if (target_exists) {
      EXPECT_EQ(file_bytes(target), "4242\n");
    } else {
      EXPECT_FALSE(path_exists(target));
    }
    EXPECT_EQ(profile_lock::holder_pid(profile.path()), 0);
  }
}

TEST(ProfileLock, the_lock_file_is_for_its_account_alone_whatever_the_umask) {
  scoped_umask open_umask(0);
  temp_folder tmp;
  profile_lock lock;
  ASSERT_EQ(lock.acquire(tmp.path()), result::acquired);
  EXPECT_EQ(file_mode(tmp.file(profile_lock::lock_file_name)), 0600);
}

TEST(ProfileLock, a_started_program_does_not_inherit_the_hold) {
  temp_folder tmp;
  profile_lock lock;
  ASSERT_EQ(lock.acquire(tmp.path()), result::acquired);
  // A program the holder starts (a service launch, a helper) keeps nothing once the holder lets go.
  int exec_seen[2];
  ASSERT_EQ(::pipe2(exec_seen, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(exec_seen[1]);
  char c;
  ASSERT_EQ(::read(exec_seen[0], &c, 1), 0);  // the write end closes when the child has run exec
  ::close(exec_seen[0]);
  lock.release();
  bool free_now = !profile_lock::is_held(tmp.path());
  kill_child(child);
  EXPECT_TRUE(free_now);
}

// What happens to a held profile under the holder, and whether the hold then reports its folder gone.
struct under_the_holder {
  const char* name;
  std::function<void(const std::string& profile)> change;
  bool in_place;
};

class ProfileLockInPlace : public ::testing::TestWithParam<under_the_holder> {};

TEST_P(ProfileLockInPlace, reports_a_profile_that_is_no_longer_at_its_path) {
  temp_folder tmp;
  const std::string profile = tmp.file("profile/");
  std::filesystem::create_directory(profile);
  profile_lock lock;
  ASSERT_EQ(lock.acquire(profile), result::acquired);
  GetParam().change(profile);
  EXPECT_EQ(lock.in_place(), GetParam().in_place);
  // A new holder on a folder made again at the same path is not this hold.
  std::filesystem::create_directories(profile);
  profile_lock next;
  if (!GetParam().in_place) {
    EXPECT_EQ(next.acquire(profile), result::acquired);
    EXPECT_FALSE(lock.in_place());
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, ProfileLockInPlace,
    ::testing::Values(
        under_the_holder{"untouched", [](const std::string&) {}, true},
        under_the_holder{"another_file_written_beside_it",
                         [](const std::string& p) { ASSERT_TRUE(write_text_file(p + "pl_server.conf", "a=1\n")); },
                         true},
        under_the_holder{"folder_deleted", [](const std::string& p) { std::filesystem::remove_all(p); }, false},
        under_the_holder{"lock_file_deleted",
                         [](const std::string& p) { std::filesystem::remove(p + profile_lock::lock_file_name); },
                         false},
        under_the_holder{"lock_file_replaced",
                         [](const std::string& p) {
                           ASSERT_TRUE(write_text_file(p + "other", "1\n"));
                           std::filesystem::rename(p + "other", p + profile_lock::lock_file_name);
                         },
                         false},
        under_the_holder{"folder_moved_away",
                         [](const std::string& p) {
                           std::filesystem::rename(p.substr(0, p.size() - 1), p.substr(0, p.size() - 1) + "_old");
                         },
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileLock, nothing_held_is_never_reported_gone) {
  profile_lock lock;
  EXPECT_TRUE(lock.in_place());
  temp_folder tmp;
  ASSERT_EQ(lock.acquire(tmp.path()), result::acquired);
  lock.release();
  std::filesystem::remove(tmp.file(profile_lock::lock_file_name));
  EXPECT_TRUE(lock.in_place());
}

}  // namespace

}  // namespace pls
