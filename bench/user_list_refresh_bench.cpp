// What one /refresh costs the room server's work thread, which every room shares: N users of one room
// (over loopback, the room server of the tests' fixture, a second room beside it), a tenth of them with a
// client of message 32 and a third with the gift values, all read by one thread that drains their sockets.
// A round sends the room's user list to every member. Ours: the round /refresh runs
// (pls_server::refresh_user_lists: one encoding per view of the list, in parts of
// pls_server::default_user_list_round_part members, each part an event of its own; the pace passed by hand
// before each round so that none is folded). Reference: the build it replaced, each member's list built
// for it alone, the whole round in one go (PL10_parser::send_user_list per member, as before). The sides
// take turns in one run; between rounds the queues drain, untimed. Reported (medians over the rounds):
// ours_part_ms, the first part, which is as long as another room's event waits behind the round; ours_round_ms,
// from the /refresh to the last part on an otherwise idle server (the events' hand-overs included);
// ref_ms, the reference's round, all of which another room's event waits behind; and each of ours over it.
// A room's rounds start at most once per pls_server::user_list_pace_ms after the last one ended.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "engine/clock.h"
#include "engine/logger.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/config_keys.h"
#include "server/testing/room_server_testutil.h"

namespace pls {

namespace {

constexpr int rounds_per_side = 5;

// Reads and drops whatever the clients' sockets get, on its own thread, until destroyed.
class socket_drain {
 public:
  explicit socket_drain(const std::list<joined_user>& users) : poll_(epoll_create1(0)) {
    for (const joined_user& u : users) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.fd = u.client.socket_fd();
      epoll_ctl(poll_, EPOLL_CTL_ADD, e.data.fd, &e);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~socket_drain() {
    stop_ = true;
    thread_.join();
    close(poll_);
  }

 private:
  void run() {
    std::vector<char> bytes(1 << 16);
    epoll_event ready[64];
    while (!stop_) {
      int n = epoll_wait(poll_, ready, 64, 50);
      for (int k = 0; k < n; ++k)
        while (recv(ready[k].data.fd, bytes.data(), bytes.size(), MSG_DONTWAIT) > 0) {
        }
    }
  }
  int poll_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void wait_drained(pls_server& server) {
  while (server.queued_bytes_total() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_user_list_refresh(benchmark::State& state) {
  the_logger().console_mask = 0;
  const int users = static_cast<int>(state.range(0));
  for (auto _ : state) {
    room_server_fixture fixture("Lobby Other");
    fixture.rooms().find_room("Lobby")->config->set_int(config_key::max_connections_acceptable, 2000);
    int32_t lobby = fixture.start_room("Lobby");
    fixture.start_room("Other");
    if (lobby == 0) {
      state.SkipWithError("the room did not start");
      return;
    }
    std::list<joined_user> members;
    for (int k = 0; k < users; ++k) {
      members.emplace_back();
      uint32_t capabilities = k % 3 == 0 ? static_cast<uint32_t>(capability_gifts) : 0u;
      if (!fixture.join(members.back(), "Lobby", "member" + std::to_string(k), {0, capabilities, false})) {
        state.SkipWithError("a join failed");
        return;
      }
      if (k % 10 == 0)
        fixture.server().locked([&] { fixture.server().find_connection(members.back().cid)->client_version = 150; });
    }
    pls_server& server = fixture.server();
    socket_drain drain(members);
    wait_drained(server);
    clock_set_manual(clock_ms());
    std::vector<double> part_ms, round_ms, reference_ms;
    const auto since = [](std::chrono::steady_clock::time_point start) {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const auto owed = [&] { return server.locked([&] { return server.find_room(lobby)->held_lists.size(); }); };
    for (int r = 0; r < rounds_per_side; ++r) {
      clock_advance(pls_server::user_list_pace_ms);
      wait_drained(server);
      auto start = std::chrono::steady_clock::now();
      server.locked([&] { server.refresh_user_lists(lobby); });
      part_ms.push_back(since(start));
      while (owed() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      round_ms.push_back(since(start));
      wait_drained(server);
      start = std::chrono::steady_clock::now();
      server.locked([&] {
        for (const auto& [cid, c] : *server.room_members(lobby))
          if (c->parser && c->logged_in && !server.over_chat_share(lobby)) c->parser->send_user_list();
      });
      reference_ms.push_back(since(start));
    }
    wait_drained(server);
    clock_set_real();
    const double reference = median(reference_ms);
    state.counters["ours_part_ms"] = median(part_ms);
    state.counters["ours_round_ms"] = median(round_ms);
    state.counters["ref_ms"] = reference;
    state.counters["part_ratio"] = reference > 0 ? median(part_ms) / reference : 0;
    state.counters["round_ratio"] = reference > 0 ? median(round_ms) / reference : 0;
    state.SetLabel("reference: the list built for each member alone");
  }
}

BENCHMARK(BM_user_list_refresh)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace pls
