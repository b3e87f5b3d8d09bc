#include "engine/thread_action.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/clock.h"
#include "engine/logger.h"
#include "platform/ranked_mutex.h"

namespace pls {

uint32_t current_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

action_thread_t::shared_state::~shared_state() {
  if (wake_fd >= 0) ::close(wake_fd);
}

namespace {

// Waits up to `ms` for a wake-up. On the hand-driven clock the wait is at most 1 ms of real time, so a
// loop that paces itself never stalls a test that moves the clock.
void wait_for_wake(int fd, int32_t ms) {
  if (fd < 0) {
    sleep_ms(static_cast<uint32_t>(ms));
    return;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, clock_is_manual() ? 1 : ms) > 0) thread_action::drain_wake(fd);
}

uint64_t now_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Tells the core that this is a busy wait, so a sibling hyperthread gets the execution units meanwhile.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The wait between passes of a thread that spins: up to spin_us looking at `asked` (when the gate
// allows), then asleep on the descriptor.
void spin_then_wait(action_thread_t::shared_state& state, const thread_action& owner, spin_gate& gate, int32_t ms) {
  uint64_t start = now_us();
  bool spun = gate.spin_now(start);
  if (spun) {
    uint64_t until = start + state.spin_us;
    for (uint32_t i = 1; !state.asked.load(std::memory_order_acquire) && !owner.is_stopping(); ++i) {
      cpu_relax();
      // The clock costs more than a look at the flag: read it every 64 looks (a few microseconds).
      if ((i & 63) == 0 && now_us() >= until) break;
    }
    if (state.asked.load(std::memory_order_acquire)) {
      gate.waited(true, true, start, now_us());
      return;
    }
  }
  // A waker that saw `sleeping` clear has set `asked` before its look, which this look then sees.
  state.sleeping.store(true, std::memory_order_seq_cst);
  if (!state.asked.load(std::memory_order_seq_cst)) wait_for_wake(state.wake_fd, ms);
  state.sleeping.store(false, std::memory_order_seq_cst);
  gate.waited(spun, false, start, now_us());
}

std::atomic<cpu_load_probe> load_probe{nullptr};

// The CPUs this process may run on.
int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

cpu_load machine_cpu_load() {
  static const int cpus = usable_cpus();
  cpu_load load;
  load.cpus = cpus;
  // The fourth field of /proc/loadavg, "runnable/threads", is the kernel's count of threads running or
  // waiting for a CPU at this moment. The file stays open: a read costs one system call.
  static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  char text[128];
  ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
  if (n <= 0) return load;  // unknown: as if only this thread ran
  text[n] = '\0';
  const char* p = text;
  for (int field = 0; field < 3 && p != nullptr; ++field) {
    p = std::strchr(p, ' ');
    if (p != nullptr) ++p;
  }
  load.runnable = p != nullptr ? std::atoi(p) : 0;
  return load;
}

void set_cpu_load_probe(cpu_load_probe probe) { load_probe.store(probe, std::memory_order_release); }

bool spin_gate::spin_now(uint64_t now_us) {
  if (!last_short_) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  if (!load_known_ || now_us - load_checked_ >= load_check_us) {
    cpu_load_probe probe = load_probe.load(std::memory_order_acquire);
    cpu_load load = probe != nullptr ? probe() : machine_cpu_load();
    // The count takes in this thread, which is running: another runnable thread for each other CPU
    // means none is idle.
    loaded_ = load.runnable >= load.cpus;
    load_checked_ = now_us;
    load_known_ = true;
  }
  return !loaded_;
}

void spin_gate::waited(bool spun, bool found, uint64_t start_us, uint64_t end_us) {
  last_short_ = end_us - start_us <= 2 * uint64_t{spin_us_};
  if (!spun) return;
  if (found) {
    fruitless_ = 0;
    return;
  }
  // Each fruitless spin in a row doubles the waits that sleep at once before the next try.
  fruitless_ = std::min<uint32_t>(fruitless_ + 1, 31);
  skip_ = std::min<uint32_t>((1u << std::min<uint32_t>(fruitless_, 6)) - 1, max_skipped);
}

void action_thread_t::run() {
  LOG(LOG_DEBUG, "threads: %s started", name);
  thread_id = current_thread_id();
  // The name shows in top and perf, so each thread's share of the process can be told apart (the kernel
  // keeps 15 characters).
  char short_name[16] = {};
  snprintf(short_name, sizeof short_name, "%s", name);
  pthread_setname_np(pthread_self(), short_name);
  owner->on_thread_started(thread_id);
  const bool spins = state && state->spin_us > 0;
  spin_gate gate(spins ? state->spin_us : 0);
  while (!owner->is_stopping()) {
    // A wake from here on asks for a pass that began after its event was queued: this one.
    if (spins) state->asked.store(false, std::memory_order_seq_cst);
    int32_t ms = owner->work(index);
    if (state) state->passes.fetch_add(1, std::memory_order_acq_rel);
    if (ms <= 0 || owner->is_stopping()) continue;
    if (spins) {
      spin_then_wait(*state, *owner, gate, ms);
    } else {
      wait_for_wake(state ? state->wake_fd : -1, ms);
    }
  }
  LOG(LOG_DEBUG, "threads: %s stopped", name);
}

thread_action::~thread_action() {
  // Owners stop first; joining here only spares the process a running thread on a freed object.
  stop();
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  for (auto& t : threads_) {
    pthread_detach(t.thread);  // only left when destroyed by one of its own threads
  }
}

void thread_action::on_thread_started(uint32_t) {}

namespace {

// The body of a thread made by start_thread: runs and then frees its copy of the record. An exception
// that leaves run() ends the program, as it would from a std::thread.
void* run_thread_copy(void* copy) noexcept {
  std::unique_ptr<action_thread_t> record(static_cast<action_thread_t*>(copy));
  record->run();
  return nullptr;
}

}  // namespace

void thread_action::start_thread(const char* name, int32_t index, uint32_t spin_us, size_t stack_bytes) {
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  if (is_stopping()) return;
  auto record = std::make_shared<action_thread_t>();
  record->owner = this;
  record->name = name;
  record->index = index;
  record->state = std::make_shared<action_thread_t::shared_state>();
  record->state->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  record->state->spin_us = spin_us;
  // The thread runs on its own copy of the record, as the design has it; the list keeps the original.
  auto copy = std::make_unique<action_thread_t>(*record);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack_bytes > 0) {
    pthread_attr_setstacksize(&attributes, std::max<size_t>(stack_bytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
  }
  pthread_t thread{};
  int error = pthread_create(&thread, &attributes, run_thread_copy, copy.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "a thread could not be made");
  copy.release();
  threads_.push_back(running_thread{std::move(record), thread});
}

bool thread_action::on_own_thread() const {
  const pthread_t self = pthread_self();
  for (const auto& t : threads_) {
    if (pthread_equal(t.thread, self)) return true;
  }
  return false;
}

void thread_action::stop() {
  stop_flag_.store(true, std::memory_order_release);
  std::vector<running_thread> taken;
  {
    std::lock_guard<ranked_mutex> lock(threads_mutex_);
    // Threads waiting for their next pass see the flag at once instead of after their wait.
    for (const auto& t : threads_) {
      if (t.record->state && t.record->state->wake_fd >= 0) {
        uint64_t one = 1;
        (void)!::write(t.record->state->wake_fd, &one, sizeof one);
      }
    }
    // A thread cannot join itself: from one of its own threads only the flag is set, and the loops end
    // at their next check; a later call from outside joins them.
    if (on_own_thread()) return;
    taken.swap(threads_);
  }
  for (auto& t : taken) {
    pthread_join(t.thread, nullptr);
  }
}

std::shared_ptr<action_thread_t::shared_state> thread_action::state_of(int32_t index) const {
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  for (const auto& t : threads_) {
    if (t.record->index == index) return t.record->state;
  }
  return nullptr;
}

void thread_action::wake(int32_t index) {
  auto state = state_of(index);
  if (!state || state->wake_fd < 0) return;
  if (state->spin_us > 0) {
    // Awake or spinning, the thread sees the flag before it sleeps: no system call needed.
    state->asked.store(true, std::memory_order_seq_cst);
    if (!state->sleeping.load(std::memory_order_seq_cst)) return;
  }
  uint64_t one = 1;
  (void)!::write(state->wake_fd, &one, sizeof one);
}

int thread_action::wake_fd(int32_t index) const {
  auto state = state_of(index);
  return state ? state->wake_fd : -1;
}

void thread_action::drain_wake(int fd) {
  uint64_t count = 0;
  (void)!::read(fd, &count, sizeof count);
}

uint64_t thread_action::pass_count(int32_t index) const {
  auto state = state_of(index);
  return state ? state->passes.load(std::memory_order_acquire) : 0;
}

namespace {

bool wait_for_count(const action_thread_t::shared_state& state, uint64_t target,
                    std::chrono::steady_clock::time_point deadline) {
  while (state.passes.load(std::memory_order_acquire) < target) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

bool thread_action::wait_passes(int32_t index, uint64_t n, uint32_t timeout_ms) const {
  auto state = state_of(index);
  if (!state) return false;
  uint64_t target = state->passes.load(std::memory_order_acquire) + n;
  return wait_for_count(*state, target, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
}

bool thread_action::run_passes(int32_t index, uint64_t n, uint32_t timeout_ms) {
  auto state = state_of(index);
  if (!state) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (uint64_t i = 0; i < n; ++i) {
    // Counted before the wake, so a pass that the wake starts at once is not missed.
    uint64_t target = state->passes.load(std::memory_order_acquire) + 1;
    wake(index);
    if (!wait_for_count(*state, target, deadline)) return false;
  }
  return true;
}

size_t thread_action::thread_count() const {
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  return threads_.size();
}

}  // namespace pls
