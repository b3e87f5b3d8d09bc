/*
 * Tests the installer host at three levels: the command-line program through its exit code and
 * output, the real migration plug-in through the fixture, and the host's own stack without a
 * plug-in. Fixture tests push arguments, call an export, then check both the remaining stack and
 * the files written under temporary folders named by environment variables. The kill_server tests
 * need a second process that holds the server's window; one is a copy of this test program, the
 * other a fork of it.
 */
#include "tools/installer_host/installer_host.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"
#include "platform/message_window.h"

#include "engine/utils.h"
#include "platform/testutil.h"

extern char** environ;

namespace pls {

namespace {

// Windows of this test process live in a name space of their own (see platform/message_window.h); a copy
// of it started by a test keeps its parent's.
const bool own_window_space = ::setenv("PLS_WINDOW_NAMESPACE", ("test-" + std::to_string(::getpid())).c_str(), 0) == 0;

// The program takes no option before the plug-in and the export: a mistyped one is named, with the one
// meant, before anything is loaded or called.
TEST(installer_host_command, an_option_before_the_plug_in_or_the_export_is_refused_by_name) {
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"--verbose", MIGRATE_PLUGIN_PATH, "check_if_migrate_needed"}, "installer_host: unknown option --verbose\n"},
      {{"--hlep"}, "installer_host: unknown option --hlep (did you mean --help?)\n"},
      {{MIGRATE_PLUGIN_PATH, "-x", "check_if_migrate_needed"}, "installer_host: unknown option -x\n"},
  };
  for (const auto& r : rows) {
    const program_result run = run_program(INSTALLER_HOST_PATH, r.args, 10000);
    EXPECT_EQ(run.code, 2) << r.refusal;
    EXPECT_EQ(run.out, "") << r.refusal;
    // The whole of stderr is compared, so the usage line must follow the refusal and nothing else
    // may be printed.
    EXPECT_EQ(run.err, std::string(r.refusal) + "usage: installer_host <plug-in.so> <export> [argument...]\n");
  }
}

// The exports' arguments are folders the installer always gives: a missing, extra or absent one is refused by
// name before the plug-in is called (taken as a folder, "--x" made nothing and the program said nothing),
// and what the plug-in logged of a call that made nothing is shown.
TEST(installer_host_command, an_export_given_other_arguments_than_it_takes_is_refused_by_name) {
  temp_folder local, install;
  scoped_env local_env{"PLS_LOCAL_APPDATA", local.path()};
  // The path ends in a separator, so names can be appended to it directly.
  const std::string folder = install.path();
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"create_root_config", "--x"}, "the install folder --x is not a folder"},
      {{"create_root_config", folder + "nowhere"}, "the install folder %nowhere is not a folder"},
      {{"create_root_config"}, "create_root_config takes the install folder: the install folder is missing"},
      {{"create_root_config", folder, "extra"},
       "create_root_config takes the install folder: \"extra\" is one too many"},
      {{"migrate_room_config", folder},
       "migrate_room_config takes the old folder and the install folder: the install "
       "folder is missing"},
      {{"update_root_config", "extra"}, "update_root_config takes no argument: \"extra\" is one too many"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {MIGRATE_PLUGIN_PATH};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const program_result run = run_program(INSTALLER_HOST_PATH, args, 10000);
    std::string refusal = r.refusal;
    // The temporary folder is known only at run time, so a '%' in the table stands for its path:
    // "%nowhere" becomes the folder followed by "nowhere".
    if (size_t at = refusal.find('%'); at != std::string::npos) refusal.replace(at, 1, folder);
    EXPECT_EQ(run.code, 2) << refusal;
    EXPECT_EQ(run.out, "") << refusal;
    // Unlike a mistyped option, a wrong argument prints no usage line.
    EXPECT_EQ(run.err, "installer_host: " + refusal + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(local.path() + "Pelorin Server")) << "nothing was called";

  // A folder without the sample: the export makes nothing, and its log's reason is shown.
  const program_result run =
      run_program(INSTALLER_HOST_PATH, {MIGRATE_PLUGIN_PATH, "create_root_config", folder}, 10000);
  // The exports return nothing, so a call that made no file still exits with 0; only the log text
  // tells the reason.
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("installer_host: the plug-in logged: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pl_server.conf not created: no sample " + folder + "pl_server.conf.sample\n"),
            std::string::npos)
      << run.err;
}

// The real plug-in, on data folders of the test's own.
class installer_host_test : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a loaded
  // plug-in.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.load(MIGRATE_PLUGIN_PATH, error)) << error;
  }
  std::string data_folder() const { return local_.path() + "Pelorin Server/"; }
  std::string common_folder() const { return common_.path() + "Pelorin Server/"; }
  void call(const std::string& name) {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(host_.call(name, error)) << error;
  }
  std::string read_all(const std::string& path) {
    std::string text;
    read_file(path, text, "rb");
    return text;
  }

  // Members are built in this order and destroyed in reverse: the folders exist before the
  // variables name them, and the host unloads the plug-in while both are still in place.
  temp_folder local_, common_, install_;
  scoped_env local_env_{"PLS_LOCAL_APPDATA", local_.path()};
  scoped_env common_env_{"PLS_COMMON_APPDATA", common_.path()};
  installer_host host_;
};

TEST_F(installer_host_test, check_then_create_then_check_again) {
  // This text lies below every argument and result, so an export that pops one too many would take
  // it.
  host_.push("left alone");
  call("check_if_migrate_needed");
  EXPECT_EQ((std::vector<std::string>{"1", "left alone"}), host_.stack());
  // Takes the answer off, so that the install folder pushed next lies directly on the marker.
  host_.pop();

  write_text_file(install_.path() + "pl_server.conf.sample", "# sample\nlog_level=2\n");
  host_.push(install_.path());
  call("create_root_config");
  EXPECT_EQ((std::vector<std::string>{"left alone"}), host_.stack());
  std::string conf = read_all(data_folder() + "pl_server.conf");
  // Finding the text at position 0 means the file starts with it: the sample's comment is kept and
  // its log_level=2 has become 0.
  EXPECT_EQ(0u, conf.find("# sample\nlog_level=0\n")) << conf;

  call("check_if_migrate_needed");
  // The answer has turned from "1" to "0" because the configuration now exists.
  EXPECT_EQ((std::vector<std::string>{"0", "left alone"}), host_.stack());
}

TEST_F(installer_host_test, update_root_config_writes_68_bytes_once) {
  call("update_root_config");
  std::string first = read_all(common_folder() + "pl_server.dat");
  EXPECT_EQ(68u, first.size());
  call("update_root_config");
  // Comparing the contents, not just the size, shows that the second call kept what the first one
  // wrote.
  EXPECT_EQ(first, read_all(common_folder() + "pl_server.dat"));
  EXPECT_TRUE(host_.stack().empty());
}

TEST_F(installer_host_test, migrate_room_config_pops_old_then_new_folder) {
  temp_folder old;
  write_text_file(old.path() + "rooms.conf", "room0=Lobby\nsmia0=on\n");
  write_text_file(install_.path() + "pl_room.conf.sample", "# room\nmotd=\n");
  host_.push("bottom");
  // The last text pushed is popped first, so the install folder goes in before the old folder.
  host_.push(install_.path());
  host_.push(old.path());
  call("migrate_room_config");
  EXPECT_EQ((std::vector<std::string>{"bottom"}), host_.stack());
  // room0=Lobby in the old file names the new room's folder, and the room's file begins with the
  // first line of the sample.
  EXPECT_EQ(0u, read_all(data_folder() + "Lobby/pl_room.conf").find("# room\n"));
}

TEST_F(installer_host_test, exports_on_an_empty_stack_work_on_empty_arguments) {
  call("create_root_config");  // sample looked for in the current folder: absent, so nothing is written
  EXPECT_FALSE(std::filesystem::exists(data_folder() + "pl_server.conf"));
  call("migrate_room_config");
  call("kill_server");
  EXPECT_TRUE(host_.stack().empty());
}

TEST_F(installer_host_test, data_folder_blocked_by_a_file_gives_zero) {
  // A plain file takes the name the data folder would need, so that folder cannot be made. The
  // answer is the same "0" as when no migration is needed.
  write_text_file(local_.path() + "Pelorin Server", "a file in the way");
  call("check_if_migrate_needed");
  EXPECT_EQ((std::vector<std::string>{"0"}), host_.stack());
}

// Run as a copy named "plserver" with this variable set, the test program plays a server that holds the
// server's window until it is asked to quit.
constexpr const char* hold_window_env = "PLS_TEST_HOLD_SERVER_WINDOW";

// This initialiser runs before main. With the variable set, the process plays the server and
// leaves through _exit, so no test runs in it; without it, the value is just 0. Exit code 3 means
// the window could not be created.
[[maybe_unused]] const int held = [] {
  if (std::getenv(hold_window_env) == nullptr) return 0;
  message_window window;
  if (window.create("xplsServerCl", "xplsServerWn", false) != message_window::create_result::created) ::_exit(3);
  window.run_until_quit();
  window.destroy();
  ::_exit(0);
}();

TEST_F(installer_host_test, kill_server_waits_until_the_installed_servers_window_is_gone) {
  // An install folder: the plug-in and the server program side by side.
  temp_folder folder;
  std::string plugin = folder.path() + "libmigrate_pl50.so";
  std::string program = folder.path() + "plserver";
  std::filesystem::copy_file(MIGRATE_PLUGIN_PATH, plugin);
  std::filesystem::copy_file(program_path(), program);
  // The fixture's host has the plug-in loaded from its build path; this one loads the copy that
  // has plserver beside it.
  installer_host installed;
  std::string error;
  ASSERT_TRUE(installed.load(plugin, error)) << error;

  pid_t server = 0;
  {
    // The variable is set only around the spawn, so programs started later do not play the server
    // too.
    scoped_env hold(hold_window_env, "1");
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns 0 or an error number, not -1 with errno.
    ASSERT_EQ(0, posix_spawn(&server, program.c_str(), nullptr, nullptr, argv, environ));
  }
  bool up = false;
  // Up to 500 tries with 10 ms sleeps give the server about five seconds to create its window.
  for (int i = 0; i < 500 && !up; ++i) {
    up = window_exists("xplsServerCl", "xplsServerWn");
    if (!up) ::usleep(10000);
  }
  ASSERT_TRUE(up);
  installed.push("untouched");
  ASSERT_TRUE(installed.call("kill_server", error)) << error;
  // Checked once, without polling: the call itself must have waited for the window to go.
  EXPECT_FALSE(window_exists("xplsServerCl", "xplsServerWn"));
  auto status = wait_child(server, 5000);
  // Comes before the assertion, so a server that did not quit is not left running when the test
  // fails.
  if (!status) kill_child(server);
  ASSERT_TRUE(status.has_value());
  // A normal exit with 0 shows that the server was asked to quit and left its loop; ending by a
  // signal would fail here.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ((std::vector<std::string>{"untouched"}), installed.stack());
}

TEST_F(installer_host_test, kill_server_leaves_a_window_held_by_another_program) {
  ready_pipe ready;
  // The child goes on running this test program, so the window's holder is not a plserver beside
  // the plug-in.
  pid_t holder = ::fork();
  if (holder == 0) {
    message_window window;
    if (window.create("xplsServerCl", "xplsServerWn", false) != message_window::create_result::created) ::_exit(3);
    // Sent only after the window exists, so the parent cannot call kill_server too early.
    ready.signal();
    window.run_until_quit();
    ::_exit(0);
  }
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(ready.wait(5000));
  call("kill_server");
  EXPECT_TRUE(window_exists("xplsServerCl", "xplsServerWn"));
  // No exit status after the wait means the holder is still running, so its window was not merely
  // slow to close.
  EXPECT_FALSE(wait_child(holder, 200).has_value());
  kill_child(holder);
}

TEST_F(installer_host_test, no_user_data_folder_gives_zero_and_changes_nothing) {
  write_text_file(local_.path() + "blocker", "a file");
  // A path below a plain file can never become a folder. This replaces the fixture's setting for
  // the rest of the test.
  scoped_env unusable("PLS_LOCAL_APPDATA", local_.path() + "blocker/base");
  write_text_file(install_.path() + "pl_server.conf.sample", "log_level=2\n");
  temp_folder old;
  write_text_file(old.path() + "rooms.conf", "room0=Lobby\n");
  call("check_if_migrate_needed");
  EXPECT_EQ((std::vector<std::string>{"0"}), host_.stack());
  host_.pop();
  host_.push(install_.path());
  call("create_root_config");
  host_.push(install_.path());
  host_.push(old.path());
  call("migrate_room_config");
  // The exports still take their arguments off the stack when they have nowhere to write.
  EXPECT_TRUE(host_.stack().empty());
  EXPECT_FALSE(std::filesystem::exists(local_.path() + "blocker/base"));
  // This folder lies under the fixture's first setting, so the check shows that nothing was
  // written there instead.
  EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

TEST_F(installer_host_test, unknown_export_is_refused) {
  std::string error;
  EXPECT_FALSE(host_.call("no_such_export", error));
  EXPECT_NE(std::string::npos, error.find("no_such_export"));
}

TEST(installer_host, stack_is_cut_to_the_string_size) {
  installer_host host(8);
  host.push("0123456789");
  // Size 8 counts the terminator, so seven of the ten characters remain.
  EXPECT_EQ((std::vector<std::string>{"0123456"}), host.stack());
  EXPECT_EQ("0123456", host.pop());
  EXPECT_FALSE(host.pop().has_value());
  std::string error;
  EXPECT_FALSE(host.load("/nonexistent/plugin.so", error));
  // The failed load left no library behind, so even a real export's name is refused.
  EXPECT_FALSE(host.call("kill_server", error));
}

}  // namespace

}  // namespace pls
