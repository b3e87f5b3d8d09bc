// The program `console` as a user starts it: one instance per user, the second start brings the first
// forward, a killed console leaves no lock behind, stale GUI processes are ended and the console itself
// never is.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "console/engine/startup.h"
#include "engine/net_testutil.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/message_window.h"
#include "platform/processes.h"
#include "platform/testutil.h"

namespace pls {
namespace {

class console_program_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = folder_.path();
    auto set = [&](const char* name, std::optional<std::string> value) {
      env_.push_back(std::make_unique<scoped_env>(name, std::move(value)));
    };
    set("PLS_LOCAL_APPDATA", base + "local");
    set("PLS_COMMON_APPDATA", base + "common");
    set("PLS_REGISTRY_DIR", base + "registry");
    set("PLS_SERVICE_DIR", base + "services");
    set("PLS_SERVICE_MANAGER", "files");
    set("XDG_CONFIG_HOME", base + "config");
    set("PLS_WINDOW_NAMESPACE", "console-test-" + std::to_string(getpid()));
    set("PLS_GUI", "headless");
    set("DISPLAY", std::nullopt);
  }
  void TearDown() override {
    for (pid_t pid : children_) kill_child(pid);
  }

  std::string console_path() const { return program_folder() + "console"; }

  // Starts a program with its standard error in `err_name` under the test's folder (its standard output
  // beside it, in `err_name` + ".out").
  pid_t start(const std::string& program, const std::vector<std::string>& args, const std::string& err_name) {
    std::string err = folder_.path() + err_name;
    pid_t pid = start_program(program, args, "/dev/null", err + ".out", err);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  bool running_console() { return window_exists(activation_window_class, activation_window_title); }
  std::string copy_as(const std::string& from, const std::string& relative) {
    std::string to = folder_.path() + relative;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
    return to;
  }

  temp_folder folder_;
  scoped_ipc_namespace ipc_;
  std::vector<std::unique_ptr<scoped_env>> env_;
  std::vector<pid_t> children_;
};

// Started without DISPLAY (over ssh, say) and without PLS_GUI, the console runs without windows and still
// holds the local link: it says so and why on standard error, as it does for a display it cannot open.
TEST_F(console_program_test, without_a_display_it_says_that_it_runs_without_windows_and_why) {
  scoped_env chooses_nothing("PLS_GUI", std::nullopt);
  pid_t console = start(console_path(), {}, "console.txt");
  ASSERT_TRUE(wait_until([&] { return running_console(); }, 15000)) << file_bytes(folder_.path() + "console.txt");
  EXPECT_TRUE(wait_until([&] {
    return file_bytes(folder_.path() + "console.txt")
               .find(
                   "console: DISPLAY is not set; running without windows (it holds the local console link until "
                   "it ends: set DISPLAY to see its windows)\n") != std::string::npos;
  })) << file_bytes(folder_.path() + "console.txt");
  // A second start hands over to it and runs in no way: it says nothing of running without windows.
  pid_t second = start(console_path(), {}, "second.txt");
  ASSERT_GT(second, 0);
  const std::optional<int> second_end = wait_child(second, 15000);
  ASSERT_TRUE(second_end.has_value()) << file_bytes(folder_.path() + "second.txt");
  std::erase(children_, second);
  EXPECT_TRUE(WIFEXITED(*second_end) && WEXITSTATUS(*second_end) == 0) << *second_end;
  EXPECT_EQ(file_bytes(folder_.path() + "second.txt"), "");
  kill(console, SIGTERM);
  EXPECT_TRUE(wait_child(console, 10000).has_value()) << "SIGTERM ends it";
  // Left to TearDown otherwise, which ends it for good.
  if (!process_alive(console)) std::erase(children_, console);
}

// Either name space too long for the names it goes into is refused with its bound: before, the console
// took the failed single-instance hold for another console that did not answer.
TEST_F(console_program_test, a_name_space_too_long_for_its_names_is_refused_with_its_bound) {
  const struct {
    const char* variable;
    std::string value;
    std::string said;
  } rows[] = {
      {"PLS_IPC_NAMESPACE", std::string(max_ipc_namespace_length + 1, 'i'),
       "console: cannot start: PLS_IPC_NAMESPACE is " + std::to_string(max_ipc_namespace_length + 1) +
           " characters long; the local console link's names take at most " + std::to_string(max_ipc_namespace_length) +
           " (they are file names, of at most 255 bytes): choose a shorter one\n"},
      {"PLS_WINDOW_NAMESPACE", std::string(200, 'w'),
       "console: cannot start: PLS_WINDOW_NAMESPACE is 200 characters long; with it the window's socket name in "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    scoped_env space(row.variable, row.value);
    const std::string err_name = std::string(row.variable) + ".txt";
    pid_t console = start(console_path(), {}, err_name);
    ASSERT_GT(console, 0);
    const std::optional<int> code = wait_child(console, 15000);
    ASSERT_TRUE(code.has_value()) << "it ends at once";
    std::erase(children_, console);
    EXPECT_TRUE(WIFEXITED(*code) && WEXITSTATUS(*code) == 1) << *code;
    EXPECT_EQ(file_bytes(folder_.path() + err_name).rfind(row.said, 0), 0u) << file_bytes(folder_.path() + err_name);
  }
}

TEST_F(console_program_test, one_instance_activation_and_stale_gui_processes) {
  pid_t first = start(console_path(), {"log_events"}, "first.txt");
  ASSERT_TRUE(wait_until([&] { return running_console(); }, 15000)) << file_bytes(folder_.path() + "first.txt");
  pid_t second = start(console_path(), {}, "second.txt");
  std::optional<int> status = wait_child(second, 10000);
  std::erase(children_, second);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(wait_until([&] {
    return file_bytes(folder_.path() + "first.txt").find("a second start asked this console to come forward") !=
           std::string::npos;
  })) << file_bytes(folder_.path() + "first.txt");
  EXPECT_TRUE(process_alive(first));

  // A console killed outright leaves nothing that stops the next one.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  std::erase(children_, first);
  pid_t third = start(console_path(), {}, "third.txt");
  EXPECT_TRUE(wait_until([&] { return running_console(); }, 15000)) << file_bytes(folder_.path() + "third.txt");
  EXPECT_FALSE(wait_child(third, 300).has_value());
  // SIGTERM ends it cleanly.
  kill(third, SIGTERM);
  std::optional<int> end = wait_child(third, 10000);
  std::erase(children_, third);
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0) << *end;

  // Every console start ends stale GUI processes of the user, so this part runs in the same test, after
  // the consoles above are gone.
  pid_t stale = start(copy_as("/bin/sleep", "old/PLS_GUI"), {"60"}, "stale.txt");
  ASSERT_TRUE(wait_until([&] { return process_exe_path(stale).ends_with("PLS_GUI"); }));
  // The console's own file named like the stale program: it ends the other one, never itself.
  pid_t console = start(copy_as(console_path(), "bin/pls_gui"), {}, "console.txt");
  std::optional<int> ended = wait_child(stale, 10000);
  std::erase(children_, stale);
  EXPECT_TRUE(ended.has_value());
  EXPECT_TRUE(wait_until([&] { return running_console(); }, 15000)) << file_bytes(folder_.path() + "console.txt");
  EXPECT_TRUE(process_alive(console));
}

}  // namespace
}  // namespace pls
