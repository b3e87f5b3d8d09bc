// The console's control client under a server that pushes ban-list changes of 20,000 entries, 100 times:
// through the client's packet handling (parse and lay over its cache), and the laying-over alone, ours (in
// place, with a kept index) against the way it was done before (a copy of the whole list per push, indexed
// anew), which grows with the list at every push.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/client/ban_changes.h"
#include "console/client/control_peer_testutil.h"
#include "console/client/pls_control_client.h"
#include "engine/traffic_stats.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

constexpr int pushes = 100;
constexpr size_t entries_per_push = 20000;
// Of the entries already held, each push removes this many of the oldest: the list grows by 5,000 a push
// and ends above half a million.
constexpr size_t removed_per_push = 15000;
constexpr uint64_t cid = 5;

struct push {
  std::vector<ban_change> changed;  // in order of position, as the client sorts them
  std::vector<uint64_t> removed;
  std::string bytes;  // the packet as the server sends it
};

// Half of each push's new entries go to the top of the list (a ban made now ranks first), half to its end.
const std::vector<push>& script() {
  static const std::vector<push> all = [] {
    std::vector<push> out(pushes);
    std::deque<uint64_t> held;
    uint64_t next_id = 1;
    for (push& p : out) {
      packet wire(control_packet::banlist_change);
      wire.add(1, std::string("R1"));
      wire.add(2, static_cast<uint32_t>(entries_per_push));
      for (size_t k = 0; k < entries_per_push; ++k) {
        ban_change c;
        c.position = k < entries_per_push / 2 ? 0 : UINT32_MAX;
        c.data.id = next_id++;
        c.data.entry.action = 1;
        c.data.entry.nick = "nick" + std::to_string(c.data.id);
        const auto first = static_cast<int32_t>(3 + 9 * k);
        wire.add(first, c.position);
        wire.add(first + 1, uint64_t{0});
        wire.add(first + 2, c.data.id);
        wire.add(first + 3, uint8_t{1});
        wire.add(first + 4, c.data.entry.nick);
        p.changed.push_back(std::move(c));
      }
      auto removals = static_cast<int32_t>(3 + 9 * entries_per_push);
      const size_t r = held.size() >= removed_per_push ? removed_per_push : 0;
      wire.add(removals++, static_cast<uint32_t>(r));
      for (size_t j = 0; j < r; ++j) {
        p.removed.push_back(held.front());
        wire.add(removals++, held.front());
        held.pop_front();
      }
      for (const ban_change& c : p.changed) held.push_back(c.data.id);
      p.bytes = wire.serialize();
    }
    return out;
  }();
  return all;
}

class bench_client : public pls_control_client {
 public:
  explicit bench_client(traffic_stats* stats)
      : pls_control_client(stats, nullptr, nullptr, nullptr, nullptr, "127.0.0.1", 1, nullptr) {}
  using pls_control_client::adopt_session;
  using pls_control_client::receive_packet;
};

// Every push through the client's handler for server packets, on a session logged in with room "R1".
void client_handles_the_pushes(benchmark::State& state) {
  const std::vector<push>& all = script();
  for (auto _ : state) {
    state.PauseTiming();
    traffic_stats stats;
    session_info session(session_kind_remote, 1);
    auto client = std::make_unique<bench_client>(&stats);
    client->adopt_session(cid, &session);
    client->receive_packet(login_reply_with_room("R1").serialize(), cid);
    state.ResumeTiming();
    for (const push& p : all) client->receive_packet(p.bytes, cid);
    state.PauseTiming();
    client.reset();
    session.release();
    state.ResumeTiming();
  }
  state.counters["pushes"] = pushes;
  // The client's whole packet handling is its own; the laying-over it is made of is set beside the way it
  // was done before in the next two rows.
  state.SetLabel("no reference: the client's own handling (see in_place beside copy_per_push_reference)");
}
BENCHMARK(client_handles_the_pushes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pushes laid over the cache in place.
void in_place(benchmark::State& state) {
  const std::vector<push>& all = script();
  size_t held = 0;
  for (auto _ : state) {
    ban_cache cache;
    for (const push& p : all) cache.apply(false, p.removed, p.changed, max_cached_bans);
    held = cache.list.size();
  }
  state.counters["held"] = static_cast<double>(held);
}
BENCHMARK(in_place)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: each push copies the whole list, indexes the copy and lays the change over it.
void copy_per_push_reference(benchmark::State& state) {
  const std::vector<push>& all = script();
  size_t held = 0;
  for (auto _ : state) {
    auto cache = std::make_shared<const banlist>();
    for (const push& p : all) {
      auto next = std::make_shared<banlist>(*cache);
      apply_ban_changes(*next, p.removed, p.changed);
      cache = std::move(next);
    }
    held = cache->size();
  }
  state.counters["held"] = static_cast<double>(held);
}
BENCHMARK(copy_per_push_reference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

}  // namespace pls::client
