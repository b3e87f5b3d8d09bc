// The picture cache on the room server's work thread: answering a cached image, storing a new one
// (one SQLite transaction each) and the sweep that writes the last-use times of many images at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "engine/clock.h"
#include "server/rooms/picture_cache.h"

namespace pls {

namespace {

const std::string kImage(20000, 'g');  // a typical gift image

void BM_get_loaded_image(benchmark::State& state) {
  bench_folder dir;
  picture_cache cache(dir.path());
  for (uint32_t id = 0; id < 1000; ++id) cache.store_image(id, kImage);
  uint32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.get_image(id).size());
    id = (id + 7) % 1000;
  }
}
BENCHMARK(BM_get_loaded_image);

void BM_store_new_image(benchmark::State& state) {
  bench_folder dir;
  picture_cache cache(dir.path());
  uint32_t id = 0;
  for (auto _ : state) cache.store_image(++id, kImage);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImage.size()));
}
BENCHMARK(BM_store_new_image)->Unit(benchmark::kMicrosecond);

// One sweep after `n` images were used: their last-use times go out in one transaction.
void BM_sweep_after_uses(benchmark::State& state) {
  bench_folder dir;
  clock_set_manual(1);
  picture_cache cache(dir.path());
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (uint32_t id = 0; id < n; ++id) cache.store_image(id, kImage);
  for (auto _ : state) {
    state.PauseTiming();
    clock_advance(picture_cache::sweep_interval_ms);
    for (uint32_t id = 0; id < n; ++id) cache.has_image(id);
    state.ResumeTiming();
    cache.expire(clock_ms());
  }
  clock_set_real();
}
BENCHMARK(BM_sweep_after_uses)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
