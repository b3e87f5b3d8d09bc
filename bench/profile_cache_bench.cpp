// Storing a room profile rewrites the whole "pl_cache.prm" under the cache's lock; this measures that
// cost with many rooms cached, and the look-up a room makes when it signs on.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_folder.h"
#include "engine/packet.h"
#include "server/central/central_messages.h"
#include "server/rooms/profile_manager.h"

namespace pls {

namespace {

const uint32_t kServerId[4] = {1, 2, 3, 4};

packet profile_of(int room) {
  packet p(central_message::server_profile);
  p.add(0, "room" + std::to_string(room));
  p.add(5, std::string(300, 'c'));
  p.add(6, uint32_t{7});
  return p;
}

void BM_store_profile(benchmark::State& state) {
  bench_folder dir;
  profile_manager cache(dir.path(), kServerId, central_message::server_profile);
  const int rooms = static_cast<int>(state.range(0));
  for (int r = 0; r < rooms; ++r) cache.store_profile(profile_of(r));
  int r = 0;
  for (auto _ : state) {
    cache.store_profile(profile_of(r));
    r = (r + 1) % rooms;
  }
}
BENCHMARK(BM_store_profile)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_find_profile(benchmark::State& state) {
  bench_folder dir;
  profile_manager cache(dir.path(), kServerId, central_message::server_profile);
  uint32_t hash = 0;
  for (int r = 0; r < 500; ++r) hash = cache.store_profile(profile_of(r));
  packet out;
  for (auto _ : state) benchmark::DoNotOptimize(cache.find_profile("ROOM499", hash, out));
}
BENCHMARK(BM_find_profile);

}  // namespace

}  // namespace pls
