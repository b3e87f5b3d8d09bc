/*
 * Checks the file-backed service manager against real processes and the in-memory one against a
 * thread. For most file-backed tests the program being installed is this test binary itself:
 * start() launches a second copy, which finds a role in its environment, plays the service during
 * static initialisation and exits before a test can run in it. The two copies share only the state
 * folder, so the test side polls status queries and reads "controls.log" and "result.log", which
 * the service side writes there. Other tests install /bin/sh or /bin/sleep to see what a program
 * gets that never enters a dispatcher. A test must wait for RUNNING before it sends controls or
 * relies on the pid's service having registered.
 */
#include "platform/service_manager.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pls {

namespace {

// Recorded in the service's environment by config_for and looked up by the launched copy. A normal
// test run must not have both this and the layer's name marker set, or it would play a service
// instead of testing.
constexpr const char* role_env = "PLS_TEST_SERVICE_ROLE";
// Upper limit for each wait. The polling loops add up only their 10 ms sleeps, so the time spent
// in queries and file reads comes on top.
constexpr int wait_ms = 10000;

// ---- the service side, played by this very program when the layer starts it ----

void log_control(const std::string& folder, uint32_t code) {
  // Opened, appended and closed for each request, so a line is in the file before the handler
  // wakes the main thread. The order of the lines is the order in which requests arrived.
  int fd = ::open((folder + "controls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::string line = std::to_string(code) + "\n";
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
  }
}

// A well-behaved service: reports START_PENDING, RUNNING, and on stop or shutdown STOP_PENDING and STOPPED.
void well_behaved_main(file_service_manager& mgr, const std::string& name) {
  // The handler runs on the dispatcher's thread and this function on another, so `stop` is only
  // touched while `m` is held.
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  // Registered before the first status report, so a request accepted on the strength of a reported
  // state already has a handler to go to.
  mgr.register_control_handler(name, [&](uint32_t code) {
    log_control(mgr.state_folder(), code);
    // Other codes, such as interrogate, are logged and change nothing. Shutdown counts as stop
    // because SIGTERM arrives in that form.
    if (code == service_control_stop || code == service_control_shutdown) {
      std::lock_guard<std::mutex> g(m);
      stop = true;
      cv.notify_all();
    }
  });
  service_status s;
  s.current_state = service_start_pending;
  s.check_point = 1;
  s.wait_hint = 2000;
  mgr.set_status(s);
  // Clears the check point of 1 and the wait hint of 2000, which belong to the pending report and
  // would otherwise be carried into the RUNNING one.
  s = {};
  s.current_state = service_running;
  s.controls_accepted = service_accept_stop | service_accept_shutdown;
  mgr.set_status(s);
  std::unique_lock<std::mutex> lock(m);
  // The predicate covers a stop that arrives between the RUNNING report and this wait: `stop` is
  // then already true and the wait returns without sleeping for a notification that has passed.
  cv.wait(lock, [&] { return stop; });
  s.current_state = service_stop_pending;
  s.check_point = 1;
  mgr.set_status(s);
  s = {};
  s.current_state = service_stopped;
  // An arbitrary non-zero value that the test looks for, to show that the exit code travels
  // through the status record to another process.
  s.service_exit_code = 42;
  mgr.set_status(s);
}

// Returns 0 in the process that runs the tests; in a launched service it does not return but ends
// the process.
int play_service_if_asked() {
  const char* role = std::getenv(role_env);
  const char* name_env = std::getenv(file_service_manager::env_name);
  if (!role || !name_env) return 0;
  std::string name = name_env;
  // start() put the state folder in the environment, so this manager works on the same records as
  // the test's own.
  auto mgr = file_service_manager::from_environment();
  bool ok;
  // The silent role's main returns without a single status report, which leaves it to the
  // dispatcher to record the end. Other roles behave well.
  if (std::string(role) == "silent")
    ok = mgr->run_dispatcher(name, [] {});
  else
    ok = mgr->run_dispatcher(name, [&] { well_behaved_main(*mgr, name); });
  // Markers are gone for anything this process would start.
  bool markers_left = std::getenv(file_service_manager::env_name) || std::getenv(file_service_manager::env_token);
  // "ok" needs both a dispatcher that returned true and name and token variables that are gone. If
  // either were left, a program started from this service would inherit the markers of a launch
  // that is not its own.
  std::string result = ok ? (markers_left ? "markers left" : "ok") : "dispatcher refused";
  // Written before the exit, since the test learns the outcome from this file. _exit then skips
  // main and the static destructors, so the launched copy does not go on to run the tests.
  write_file_atomic(mgr->state_folder() + "result.log", result);
  ::_exit(ok && !markers_left ? 0 : 3);
}

// The initialiser is what makes the launched copy act: it runs ahead of main, and so ahead of the
// test runner. It may use only constants and its own locals, because other globals of the program
// may not be initialised yet.
[[maybe_unused]] const int played = play_service_if_asked();

// ---- tests ----

// The service is this test program; `role` (recorded in the service's environment) says how it plays.
service_config config_for(const std::string& name, const std::string& role = "well_behaved") {
  service_config c;
  c.name = name;
  c.display_name = "Display " + name;
  c.description = "what it does";
  // An absolute path, as install() demands.
  c.command = {program_path()};
  c.environment = {std::string(role_env) + "=" + role};
  return c;
}

// Gives the state once a query shows it, or nothing after 10000 / 10 = 1000 looks. It samples, so
// a state that lasts less than a poll interval can be missed; wait only for states that persist.
std::optional<uint32_t> wait_for_state(service_manager& mgr, const std::string& name, uint32_t state) {
  uint32_t last = 0;
  for (int waited = 0; waited < wait_ms; waited += 10) {
    auto info = mgr.query(name);
    if (info) {
      last = info->status.current_state;
      if (last == state) return last;
    }
    ::poll(nullptr, 0, 10);
  }
  return std::nullopt;
}

// An absent log reads as empty, the same as no request having reached the handler.
std::string controls_seen(const std::string& folder) { return read_whole_file(folder + "controls.log").value_or(""); }

// What the service process said of its dispatcher when it ended.
std::string service_result(const std::string& folder) {
  // The file appears only after the dispatcher has returned, which is later than the STOPPED
  // report, so it has to be polled for.
  for (int waited = 0; waited < wait_ms; waited += 10) {
    if (auto text = read_whole_file(folder + "result.log")) return *text;
    ::poll(nullptr, 0, 10);
  }
  // Differs from the three texts the service can write, so a timeout shows up as such in a failed
  // comparison.
  return "no result";
}

// Gives each test its own state folder. `tmp` has to stay declared before `mgr`, whose initialiser
// uses its path; the reverse order of destruction also keeps the folder until the manager is gone.
// The "services" folder itself does not exist until something makes it.
struct ServiceManager : ::testing::Test {
  temp_folder tmp;
  file_service_manager mgr{tmp.path() + "services"};
  // Pids to end after the test. Tests add a pid as soon as they know it, so that a later failed
  // assertion does not leave the process running.
  std::vector<pid_t> launched;
  // Runs after a failed ASSERT too, since that only leaves the test body.
  void TearDown() override {
    for (pid_t p : launched) end_process(p, 1000);
  }
};

TEST_F(ServiceManager, install_refuses_duplicates_and_bad_records) {
  EXPECT_EQ(mgr.install(config_for("pelorin_server")), service_install_result::installed);
  EXPECT_EQ(mgr.install(config_for("pelorin_server")), service_install_result::exists);
  service_config same_display = config_for("other");
  // Differs from the installed "Display pelorin_server" in case alone, so display names must be
  // compared without regard to it.
  same_display.display_name = "DISPLAY pelorin_server";
  EXPECT_EQ(mgr.install(same_display), service_install_result::display_name_in_use);
  service_config display_is_a_name = config_for("third");
  // A display name may not equal another service's key either, though the two are different
  // fields.
  display_is_a_name.display_name = "pelorin_server";
  EXPECT_EQ(mgr.install(display_is_a_name), service_install_result::display_name_in_use);

  // A name becomes part of file names in the state folder, so separators and leading dots must be
  // refused. The last entry catches a check that overlooks a trailing line break.
  for (const char* bad : {"", ".hidden", "-x", "a/b", "a\\b", "a b", "..", "name\n"}) {
    service_config c = config_for("x");
    c.name = bad;
    // Keeps the display name from clashing, so a refusal can only come from the name.
    c.display_name = "unique " + std::string(bad);
    EXPECT_EQ(mgr.install(c), service_install_result::failed) << "name: " << bad;
  }
  service_config relative = config_for("relative");
  relative.command = {"plserver"};
  EXPECT_EQ(mgr.install(relative), service_install_result::failed);

  auto info = mgr.query("pelorin_server");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->config.display_name, "Display pelorin_server");
  EXPECT_EQ(info->config.command, std::vector<std::string>{program_path()});
  EXPECT_TRUE(info->config.autostart);
  // Nothing has been started, so there is no reported status yet; that reads as STOPPED rather
  // than as an error.
  EXPECT_EQ(info->status.current_state, service_stopped);
  EXPECT_FALSE(mgr.is_running("pelorin_server"));
  EXPECT_FALSE(mgr.query("missing"));
}

// Only a record that is not there means not installed; a state folder or record that cannot be read
// says nothing either way.
TEST_F(ServiceManager, a_state_folder_or_record_that_cannot_be_read_is_unreadable_not_absent) {
  service_info info;
  EXPECT_EQ(mgr.lookup("pelorin_server", info), service_lookup::not_installed) << "no folder yet";
  ASSERT_EQ(mgr.install(config_for("pelorin_server")), service_install_result::installed);
  EXPECT_EQ(mgr.lookup("pelorin_server", info), service_lookup::found);
  EXPECT_EQ(info.status.current_state, service_stopped);

  // A status record that is there but cannot be read (a folder in its place).
  ASSERT_TRUE(make_folders(mgr.state_folder() + "pelorin_server.status"));
  // The configuration record is still intact here; an unreadable status alone is enough to make
  // the answer uncertain.
  EXPECT_EQ(mgr.lookup("pelorin_server", info), service_lookup::unreadable);
  // query() gives nothing both for unreadable and for not installed. A caller that must tell them
  // apart has to use lookup().
  EXPECT_FALSE(mgr.query("pelorin_server"));
  ::rmdir((mgr.state_folder() + "pelorin_server.status").c_str());

  // A state folder that cannot be opened (a link to itself reads as a loop, even for root).
  const std::string loop = tmp.path() + "loop";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  file_service_manager looped(loop);
  EXPECT_EQ(looped.lookup("pelorin_server", info), service_lookup::unreadable);
  EXPECT_FALSE(looped.is_running("pelorin_server"));
}

TEST_F(ServiceManager, configuration_changes_and_removal) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  ASSERT_TRUE(mgr.set_autostart("svc", false));
  // A line break and a percent sign must survive being written to the record and read back.
  ASSERT_TRUE(mgr.set_description("svc", "multi\nline % text"));
  // A second manager shares nothing with the first but the folder, so what it sees has come from
  // the files.
  file_service_manager other(mgr.state_folder());
  auto info = other.query("svc");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->config.autostart);
  EXPECT_EQ(info->config.description, "multi\nline % text");
  EXPECT_TRUE(mgr.set_autostart("svc", true));
  EXPECT_TRUE(other.query("svc")->config.autostart);

  EXPECT_FALSE(mgr.set_autostart("missing", true));
  EXPECT_FALSE(mgr.set_description("missing", "x"));
  EXPECT_FALSE(mgr.start("missing"));
  EXPECT_FALSE(mgr.stop("svc"));  // installed but not running
  EXPECT_EQ(mgr.remove("svc"), service_remove_result::removed);
  EXPECT_EQ(mgr.remove("svc"), service_remove_result::not_installed);
  EXPECT_FALSE(mgr.query("svc"));
  // Removal frees both the name and the display name for a new installation.
  EXPECT_EQ(mgr.install(config_for("svc")), service_install_result::installed);

  // A state folder that does not exist means there is nothing to remove, not that the removal
  // failed.
  file_service_manager nowhere(tmp.path() + "never-made");
  EXPECT_EQ(nowhere.remove("svc"), service_remove_result::not_installed);
}

TEST_F(ServiceManager, started_service_runs_reports_and_stops_on_request) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_running));
  auto info = mgr.query("svc");
  ASSERT_TRUE(info);
  ASSERT_GT(info->pid, 0);
  launched.push_back(info->pid);
  EXPECT_EQ(process_exe_path(info->pid), program_path());
  EXPECT_EQ(info->status.controls_accepted, service_accept_stop | service_accept_shutdown);
  EXPECT_TRUE(mgr.is_running("svc"));
  EXPECT_FALSE(mgr.start("svc")) << "a running service was started twice";
  // The control pipe is for the owner alone.
  struct stat st;
  ASSERT_EQ(::stat((mgr.state_folder() + "svc.control").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Interrogate is taken although no bit stands for it: the service accepts 1 | 4 = 5, stop and
  // shutdown. Pause needs bit 2, so it is refused before it reaches the handler.
  EXPECT_TRUE(mgr.control("svc", service_control_interrogate));
  EXPECT_FALSE(mgr.control("svc", service_control_pause)) << "pause is not accepted";
  ASSERT_TRUE(mgr.stop("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_stopped));
  // STOPPED is reported while the process is still finishing, so its end is waited for separately.
  EXPECT_TRUE(wait_process_end(info->pid, wait_ms));
  EXPECT_EQ(mgr.query("svc")->status.service_exit_code, 42u);
  // Interrogate is 4 and stop is 1. The missing 2 shows that the refused pause was not delivered.
  EXPECT_EQ(controls_seen(mgr.state_folder()), "4\n1\n");
  EXPECT_EQ(service_result(mgr.state_folder()), "ok");
  EXPECT_FALSE(mgr.stop("svc")) << "a stopped service took a stop request";
}

TEST_F(ServiceManager, sigterm_reaches_the_service_as_shutdown) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_running));
  pid_t pid = mgr.query("svc")->pid;
  launched.push_back(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_stopped));
  EXPECT_TRUE(wait_process_end(pid, wait_ms));
  // Code 5 is shutdown; a 1 here would mean the signal had been turned into an ordinary stop.
  EXPECT_EQ(controls_seen(mgr.state_folder()), "5\n");
}

TEST_F(ServiceManager, a_service_that_died_reads_as_stopped_and_can_start_again) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_running));
  pid_t pid = mgr.query("svc")->pid;
  launched.push_back(pid);
  // SIGKILL leaves the service no chance to report, so its last word is still RUNNING. The manager
  // has to notice that the process is gone.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_stopped));
  EXPECT_EQ(mgr.query("svc")->pid, 0);
  EXPECT_FALSE(mgr.stop("svc"));
  // The record left by the dead instance must not make this look like a second start of a running
  // service.
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_running));
  pid_t second = mgr.query("svc")->pid;
  launched.push_back(second);
  EXPECT_NE(second, pid);
  ASSERT_TRUE(mgr.stop("svc"));
  EXPECT_TRUE(wait_for_state(mgr, "svc", service_stopped));
}

TEST_F(ServiceManager, a_service_that_never_reports_ends_stopped) {
  ASSERT_EQ(mgr.install(config_for("svc", "silent")), service_install_result::installed);
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_stopped));
  // A main that reports nothing is still a normal run: the dispatcher returns true.
  EXPECT_EQ(service_result(mgr.state_folder()), "ok");
  // The dispatcher wrote STOPPED itself; it is not only the process's end that reads as stopped.
  auto status = read_whole_file(mgr.state_folder() + "svc.status").value_or("");
  EXPECT_NE(status.find("current_state=1\n"), std::string::npos) << status;
}

TEST_F(ServiceManager, a_service_gets_a_clean_fixed_environment_and_its_recorded_entries) {
  // Set in this process only, to show that the service does not inherit from whoever calls
  // start().
  scoped_env leak("PLS_TEST_CALLER_ONLY", "from the caller");
  scoped_env path("PATH", "/caller/bin:/usr/bin:/bin");
  std::string out = tmp.path() + "env.txt";
  service_config c = config_for("env");
  // The shell never enters a dispatcher, so the name and token variables, which a dispatcher would
  // remove, are still there to be seen in the output.
  c.command = {"/bin/sh", "-c", "/usr/bin/env > '" + out + "'"};
  // Two proper entries, one without a name, one without an equals sign, and one that tries to set
  // the layer's own token.
  c.environment = {"PLS_COMMON_APPDATA=/srv/common", "PATH=/opt/svc/bin", "=nameless", "no equals sign",
                   std::string(file_service_manager::env_token) + "=forged"};
  ASSERT_EQ(mgr.install(c), service_install_result::installed);
  // The record keeps the entries exactly as given; the bad ones are dropped only when the service
  // is started.
  ASSERT_EQ(mgr.query("env")->config.environment, c.environment);
  ASSERT_TRUE(mgr.start("env"));
  std::string text;
  // Waits for content and not just for the file, because the shell's redirection creates it empty
  // before env writes.
  for (int waited = 0; waited < wait_ms && text.find("PLS_SERVICE_DIR=") == std::string::npos; waited += 10) {
    ::poll(nullptr, 0, 10);
    text = read_whole_file(out).value_or("");
  }
  std::vector<std::string> lines;
  // Splits into lines, with or without a final line break. For "A=1\nB=2\n" the first line ends at
  // 3 and the next begins at 4; after the second, `at` is 8, the size, and the loop ends.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  auto has_name = [&](const std::string& name) {
    // Searching backwards from position 0 can match only at the start, so "HOME=" is not found
    // inside "MYHOME=/x".
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name + "=", 0) == 0; });
  };
  EXPECT_FALSE(has_name("PLS_TEST_CALLER_ONLY")) << text;
  EXPECT_TRUE(has("PLS_COMMON_APPDATA=/srv/common")) << text;
  EXPECT_TRUE(has("PATH=/opt/svc/bin")) << text;  // a recorded value replaces the fixed one
  EXPECT_TRUE(has("LANG=C")) << text;
  EXPECT_TRUE(has_name("HOME")) << text;
  EXPECT_TRUE(has("PLS_SERVICE_NAME=env")) << text;
  EXPECT_TRUE(has("PLS_SERVICE_DIR=" + mgr.state_folder())) << text;
  EXPECT_FALSE(has("PLS_SERVICE_TOKEN=forged")) << text;  // the layer's own markers cannot be recorded over
  EXPECT_TRUE(has_name("PLS_SERVICE_TOKEN")) << text;
  EXPECT_FALSE(has("=nameless") || has("no equals sign")) << text;
  // The status file carries the launch token: the service's account alone reads it.
  struct stat st;
  ASSERT_EQ(::stat((mgr.state_folder() + "env.status").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A start that fails must be able to say why: what the service printed stays readable until its next start.
TEST_F(ServiceManager, a_service_output_is_kept_from_its_last_start_until_removal) {
  std::string marker = tmp.path() + "started-once";
  service_config c = config_for("talker");
  // The first run finds no marker, creates it and writes one line to standard error and one to
  // standard output. The second run finds the marker and prints only "again".
  c.command = {"/bin/sh", "-c",
               "if [ -e '" + marker + "' ]; then echo again; else : > '" + marker +
                   "'; echo 'Error: no identity' >&2; echo more; fi"};
  ASSERT_EQ(mgr.install(c), service_install_result::installed);
  EXPECT_EQ(mgr.query("talker")->output, "");
  const std::string log = mgr.state_folder() + "talker.log";
  // The second round expects "again" alone, so a start has to discard the earlier output instead
  // of appending to it.
  for (const char* expected : {"Error: no identity\nmore\n", "again\n"}) {
    ASSERT_TRUE(mgr.start("talker"));
    ASSERT_TRUE(wait_for_state(mgr, "talker", service_stopped));
    std::string output;
    for (int waited = 0; waited < wait_ms && output != expected; waited += 10) {
      ::poll(nullptr, 0, 10);
      output = mgr.query("talker")->output;
    }
    EXPECT_EQ(output, expected);
  }
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the start of a long output is read back.
  ASSERT_TRUE(write_text_file(log, std::string(service_output_limit + 100, 'x')));
  // 4096 + 100 = 4196 bytes are in the log and 4096 come back.
  EXPECT_EQ(mgr.query("talker")->output.size(), service_output_limit);
  EXPECT_EQ(mgr.remove("talker"), service_remove_result::removed);
  EXPECT_FALSE(path_exists(log));
}

TEST_F(ServiceManager, start_fails_cleanly_for_a_missing_program_and_a_non_service_stays_pending) {
  service_config missing = config_for("missing");
  missing.command = {tmp.path() + "no-such-program"};
  ASSERT_EQ(mgr.install(missing), service_install_result::installed);
  // install() accepted the absolute path without requiring the program to exist; it is start()
  // that finds out, and it leaves a non-zero exit code as the reason.
  EXPECT_FALSE(mgr.start("missing"));
  auto info = mgr.query("missing");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status.current_state, service_stopped);
  EXPECT_NE(info->status.win32_exit_code, 0u);

  service_config plain = config_for("plain");
  // A display name equal to the service's own name is allowed; only another service's name is a
  // clash.
  plain.display_name = "plain";
  plain.command = {"/bin/sleep", "30"};
  ASSERT_EQ(mgr.install(plain), service_install_result::installed);
  ASSERT_TRUE(mgr.start("plain"));
  info = mgr.query("plain");
  ASSERT_TRUE(info);
  ASSERT_GT(info->pid, 0);
  launched.push_back(info->pid);
  // start() recorded this state itself, and sleep will never report another. With no dispatcher to
  // take requests, the stop below is refused.
  EXPECT_EQ(info->status.current_state, service_start_pending);
  EXPECT_FALSE(mgr.stop("plain")) << "a program that never entered its dispatcher took a request";
  EXPECT_EQ(end_process(info->pid, 1000), end_result::ended);
  // A process that ends while pending reads as STOPPED too, not only one that had reached RUNNING.
  EXPECT_EQ(mgr.query("plain")->status.current_state, service_stopped);
}

TEST_F(ServiceManager, start_refuses_a_record_others_could_have_written) {
  service_config plain = config_for("plain");
  plain.command = {"/bin/sleep", "30"};
  ASSERT_EQ(mgr.install(plain), service_install_result::installed);
  std::string record = mgr.state_folder() + "plain.service";
  // The record names the program to run, so start() refuses it once accounts other than the owner
  // can write it.
  ASSERT_EQ(::chmod(record.c_str(), 0666), 0);
  EXPECT_FALSE(mgr.start("plain"));
  ASSERT_EQ(::chmod(record.c_str(), 0644), 0);
  // The record's own mode is back in order here. A folder that others can write is refused as
  // well, since they could replace the record in it.
  ASSERT_EQ(::chmod(mgr.state_folder().c_str(), 0777), 0);
  EXPECT_FALSE(mgr.start("plain"));
  ASSERT_EQ(::chmod(mgr.state_folder().c_str(), 0755), 0);
  // The same record starts once both modes are restored, which shows that the modes caused the
  // refusals.
  ASSERT_TRUE(mgr.start("plain"));
  auto info = mgr.query("plain");
  ASSERT_TRUE(info);
  launched.push_back(info->pid);
}

// A link put in place of the state folder's lock file is never followed: no file is made at its target.
TEST_F(ServiceManager, a_link_in_place_of_the_state_folders_lock_makes_nothing_through_it) {
  temp_folder elsewhere;
  ASSERT_TRUE(make_folders(mgr.state_folder()));
  // The link's target does not exist, so an ordinary creating open would follow the link and make
  // the file there. install() has to fail instead of carrying on without the lock.
  ASSERT_EQ(::symlink(elsewhere.file("made").c_str(), (mgr.state_folder() + ".lock").c_str()), 0);
  EXPECT_EQ(mgr.install(config_for("plain")), service_install_result::failed);
  EXPECT_FALSE(path_exists(elsewhere.file("made")));
}

TEST_F(ServiceManager, removed_while_running_goes_once_it_stops) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  ASSERT_TRUE(mgr.start("svc"));
  ASSERT_TRUE(wait_for_state(mgr, "svc", service_running));
  pid_t pid = mgr.query("svc")->pid;
  launched.push_back(pid);
  ASSERT_EQ(mgr.remove("svc"), service_remove_result::removed);
  // Only the configuration is gone at this point. The status and the control pipe stay while the
  // process lives, which is why stop() below still works for a name that query() no longer finds.
  EXPECT_FALSE(mgr.query("svc"));
  // A new installation would share file names with the instance still running, so it has to wait
  // until that one has ended.
  EXPECT_EQ(mgr.install(config_for("svc")), service_install_result::failed) << "old instance still runs";
  EXPECT_TRUE(mgr.stop("svc"));
  ASSERT_TRUE(wait_process_end(pid, wait_ms));
  // Checked only after the process has ended, when the last files of the removed service must be
  // gone.
  EXPECT_FALSE(path_exists(mgr.state_folder() + "svc.status"));
  EXPECT_FALSE(path_exists(mgr.state_folder() + "svc.control"));
  EXPECT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
}

TEST_F(ServiceManager, dispatcher_refuses_a_process_the_layer_did_not_start) {
  ASSERT_EQ(mgr.install(config_for("svc")), service_install_result::installed);
  bool ran = false;
  auto main = [&] { ran = true; };
  {
    // First of three refusals: no name marker at all, then the right name with a token that does
    // not match, then a marker for another service.
    scoped_env name(file_service_manager::env_name, std::nullopt);
    EXPECT_FALSE(mgr.run_dispatcher("svc", main));
  }
  {
    scoped_env name(file_service_manager::env_name, "svc");
    scoped_env token(file_service_manager::env_token, "forged");
    EXPECT_FALSE(mgr.run_dispatcher("svc", main));
  }
  {
    scoped_env name(file_service_manager::env_name, "other");
    scoped_env token(file_service_manager::env_token, "forged");
    EXPECT_FALSE(mgr.run_dispatcher("svc", main));
  }
  // A refusal must come before `main` is run, and it leaves no service being dispatched, so status
  // reports and handler registration fail too.
  EXPECT_FALSE(ran);
  EXPECT_FALSE(mgr.set_status(service_status{}));
  EXPECT_FALSE(mgr.register_control_handler("svc", [](uint32_t) {}));
}

TEST(ServiceManagerEnvironment, state_folder_follows_the_environment) {
  temp_folder tmp;
  {
    scoped_env dir(file_service_manager::env_folder, tmp.path() + "svc-dir");
    // The folder was given without a trailing slash and comes back with one, which the tests rely
    // on when they append file names.
    EXPECT_EQ(file_service_manager::from_environment()->state_folder(), tmp.path() + "svc-dir/");
  }
  scoped_env dir(file_service_manager::env_folder, std::nullopt);
  // Moves the machine-wide base into the temporary folder, so the fallback path can be predicted.
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "common");
  EXPECT_EQ(file_service_manager::from_environment()->state_folder(), tmp.path() + "common/pls-services/");
}

// ---- the stand-in ----

TEST(MemoryServiceManager, records_reports_and_hands_controls_to_the_handler) {
  memory_service_manager fake;
  service_config c;
  c.name = "pelorin_server";
  // Never executed: the in-memory start() calls the hook set below instead of launching a program.
  c.command = {"/x"};
  ASSERT_EQ(fake.install(c), service_install_result::installed);
  ASSERT_EQ(fake.install(c), service_install_result::exists);

  // Atomic because the dispatcher's thread counts while the test's thread reads.
  std::atomic<int> stops{0};
  std::thread dispatcher;
  fake.on_start([&](const std::string& name) {
    // run_dispatcher blocks until its main returns, so it needs a thread of its own for start() to
    // return. `name` is copied because the hook's reference need not outlast the call.
    dispatcher = std::thread([&, name] {
      fake.run_dispatcher(name, [&] {
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
        // A failed ASSERT in here leaves only this lambda, not the test; the wait for RUNNING
        // below would then fail.
        ASSERT_TRUE(fake.register_control_handler(name, [&](uint32_t code) {
          if (code != service_control_stop) return;
          ++stops;
          std::lock_guard<std::mutex> g(m);
          stop = true;
          cv.notify_all();
        }));
        service_status s;
        s.current_state = service_start_pending;
        s.check_point = 1;
        s.wait_hint = 2000;
        fake.set_status(s);
        s = {};
        s.current_state = service_running;
        s.controls_accepted = service_accept_stop;
        fake.set_status(s);
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop; });
        s = {};
        s.current_state = service_stopped;
        fake.set_status(s);
      });
    });
  });
  ASSERT_TRUE(fake.start("pelorin_server"));
  // Refused because the service is no longer stopped. It must not be counted as a start either, as
  // the check at the end shows.
  EXPECT_FALSE(fake.start("pelorin_server"));
  // Looks through the recorded reports, so unlike the polling helper it cannot miss a short-lived
  // state.
  ASSERT_TRUE(fake.wait_for_state(service_running, wait_ms));
  EXPECT_TRUE(fake.is_running("pelorin_server"));
  ASSERT_TRUE(fake.stop("pelorin_server"));
  // Joined before the results are read, so that the last report is in and the thread no longer
  // uses the test's locals.
  dispatcher.join();
  EXPECT_EQ(stops, 1);
  auto reports = fake.reports();
  // The START_PENDING that start() records itself is not among the reports; these three come from
  // the service's main.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].status.current_state, service_start_pending);
  EXPECT_EQ(reports[0].status.check_point, 1u);
  EXPECT_EQ(reports[0].status.wait_hint, 2000u);
  EXPECT_EQ(reports[1].status.current_state, service_running);
  EXPECT_EQ(reports[2].status.current_state, service_stopped);
  // Reports may fall within the same millisecond, so equal times are allowed.
  EXPECT_LE(reports[0].at_ms, reports[2].at_ms);
  EXPECT_FALSE(fake.stop("pelorin_server"));
  EXPECT_EQ(fake.start_count(), 1);
}

TEST(MemoryServiceManager, dispatcher_fails_at_once_when_not_started_as_a_service) {
  memory_service_manager fake;
  fake.set_started_as_service(false);
  bool ran = false;
  EXPECT_FALSE(fake.run_dispatcher("pelorin_server", [&] { ran = true; }));
  // The refusal has to come without running main, matching what the file-backed manager does in a
  // process that it did not start.
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fake.set_status(service_status{}));
}

}  // namespace

}  // namespace pls
