/*
 * Checks that ranked mutexes report a lock taken under one of the same or a higher rank, and stay
 * silent otherwise. The fixture installs a handler that copies each message into a shared list, so
 * a test can break the order, run on and then count the messages. A table drives the plain mutex
 * cases, and separate tests cover the full message, threads, recursion and condition waits. The
 * last test does without the fixture, so a violation ends the process there.
 */
#include "platform/ranked_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pls {

namespace {

// At namespace scope because the handler is given nothing but the message, so it needs a fixed
// place to put it.
std::vector<std::string> violations;

void record_violation(const char* message) { violations.emplace_back(message); }

// Three places of the order, whatever the ranks are named: the first two and a late one.
constexpr lock_rank low_rank = static_cast<lock_rank>(0);
constexpr lock_rank mid_rank = static_cast<lock_rank>(1);
constexpr lock_rank high_rank = lock_rank::logger;

// Stops after "(rank", so a match pins the lock's name and its role in the message but not its
// number.
std::string taking(lock_rank rank) { return std::string("taking ") + lock_rank_name(rank) + " (rank"; }
std::string holding(lock_rank rank) { return std::string("while holding ") + lock_rank_name(rank) + " (rank"; }
// The full form with the number, for the test that compares a whole message: low_rank ends in
// "(rank 0)".
std::string named(lock_rank rank) {
  return std::string(lock_rank_name(rank)) + " (rank " + std::to_string(static_cast<int>(rank)) + ")";
}

// Records violations instead of aborting, for the length of one test.
class RankedMutex : public testing::Test {
 protected:
  void SetUp() override {
    // The list outlives each test, so messages of an earlier one must go before the handler is
    // set.
    violations.clear();
    lock_order::set_violation_handler(record_violation);
  }
  void TearDown() override { lock_order::set_violation_handler(nullptr); }
};

// Three locks in order: low < middle < high.
struct three_locks {
  ranked_mutex low{low_rank};
  ranked_mutex middle{mid_rank};
  // A different mutex of the same rank as middle, to show that equal ranks count as a violation
  // even between two separate locks.
  ranked_mutex middle_too{mid_rank};
  ranked_mutex high{high_rank};
};

// One row of the table: the steps run on fresh locks, and their guards are gone again when the
// steps return.
struct order_case {
  const char* name;
  std::function<void(three_locks&)> steps;
  std::string violation;  // a part of the one message expected; empty: none
};

TEST_F(RankedMutex, reports_a_lock_taken_under_one_of_the_same_or_a_higher_rank) {
  const order_case cases[] = {
      {"ascending", [](three_locks& l) { std::scoped_lock all(l.low, l.middle, l.high); }, ""},
      {"each alone, any order",
       [](three_locks& l) {
         { std::lock_guard<ranked_mutex> a(l.high); }
         { std::lock_guard<ranked_mutex> b(l.low); }
       },
       ""},
      {"lower under higher",
       [](three_locks& l) {
         std::lock_guard<ranked_mutex> a(l.high);
         std::lock_guard<ranked_mutex> b(l.low);
       },
       taking(low_rank)},
      {"two of one rank",
       [](three_locks& l) {
         std::lock_guard<ranked_mutex> a(l.middle);
         std::lock_guard<ranked_mutex> b(l.middle_too);
       },
       taking(mid_rank)},
      {"the highest held counts, not the newest",
       [](three_locks& l) {
         std::unique_lock<ranked_mutex> a(l.low);
         std::unique_lock<ranked_mutex> b(l.high);
         // The thread now holds only high. Taking middle, rank 1, must be judged against that, and
         // the message must name high as the lock held.
         a.unlock();  // an older one let go first: high is still held
         std::lock_guard<ranked_mutex> c(l.middle);
       },
       holding(high_rank)},
      {"a lock let go out of order leaves the others in order",
       [](three_locks& l) {
         std::unique_lock<ranked_mutex> a(l.low);
         std::unique_lock<ranked_mutex> b(l.middle);
         // Leaves only middle held, so high is still a step upwards. Had the removal dropped the
         // newest entry instead, the list would no longer match the locks held.
         a.unlock();
         std::lock_guard<ranked_mutex> c(l.high);
         b.unlock();
       },
       ""},
      {"a try_lock under a higher one cannot wait",
       [](three_locks& l) {
         std::lock_guard<ranked_mutex> a(l.high);
         // A try_lock returns at once instead of waiting, so it cannot close a circle of waiting
         // threads and is not checked against high.
         std::unique_lock<ranked_mutex> b(l.low, std::try_to_lock);
         EXPECT_TRUE(b.owns_lock());
       },
       ""},
      {"but what it took is held",
       [](three_locks& l) {
         // Nothing is held yet, so this succeeds. It must still enter the list, or the lower lock
         // on the next line would go unreported.
         std::unique_lock<ranked_mutex> a(l.middle, std::try_to_lock);
         std::lock_guard<ranked_mutex> b(l.low);
       },
       taking(low_rank)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row needs its own clearing.
    violations.clear();
    three_locks locks;
    c.steps(locks);
    if (c.violation.empty()) {
      EXPECT_TRUE(violations.empty()) << violations.front();
    } else {
      // Stops the test on a wrong count, since violations[0] below needs at least one entry.
      ASSERT_EQ(violations.size(), 1u);
      EXPECT_NE(violations[0].find(c.violation), std::string::npos) << violations[0];
    }
  }
}

TEST_F(RankedMutex, message_names_both_ranks_and_every_lock_held) {
  three_locks l;
  std::lock_guard<ranked_mutex> a(l.low);
  std::lock_guard<ranked_mutex> b(l.high);
  // Middle is above low but below high, so high is the one in conflict. The expected text still
  // lists both held locks, in the order they were taken.
  std::lock_guard<ranked_mutex> c(l.middle);
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0], "lock order violated: taking " + named(mid_rank) + " while holding " + named(high_rank) +
                               "; this thread holds " + named(low_rank) + ", " + named(high_rank) +
                               " (the order is platform/lock_rank.h)");
}

TEST_F(RankedMutex, each_thread_has_its_own_list) {
  three_locks l;
  // With one list for all threads, the other thread's low would be seen as taken under this high
  // and be recorded.
  std::lock_guard<ranked_mutex> high(l.high);
  std::thread other([&] { std::lock_guard<ranked_mutex> low(l.low); });
  // The join comes before the list is read, so the other thread has finished with its lock and any
  // message is already there.
  other.join();
  EXPECT_TRUE(violations.empty());
}

TEST_F(RankedMutex, recursive_mutex_is_taken_again_without_a_check_and_checked_when_first_taken) {
  ranked_recursive_mutex r{mid_rank};
  ranked_mutex high{high_rank};
  {
    std::lock_guard<ranked_recursive_mutex> a(r);
    std::lock_guard<ranked_mutex> b(high);
    // By rank alone this would be a violation, mid under high. It passes because r is already held
    // by this thread.
    std::lock_guard<ranked_recursive_mutex> again(r);  // the thread holds it: cannot wait
  }
  EXPECT_TRUE(violations.empty());
  {
    std::lock_guard<ranked_mutex> b(high);
    // The same order of ranks, but r is not held yet, so this one can wait and is checked.
    std::lock_guard<ranked_recursive_mutex> first(r);
  }
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find(taking(mid_rank)), std::string::npos) << violations[0];
}

TEST_F(RankedMutex, condition_wait_lets_the_lock_go_and_takes_it_back_in_the_list) {
  ranked_mutex m{mid_rank};
  ranked_mutex lower{low_rank};
  ranked_condition_variable cv;
  bool ready = false;
  std::thread notifier([&] {
    // Taken while the waiter waits: only possible if the wait let the mutex go.
    std::lock_guard<ranked_mutex> lock(m);
    // Written under m and read by the predicate under m. If the notifier runs first, the wait sees
    // true and returns without blocking.
    ready = true;
    cv.notify_all();
  });
  {
    std::unique_lock<ranked_mutex> lock(m);
    cv.wait(lock, [&] { return ready; });
    EXPECT_TRUE(lock.owns_lock());
    std::lock_guard<ranked_mutex> wrong(lower);  // m is held again: an inversion
  }
  // Joined after the scope has released m, and before the messages are counted.
  notifier.join();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find(taking(low_rank)), std::string::npos) << violations[0];

  // A timed wait that runs out holds the lock as before, and nothing stays in the list after it.
  violations.clear();
  {
    std::unique_lock<ranked_mutex> lock(m);
    // Nothing makes the predicate true, so the wait runs out after a millisecond and returns
    // false, with m taken back.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(1), [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
  }
  // If the timed wait had left an entry for m, rank 1, this lock of rank 0 would be recorded as a
  // violation.
  std::lock_guard<ranked_mutex> fine(lower);
  EXPECT_TRUE(violations.empty());
}

TEST_F(RankedMutex, condition_wait_that_takes_its_lock_back_under_a_higher_one_is_reported) {
  ranked_mutex m{low_rank};
  ranked_mutex high{high_rank};
  ranked_condition_variable cv;
  std::unique_lock<ranked_mutex> lock(m);
  // Taking high over m is in order. The violation comes from the wait, which lets m go and then
  // takes it back while high is still held.
  std::lock_guard<ranked_mutex> held(high);
  EXPECT_EQ(cv.wait_for(lock, std::chrono::milliseconds(1)), std::cv_status::timeout);
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find(taking(low_rank)), std::string::npos) << violations[0];
}

// Without a handler, as in the programs and the other tests: the message on stderr, then abort, before the
// thread would wait on a lock it holds itself.
TEST(RankedMutexDeathTest, violation_aborts_with_both_ranks) {
  // The "threadsafe" style starts the test program afresh for the child process instead of going
  // on from a bare fork, which matters once other tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ranked_mutex m{mid_rank};
  EXPECT_DEATH(
      {
        std::lock_guard<ranked_mutex> a(m);
        std::lock_guard<ranked_mutex> b(m);
      },
      "lock order violated: taking [a-z_]+ \\(rank [0-9]+\\) while holding [a-z_]+ \\(rank [0-9]+\\), the same lock");
}

}  // namespace

}  // namespace pls
