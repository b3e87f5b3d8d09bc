#include "platform/systemd_service_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// A systemctl that records each argument vector (one line, arguments separated by 0x1f) and answers `show`
// with the text of a file the test writes.
class recording_systemctl {
 public:
  recording_systemctl() {
    // The separator goes before each argument but the first, and a newline ends the record, so an
    // argument with spaces stays one field. The exit code is read after the output: a failing
    // `show` still prints its text, and a missing exit file means 0.
    std::string script =
        "#!/bin/sh\n"
        "first=1\n"
        "for a in \"$@\"; do if [ $first = 1 ]; then first=0; else printf '\\037' >>\"$SYSTEMCTL_LOG\"; fi; "
        "printf '%s' \"$a\" >>\"$SYSTEMCTL_LOG\"; done\n"
        "printf '\\n' >>\"$SYSTEMCTL_LOG\"\n"
        "for a in \"$@\"; do if [ \"$a\" = show ]; then cat \"$SYSTEMCTL_SHOW\"; fi; done\n"
        "exit $(cat \"$SYSTEMCTL_EXIT\" 2>/dev/null || echo 0)\n";
    // The first write fails while "bin" does not exist; then the folder is made and the write
    // repeated. Mode 0755 is needed because the script is executed by name.
    EXPECT_TRUE(write_file_atomic(folder_.file("bin/systemctl"), script, 0755) ||
                (make_folders(folder_.file("bin")) && write_file_atomic(folder_.file("bin/systemctl"), script, 0755)));
    // The old PATH is kept behind the new folder because the script itself needs `cat`, and it is
    // put back by the destructor.
    old_path_ = env_value("PATH");
    ::setenv("PATH", (folder_.file("bin") + ":" + old_path_).c_str(), 1);
    ::setenv("SYSTEMCTL_LOG", folder_.file("log").c_str(), 1);
    ::setenv("SYSTEMCTL_SHOW", folder_.file("show").c_str(), 1);
    ::setenv("SYSTEMCTL_EXIT", folder_.file("exit").c_str(), 1);
    // Gives `show` a file to print before a test sets a state of its own: a loaded, stopped,
    // disabled unit.
    set_show("inactive", "dead");
  }
  // Runs before folder_ is destroyed, so PATH stops naming the folder while it still exists.
  ~recording_systemctl() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("SYSTEMCTL_LOG");
    ::unsetenv("SYSTEMCTL_SHOW");
    ::unsetenv("SYSTEMCTL_EXIT");
  }
  // Replaces the whole answer, so an argument left out goes back to its default: a later
  // set_show("inactive", "dead") also resets the pid to 0 and the unit to disabled.
  void set_show(const std::string& active, const std::string& sub, const std::string& file_state = "disabled",
                int pid = 0) {
    write_file_atomic(folder_.file("show"), "LoadState=loaded\nActiveState=" + active + "\nSubState=" + sub +
                                                "\nMainPID=" + std::to_string(pid) + "\nUnitFileState=" + file_state +
                                                "\n");
  }
  // Holds for every later call, whatever its verb, until it is set again.
  void set_exit(int code) { write_file_atomic(folder_.file("exit"), std::to_string(code)); }
  // The argument vectors since the last call, "|"-joined for reading in the test.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    // No log file means no call was made; the empty vector that results is what tests compare with
    // to prove that systemctl was not run.
    std::string text = read_whole_file(folder_.file("log")).value_or("");
    ::unlink(folder_.file("log").c_str());
    size_t pos = 0;
    while (pos < text.size()) {
      // The script ends each record with a newline, so `end` is a real position and pos moves past
      // it.
      size_t end = text.find('\n', pos);
      std::string line = text.substr(pos, end - pos);
      for (char& c : line)
        if (c == '\x1f') c = '|';
      out.push_back(line);
      pos = end + 1;
    }
    return out;
  }

 private:
  temp_folder folder_;
  std::string old_path_;
};

// With autostart on, install is expected to enable the unit as well as write it.
service_config server_config() {
  service_config config;
  config.name = "pelorin_server";
  config.display_name = "Pelorin Chatroom Server";
  config.description = "Chat rooms";
  config.command = {"/opt/pelorin/plserver"};
  config.environment = {"PLS_LOCAL_APPDATA=/home/a/data"};
  config.autostart = true;
  return config;
}

using vectors = std::vector<std::string>;

TEST(systemd_service_manager, each_operation_issues_exactly_its_systemctl_calls_in_both_scopes) {
  for (systemd_scope scope : {systemd_scope::user, systemd_scope::system}) {
    SCOPED_TRACE(scope == systemd_scope::user ? "user" : "system");
    std::string u = scope == systemd_scope::user ? "--user|" : "";
    recording_systemctl systemctl;
    temp_folder units;
    // The folder "systemd/user" does not exist yet, so install has to create it.
    systemd_service_manager manager(scope, units.file("systemd/user"));
    std::string unit = units.file("systemd/user/pelorin_server.service");

    EXPECT_EQ(manager.install(server_config()), service_install_result::installed);
    // The reload comes first so that the manager knows the new unit file when `enable` names it.
    // No `start` appears: installing does not run the service.
    EXPECT_EQ(systemctl.take(), (vectors{u + "daemon-reload", u + "enable|pelorin_server.service"}));
    struct stat st {};
    ASSERT_EQ(::stat(unit.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The same name answers `exists`; another name with the same display name answers
    // `display_name_in_use`. The empty log below shows that both are decided without asking
    // systemctl.
    EXPECT_EQ(manager.install(server_config()), service_install_result::exists);
    service_config other = server_config();
    other.name = "other_server";
    EXPECT_EQ(manager.install(other), service_install_result::display_name_in_use);
    EXPECT_EQ(systemctl.take(), vectors{});

    // start and an accepted stop request first read the state with this call, so it leads their
    // expected vectors.
    const std::string show =
        u + "show|--property=LoadState,ActiveState,SubState,MainPID,UnitFileState|pelorin_server.service";
    // The unit is inactive, so `show` is followed by `start`; --no-block returns once the job is
    // queued, without waiting for the service to be ready.
    EXPECT_TRUE(manager.start("pelorin_server"));
    EXPECT_EQ(systemctl.take(), (vectors{show, u + "start|--no-block|pelorin_server.service"}));

    systemctl.set_show("active", "running", "enabled", 4242);
    EXPECT_FALSE(manager.start("pelorin_server"));  // already running
    // The answer joins two sources: state, pid and autostart come from `show` (running, 4242,
    // enabled), the command and display name from the unit file.
    auto info = manager.query("pelorin_server");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status.current_state, service_running);
    EXPECT_EQ(info->pid, 4242);
    EXPECT_TRUE(info->config.autostart);
    EXPECT_EQ(info->config.command, server_config().command);
    EXPECT_EQ(info->config.display_name, "Pelorin Chatroom Server");
    // Drops the `show` calls of the refused start and the query, so the next comparison sees only
    // its own calls.
    systemctl.take();

    // Pause is turned down before the state is even read, while shutdown is carried out as a plain
    // `stop`.
    EXPECT_FALSE(manager.control("pelorin_server", service_control_pause));
    EXPECT_EQ(systemctl.take(), vectors{});
    EXPECT_TRUE(manager.control("pelorin_server", service_control_shutdown));
    EXPECT_EQ(systemctl.take(), (vectors{show, u + "stop|--no-block|pelorin_server.service"}));

    EXPECT_TRUE(manager.set_autostart("pelorin_server", false));
    EXPECT_TRUE(manager.set_autostart("pelorin_server", true));
    EXPECT_EQ(systemctl.take(), (vectors{u + "disable|pelorin_server.service", u + "enable|pelorin_server.service"}));

    EXPECT_TRUE(manager.set_description("pelorin_server", "New words"));
    // The description lives in the unit file, so changing it means rewriting the file and a
    // reload; the enablement is left alone.
    EXPECT_EQ(systemctl.take(), vectors{u + "daemon-reload"});
    EXPECT_EQ(manager.query("pelorin_server")->config.description, "New words");
    // systemd's own Description= line has to change along with the stored description, and it
    // keeps the display name in front.
    EXPECT_NE(read_whole_file(unit).value_or("").find("Description=Pelorin Chatroom Server - New words\n"),
              std::string::npos);
    systemctl.take();

    systemctl.set_show("inactive", "dead");
    EXPECT_FALSE(manager.stop("pelorin_server"));  // not running: nothing to stop
    systemctl.take();

    EXPECT_EQ(manager.remove("pelorin_server"), service_remove_result::removed);
    // Removal takes the unit out of autostart and then reloads; it sends no `stop`.
    EXPECT_EQ(systemctl.take(), (vectors{u + "disable|pelorin_server.service", u + "daemon-reload"}));
    EXPECT_FALSE(path_exists(unit));
    // From here on the missing unit file alone settles each answer, so the log stays empty.
    EXPECT_EQ(manager.remove("pelorin_server"), service_remove_result::not_installed);
    EXPECT_FALSE(manager.query("pelorin_server"));
    EXPECT_FALSE(manager.start("pelorin_server"));
    EXPECT_EQ(systemctl.take(), vectors{});
  }
}

// Whether the service runs cannot be told while systemctl fails: the look-up says so instead of reading
// the service as stopped (or as not installed).
TEST(systemd_service_manager, a_manager_that_does_not_answer_makes_the_state_unreadable) {
  recording_systemctl systemctl;
  temp_folder units;
  systemd_service_manager manager(systemd_scope::user, units.path());
  service_info info;
  // The fake `show` says "loaded" even now; without a unit file the service still counts as not
  // installed.
  EXPECT_EQ(manager.lookup("pelorin_server", info), service_lookup::not_installed);
  ASSERT_EQ(manager.install(server_config()), service_install_result::installed);
  systemctl.set_show("active", "running", "enabled");
  EXPECT_EQ(manager.lookup("pelorin_server", info), service_lookup::found);
  EXPECT_EQ(info.status.current_state, service_running);
  // The text from `show` still says active and running; only the exit code changes, and that is
  // enough to make the state unreadable.
  systemctl.set_exit(1);
  EXPECT_EQ(manager.lookup("pelorin_server", info), service_lookup::unreadable);
  EXPECT_FALSE(manager.query("pelorin_server"));
  EXPECT_FALSE(manager.is_running("pelorin_server"));
}

TEST(systemd_service_manager, a_failed_reload_installs_nothing) {
  recording_systemctl systemctl;
  temp_folder units;
  systemd_service_manager manager(systemd_scope::user, units.path());
  // The reload is install's first systemctl call, so it is the one that fails, and the unit file
  // already written must be gone again.
  systemctl.set_exit(1);
  EXPECT_EQ(manager.install(server_config()), service_install_result::failed);
  EXPECT_FALSE(path_exists(units.file("pelorin_server.service")));
}

TEST(systemd_service_manager, every_active_and_sub_state_maps_onto_a_service_state) {
  struct row {
    const char* active;
    const char* sub;
    uint32_t state;
  };
  // Besides the usual states the table holds an unknown one ("maintenance") and an empty answer;
  // both fall back to stopped.
  const row rows[] = {
      {"active", "running", service_running},
      {"active", "exited", service_running},
      {"reloading", "reload", service_running},
      {"activating", "start", service_start_pending},
      {"activating", "auto-restart", service_start_pending},
      {"deactivating", "stop-sigterm", service_stop_pending},
      {"deactivating", "final-sigkill", service_stop_pending},
      {"inactive", "dead", service_stopped},
      {"failed", "failed", service_stopped},
      {"maintenance", "", service_stopped},
      {"", "", service_stopped},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.active) + "/" + r.sub);
    service_status s = systemd_service_manager::status_from_show({{"ActiveState", r.active}, {"SubState", r.sub}});
    EXPECT_EQ(s.current_state, r.state);
    // A stop is accepted while starting or running, not once the service is stopping or stopped.
    bool stoppable = r.state == service_running || r.state == service_start_pending;
    EXPECT_EQ((s.controls_accepted & service_accept_stop) != 0, stoppable);
  }
}

// A datagram socket standing in for systemd's notification socket.
class notify_socket {
 public:
  notify_socket() {
    // A datagram socket keeps message borders, so one recv() returns exactly one notification,
    // which the tests compare as a whole.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_ = folder_.file("notify");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Bounds each wait to ten seconds, so a missing message fails the test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~notify_socket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  // The next message; empty after ten seconds without one.
  std::string next() {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  temp_folder folder_;
  std::string path_;
  int fd_ = -1;
};

TEST(systemd_service_manager, the_dispatcher_refuses_a_process_systemd_did_not_start) {
  ::unsetenv("NOTIFY_SOCKET");
  // The unit folder need not exist: the dispatcher and set_status work without unit files.
  systemd_service_manager manager(systemd_scope::user, "/nonexistent/");
  bool ran = false;
  EXPECT_FALSE(manager.run_dispatcher("pelorin_server", [&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(manager.set_status(service_status{}));
}

TEST(systemd_service_manager, a_service_reports_ready_and_stopping_and_sigterm_is_the_stop_request) {
  notify_socket socket;
  systemd_service_manager manager(systemd_scope::user, "/nonexistent/");
  // Atomic because the handler may set it on another thread than the one polling it; `messages`
  // needs no lock, being read only after the join.
  std::atomic<uint32_t> control{0};
  std::vector<std::string> messages;
  std::thread systemd([&] {
    // What systemd does: wait for READY=1, then stop the service with SIGTERM.
    for (std::string m = socket.next(); !m.empty(); m = socket.next()) {
      messages.push_back(m);
      // The signal goes to the test process itself. Its default action would end the process, so
      // the dispatcher must have taken SIGTERM over before READY=1 is sent.
      if (m.find("READY=1") != std::string::npos) ::kill(::getpid(), SIGTERM);
      // Leaves the loop at the last message; waiting for another would cost the full ten-second
      // time-out.
      if (m.find("STATUS=stopped") != std::string::npos) break;
    }
  });
  bool ran = manager.run_dispatcher("pelorin_server", [&] {
    EXPECT_TRUE(manager.register_control_handler("pelorin_server", [&](uint32_t code) { control = code; }));
    service_status s;
    s.current_state = service_start_pending;
    // wait_hint is in milliseconds and is reported in microseconds: 2000 becomes
    // EXTEND_TIMEOUT_USEC=2000000. A hint of 0 leaves that line out.
    s.wait_hint = 2000;
    manager.set_status(s);
    s.current_state = service_running;
    s.wait_hint = 0;
    manager.set_status(s);
    // Waits at most 1000 times 10 ms; if the stop never comes, the service still shuts down and
    // the check of `control` below fails.
    for (int i = 0; i < 1000 && control == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.current_state = service_stop_pending;
    s.wait_hint = 2000;
    manager.set_status(s);
    s.current_state = service_stopped;
    s.wait_hint = 0;
    manager.set_status(s);
  });
  systemd.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(control, service_control_stop);
  EXPECT_EQ(messages, (vectors{"STATUS=starting\nEXTEND_TIMEOUT_USEC=2000000\n", "READY=1\nSTATUS=running\n",
                               "STOPPING=1\nSTATUS=stopping\nEXTEND_TIMEOUT_USEC=2000000\n", "STATUS=stopped\n"}));
}

}  // namespace
}  // namespace pls
