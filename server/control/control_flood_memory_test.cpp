// What a flood of guessing consoles leaves in the server's memory once it has passed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "engine/clock_testutil.h"
#include "engine/heap_trim.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class control_flood_test : public control_server_test {
 protected:
  // `count` guessers, each from its own address: hello, TLS, one wrong login. They close `held` at a
  // time, so that a crowd of them is open together. They run on the test's own thread: its heap is the
  // main one, which a trim empties to its end (another thread's keeps its last free pages), so what the
  // guessers freed stays out of the figures. Returns how many got their login out.
  int flood(int count, int held, uint32_t first) {
    int sent = 0;
    std::vector<std::unique_ptr<test_console>> open;
    for (int i = 0; i < count; ++i) {
      uint32_t k = first + static_cast<uint32_t>(i);
      auto guesser = std::make_unique<test_console>();
      guesser->set_local_address(htonl(0x7F060000u | (k / 254) << 8 | (k % 254 + 1)));
      packet reply;
      packet login(102);
      login.add(1, std::string(admin));
      login.add(2, std::string("a wrong guess"));
      if (guesser->connect(main_port_) && guesser->send_hello(3) && guesser->read_clear(reply) && reply.id == 101 &&
          guesser->start_tls() && guesser->send(login))
        ++sent;
      open.push_back(std::move(guesser));
      if (open.size() >= static_cast<size_t>(held)) open.clear();
    }
    return sent;
  }
  // Once every guesser's session is gone and the quiet spell has passed, the server's timer has run.
  void let_the_flood_pass() {
    ASSERT_TRUE(wait_until([&] { return control().session_count() == 0 && control().connection_count() == 0; }));
    clock_advance(heap_trim::quiet_ms + 1001);
    run_work_thread();
  }
};

// Each guesser's TLS state is freed among blocks that stay; the allocator keeps such pages unless it is
// asked to give them back. A server that did not would end each flood larger, and larger again after the
// next.
TEST_F(control_flood_test, memory_comes_back_after_each_flood_of_guessers) {
  // A sanitizer build has an allocator of its own, which neither the heap's figures nor the trim reach.
  struct mallinfo2 heap = mallinfo2();
  if (heap.uordblks + heap.hblkhd == 0) GTEST_SKIP() << "the heap is not the C library's";
  manual_clock_guard clock(1000000);
  start_server();
  // Floods of 100,000 guessers run in bench/control_flood_memory_bench.cpp; here two of a few hundred, in
  // crowds open together.
  constexpr int guessers = 256;
  constexpr int crowd = 128;
  // A first guesser makes what every later one shares (OpenSSL's tables, the server threads' heaps).
  ASSERT_EQ(flood(1, 1, 0), 1);
  let_the_flood_pass();
  long rest = resident_kb();

  ASSERT_EQ(flood(guessers, crowd, 1000), guessers);
  let_the_flood_pass();
  long after_first = resident_kb();
  ASSERT_EQ(flood(guessers, crowd, 2000), guessers);
  let_the_flood_pass();
  long after_second = resident_kb();

  constexpr long few_mb = 4 * 1024;
  EXPECT_LT(after_first - rest, few_mb) << rest << " KB at rest, " << after_first << " KB after the first flood";
  EXPECT_LT(after_second - after_first, few_mb) << after_second << " KB after the second flood";
}

}  // namespace
}  // namespace pls
