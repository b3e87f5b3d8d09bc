#include "server/central/host_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace pls {

namespace {

TEST(host_resolver, dotted_addresses_are_read_without_a_lookup) {
  uint32_t a = 0;
  EXPECT_TRUE(host_resolver::parse_dotted("127.0.0.1", a));
  EXPECT_EQ(a, 0x0100007Fu);
  EXPECT_FALSE(host_resolver::parse_dotted("localhost", a));
  EXPECT_FALSE(host_resolver::parse_dotted("10.0.0.5:5190", a));
}

TEST(host_resolver, a_name_resolves_on_the_helper_and_a_finished_request_cancels_cleanly) {
  host_resolver r;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  uint32_t address = 0;
  r.resolve("localhost", [&](bool good, uint32_t a) {
    std::lock_guard<std::mutex> lock(m);
    ok = good;
    address = a;
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(address, 0x0100007Fu);
  // The helper has let go of the request; cancelling must not touch freed memory (checked under the
  // sanitizers).
  r.cancel();
  r.cancel();
}

TEST(host_resolver, cancelled_request_never_calls_back) {
  std::atomic<int> calls{0};
  {
    host_resolver r;
    for (int i = 0; i < 20; ++i) r.resolve("localhost", [&](bool, uint32_t) { ++calls; });
    // Each resolve cancels the one before; the destructor cancels the last.
  }
  int seen = calls.load();
  EXPECT_LE(seen, 20);
  // Whatever ran, ran before its cancel returned: nothing arrives later.
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
  EXPECT_EQ(calls.load(), seen);
}

TEST(host_resolver, offline_mode_fails_names_at_once) {
  host_resolver::set_offline(true);
  host_resolver r;
  bool called = false, ok = true;
  r.resolve("localhost", [&](bool good, uint32_t) {
    called = true;
    ok = good;
  });
  host_resolver::set_offline(false);
  EXPECT_TRUE(called);
  EXPECT_FALSE(ok);
}

// The owner of a lookup may go while its callback runs: the Central Server client's lookup record holds
// the resolver, and the work thread can drop its share once the callback has stored the answer, leaving the
// callback's share the last one. Destroying the resolver then happens on the helper thread, inside the
// callback, and must not wait for the request's lock that this same thread holds.
TEST(host_resolver, the_callback_may_drop_the_last_reference_to_its_resolver) {
  // Only the callback holds the resolver once it runs.
  auto holder = std::make_shared<std::shared_ptr<host_resolver>>(std::make_shared<host_resolver>());
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  (*holder)->resolve("localhost", [holder, started, finished](bool, uint32_t) {
    started.wait();
    holder->reset();  // the resolver is destroyed here, on the helper thread
    finished->set_value();
  });
  go.set_value();
  // A hang leaves the helper thread blocked for good; the process still ends when the tests do.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace

}  // namespace pls
