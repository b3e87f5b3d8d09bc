#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/ranked_mutex.h"

namespace pls {

class thread_action;

// What a machine's CPUs are doing now: the threads ready to run (running or waiting for a CPU, the
// asking thread among them) and the CPUs there are. A spin takes a CPU, so a thread spins only while
// some CPU would otherwise be idle.
struct cpu_load {
  int runnable = 0;
  int cpus = 1;
};
using cpu_load_probe = cpu_load (*)();
// The machine's figures (the kernel's count of runnable threads, the CPUs this process may use).
cpu_load machine_cpu_load();
// Replaces the probe every spinning thread asks (null: the machine's own again), for tests.
void set_cpu_load_probe(cpu_load_probe probe);

// Decides, before each wait of a thread that spins, whether that wait spins first: only after a wait
// that ended soon (an idle thread sleeps at once), only while the machine has an idle CPU (else the
// spin takes the CPU of the thread it waits for), and less often after spins that found nothing (each
// such spin in a row doubles the waits that sleep at once before the next spin, up to max_skipped).
// Times in microseconds of the caller's clock. Owned by the one thread that waits.
class spin_gate {
 public:
  static constexpr uint32_t max_skipped = 64;
  // The load is asked again after this long, and only when a spin is otherwise due.
  static constexpr uint64_t load_check_us = 20000;

  explicit spin_gate(uint32_t spin_us) : spin_us_(spin_us) {}
  // Whether the next wait spins.
  bool spin_now(uint64_t now_us);
  // What the wait that began at `start_us` came to: whether it spun and a wake came while it did, and
  // when it ended.
  void waited(bool spun, bool found, uint64_t start_us, uint64_t end_us);

 private:
  uint32_t spin_us_;
  bool last_short_ = false;  // the last wait ended within twice the spin time
  uint32_t fruitless_ = 0;   // spins in a row that found nothing
  uint32_t skip_ = 0;        // waits still to sleep at once after those
  bool loaded_ = false;
  uint64_t load_checked_ = 0;
  bool load_known_ = false;
};

// One named polling thread of a thread_action: a copy of it is what the thread runs.
// Written by the starting thread; `thread_id` is set by the running thread itself.
struct action_thread_t {
  // Shared by the record and the running copy: the wake-up descriptor and the pass count.
  struct shared_state {
    int wake_fd = -1;  // eventfd; readable when someone asked the thread to run its next pass now
    std::atomic<uint64_t> passes{0};
    // For a thread that spins before it sleeps (spin_us > 0), which waits nowhere but between passes:
    // a wake sets `asked`, and writes the descriptor only while the thread sleeps on it.
    uint32_t spin_us = 0;
    std::atomic<bool> asked{false};
    std::atomic<bool> sleeping{false};
    ~shared_state();
  };

  thread_action* owner = nullptr;
  std::shared_ptr<shared_state> state;
  const char* name = "";  // static text: log lines and the thread's name in the system
  int32_t index = 0;      // passed to thread_action::work
  uint32_t thread_id = 0;

  virtual ~action_thread_t() = default;

  // Body of every engine thread: calls owner->work(index) and waits what it returns (or until woken) until
  // the owner stops.
  void run();
};

// Base of every long-lived engine object that does periodic work on named polling threads.
// The stop flag is read by all of its threads; start_thread and stop are called by the owner's thread.
class thread_action {
 public:
  thread_action() = default;
  thread_action(const thread_action&) = delete;
  thread_action& operator=(const thread_action&) = delete;
  // Owners stop their threads before they are destroyed; as a safety net the destructor joins any
  // thread still running (the derived part is gone by then, so this is no substitute for stop()).
  virtual ~thread_action();

  // One pass of thread `index`; returns the milliseconds to sleep before the next pass (0: at once).
  virtual int32_t work(int32_t index) = 0;
  // Called once on each new thread, before its first pass, with the operating-system thread id.
  virtual void on_thread_started(uint32_t thread_id);

  // Starts a thread named `name` (static text) that runs work(index) in a loop. Ignored once stopped.
  // With `spin_us`, after a wait that ended within twice that time the thread spins that long for a wake
  // before it sleeps (as spin_gate allows): a wake then costs no system call and no switch. Such a
  // thread must wait nowhere
  // but between passes (not in poll on its wake descriptor), as its wakes skip the descriptor while it
  // is awake.
  // With `stack_bytes`, the thread gets a stack of that size instead of the system's default (8 MB of
  // address space): only for a thread whose call depth is known and small (no recursion, no TLS or other
  // library code of unknown depth, no big buffers on the stack). Throws std::system_error when no thread
  // can be made.
  void start_thread(const char* name, int32_t index, uint32_t spin_us = 0, size_t stack_bytes = 0);

  // Sets the stop flag and joins every thread (each finishes its pass and its sleep). A second call
  // does nothing. Called from one of the object's own threads it only sets the flag; the threads are
  // joined by the next call from outside (or the destructor).
  void stop();

  bool is_stopping() const { return stop_flag_.load(std::memory_order_acquire); }
  size_t thread_count() const;

  // Ends the current wait of thread `index` (or the next one) so its next pass starts at once.
  // Callable from any thread; unknown indexes are ignored.
  void wake(int32_t index);
  // The descriptor wake(index) makes readable (-1 when there is no such thread): a work function that
  // waits in poll() on its own descriptors adds it, so a wake ends that wait too; drain_wake consumes it.
  int wake_fd(int32_t index) const;
  static void drain_wake(int fd);

  // Completed passes of thread `index`: tests wait for passes instead of sleeping a fixed time.
  uint64_t pass_count(int32_t index) const;
  // Waits until thread `index` has completed `n` more passes than when called; false after `timeout_ms`
  // of real time (or when there is no such thread).
  bool wait_passes(int32_t index, uint64_t n, uint32_t timeout_ms = 10000) const;
  // Wakes thread `index` and waits for its pass, `n` times: at least n - 1 whole passes began after the
  // call, even when the thread would otherwise wait long for its next job. False on a time-out.
  bool run_passes(int32_t index, uint64_t n, uint32_t timeout_ms = 10000);

 protected:
  // True on one of this object's own threads (where stop only sets the flag).
  bool on_own_thread() const;

 private:
  struct running_thread {
    std::shared_ptr<action_thread_t> record;
    pthread_t thread{};  // made, and neither joined nor detached while listed
  };

  std::shared_ptr<action_thread_t::shared_state> state_of(int32_t index) const;

  std::atomic<bool> stop_flag_{false};
  mutable ranked_mutex threads_mutex_{lock_rank::action_threads};  // guards threads_ between start_thread and stop
  std::vector<running_thread> threads_;
};

// The calling thread's operating-system id.
uint32_t current_thread_id();

}  // namespace pls
