/*
 * Tests win_service through a small derived service, an in-memory service manager that records
 * each status report, and a clock moved by hand. The fixture installs the service, runs its
 * dispatcher on a thread of its own and joins that thread before the service is destroyed. A test
 * sets the service's timings, starts the dispatcher, waits for a report, state or flag, and only
 * then advances the clock, since moving it too early would shift the deadlines. The recorded
 * reports are then checked for order, check points and exit codes. The management tests need no
 * dispatcher and call the service directly.
 */
#include "server/service/win_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/clock.h"
#include "engine/net_testutil.h"

namespace pls {

namespace {

// A bound of real time on a wait for a service state: it only ends a wait that fails, so it is as long as the
// other waits of the tests, for slow sanitizer builds on a busy machine.
constexpr int state_wait_ms = 30000;

// A service whose start and stop take a given time on the hand-driven clock.
class timed_service : public win_service {
 public:
  explicit timed_service(service_manager& manager) : win_service("timed_svc", "Timed Service", "a test", manager) {}

  // Plain fields read from the service's thread, so a test sets them before run_dispatcher creates
  // any thread. The counters and flags below are atomic because the test reads them while that
  // thread runs.
  uint64_t start_ms = 0;
  uint64_t stop_ms = 0;
  bool start_result = true;
  uint32_t exit_win32 = 0;
  uint32_t exit_specific = 0;
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  // The start's or the stop's wait has taken its deadline from the clock: moving the clock now counts.
  std::atomic<bool> start_waits{false};
  std::atomic<bool> stop_waits{false};

  using win_service::control_handler;

 protected:
  // Both exit codes are written whatever the result, because the base class needs them set when
  // the start returns false.
  bool on_start(uint32_t& win32, uint32_t& specific) override {
    ++starts;
    wait_clock(start_ms, start_waits);
    win32 = exit_win32;
    specific = exit_specific;
    return start_result;
  }
  void on_stop() override {
    ++stops;
    wait_clock(stop_ms, stop_waits);
  }

 private:
  // The deadline is taken before the flag is set, and the order matters: at clock 0 with 3500 ms
  // the wait ends at 3500. Were the flag set first, a test could move the clock to 1000 in between
  // and push the deadline to 4500. The sleep is in real time because the manual clock does not
  // move by itself; with 0 ms the loop never runs.
  static void wait_clock(uint64_t ms, std::atomic<bool>& waiting) {
    uint64_t until = clock_ms() + ms;
    waiting = true;
    while (clock_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

class win_service_test : public ::testing::Test {
 protected:
  // The installed name is the one timed_service hands to its base, so controls addressed to
  // "timed_svc" concern the service under test.
  void SetUp() override {
    clock_set_manual(0);
    service_config config;
    config.name = "timed_svc";
    config.command = {"/bin/true"};
    ASSERT_EQ(service_install_result::installed, manager.install(config));
  }
  void TearDown() override {
    // The service must outlive its dispatcher's threads.
    if (dispatcher.joinable()) {
      // Reached when a test returned with the dispatcher still running, by a failed assertion or
      // by design. The stop asks the service to end, and the large clock step outlasts the longest
      // start or stop wait used here, 3500 ms, so that join can return.
      manager.post_control(service_control_stop);
      clock_advance(100000);
      dispatcher.join();
    }
    owned.reset();
    clock_set_real();
  }

  timed_service& make_service() {
    owned = std::make_unique<timed_service>(manager);
    return *owned;
  }

  // The thread keeps a reference to the service, which must therefore stay alive until the join.
  // Read `dispatched` after joining: it is written when the service's run_dispatcher returns.
  void run_dispatcher(timed_service& service) {
    dispatcher = std::thread([&] { dispatched = service.run_dispatcher(); });
  }

  // Waits (real time, bounded) until `count` reports have arrived.
  bool wait_reports(size_t count) {
    return wait_until([&] { return manager.reports().size() >= count; });
  }
  // Waits until the heartbeat has looked at the clock as it stands now: a report it should not make
  // would have been made by then.
  bool heartbeat_settled() {
    // Reads `owned`, so it works only for a service created by make_service.
    uint64_t target = owned->heartbeat_passes() + 2;
    return wait_until([&] { return owned->heartbeat_passes() >= target; });
  }

  // Declared before `owned` so that it is destroyed after the service, which holds a reference to
  // it.
  memory_service_manager manager;
  std::thread dispatcher;
  std::atomic<bool> dispatched{false};
  std::unique_ptr<timed_service> owned;
};

TEST_F(win_service_test, slow_start_reports_pending_heartbeats_then_running) {
  timed_service& service = make_service();
  service.start_ms = 3500;
  run_dispatcher(service);
  ASSERT_TRUE(wait_reports(1));
  // The first report can arrive before on_start has taken its deadline. Advancing then would move
  // the end of the start past 3500 and the final 500 ms step would not reach it.
  ASSERT_TRUE(wait_until([&] { return service.start_waits.load(); }));
  for (uint32_t step = 2; step <= 4; ++step) {
    ASSERT_TRUE(heartbeat_settled());
    ASSERT_EQ(step - 1, manager.reports().size()) << "a heartbeat came before its second";
    clock_advance(1000);
    ASSERT_TRUE(wait_reports(step));
  }
  // The three steps brought the clock to 3000, with reports 2, 3 and 4 at 1000, 2000 and 3000.
  // This one reaches 3500, where the start ends before a heartbeat is due at 4000, so the fifth
  // report is the running one.
  clock_advance(500);
  ASSERT_TRUE(manager.wait_for_state(service_running, state_wait_ms));
  std::vector<memory_service_manager::report> reports = manager.reports();
  ASSERT_EQ(5u, reports.size());
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(service_start_pending, reports[i].status.current_state);
    EXPECT_EQ(i + 1, reports[i].status.check_point);
    EXPECT_EQ(2000u, reports[i].status.wait_hint);
  }
  const service_status& running = reports[4].status;
  EXPECT_EQ(service_running, running.current_state);
  EXPECT_EQ(0u, running.check_point);
  EXPECT_EQ(0u, running.wait_hint);
  EXPECT_EQ(service_accept_stop | service_accept_shutdown, running.controls_accepted);
  EXPECT_EQ(service_own_process, running.service_type);
}

TEST_F(win_service_test, stop_reports_stop_pending_then_stopped_and_a_second_stop_is_ignored) {
  timed_service& service = make_service();
  service.stop_ms = 1500;
  run_dispatcher(service);
  ASSERT_TRUE(manager.wait_for_state(service_running, state_wait_ms));
  size_t before = manager.reports().size();

  ASSERT_TRUE(manager.control("timed_svc", service_control_stop));
  ASSERT_TRUE(wait_reports(before + 1));
  // Taken after the first stop was reported. Four more handled controls prove that the ones below
  // were processed, so an unchanged report count means they were ignored and not merely late.
  size_t handled = manager.handled_controls();
  manager.post_control(service_control_stop);      // a second stop
  manager.post_control(service_control_shutdown);  // shutdown after stop
  manager.post_control(service_control_interrogate);
  manager.post_control(77);
  ASSERT_TRUE(wait_until([&] { return manager.handled_controls() >= handled + 4; }));
  ASSERT_TRUE(heartbeat_settled());
  EXPECT_EQ(before + 1, manager.reports().size());
  ASSERT_TRUE(wait_until([&] { return service.stop_waits.load(); }));
  clock_advance(1000);
  ASSERT_TRUE(wait_reports(before + 2));
  clock_advance(500);
  ASSERT_TRUE(manager.wait_for_state(service_stopped, state_wait_ms));
  dispatcher.join();
  EXPECT_TRUE(dispatched);

  std::vector<memory_service_manager::report> reports = manager.reports();
  // Three reports follow `before`: stop pending with check point 1, which starts afresh for the
  // stop, the heartbeat at 1000 ms with check point 2, and stopped after 1500 ms.
  ASSERT_EQ(before + 3, reports.size());
  EXPECT_EQ(service_stop_pending, reports[before].status.current_state);
  EXPECT_EQ(1u, reports[before].status.check_point);
  EXPECT_EQ(service_stop_pending, reports[before + 1].status.current_state);
  EXPECT_EQ(2u, reports[before + 1].status.check_point);
  EXPECT_EQ(service_stopped, reports[before + 2].status.current_state);
  EXPECT_EQ(1, service.stops.load());
}

TEST_F(win_service_test, failed_start_stops_with_its_exit_codes_and_never_calls_on_stop) {
  timed_service& service = make_service();
  service.start_result = false;
  service.exit_win32 = 1066;
  service.exit_specific = 42;
  run_dispatcher(service);
  ASSERT_TRUE(manager.wait_for_state(service_stopped, state_wait_ms));
  dispatcher.join();
  std::vector<memory_service_manager::report> reports = manager.reports();
  ASSERT_FALSE(reports.empty());
  const service_status& last = reports.back().status;
  EXPECT_EQ(service_stopped, last.current_state);
  EXPECT_EQ(1066u, last.win32_exit_code);
  EXPECT_EQ(42u, last.service_exit_code);
  // Checks the whole history, since a brief running report before the stop would not show in the
  // last one.
  for (const auto& r : reports) EXPECT_NE(service_running, r.status.current_state);
  EXPECT_EQ(0, service.stops.load());
}

TEST_F(win_service_test, stop_during_start_ends_stopped_without_running) {
  timed_service& service = make_service();
  service.start_ms = 2000;
  run_dispatcher(service);
  ASSERT_TRUE(wait_reports(1));
  manager.post_control(service_control_shutdown);  // what SIGTERM becomes
  // The stop must be registered while on_start still waits; if the clock moved first, the start
  // could finish and report running. The start itself succeeds at 2000 ms, so on_stop is still
  // owed one call.
  ASSERT_TRUE(manager.wait_for_state(service_stop_pending, state_wait_ms));
  ASSERT_TRUE(wait_until([&] { return service.start_waits.load(); }));
  clock_advance(2000);
  ASSERT_TRUE(manager.wait_for_state(service_stopped, state_wait_ms));
  dispatcher.join();
  for (const auto& r : manager.reports()) EXPECT_NE(service_running, r.status.current_state);
  EXPECT_EQ(1, service.stops.load());
  EXPECT_EQ(service_stopped, manager.reports().back().status.current_state);
}

TEST_F(win_service_test, stop_is_noticed_within_one_poll) {
  timed_service& service = make_service();
  run_dispatcher(service);
  ASSERT_TRUE(manager.wait_for_state(service_running, state_wait_ms));
  uint64_t asked = clock_ms();
  ASSERT_TRUE(manager.control("timed_svc", service_control_stop));
  // The service thread polls every 100 ms of the hand-driven clock; moving it that far is enough.
  clock_advance(100);
  // Only the test moves the clock and stop_ms is 0, so a stop that needed a later poll would make
  // this wait time out.
  ASSERT_TRUE(manager.wait_for_state(service_stopped, state_wait_ms));
  EXPECT_LE(clock_ms() - asked, 100u);
  dispatcher.join();
}

TEST_F(win_service_test, dispatcher_fails_at_once_outside_the_service_layer) {
  manager.set_started_as_service(false);
  timed_service service(manager);
  EXPECT_FALSE(service.run_dispatcher());
  EXPECT_EQ(0, service.starts.load());
}

// The second object's base constructor throws, so its destructor never runs and the first stays
// registered.
TEST_F(win_service_test, only_one_instance) {
  timed_service first(manager);
  EXPECT_EQ(&first, win_service::instance());
  try {
    timed_service second(manager);
    FAIL() << "a second instance was allowed";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("only allow single instance at a time", e.what());
  }
  EXPECT_EQ(&first, win_service::instance());
}

TEST_F(win_service_test, management_operations) {
  // A manager of its own, because the fixture's already holds "timed_svc" and the first install
  // would return `exists`.
  memory_service_manager other;
  timed_service service(other);
  EXPECT_EQ(service_install_result::installed, service.install({"/usr/bin/plserver"}));
  EXPECT_EQ("a test", other.query("timed_svc")->config.description);
  EXPECT_TRUE(other.query("timed_svc")->config.autostart);
  EXPECT_EQ(service_install_result::exists, service.install({"/usr/bin/plserver"}));
  EXPECT_TRUE(service.set_autostart(false));
  EXPECT_FALSE(other.query("timed_svc")->config.autostart);
  EXPECT_TRUE(service.set_autostart(true));
  EXPECT_TRUE(other.query("timed_svc")->config.autostart);
  EXPECT_TRUE(service.start_stop(true));
  EXPECT_EQ(1, other.start_count());
  EXPECT_FALSE(service.start_stop(false));  // nothing dispatched to stop
  // Removal succeeds although no running service can take the stop request, as the line above
  // showed. After it, the remaining calls find nothing installed and fail.
  EXPECT_EQ(service_remove_result::removed, service.uninstall());
  EXPECT_FALSE(other.query("timed_svc").has_value());
  EXPECT_EQ(service_remove_result::not_installed, service.uninstall());
  EXPECT_FALSE(service.set_autostart(true));
  EXPECT_FALSE(service.start_stop(true));
}

TEST_F(win_service_test, display_name_in_use_gives_two) {
  memory_service_manager other;
  service_config taken;
  // The service name differs and only the display name matches timed_service's, so the refusal can
  // come from the display name alone.
  taken.name = "someone_else";
  taken.display_name = "Timed Service";
  taken.command = {"/bin/true"};
  ASSERT_EQ(service_install_result::installed, other.install(taken));
  timed_service service(other);
  EXPECT_EQ(service_install_result::display_name_in_use, service.install({"/usr/bin/plserver"}));
}

}  // namespace

}  // namespace pls
