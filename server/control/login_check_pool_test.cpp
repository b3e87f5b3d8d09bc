/*
 * Tests the pool's order, caps, parallelism and stopping by holding its checks at a gate. A test
 * submits one check, waits until it is inside the gate, queues others behind it while nothing can
 * move, and then opens the gate and compares the reported order. gated_checks supplies both
 * callbacks of the pool and guards what they record with its own mutex, since the pool's threads
 * write it while the test reads it.
 */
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
      // Waiting releases mutex_, so a second check can enter while the first is held, and inside()
      // can reach 2.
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
    // One entry per check in order of entry, so a thread that ran several checks appears several
    // times.
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Stays true once opened: checks that start later pass straight through.
  bool open_ = false;
  size_t inside_ = 0;
  std::vector<std::pair<uint64_t, bool>> results_;
  std::vector<std::thread::id> threads_;
};

using lane = login_check_pool::lane;
constexpr uint32_t address_a = 0x0A000001;
constexpr uint32_t address_b = 0x0A000002;
constexpr uint32_t address_c = 0x0A000003;

TEST(login_check_pool, checks_run_on_its_own_threads_addresses_in_turn_and_a_cancelled_one_never_reports) {
  // Declared before the pool and so destroyed after it: the pool's threads call into the gate
  // until the pool's destructor has joined them.
  gated_checks gate;
  login_check_pool pool(gate.done(), 1);
  pool.set_check(gate.check());
  pool.start();
  const std::string stored = "pw";
  ASSERT_TRUE(pool.submit(1, address_a, lane::open(), &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; })) << "the first is being checked";
  // Queued behind it: a second from an address waits for one of every other address; one is taken back
  // before its turn, and an address it leaves with nothing queued drops out of the turns.
  ASSERT_TRUE(pool.submit(2, address_a, lane::open(), &stored, "wrong"));
  ASSERT_TRUE(pool.submit(3, address_a, lane::open(), nullptr, "pw"));
  ASSERT_TRUE(pool.submit(4, address_b, lane::open(), &stored, "pw"));
  ASSERT_TRUE(pool.submit(5, address_c, lane::open(), &stored, "pw"));
  ASSERT_TRUE(pool.submit(6, address_b, lane::open(), &stored, "other"));
  EXPECT_FALSE(pool.submit(6, address_c, lane::open(), &stored, "pw")) << "a ticket is queued once";
  pool.cancel(5);
  pool.cancel(77);  // unknown: nothing happens
  // Tickets 2, 3, 4 and 6 wait and ticket 1 is held at the gate, which makes 5; the refused second
  // ticket 6 and the cancelled 5 leave no count behind.
  EXPECT_EQ(pool.unfinished(), 5u);
  EXPECT_EQ(pool.queued(lane::open()), 4u);
  gate.open();
  ASSERT_TRUE(wait_until([&] { return pool.unfinished() == 0; }));
  // After 1 the turns are a, b. Address a gives 2 and goes to the back, b gives 4 and does the
  // same, then a gives 3 and b gives 6. Ticket 3 has the right password but a null stored one,
  // hence false.
  std::vector<std::pair<uint64_t, bool>> expected = {{1, true}, {2, false}, {4, true}, {3, false}, {6, false}};
  EXPECT_EQ(gate.results(), expected) << "addresses in turn; a missing account never matches";
  for (std::thread::id id : gate.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(login_check_pool, each_lane_holds_its_own_places_an_address_its_share_over_all_and_the_lanes_take_turns) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 1);
  pool.set_check(gate.check());
  pool.set_places({.total = 3, .per_address = 2});
  pool.start();
  const std::string stored = "pw";
  ASSERT_TRUE(pool.submit(1, address_a, lane::open(), &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; })) << "a running check holds no place";
  struct offer {
    uint64_t ticket;
    uint32_t address;
    lane where;
    bool taken;
  };
  const lane owner = lane::remembered("full control");
  const lane owner_listed = lane::listed("full control");
  const lane lobby = lane::remembered("room lobby");
  // A base for addresses apart from a, b and c, so that none of these starts with places already
  // taken in the open lane.
  const uint32_t kept = 0x0B000000;
  const offer offers[] = {
      {2, address_a, lane::open(), true},
      {3, address_a, lane::open(), true},
      {4, address_a, lane::open(), false},  // the address holds its two places
      {5, address_b, lane::open(), true},
      {6, address_c, lane::open(), false},  // the lane holds its three
      {7, address_a, owner, false},         // the address's two count over every lane
      {8, address_b, owner_listed, true},   // its second place, in another lane
      {9, address_b, lobby, false},
      // A room's logins fill the room's kept places and none of the owner's.
      {13, kept + 1, lobby, true},
      {14, kept + 1, lobby, true},
      {15, kept + 2, lobby, true},
      {16, kept + 3, lobby, false},
      {10, kept + 4, owner, true},
      {11, kept + 4, owner, true},
      {12, kept + 5, owner, true},
      {17, kept + 6, owner, false},
  };
  for (const offer& o : offers)
    EXPECT_EQ(pool.submit(o.ticket, o.address, o.where, &stored, "pw"), o.taken) << o.ticket;
  EXPECT_EQ(pool.queued(lane::open()), 3u);
  EXPECT_EQ(pool.queued(lobby), 3u);
  EXPECT_EQ(pool.queued(owner), 3u);
  EXPECT_EQ(pool.queued(owner_listed), 1u);
  // A place taken back is free again at once.
  pool.cancel(2);
  // Ticket 6 was refused above because the open lane was full; cancelling 2 brings the lane from 3
  // to 2. Address a keeps its turn at the front, as its ticket 3 still waits.
  EXPECT_TRUE(pool.submit(6, address_c, lane::open(), &stored, "pw"));
  gate.open();
  ASSERT_TRUE(wait_until([&] { return pool.unfinished() == 0; }));
  std::vector<uint64_t> order;
  for (const auto& [ticket, matches] : gate.results()) order.push_back(ticket);
  // The lanes came in the order open, listed, lobby, owner. The first round gives 3, 8, 13, 10 and
  // empties the listed lane; the second gives 5, 15, 12 and the third 6, 14, 11. Ticket 15
  // precedes 14 because 14 is the second check of its address.
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 3, 8, 13, 10, 5, 15, 12, 6, 14, 11}))
      << "the lanes in turn, the addresses of each in turn";
}

TEST(login_check_pool, its_threads_check_side_by_side) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 2);
  pool.set_check(gate.check());
  pool.start();
  const std::string stored = "pw";
  for (uint64_t ticket = 1; ticket <= 3; ++ticket) ASSERT_TRUE(pool.submit(ticket, 0, lane::open(), &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 2; }));
  EXPECT_EQ(pool.unfinished(), 3u);
  gate.open();
  ASSERT_TRUE(wait_until([&] { return gate.results().size() == 3; }));
  std::vector<std::thread::id> threads = gate.threads();
  ASSERT_EQ(threads.size(), 3u);
  // The first two entries were both held at the gate at once, so they must be different threads.
  // The third check may run on either, so nothing is asked of it.
  EXPECT_NE(threads[0], threads[1]);
}

TEST(login_check_pool, stop_drops_what_waits_reports_nothing_after_it_and_a_restart_checks_again) {
  gated_checks gate;
  login_check_pool pool(gate.done(), 1);
  pool.set_check(gate.check());
  EXPECT_FALSE(pool.submit(1, 0, lane::open(), nullptr, "x")) << "not started";
  pool.start();
  const std::string stored = "pw";
  ASSERT_TRUE(pool.submit(2, 0, lane::open(), &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; }));
  ASSERT_TRUE(pool.submit(3, 0, lane::open(), &stored, "pw"));
  // stop joins the worker, which is held at the gate that only this thread opens, so calling it
  // here would block for good.
  std::thread stopper([&] { pool.stop(); });
  // The queued check is dropped; the running one ends and reports.
  EXPECT_TRUE(wait_until([&] { return pool.unfinished() == 1; }));
  // Opened only after the count fell from 2 to 1, which shows that ticket 3 was dropped; opened
  // earlier, the worker could have taken it before stop cleared the queue.
  gate.open();
  stopper.join();
  std::vector<std::pair<uint64_t, bool>> expected = {{2, true}};
  EXPECT_EQ(gate.results(), expected);
  EXPECT_EQ(pool.unfinished(), 0u);
  EXPECT_FALSE(pool.submit(4, 0, lane::open(), &stored, "pw"));

  // The gate is still open, so ticket 5 runs through unheld and its result joins that of ticket 2.
  pool.start();
  ASSERT_TRUE(pool.submit(5, 0, lane::open(), &stored, "pw"));
  ASSERT_TRUE(wait_until([&] { return gate.results().size() == 2; }));
  EXPECT_EQ(gate.results().back(), (std::pair<uint64_t, bool>{5, true}));
}

}  // namespace
}  // namespace pls
