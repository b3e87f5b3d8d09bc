#include "engine/thread_action.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/net_testutil.h"

namespace pls {

namespace {

// Counts passes per index and remembers the ids it was told about.
class counting_action : public thread_action {
 public:
  explicit counting_action(int32_t sleep) : sleep_(sleep) {}
  ~counting_action() override { stop(); }

  int32_t work(int32_t index) override {
    if (index >= 0 && index < 4) {
      if (passes[index].load() == 0) {
        std::lock_guard<std::mutex> lock(m);
        first_pass_saw_started[index] = started_ids.count(current_thread_id()) == 1;
      }
      passes[index]++;
      ids_seen[index] = current_thread_id();
    }
    return sleep_;
  }
  void on_thread_started(uint32_t id) override {
    std::lock_guard<std::mutex> lock(m);
    started_ids.insert(id);
    started_count++;
  }

  std::atomic<int> passes[4]{};
  std::atomic<uint32_t> ids_seen[4]{};
  std::atomic<bool> first_pass_saw_started[4]{};
  std::atomic<int> started_count{0};
  std::mutex m;
  std::set<uint32_t> started_ids;

 private:
  int32_t sleep_;
};

TEST(thread_action, runs_each_index_on_its_own_thread_until_stopped) {
  counting_action a(1);
  a.start_thread("T0", 0);
  a.start_thread("T1", 1);
  a.start_thread("T2", 2);
  EXPECT_EQ(a.thread_count(), 3u);
  ASSERT_TRUE(wait_until([&] { return a.passes[0] > 2 && a.passes[1] > 2 && a.passes[2] > 2; }));
  a.stop();
  EXPECT_EQ(a.thread_count(), 0u);
  // stop() joined every thread (none is left), so no pass can follow: no need to watch for one.
  EXPECT_EQ(a.passes[3], 0);
  // on_thread_started ran once per thread, with the id of that thread, before its first pass.
  std::lock_guard<std::mutex> lock(a.m);
  EXPECT_EQ(a.started_ids.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.started_ids.count(a.ids_seen[i]), 1u) << "index " << i;
    EXPECT_NE(a.ids_seen[i], current_thread_id());
    EXPECT_TRUE(a.first_pass_saw_started[i]) << "index " << i;
  }
}

// Reads the size of the stack its thread runs on, in its first pass.
class stack_reading_action : public thread_action {
 public:
  ~stack_reading_action() override { stop(); }
  int32_t work(int32_t index) override {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &size);
      pthread_attr_destroy(&attributes);
    }
    if (index >= 0 && index < 2 && sizes[index].load() == 0) sizes[index] = size;
    return 1000;
  }
  std::atomic<size_t> sizes[2]{};
};

TEST(thread_action, a_thread_given_a_stack_size_runs_on_a_stack_of_that_size_and_others_on_the_default) {
  stack_reading_action a;
  a.start_thread("small stack", 0, 0, 256 * 1024);
  a.start_thread("default stack", 1);
  ASSERT_TRUE(wait_until([&] { return a.sizes[0] > 0 && a.sizes[1] > 0; }));
  pthread_attr_t defaults;
  size_t default_size = 0;
  ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
  pthread_attr_getstacksize(&defaults, &default_size);
  pthread_attr_destroy(&defaults);
  // The thread sanitizer's runtime adds room of its own to every stack a thread is created with.
#if defined(__SANITIZE_THREAD__)
  constexpr size_t runtime_room = 1024 * 1024;
#else
  constexpr size_t runtime_room = 0;
#endif
  EXPECT_GE(a.sizes[0].load(), 256u * 1024);
  EXPECT_LT(a.sizes[0].load(), 512u * 1024 + runtime_room);
  EXPECT_LT(a.sizes[0].load(), default_size);
  EXPECT_EQ(a.sizes[1].load(), default_size);
  a.stop();
  EXPECT_EQ(a.thread_count(), 0u);
}

TEST(thread_action, zero_result_runs_passes_back_to_back) {
  // Each pass returning 25 ms would need 25 s for 1000 passes; returning 0 must not sleep at all.
  counting_action a(0);
  a.start_thread("FAST", 0);
  EXPECT_TRUE(wait_until([&] { return a.passes[0] >= 1000; }, 5000));
  a.stop();
}

TEST(thread_action, second_stop_and_stop_without_threads_do_nothing) {
  counting_action never_started(25);
  never_started.stop();
  EXPECT_TRUE(never_started.is_stopping());
  never_started.stop();
  // A stopped object is never restarted.
  never_started.start_thread("LATE", 0);
  EXPECT_EQ(never_started.thread_count(), 0u);
  EXPECT_EQ(never_started.passes[0], 0);

  counting_action a(1);
  a.start_thread("T0", 0);
  ASSERT_TRUE(wait_until([&] { return a.passes[0] > 0; }));
  a.stop();
  a.stop();
  EXPECT_EQ(a.thread_count(), 0u);
}

// A pass in progress is never cut short: stop() waits for it.
class blocking_action : public thread_action {
 public:
  ~blocking_action() override { stop(); }
  int32_t work(int32_t) override {
    in_pass = true;
    release.get_future().wait();
    pass_completed = true;
    return 25;
  }
  std::atomic<bool> in_pass{false};
  std::atomic<bool> pass_completed{false};
  std::promise<void> release;
};

TEST(thread_action, stop_waits_for_the_running_pass) {
  blocking_action a;
  a.start_thread("BLOCKING", 0);
  ASSERT_TRUE(wait_until([&] { return a.in_pass.load(); }));
  auto stopping = std::async(std::launch::async, [&] { a.stop(); });
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  a.release.set_value();
  EXPECT_EQ(stopping.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(a.pass_completed);
}

// stop() from one of the object's own threads cannot join itself: it must not hang or abort.
class self_stopping_action : public thread_action {
 public:
  ~self_stopping_action() override { stop(); }
  int32_t work(int32_t) override {
    if (++passes == 3) stop();
    return 1;
  }
  std::atomic<int> passes{0};
};

TEST(thread_action, stop_from_own_thread_ends_the_loop) {
  self_stopping_action a;
  a.start_thread("SELF", 0);
  ASSERT_TRUE(wait_until([&] { return a.is_stopping(); }));
  a.stop();  // from outside: joins the thread that asked itself to stop
  EXPECT_EQ(a.thread_count(), 0u);
  EXPECT_EQ(a.passes, 3);
}

TEST(thread_action, logs_start_and_stop_of_every_thread) {
  the_logger().configure(nullptr, 0, LOG_DEBUG, false, false);
  the_logger().enable(nullptr, false, false);
  testing::internal::CaptureStdout();
  {
    counting_action a(25);
    a.start_thread("ALPHA_THREAD", 0);
    a.start_thread("BETA_THREAD", 1);
    ASSERT_TRUE(wait_until([&] { return a.passes[0] > 0 && a.passes[1] > 0; }));
    a.stop();
  }
  // Console lines go out from the logger's own thread.
  EXPECT_TRUE(the_logger().drain_console(std::chrono::seconds(10)));
  std::string out = testing::internal::GetCapturedStdout();
  the_logger().configure(nullptr, 0, 0, false, false);
  for (const char* line : {"threads: ALPHA_THREAD started", "threads: BETA_THREAD started",
                           "threads: ALPHA_THREAD stopped", "threads: BETA_THREAD stopped"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

TEST(thread_action, wake_ends_a_long_wait_at_once) {
  counting_action a(60000);
  a.start_thread("T0", 0);
  ASSERT_TRUE(wait_until([&] { return a.pass_count(0) >= 1; }));
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.run_passes(0, 1, 30000));  // counts, then wakes, then waits for the pass
  // Without the wake the thread would sleep a minute, which no load shortens; half of it leaves room for
  // a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  a.stop();
}

// The machine as a test wants it, for the threads that spin; the machine's own again at the end.
struct fixed_cpu_load {
  explicit fixed_cpu_load(bool idle) {
    set_cpu_load_probe(idle ? +[] { return cpu_load{1, 2}; } : +[] { return cpu_load{4, 2}; });
  }
  ~fixed_cpu_load() { set_cpu_load_probe(nullptr); }
};

TEST(thread_action, a_wake_while_the_thread_spins_costs_no_write_of_its_descriptor) {
  fixed_cpu_load idle(true);
  counting_action a(60000);
  a.start_thread("T0", 0, 10000000);  // spins up to 10 s: until the test wakes it
  ASSERT_TRUE(wait_until([&] { return a.pass_count(0) >= 1; }));
  // The first wait is a sleep; it ends soon, so the next wait spins.
  ASSERT_TRUE(a.run_passes(0, 1, 5000));
  // A wake that raced the first sleep may have left the descriptor readable.
  thread_action::drain_wake(a.wake_fd(0));
  ASSERT_TRUE(a.run_passes(0, 1, 5000));
  uint64_t count = 0;
  EXPECT_EQ(-1, ::read(a.wake_fd(0), &count, sizeof count)) << "the descriptor was written " << count << " times";
  a.stop();
}

// CPU time a thread of this process has used, in milliseconds (-1: unknown).
double thread_cpu_ms(uint32_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = -1;
  if (!(in >> ns)) return -1;
  return ns / 1e6;
}

TEST(thread_action, a_thread_that_may_spin_sleeps_while_no_cpu_is_idle) {
  // Spinning then would take the CPU the waker needs. Woken often (each wait short), the thread would
  // spin its 10 s after the last wake; it sleeps instead.
  fixed_cpu_load busy(false);
  counting_action a(60000);
  a.start_thread("T0", 0, 10000000);
  ASSERT_TRUE(wait_until([&] { return a.pass_count(0) >= 1; }));
  ASSERT_TRUE(a.run_passes(0, 5, 5000));
  double before = thread_cpu_ms(a.ids_seen[0]);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A spinning thread would use most of those 500 ms even on a loaded machine.
  EXPECT_LT(thread_cpu_ms(a.ids_seen[0]) - before, 20.0);
  a.stop();
}

TEST(spin_gate, spins_only_after_short_waits_while_a_cpu_is_idle_and_less_after_fruitless_spins) {
  // One step: a wait the gate is asked about (expected answer), and how it went.
  struct step {
    bool expect_spin;
    bool found;       // a wake came while it spun
    uint64_t lasted;  // microseconds
  };
  struct scenario {
    const char* name;
    bool idle;
    std::vector<step> steps;
  };
  const uint64_t spin = 100;
  const std::vector<scenario> scenarios = {
      {"idle thread sleeps at once, then spins after a short wait",
       true,
       {{false, false, 5000}, {false, false, 50}, {true, true, 40}, {true, true, 30}}},
      {"a long wait ends the spinning", true, {{false, false, 50}, {true, false, 5000}, {false, false, 50}}},
      {"fruitless spins in a row back off 1, 3, 7 waits",
       true,
       {{false, false, 50},
        {true, false, 150},
        {false, false, 50},
        {true, false, 150},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {true, false, 150},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {false, false, 50},
        {true, true, 30},
        {true, true, 30}}},
      {"a fruitful spin ends the back-off",
       true,
       {{false, false, 50},
        {true, false, 150},
        {false, false, 50},
        {true, true, 30},
        {true, false, 150},
        {false, false, 50},
        {true, true, 30}}},
      {"no idle CPU: never spins", false, {{false, false, 50}, {false, false, 50}, {false, false, 30}}},
  };
  for (const scenario& sc : scenarios) {
    fixed_cpu_load load(sc.idle);
    spin_gate gate(static_cast<uint32_t>(spin));
    uint64_t now = 1000000;
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      const step& st = sc.steps[i];
      bool spun = gate.spin_now(now);
      EXPECT_EQ(spun, st.expect_spin) << sc.name << ", step " << i;
      gate.waited(spun, spun && st.found, now, now + st.lasted);
      now += st.lasted + 10;
    }
  }
}

TEST(spin_gate, asks_the_load_again_only_after_its_period) {
  static int asked = 0;
  static bool idle = true;
  asked = 0;
  idle = true;
  set_cpu_load_probe([] {
    ++asked;
    return idle ? cpu_load{1, 2} : cpu_load{2, 2};
  });
  spin_gate gate(100);
  uint64_t now = 1000000;
  gate.waited(false, false, now, now + 50);
  EXPECT_TRUE(gate.spin_now(now));
  gate.waited(true, true, now, now + 30);
  idle = false;  // the machine fills up: seen at the next look, not before
  EXPECT_TRUE(gate.spin_now(now + spin_gate::load_check_us - 1));
  gate.waited(true, true, now, now + 30);
  EXPECT_FALSE(gate.spin_now(now + spin_gate::load_check_us));
  EXPECT_EQ(asked, 2);
  set_cpu_load_probe(nullptr);
}

TEST(thread_action, the_machine_load_counts_runnable_threads_and_cpus) {
  cpu_load load = machine_cpu_load();
  EXPECT_GE(load.cpus, 1);
  EXPECT_GE(load.runnable, 1);  // this thread runs
}

TEST(thread_action, every_wake_runs_a_pass_whether_the_thread_spins_or_sleeps) {
  fixed_cpu_load idle(true);
  // A wake lost between a spin and the sleep would leave the thread in its minute-long wait.
  for (uint32_t spin_us : {0u, 1u, 20u, 300u, 10000u}) {
    counting_action a(60000);
    a.start_thread("T0", 0, spin_us);
    ASSERT_TRUE(wait_until([&] { return a.pass_count(0) >= 1; }));
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(a.run_passes(0, 1, 10000)) << "spin " << spin_us << " us, wake " << i;
    }
    a.stop();
  }
}

TEST(thread_action, stop_does_not_wait_for_the_sleep) {
  counting_action a(60000);
  a.start_thread("T0", 0);
  ASSERT_TRUE(wait_until([&] { return a.pass_count(0) >= 1; }));
  auto before = std::chrono::steady_clock::now();
  a.stop();
  // The sleep is a minute: half of it tells a stop that waited for it from one delayed by load.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

TEST(thread_action, pass_count_and_wake_of_unknown_threads) {
  counting_action a(1);
  EXPECT_EQ(0u, a.pass_count(3));
  EXPECT_EQ(-1, a.wake_fd(3));
  a.wake(3);  // ignored
  EXPECT_FALSE(a.wait_passes(3, 1, 10));
  a.start_thread("T0", 0);
  EXPECT_TRUE(a.wait_passes(0, 3));
  EXPECT_GE(a.pass_count(0), 3u);
  EXPECT_GE(a.wake_fd(0), 0);
  a.stop();
}

}  // namespace

}  // namespace pls
