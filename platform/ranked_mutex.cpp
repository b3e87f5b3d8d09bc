/*
 * Builds the message for a broken lock order and does the rarer work on a thread's list of held
 * locks. Both kinds of violation end in report, which calls the installed handler and returns, or
 * else prints to stderr and aborts. The list is thread-local and needs no lock; the handler is
 * shared between threads, so it is atomic.
 */
#include "platform/ranked_mutex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pls {

namespace lock_order {

constinit thread_local held_list held_locks;

namespace {

std::atomic<violation_handler> on_violation{nullptr};

std::string described(lock_rank rank) {
  return std::string(lock_rank_name(rank)) + " (rank " + std::to_string(static_cast<int>(rank)) + ")";
}

void report(const std::string& message) {
  if (auto handler = on_violation.load(std::memory_order_acquire)) {
    handler(message.c_str());
    return;
  }
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void violated(lock_rank rank, const void* lock) {
  const held_list& list = held_locks;
  // The highest rank held names the inversion; the whole list follows.
  int above = 0;
  // Entry 0 must exist: check calls this only after finding a held lock. With ranks 10, 30, 20
  // held, above ends at 1.
  for (int i = 1; i < list.count; ++i) {
    if (list.locks[i].rank > list.locks[above].rank) above = i;
  }
  std::string message =
      "lock order violated: taking " + described(rank) + " while holding " + described(list.locks[above].rank);
  if (list.locks[above].lock == lock) message += ", the same lock";
  message += "; this thread holds";
  for (int i = 0; i < list.count; ++i) message += (i ? ", " : " ") + described(list.locks[i].rank);
  message += " (the order is platform/lock_rank.h)";
  report(message);
}

void too_many(lock_rank rank) {
  report("lock order: a thread holds " + std::to_string(max_held) + " ranked locks at once, taking " + described(rank));
}

void released_older(const void* lock) {
  held_list& list = held_locks;
  // A unique_lock may let an older lock go before a newer one.
  for (int i = list.count - 1; i >= 0; --i) {
    if (list.locks[i].lock != lock) continue;
    // Closing the gap keeps the list oldest first: letting A go from A, B, C leaves B, C. A
    // recursive mutex has one entry per taking, and only its newest goes.
    for (int j = i + 1; j < list.count; ++j) list.locks[j - 1] = list.locks[j];
    --list.count;
    return;
  }
}

bool holds(const void* lock) {
  const held_list& list = held_locks;
  for (int i = 0; i < list.count; ++i) {
    if (list.locks[i].lock == lock) return true;
  }
  return false;
}

void set_violation_handler(violation_handler handler) { on_violation.store(handler, std::memory_order_release); }

}  // namespace lock_order

}  // namespace pls
