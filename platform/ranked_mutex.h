#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/lock_rank.h"

namespace pls {

// The lock-order check behind every ranked lock: each thread keeps the list of the ranked locks it holds,
// and a lock taken while the thread holds one of the same or a higher rank is an inversion waiting for
// its second thread. The check prints both ranks (and every lock the thread holds) and aborts, the first
// time the order is broken, instead of the day two threads meet in it. Each thread touches only its own list.
namespace lock_order {

// More ranked locks than this held at once by one thread is a fault of its own (a lock never let go).
constexpr int max_held = 24;

struct held_lock {
  const void* lock = nullptr;
  lock_rank rank = {};
};

// The calling thread's held locks, oldest first. Constant-initialized: a thread's first lock costs no set-up,
// and each look at it is one access to the thread's own block.
struct held_list {
  held_lock locks[max_held] = {};
  int count = 0;
};
extern constinit thread_local held_list held_locks;

// The slow paths: the message and the abort; a lock let go that is not the newest held.
[[gnu::cold, gnu::noinline]] void violated(lock_rank rank, const void* lock);
[[gnu::cold, gnu::noinline]] void too_many(lock_rank rank);
[[gnu::noinline]] void released_older(const void* lock);

// What a lock does to the calling thread's list: `check` before it blocks, `held` once it holds the
// lock, `released` when it lets go. `held` alone (no check) is for a try_lock, which cannot wait.
inline void check(lock_rank rank, const void* lock) {
  const held_list& list = held_locks;
  for (int i = 0; i < list.count; ++i) {
    if (list.locks[i].rank >= rank) [[unlikely]] {
      violated(rank, lock);
      return;
    }
  }
}
inline void held(lock_rank rank, const void* lock) {
  held_list& list = held_locks;
  if (list.count == max_held) [[unlikely]] {
    too_many(rank);
    return;
  }
  list.locks[list.count++] = {lock, rank};
}
inline void released(const void* lock) {
  held_list& list = held_locks;
  if (list.count > 0 && list.locks[list.count - 1].lock == lock) [[likely]] {
    --list.count;
    return;
  }
  released_older(lock);
}
// Whether the calling thread holds that lock (the recursive mutex takes it again without a check).
bool holds(const void* lock);

// Replaces the abort on a violation (the check's own tests): called with the message, and the lock is
// then taken as though the order held. Empty restores the abort. Not for the programs.
using violation_handler = void (*)(const char* message);
void set_violation_handler(violation_handler handler);

}  // namespace lock_order

// A std::mutex that knows its place in the lock order (lock_rank.h) and checks it on every lock. Usable
// with std::lock_guard and std::unique_lock; waits go through ranked_condition_variable.
class ranked_mutex {
 public:
  explicit ranked_mutex(lock_rank rank) : rank_(rank) {}
  ranked_mutex(const ranked_mutex&) = delete;
  ranked_mutex& operator=(const ranked_mutex&) = delete;

  void lock() {
    lock_order::check(rank_, this);
    mutex_.lock();
    lock_order::held(rank_, this);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::held(rank_, this);
    return true;
  }
  void unlock() {
    lock_order::released(this);
    mutex_.unlock();
  }
  lock_rank rank() const { return rank_; }

 private:
  friend class ranked_condition_variable;

  std::mutex mutex_;
  const lock_rank rank_;
};

// A std::recursive_mutex with a rank: taken again by the thread that holds it without a check, else as
// ranked_mutex.
class ranked_recursive_mutex {
 public:
  explicit ranked_recursive_mutex(lock_rank rank) : rank_(rank) {}
  ranked_recursive_mutex(const ranked_recursive_mutex&) = delete;
  ranked_recursive_mutex& operator=(const ranked_recursive_mutex&) = delete;

  void lock() {
    if (!lock_order::holds(this)) lock_order::check(rank_, this);
    mutex_.lock();
    lock_order::held(rank_, this);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::held(rank_, this);
    return true;
  }
  void unlock() {
    lock_order::released(this);
    mutex_.unlock();
  }

 private:
  std::recursive_mutex mutex_;
  const lock_rank rank_;
};

// std::condition_variable for a ranked_mutex: while the thread waits it does not hold the mutex, so the
// mutex leaves the thread's list for the wait and is checked again when the wait takes it back (a wait
// with a higher lock held would be a wait under that lock).
class ranked_condition_variable {
 public:
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

  void wait(std::unique_lock<ranked_mutex>& lock) {
    wait_inner(lock, [&](std::unique_lock<std::mutex>& inner) {
      cv_.wait(inner);
      return std::cv_status::no_timeout;
    });
  }
  template <class Predicate>
  void wait(std::unique_lock<ranked_mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  template <class Clock, class Duration>
  std::cv_status wait_until(std::unique_lock<ranked_mutex>& lock, const std::chrono::time_point<Clock, Duration>& at) {
    return wait_inner(lock, [&](std::unique_lock<std::mutex>& inner) { return cv_.wait_until(inner, at); });
  }
  template <class Clock, class Duration, class Predicate>
  bool wait_until(std::unique_lock<ranked_mutex>& lock, const std::chrono::time_point<Clock, Duration>& at,
                  Predicate ready) {
    while (!ready()) {
      if (wait_until(lock, at) == std::cv_status::timeout) return ready();
    }
    return true;
  }
  template <class Rep, class Period>
  std::cv_status wait_for(std::unique_lock<ranked_mutex>& lock, const std::chrono::duration<Rep, Period>& time) {
    return wait_until(lock, std::chrono::steady_clock::now() + time);
  }
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::unique_lock<ranked_mutex>& lock, const std::chrono::duration<Rep, Period>& time, Predicate ready) {
    return wait_until(lock, std::chrono::steady_clock::now() + time, std::move(ready));
  }

 private:
  template <class Wait>
  std::cv_status wait_inner(std::unique_lock<ranked_mutex>& lock, Wait&& wait) {
    ranked_mutex& m = *lock.mutex();
    lock_order::released(&m);
    std::unique_lock<std::mutex> inner(m.mutex_, std::adopt_lock);
    std::cv_status status = wait(inner);
    inner.release();
    lock_order::check(m.rank_, &m);
    lock_order::held(m.rank_, &m);
    return status;
  }

  std::condition_variable cv_;
};

}  // namespace pls
