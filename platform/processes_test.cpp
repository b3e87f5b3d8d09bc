#include "platform/processes.h"

#include "platform/atomic_file.h"
#include "platform/testutil.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>

namespace pls {

namespace {

namespace fs = std::filesystem;

bool contains(const std::vector<pid_t>& v, pid_t p) { return std::find(v.begin(), v.end(), p) != v.end(); }

// A copy of `sleep` at `path`, so the test owns a program file with a name of its choosing.
void make_program(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
}

pid_t run_program(const std::string& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(path.c_str(), "console", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the exec has happened, so /proc shows the new program.
  for (int i = 0; i < 500 && process_exe_path(pid) != path; ++i) ::poll(nullptr, 0, 2);
  return pid;
}

// A child that shrugs off SIGTERM, as a hung program would.
pid_t run_stubborn_child(ready_pipe& ready) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    ready.signal();
    for (;;) ::pause();
  }
  return pid;
}

TEST(Processes, only_the_exact_program_path_matches_never_the_bare_name) {
  temp_folder tmp;
  std::string ours = tmp.path() + "ours/console";
  std::string stranger = tmp.path() + "elsewhere/console";
  make_program(ours);
  make_program(stranger);
  pid_t a = run_program(ours);
  pid_t b = run_program(stranger);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  auto found = find_processes_by_path(ours);
  EXPECT_TRUE(contains(found, a));
  EXPECT_FALSE(contains(found, b));
  // A path through a symbolic link names the same program.
  fs::create_symlink(tmp.path() + "ours", tmp.path() + "link");
  EXPECT_TRUE(contains(find_processes_by_path(tmp.path() + "link/console"), a));
  EXPECT_TRUE(find_processes_by_path(tmp.path() + "nothing/console").empty());
  EXPECT_TRUE(find_processes_by_path("").empty());

  EXPECT_EQ(end_processes_by_path(ours, 2000), 1);
  auto a_status = wait_child(a, 5000);
  ASSERT_TRUE(a_status);
  EXPECT_TRUE(WIFSIGNALED(*a_status));
  EXPECT_TRUE(process_alive(b)) << "an unrelated program with the same name was ended";
  EXPECT_EQ(end_processes_by_path(ours, 2000), 0);
  kill_child(b);
}

TEST(Processes, a_program_whose_file_was_replaced_still_matches_its_path) {
  temp_folder tmp;
  std::string path = tmp.path() + "console";
  make_program(path);
  pid_t p = run_program(path);
  ASSERT_GT(p, 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(process_exe_path(p), path + " (deleted)");
  EXPECT_TRUE(contains(find_processes_by_path(path), p));
  // A longer name that merely starts with the path is another program.
  EXPECT_FALSE(contains(find_processes_by_path(path + " (del"), p));
  EXPECT_EQ(end_process(p, 2000, path), end_result::ended);
  EXPECT_TRUE(wait_child(p, 5000));
}

TEST(Processes, a_process_that_ignores_the_request_is_killed_after_the_grace) {
  ready_pipe ready;
  pid_t p = run_stubborn_child(ready);
  ASSERT_GT(p, 0);
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_EQ(end_process(p, 100), end_result::ended);
  auto status = wait_child(p, 5000);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

TEST(Processes, wrong_program_or_missing_process_is_left_alone) {
  ready_pipe ready;
  pid_t p = run_stubborn_child(ready);
  ASSERT_GT(p, 0);
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_EQ(end_process(p, 100, "/no/such/program"), end_result::not_found);
  EXPECT_TRUE(process_alive(p));
  EXPECT_EQ(end_process(::getpid(), 100), end_result::refused);
  kill_child(p);
  EXPECT_FALSE(process_alive(p));
  EXPECT_EQ(end_process(p, 100), end_result::not_found);
  EXPECT_NE(end_process(0, 100), end_result::ended);
}

TEST(Processes, listing_start_time_and_end_detection) {
  auto all = list_processes();
  auto self = std::find_if(all.begin(), all.end(), [](const process_entry& e) { return e.pid == ::getpid(); });
  ASSERT_NE(self, all.end());
  EXPECT_NE(self->exe_path.find("platform_tests"), std::string::npos);
  EXPECT_EQ(self->uid, ::geteuid());
  // Other copies of this test program may run beside it; this process is never among the matches.
  EXPECT_FALSE(contains(find_processes_by_path(self->exe_path), ::getpid()));

  ready_pipe ready;
  pid_t p = run_stubborn_child(ready);
  ASSERT_TRUE(ready.wait(5000));
  auto start = process_start_time(p);
  ASSERT_TRUE(start);
  EXPECT_GE(*start, process_start_time(::getpid()).value_or(~0ull));
  EXPECT_FALSE(wait_process_end(p, 20));
  ::kill(p, SIGKILL);
  // An unreaped child counts as ended.
  EXPECT_TRUE(wait_process_end(p, 5000));
  ::waitpid(p, nullptr, 0);
  EXPECT_FALSE(process_start_time(p));
}

}  // namespace

}  // namespace pls
