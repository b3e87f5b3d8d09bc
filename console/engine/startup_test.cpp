#include "console/engine/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "console/engine/engine_testutil.h"
#include "console/engine/shell_skin.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_shell.h"
#include "console/shell/standins/standin_modules.h"
#include "engine/net_testutil.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/processes.h"
#include "platform/testutil.h"

namespace pls {
namespace {

TEST(log_level, table) {
  struct level_case {
    const char* command_line;
    int level;
  } cases[] = {
      {"log_events log_all", 3},  {"xlog_eventsx", 1}, {"", 0},        {"log_connections", 2},
      {"log_none log_events", 1}, {"log_none", 0},     {"LOG_ALL", 0}, {"--log_connectionslog_all", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(LogLevelFromCommandLine(c.command_line), c.level) << c.command_line;
}

TEST(single_instance, one_holder_and_a_dead_holder_frees_it) {
  scoped_ipc_namespace space;
  named_mutex first;
  ASSERT_TRUE(AcquireSingleInstanceMutex("console-instance", first));
  named_mutex second;
  EXPECT_FALSE(AcquireSingleInstanceMutex("console-instance", second));
  first.unlock();
  first.close();

  // A holder that dies holding it leaves it to the next start.
  pid_t child = hold_in_child([] {
    static named_mutex held;
    return AcquireSingleInstanceMutex("console-instance-2", held);
  });
  ASSERT_GT(child, 0);
  named_mutex probe;
  EXPECT_FALSE(AcquireSingleInstanceMutex("console-instance-2", probe));
  kill_child(child);
  named_mutex again;
  EXPECT_TRUE(AcquireSingleInstanceMutex("console-instance-2", again));
}

TEST(single_instance, a_clean_release_leaves_no_object_and_the_next_start_takes_it) {
  scoped_ipc_namespace space;
  named_mutex first;
  ASSERT_EQ(TakeSingleInstance("console-instance", first), single_instance::acquired);
  ASSERT_FALSE(space.objects().empty());
  ReleaseSingleInstance("console-instance", first);
  EXPECT_TRUE(space.objects().empty());
  named_mutex next;
  EXPECT_EQ(TakeSingleInstance("console-instance", next), single_instance::acquired);
}

TEST(single_instance, another_accounts_object_stops_the_start_with_one_line_and_a_failure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand an object to another account";
  scoped_ipc_namespace space;
  const std::string path = ipc_object_path(single_instance_mutex_name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  ASSERT_EQ(::fchown(fd, other_account, other_account), 0);
  ::close(fd);
  ::testing::internal::CaptureStderr();
  const int code = ConsoleMain("");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("owned by uid 65534"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Each piece runs on a thread of its own beside the caller (both wait here until the caller lets them go,
// which a piece run inside start() would wait for in vain), an empty piece is skipped, and join returns
// once all have ended.
TEST(warm_up_threads, each_piece_runs_beside_the_caller_and_join_waits_for_all) {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<int> ended{0};
  std::thread::id ran_on[2];
  auto piece = [&](int i) {
    return [&, i] {
      ran_on[i] = std::this_thread::get_id();
      if (gate.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ended;
      }
    };
  };
  warm_up_threads warm;
  warm.start({piece(0), nullptr, piece(1)});
  go.set_value();
  warm.join();
  EXPECT_EQ(ended, 2);
  EXPECT_NE(ran_on[0], std::this_thread::get_id());
  EXPECT_NE(ran_on[1], std::this_thread::get_id());
  EXPECT_NE(ran_on[0], ran_on[1]);
  warm.join();  // nothing left to wait for
}

// The first console's side of a second start, in this process: the single instance held, and the activation
// window answering as `comes_forward` says (none at all when it is empty, as a console not yet that far).
struct first_console {
  named_mutex held;
  activation_listener listener;
  std::atomic<int> asked{0};
  explicit first_console(std::optional<bool> comes_forward) {
    EXPECT_EQ(TakeSingleInstance(single_instance_mutex_name, held), single_instance::acquired);
    if (comes_forward) {
      EXPECT_TRUE(listener.start(
          [this, forward = *comes_forward] {
            ++asked;
            return forward;
          },
          [] {}));
    }
  }
  ~first_console() {
    listener.stop();
    ReleaseSingleInstance(single_instance_mutex_name, held);
  }
};

// A start that goes no further than finding another console (or another account's object) runs none of
// the warm-up work meant for its first window.
TEST(console_main, a_start_that_goes_no_further_runs_no_warm_up) {
  scoped_ipc_namespace space;
  scoped_env windows("PLS_WINDOW_NAMESPACE", "startup-" + space.tag());
  first_console first(true);
  std::atomic<bool> ran{false};
  gui_parts parts;
  parts.warm_ups.push_back([&ran] { ran = true; });
  EXPECT_EQ(ConsoleMain("", std::move(parts)), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(first.asked, 1);
}

// What a second start comes to by the first console's answer: it comes forward (the start ends), it is
// ending or not yet that far and keeps the instance (the start gives up once the wait is over, and says
// so), or it is gone (the start takes the instance).
TEST(second_start, settles_by_the_first_consoles_answer_within_the_wait) {
  scoped_ipc_namespace space;
  scoped_env windows("PLS_WINDOW_NAMESPACE", "settle-" + space.tag());
  struct settle_case {
    const char* how;
    bool held;
    std::optional<bool> comes_forward;
    second_start expected;
  } cases[] = {
      {"comes forward", true, true, second_start::activated},
      {"ending and never letting go", true, false, second_start::unanswered},
      {"no activation window", true, std::nullopt, second_start::unanswered},
      {"gone", false, std::nullopt, second_start::acquired},
  };
  for (const settle_case& c : cases) {
    SCOPED_TRACE(c.how);
    std::optional<first_console> first;
    if (c.held) first.emplace(c.comes_forward);
    named_mutex mine;
    EXPECT_EQ(SettleSecondStart(single_instance_mutex_name, mine, 300), c.expected);
    if (c.expected == second_start::acquired) ReleaseSingleInstance(single_instance_mutex_name, mine);
    if (first && c.comes_forward == true) {
      EXPECT_EQ(first->asked, 1);
    }
    if (first && c.comes_forward == false) {
      EXPECT_GE(first->asked, 1);
    }
  }
}

// A parts set that brings up the stand-in main window, reports it to `shown` once the loop runs and
// quits.
gui_parts standin_parts(testing::server_world& world, std::atomic<bool>& shown) {
  gui_parts parts;
  parts.modules = {CreateMainModuleStandin, CreateSimpleDialogsModuleStandin, CreateCoreModuleStandin,
                   CreatePopupDialogsModuleStandin};
  parts.skin = [](IPLSEngine*) { return std::make_unique<testing::empty_skin>(); };
  auto services = std::make_unique<testing::scripted_services>();
  auto* scripted = services.get();
  parts.services = std::move(services);
  parts.launcher = std::make_unique<testing::recording_launcher>(world.server_path(), scripted);
  parts.program_path = world.bin_folder() + "console";
  parts.on_running = [&shown](CGUIBase& gui) {
    HWND main = gui.GetMainDialogWindow();
    shown = main != nullptr && IsWindowVisible(main);
    gui.SendMessage(bus_quit, 0, nullptr);
  };
  return parts;
}

// The console asked to quit (SIGTERM) holds its single instance until it has ended; a start meanwhile
// waits for it and comes up with its own window instead of ending with nothing on the screen.
TEST(console_main, a_start_while_the_first_console_is_ending_shows_its_own_window) {
  testing::server_world world;
  world.install_server();
  ASSERT_TRUE(world.prepare_profile());
  scoped_ipc_namespace space;
  gui::testing::gui_driver driver;
  gui::set_headless_notify_area(true);
  ready_pipe ready, quitting, second_started;
  pid_t first = ::fork();
  if (first == 0) {
    named_mutex held;
    if (TakeSingleInstance(single_instance_mutex_name, held) != single_instance::acquired) ::_exit(2);
    activation_listener listener;
    if (!listener.start([] { return true; }, [&quitting] { quitting.signal(); })) ::_exit(3);
    ready.signal();
    // Ends half a second after the second start began, as a console whose shut-down takes its time.
    // (The quit signal may cut a wait short.)
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!second_started.wait(1000))
      if (std::chrono::steady_clock::now() > give_up) ::_exit(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    listener.stop();
    ReleaseSingleInstance(single_instance_mutex_name, held);
    ::_exit(0);
  }
  ASSERT_GT(first, 0);
  ASSERT_TRUE(ready.wait(10000));
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  ASSERT_TRUE(quitting.wait(10000));
  std::atomic<bool> shown{false};
  gui_parts parts = standin_parts(world, shown);
  second_started.signal();
  ::testing::internal::CaptureStderr();
  const int code = ConsoleMain("", std::move(parts));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(shown) << err;
  EXPECT_EQ(wait_child(first, 10000), std::optional<int>(0));
  kill_child(first);
}

// A first console that keeps the instance and never answers: the start ends after its wait with a line that
// says why, and a failure.
TEST(console_main, a_start_that_no_first_console_answers_says_so_and_fails) {
  scoped_ipc_namespace space;
  scoped_env windows("PLS_WINDOW_NAMESPACE", "unanswered-" + space.tag());
  first_console first(false);
  ::testing::internal::CaptureStderr();
  const int code = ConsoleMain("");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("another console"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A copy of a program under another name, started with arguments.
pid_t run_copy(const std::string& from, const std::string& to, std::vector<std::string> args) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(to.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(to.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

TEST(kill_processes_by_name, ends_same_user_programs_of_that_name_whatever_the_case_and_folder) {
  temp_folder folder;
  // A name of this run's own, so consoles started by other tests never meet these processes.
  const std::string name = "pls_gui_" + std::to_string(getpid());
  std::string upper_name = name;
  for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  pid_t upper = run_copy("/bin/sleep", folder.path() + "a/" + upper_name, {"60"});
  pid_t lower = run_copy("/bin/sleep", folder.path() + "b/" + name, {"60"});
  pid_t other = run_copy("/bin/sleep", folder.path() + "c/" + name + "x", {"60"});
  ASSERT_TRUE(wait_until([&] {
    return process_exe_path(upper).ends_with(upper_name) && process_exe_path(lower).ends_with(name) &&
           process_exe_path(other).ends_with(name + "x");
  }));
  EXPECT_TRUE(KillProcessesByName(name));
  EXPECT_TRUE(wait_child(upper, 5000).has_value());
  EXPECT_TRUE(wait_child(lower, 5000).has_value());
  EXPECT_TRUE(process_alive(other));
  kill_child(other);
}

// Test runs give each console a window space of its own; a console ends stale programs of its own space
// only, so one run's console never ends another run's.
TEST(kill_processes_by_name, leaves_programs_of_another_window_space_alone) {
  temp_folder folder;
  const std::string name = "pls_gui_space_" + std::to_string(getpid());
  const std::string mine = "mine-" + std::to_string(getpid());
  pid_t theirs = 0, ours = 0, unset = 0;
  {
    scoped_env space("PLS_WINDOW_NAMESPACE", "theirs-" + std::to_string(getpid()));
    theirs = run_copy("/bin/sleep", folder.path() + "a/" + name, {"60"});
  }
  {
    scoped_env space("PLS_WINDOW_NAMESPACE", std::nullopt);
    unset = run_copy("/bin/sleep", folder.path() + "b/" + name, {"60"});
  }
  scoped_env space("PLS_WINDOW_NAMESPACE", mine);
  ours = run_copy("/bin/sleep", folder.path() + "c/" + name, {"60"});
  // The kernel names the new program a moment before it can show the program's environment: wait for both.
  ASSERT_TRUE(wait_until([&] {
    return process_exe_path(theirs).ends_with(name) && process_exe_path(ours).ends_with(name) &&
           process_exe_path(unset).ends_with(name) &&
           process_environment_value(theirs, "PLS_WINDOW_NAMESPACE").has_value() &&
           process_environment_value(ours, "PLS_WINDOW_NAMESPACE").has_value();
  }));
  EXPECT_EQ(process_environment_value(ours, "PLS_WINDOW_NAMESPACE"), mine);
  EXPECT_EQ(process_environment_value(unset, "PLS_WINDOW_NAMESPACE"), std::nullopt);
  EXPECT_TRUE(KillProcessesByName(name));
  EXPECT_TRUE(wait_child(ours, 5000).has_value());
  EXPECT_TRUE(process_alive(theirs));
  EXPECT_TRUE(process_alive(unset));
  kill_child(theirs);
  kill_child(unset);
}

}  // namespace
}  // namespace pls
