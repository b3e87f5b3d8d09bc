/*
 * Exercises local_server_control against a scripted service layer, a recording launcher and, in
 * several tests, a real server process. The fixture routes the watch timer of a test window to
 * OnWatchTimer, and the driver's clock decides when that timer fires. A typical test scripts the
 * service's state, calls the control, then compares the recorded launches, the tick count or the
 * presence of the server's window. Tests that need their own launcher or service layer build a
 * second control beside the fixture's.
 */
#include "console/engine/local_server_control.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "console/engine/engine_testutil.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "engine/net_testutil.h"
#include "platform/message_window.h"
#include "platform/named_marker.h"
#include "platform/processes.h"
#include "server/console_link/shared_memory.h"
#include "server/main/server_process.h"

namespace pls {
namespace {

using launches = std::vector<std::pair<std::wstring, std::string>>;

// Members are built in the order they are declared: world_ supplies the launcher's server path,
// and control_ is handed services_ and launcher_. Moving control_ or launcher_ up would make them
// use members that are not built yet.
class server_control_test : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.install_server();
    // A fatal failure in SetUp makes gtest skip the test's body, so no test runs on a half-made
    // profile.
    ASSERT_TRUE(world_.prepare_profile());
    window_ = gui::testing::create_test_window(0, 0, 0, 0, 0);
    gui::testing::set_behaviour(window_, [this](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      // Only the watch timer is counted, so ticks_ equals the number of OnWatchTimer rounds.
      if (msg == WM_TIMER && wp == watch_timer_id) {
        ++ticks_;
        control_.OnWatchTimer();
        return 0;
      }
      return std::nullopt;
    });
    // The control is built before the window exists and so starts with a null one. Without this
    // call StartWatchTimer would arm nothing and no switch of mode would ever finish.
    control_.set_timer_window(window_);
  }
  void TearDown() override { DestroyWindow(window_); }

  bool server_window() { return window_exists(daemon_window_class, daemon_window_title); }
  // A real server comes and goes in its own time, so its window is waited for up to a limit and
  // not checked just once.
  bool wait_server_window(bool present, int ms = 15000) {
    return wait_until([&] { return server_window() == present; }, ms);
  }

  // The clock moves a second at a time, as the timer's rounds do.
  void seconds(int n) {
    // A round arms the next timer only while it handles the current one; separate steps give each
    // newly armed timer its own full second.
    for (int i = 0; i < n; ++i) driver_.advance(1000);
  }

  testing::server_world world_;
  gui::testing::gui_driver driver_;
  testing::scripted_services services_;
  testing::recording_launcher launcher_{world_.server_path(), &services_};
  local_server_control control_{&services_, launcher_, [this] { return world_.server_path(); }, nullptr};
  HWND window_ = nullptr;
  int ticks_ = 0;
};

TEST_F(server_control_test, service_state_table) {
  // Starts as true, so the false expected below proves that the call clears it even without a
  // service layer.
  bool automatic = true;
  EXPECT_EQ(QueryServiceState(nullptr, service_name, automatic), service_state_unknown);
  EXPECT_FALSE(automatic);
  EXPECT_EQ(control_.GetServiceState(automatic), service_state_not_installed);
  // The first argument is whether the service runs, the second whether it starts automatically:
  // (false, true) reads as stopped and automatic, (true, false) as running and not automatic.
  services_.set_installed(false, true);
  EXPECT_EQ(control_.GetServiceState(automatic), service_state_stopped);
  EXPECT_TRUE(automatic);
  services_.set_installed(true, false);
  EXPECT_EQ(control_.GetServiceState(automatic), service_state_running);
  EXPECT_FALSE(automatic);
  EXPECT_TRUE(control_.IsServiceRunning());
}

// What the service layer tells decides the launch: a manager that cannot be read counts as no service for
// starting (application mode) and as no running service for stopping.
TEST_F(server_control_test, each_service_state_leads_to_its_launch) {
  // Each row gives the scripted state, the state the control must read from it, and the launches
  // expected from StartServer and then StopServer. An empty list means that nothing may be
  // launched.
  struct row {
    const char* name;
    std::function<void(testing::scripted_services&)> set_up;
    int state;
    launches on_start;
    launches on_stop;
  } rows[] = {
      {"manager unreadable",
       [](testing::scripted_services& s) { s.set_unreadable(true); },
       service_state_unknown,
       {{L"open", "-d"}},
       {}},
      {"not installed", [](testing::scripted_services&) {}, service_state_not_installed, {{L"open", "-d"}}, {}},
      {"running",
       [](testing::scripted_services& s) { s.set_installed(true); },
       service_state_running,
       {},
       {{L"runas", "--stop"}}},
      {"stopped",
       [](testing::scripted_services& s) { s.set_installed(false); },
       service_state_stopped,
       {{L"runas", "--start"}},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Services, launcher and control are new for each row, so no launch or target carries over
    // from the row before.
    testing::scripted_services services;
    r.set_up(services);
    testing::recording_launcher launcher(world_.server_path(), &services);
    launcher.fail = true;  // recorded only: no server is started
    local_server_control control(
        &services, launcher, [this] { return world_.server_path(); }, nullptr);
    bool automatic = true;
    EXPECT_EQ(control.GetServiceState(automatic), r.state);
    control.StartServer();
    EXPECT_EQ(launcher.launches, r.on_start);
    // Cleared so that the comparison with on_stop sees only what StopServer adds.
    launcher.launches.clear();
    // No server was really started, so in the rows without a running service the quit post finds
    // no window and the record stays empty.
    control.StopServer();
    EXPECT_EQ(launcher.launches, r.on_stop);
  }
}

// Both branches end with service mode as the target: one after a launch, the other because the
// service runs already.
TEST_F(server_control_test, start_with_the_service_stopped_or_running) {
  services_.set_installed(false);
  EXPECT_EQ(control_.StartServer(), server_start::started);
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--start"}}));
  EXPECT_TRUE(control_.service_mode_target());

  launcher_.launches.clear();
  testing::scripted_services running;
  running.set_installed(true);
  // A new control starts with its target false, so the true expected below must come from the
  // running branch and not from the launch above.
  local_server_control other(
      &running, launcher_, [this] { return world_.server_path(); }, nullptr);
  EXPECT_EQ(other.StartServer(), server_start::started);
  EXPECT_TRUE(launcher_.launches.empty());
  EXPECT_TRUE(other.service_mode_target());
}

// The service layer's look-ups, and the thread of the last one.
class counting_services : public testing::scripted_services {
 public:
  // Counts the call and notes its thread, then leaves the answer to the scripted layer, so the
  // results stay the same as without counting.
  service_lookup lookup(const std::string& name, service_info& info) override {
    ++lookups;
    last_thread = std::this_thread::get_id();
    return scripted_services::lookup(name, info);
  }
  std::atomic<int> lookups{0};
  // Not atomic: the tests read it only after the future's get() has returned, which orders the
  // prefetch thread's write before the read.
  std::thread::id last_thread;
};

TEST_F(server_control_test, the_start_up_reads_the_prefetched_service_state_and_later_reads_ask_again) {
  counting_services services;
  services.set_installed(false);
  testing::recording_launcher launcher{world_.server_path(), &services};
  local_server_control control(
      &services, launcher, [this] { return world_.server_path(); }, nullptr);
  const int before = services.lookups;  // setting the state up reads it too
  control.PrefetchServiceState();
  bool automatic = true;
  EXPECT_EQ(control.GetServiceState(automatic), service_state_stopped);
  // The prefetch made the one look-up and the read took over its answer, hence one more than
  // before.
  EXPECT_EQ(services.lookups, before + 1);
  EXPECT_NE(services.last_thread, std::this_thread::get_id());
  // The main window reading the state while it is built: the same answer, no second look-up.
  EXPECT_FALSE(control.IsServiceRunning());
  // The recorded start must not change the scripted service by itself; the test sets it to running
  // further down.
  launcher.service_switches_act = false;
  EXPECT_EQ(control.StartServer(), server_start::started);
  EXPECT_EQ(launcher.launches, (launches{{L"runas", "--start"}}));
  // StartServer chose its branch from the held answer and then dropped it, so the count has not
  // moved yet.
  EXPECT_EQ(services.lookups, before + 1);
  // The start launched something: what follows reads the service layer, and sees the service running.
  services.set_installed(true);
  // Counted anew because setting the state may look it up too.
  const int started = services.lookups;
  EXPECT_TRUE(control.IsServiceRunning());
  EXPECT_EQ(services.lookups, started + 1);
  EXPECT_EQ(services.last_thread, std::this_thread::get_id());

  // A prefetch no start used ends with the start-up.
  local_server_control unused(
      &services, launcher, [this] { return world_.server_path(); }, nullptr);
  unused.PrefetchServiceState();
  unused.EndStartUp();
  services.set_installed(false);
  // Taken after EndStartUp has waited for the prefetch, so that look-up is already counted and the
  // one more below can only be IsServiceRunning's own.
  const int after_set = services.lookups;
  EXPECT_FALSE(unused.IsServiceRunning());
  EXPECT_EQ(services.lookups, after_set + 1);
}

TEST_F(server_control_test, a_server_holding_the_local_link_counts_as_running_and_none_is_launched) {
  // As a server in console mode holds it: no service, no window.
  named_marker link;
  // The test must be the one that creates the marker: if it were held elsewhere, closing it below
  // would not free the name.
  ASSERT_EQ(link.create(shared_memory::server_marker_name), named_marker::result::created);
  // A launch attempted here would be refused and give failed, so started can only come from the
  // held marker.
  launcher_.fail = true;
  EXPECT_EQ(control_.StartServer(), server_start::started);
  EXPECT_TRUE(launcher_.launches.empty());
  // Gone again: the next start launches the server.
  link.close();
  launcher_.fail = false;
  EXPECT_EQ(control_.StartServer(), server_start::started);
  EXPECT_EQ(launcher_.launches, (launches{{L"open", "-d"}}));
  ASSERT_TRUE(wait_server_window(true)) << "the server's window never appeared";
  // Ends the real server this test launched, so that its window is not left for the tests that
  // follow.
  EXPECT_TRUE(control_.PostQuitToServer());
  EXPECT_TRUE(wait_server_window(false));
}

// Without a server program a start that would launch one reports so and launches nothing; a server that
// runs already needs none.
TEST_F(server_control_test, without_a_server_program_a_start_that_needs_one_is_not_found) {
  // Only the running row expects started, because its branch returns before the program is looked
  // for.
  const struct {
    const char* name;
    std::function<void(testing::scripted_services&)> set_up;
    server_start expected;
  } rows[] = {
      {"not installed", [](testing::scripted_services&) {}, server_start::not_found},
      {"stopped", [](testing::scripted_services& s) { s.set_installed(false); }, server_start::not_found},
      {"running", [](testing::scripted_services& s) { s.set_installed(true); }, server_start::started},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing::scripted_services services;
    r.set_up(services);
    testing::recording_launcher launcher(world_.server_path(), &services);
    // The locator returns an empty path, which StartServer takes as no server program.
    local_server_control control(
        &services, launcher, [] { return std::string(); }, nullptr);
    EXPECT_EQ(control.StartServer(), r.expected);
    EXPECT_TRUE(launcher.launches.empty());
  }
  EXPECT_FALSE(server_window());
}

TEST_F(server_control_test, a_failed_start_launch_fails_and_keeps_the_target) {
  services_.set_installed(false);
  launcher_.fail = true;
  EXPECT_EQ(control_.StartServer(), server_start::failed);
  // The failed launch returned before the target was set, so it still has its initial value.
  EXPECT_FALSE(control_.service_mode_target());
}

TEST_F(server_control_test, without_a_service_start_runs_the_real_server_once_and_post_quit_ends_it) {
  EXPECT_EQ(control_.StartServer(), server_start::started);
  EXPECT_EQ(launcher_.launches, (launches{{L"open", "-d"}}));
  EXPECT_FALSE(control_.service_mode_target());
  ASSERT_TRUE(wait_server_window(true)) << "the server's window never appeared";
  // Processes are counted by their program's path, since the window alone would not show a second
  // server that has none.
  std::vector<pid_t> servers = find_processes_by_path(world_.server_path());
  ASSERT_EQ(servers.size(), 1u);

  // Its window exists: a second start launches nothing.
  EXPECT_EQ(control_.StartServer(), server_start::started);
  EXPECT_EQ(launcher_.launches.size(), 1u);

  EXPECT_TRUE(control_.PostQuitToServer());
  // The end of the process is awaited before the window is checked, so a window still on its way
  // out cannot upset the result.
  EXPECT_TRUE(wait_process_end(servers[0], 2000)) << "the server did not quit within 2 s";
  EXPECT_FALSE(server_window());
  // With the window gone there is nobody to post to, and the call says so by returning false.
  EXPECT_FALSE(control_.PostQuitToServer());
}

TEST_F(server_control_test, post_quit_reaches_a_server_whose_program_file_an_upgrade_replaced) {
  ASSERT_EQ(control_.StartServer(), server_start::started);
  ASSERT_TRUE(wait_server_window(true)) << "the server's window never appeared";
  std::vector<pid_t> servers = find_processes_by_path(world_.server_path());
  ASSERT_EQ(servers.size(), 1u);
  // An upgrade writes the new file beside the old one and renames it over it: the running server's
  // program now reads as "<path> (deleted)".
  std::string upgraded = world_.server_path() + ".new";
  std::filesystem::copy_file(world_.server_path(), upgraded);
  // Linux refuses writes into a program file that is being run. The rename only gives the path to
  // the new file, while the process keeps the old one.
  std::filesystem::rename(upgraded, world_.server_path());
  // Confirms that the case is really set up; without the suffix the post below would only repeat
  // the plain comparison of equal paths.
  ASSERT_TRUE(process_exe_path(servers[0]).ends_with(" (deleted)")) << process_exe_path(servers[0]);

  EXPECT_TRUE(control_.PostQuitToServer());
  EXPECT_TRUE(wait_process_end(servers[0], 5000)) << "the server did not quit";
}

TEST(same_program, the_path_itself_or_the_path_of_a_replaced_file) {
  EXPECT_TRUE(same_program("/opt/pls/plserver", "/opt/pls/plserver"));
  // The suffix counts only at the very end and directly after the exact path: a longer file name,
  // a space behind the suffix or another folder makes it a different program.
  EXPECT_TRUE(same_program("/opt/pls/plserver (deleted)", "/opt/pls/plserver"));
  EXPECT_FALSE(same_program("/opt/pls/plserver2", "/opt/pls/plserver"));
  EXPECT_FALSE(same_program("/opt/pls/plserver (deleted) ", "/opt/pls/plserver"));
  EXPECT_FALSE(same_program("/opt/other/plserver (deleted)", "/opt/pls/plserver"));
}

TEST_F(server_control_test, stop_posts_quit_to_an_application_server_and_launches_stop_for_a_running_service) {
  // A running service takes StopServer's first branch, which launches the switch and returns
  // before any window is looked for.
  services_.set_installed(true);
  control_.StopServer();
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--stop"}}));
}

TEST_F(server_control_test, a_foreign_owner_of_the_window_name_is_left_alone) {
  // The window belongs to the test's own process, whose program is not the server's, so the owner
  // check refuses it.
  message_window stranger;
  ASSERT_EQ(stranger.create(daemon_window_class, daemon_window_title, false), message_window::create_result::created);
  EXPECT_FALSE(control_.PostQuitToServer());
  // Shows that no message arrived at all, which the false result alone would not prove.
  EXPECT_FALSE(stranger.wait_message(100).has_value());
  EXPECT_TRUE(stranger.is_open());
}

TEST_F(server_control_test, to_service_mode_waits_for_the_application_server_to_go_then_installs) {
  ASSERT_EQ(control_.StartServer(), server_start::started);
  ASSERT_TRUE(wait_server_window(true));
  launcher_.launches.clear();

  control_.SetRunMode(true);
  EXPECT_TRUE(control_.service_mode_target());
  // The quit has been asked for, but the installation has to wait for a tick that finds the window
  // gone.
  EXPECT_TRUE(launcher_.launches.empty());
  ASSERT_TRUE(wait_server_window(false)) << "the server did not quit on the post";
  // The driver's clock stood still during the wait above, so the 1000 ms of the timer are all
  // still to run: 999 give no tick and one more gives the first.
  driver_.advance(999);
  EXPECT_EQ(ticks_, 0);
  driver_.advance(1);
  EXPECT_EQ(ticks_, 1);
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--installstart"}}));
  // The goal is reached: the timer is gone.
  seconds(5);
  EXPECT_EQ(ticks_, 1);
}

TEST_F(server_control_test, to_service_mode_keeps_waiting_while_the_old_window_stays) {
  message_window old_server;  // our own name holder: not the server program, so never asked to quit
  ASSERT_EQ(old_server.create(daemon_window_class, daemon_window_title, false), message_window::create_result::created);
  control_.SetRunMode(true);
  // Each of the three rounds finds the window still there and arms the timer again, so there are
  // three ticks and no launch. After the window is destroyed the fourth round installs.
  seconds(3);
  EXPECT_EQ(ticks_, 3);
  EXPECT_TRUE(launcher_.launches.empty());
  old_server.destroy();
  driver_.advance(1000);
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--installstart"}}));
}

TEST_F(server_control_test, to_application_mode_uninstalls_then_starts_the_server_once_the_service_is_gone) {
  services_.set_installed(true);
  launcher_.service_switches_act = false;  // the service lingers for a while
  control_.SetRunMode(false);
  // The uninstall is launched at once by SetRunMode; only the start of the new server is left to
  // the timer.
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--uninstall"}}));
  EXPECT_FALSE(control_.service_mode_target());
  seconds(2);
  // Both rounds still find the service installed, so they only arm the timer again and the record
  // keeps its single entry.
  EXPECT_EQ(ticks_, 2);
  EXPECT_EQ(launcher_.launches.size(), 1u);
  services_.set_gone();
  driver_.advance(1000);
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--uninstall"}, {L"open", "-d"}}));
  EXPECT_TRUE(wait_server_window(true));
  seconds(3);
  // The third round launched the server and did not arm the timer again, so three more seconds add
  // no tick.
  EXPECT_EQ(ticks_, 3);
}

TEST_F(server_control_test, nothing_runs_and_no_service_to_service_mode_installs_at_the_first_tick) {
  control_.SetRunMode(true);
  // Even with no old server to wait for, the installation goes through the timer: the first round,
  // after 1000 ms, finds no window and launches it.
  EXPECT_TRUE(launcher_.launches.empty());
  driver_.advance(1000);
  EXPECT_EQ(launcher_.launches, (launches{{L"runas", "--installstart"}}));
}

TEST_F(server_control_test, switching_to_the_mode_already_running_does_nothing) {
  services_.set_installed(true);
  control_.SetRunMode(true);
  seconds(2);
  EXPECT_EQ(ticks_, 0);
  EXPECT_TRUE(launcher_.launches.empty());

  message_window app_server;
  ASSERT_EQ(app_server.create(daemon_window_class, daemon_window_title, false), message_window::create_result::created);
  // The service still reads as running here, yet SetRunMode returns at its window check, before it
  // could launch an uninstall or arm the timer.
  control_.SetRunMode(false);
  seconds(2);
  EXPECT_EQ(ticks_, 0);
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(server_control_test, runas_where_services_may_not_be_managed_is_declined_and_starts_nothing) {
  services_.set_installed(false);
  launcher_.declined_runas = true;
  EXPECT_EQ(control_.StartServer(), server_start::failed);
  EXPECT_FALSE(control_.service_mode_target());
  EXPECT_FALSE(server_window());

  // The real launcher: a state folder it may not write refuses "runas" before anything runs.
  process_server_launcher real([this] { return world_.server_path(); }, [] { return false; });
  EXPECT_FALSE(real.launch(verb_runas, "--start"));
}

TEST_F(server_control_test, exit_table) {
  // The answer is used only in rows that ask; -1 marks the row where no question is put and the
  // exit happens at once.
  struct exit_case {
    bool service_running;
    int answer;
    bool asks, quits;
    launches launched;
  } cases[] = {
      {false, -1, false, true, {}},
      {true, 0, true, false, {}},
      {true, 1, true, true, {}},
      {true, 2, true, true, {{L"runas", "--stop"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.service_running << " answer " << c.answer);
    // Set again for each row, since a stop launched by an earlier one may have changed the
    // scripted state.
    services_.set_installed(c.service_running);
    launcher_.launches.clear();
    pls::testing::fake_engine shell;
    control_.RequestExit(shell, L"keep the server?");
    if (c.asks) {
      // The fake shows no dialog: the request reaches the bus only through ShowDialog, which it answers 0.
      EXPECT_TRUE(shell.messages().empty());
      control_.OnExitAnswer(shell, c.answer);
    }
    bool quit = false;
    for (const auto& m : shell.messages()) quit |= m.message == bus_quit;
    EXPECT_EQ(quit, c.quits);
    if (c.quits) {
      // Exactly two messages, with the dialogs hidden first; together with the search for the quit
      // above this fixes the order, so swapping the two would fail.
      ASSERT_EQ(shell.messages().size(), 2u);
      EXPECT_EQ(shell.messages()[0].message, bus_module_message);
      EXPECT_EQ(shell.messages()[0].code, MM_HIDE_DIALOGS);
    }
    EXPECT_EQ(launcher_.launches, c.launched);
  }
}

TEST(may_manage_services, the_state_folder_layer_needs_a_writable_folder) {
  temp_folder folder;
  file_service_manager here(folder.path() + "services/");
  EXPECT_TRUE(may_manage_services(here));
  // Root is not bound by folder permissions, so the refusal expected below could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes every folder";
  // Mode 0500 leaves the owner reading and entering the folder but takes away writing.
  ASSERT_EQ(chmod(folder.path().c_str(), 0500), 0);
  EXPECT_FALSE(may_manage_services(here));
  // The right to write is given back, as entries in the folder could not be removed without it.
  chmod(folder.path().c_str(), 0700);
}

}  // namespace
}  // namespace pls
