#include "server/control/login_check_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net_testutil.h"

namespace pls {
namespace {

// Checks that wait at a gate until the test opens it; records who ran and what they reported.
class gated_checks {
 public:
  login_check_pool::check_function check() {
    return [this](const std::string* stored, const std::string& given) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++inside_;
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --inside_;
      return stored != nullptr && *stored == given;
    };
  }
  login_check_pool::done_function done() {
    return [this](uint64_t ticket, bool matches) {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.emplace_back(ticket, matches);
    };
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  size_t inside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }
  std::vector<std::pair<uint64_t, bool>> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  size_t inside_ = 0;
  std::vector<std::pair<uint64_t, bool>> results_;
  std::vector<std::thread::id> threads_;
};

TEST(login_check_pool, checks_run_on_its_own_threads_earliest_due_first_and_a_cancelled_one_never_reports) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 1);
  pool.set_check(gate.check());
  pool.start();
  const std::string stored = "pw";
  ASSERT_TRUE(pool.submit(1, 500, &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; })) << "the first is being checked";
  // Queued behind it, out of due order; one is taken back before its turn.
  ASSERT_TRUE(pool.submit(2, 900, &stored, "wrong"));
  ASSERT_TRUE(pool.submit(3, 100, nullptr, "pw"));
  ASSERT_TRUE(pool.submit(4, 300, &stored, "pw"));
  ASSERT_TRUE(pool.submit(5, 300, &stored, "other"));
  pool.cancel(4);
  pool.cancel(77);  // unknown: nothing happens
  EXPECT_EQ(pool.unfinished(), 4u);
  gate.open();
  ASSERT_TRUE(wait_until([&] { return pool.unfinished() == 0; }));
  std::vector<std::pair<uint64_t, bool>> expected = {{1, true}, {3, false}, {5, false}, {2, false}};
  EXPECT_EQ(gate.results(), expected) << "due order; a missing account never matches";
  for (std::thread::id id : gate.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(login_check_pool, its_threads_check_side_by_side) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 2);
  pool.set_check(gate.check());
  pool.start();
  const std::string stored = "pw";
  for (uint64_t ticket = 1; ticket <= 3; ++ticket) ASSERT_TRUE(pool.submit(ticket, 0, &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 2; }));
  EXPECT_EQ(pool.unfinished(), 3u);
  gate.open();
  ASSERT_TRUE(wait_until([&] { return gate.results().size() == 3; }));
  std::vector<std::thread::id> threads = gate.threads();
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], threads[1]);
}

TEST(login_check_pool, stop_drops_what_waits_reports_nothing_after_it_and_a_restart_checks_again) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 1);
  pool.set_check(gate.check());
  EXPECT_FALSE(pool.submit(1, 0, nullptr, "x")) << "not started";
  pool.start();
  const std::string stored = "pw";
  ASSERT_TRUE(pool.submit(2, 0, &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; }));
  ASSERT_TRUE(pool.submit(3, 0, &stored, "pw"));
  std::thread stopper([&] { pool.stop(); });
  // The queued check is dropped; the running one ends and reports.
  EXPECT_TRUE(wait_until([&] { return pool.unfinished() == 1; }));
  gate.open();
  stopper.join();
  std::vector<std::pair<uint64_t, bool>> expected = {{2, true}};
  EXPECT_EQ(gate.results(), expected);
  EXPECT_EQ(pool.unfinished(), 0u);
  EXPECT_FALSE(pool.submit(4, 0, &stored, "pw"));

  pool.start();
  ASSERT_TRUE(pool.submit(5, 0, &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.results().size() == 2; }));
  EXPECT_EQ(gate.results().back(), (std::pair<uint64_t, bool>{5, true}));
}

}  // namespace
}  // namespace pls
