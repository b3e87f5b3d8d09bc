#pragma once
// Ours and a reference doing the same work, timed in one run: each iteration of the benchmark's loop runs
// a batch of ours, then a batch of the reference, so that a change in the machine's speed falls on both
// alike. The row's time covers a batch of both sides (so that a slow side cannot stretch the run); the
// counters give each side per call and their ratio (ours / reference).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace pls {

// `batch`: calls per side per iteration (enough that the clock's own cost is lost in the batch).
template <class Ours, class Reference>
void time_side_by_side(benchmark::State& state, int batch, Ours&& ours, Reference&& reference) {
  using clock = std::chrono::steady_clock;
  double ours_s = 0, reference_s = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const auto start = clock::now();
    for (int i = 0; i < batch; ++i) ours();
    const auto middle = clock::now();
    for (int i = 0; i < batch; ++i) reference();
    const auto end = clock::now();
    ours_s += std::chrono::duration<double>(middle - start).count();
    reference_s += std::chrono::duration<double>(end - middle).count();
    calls += batch;
  }
  if (calls == 0) return;
  state.counters["ours_ns"] = ours_s / static_cast<double>(calls) * 1e9;
  state.counters["ref_ns"] = reference_s / static_cast<double>(calls) * 1e9;
  state.counters["ratio"] = reference_s > 0 ? ours_s / reference_s : 0;
}

}  // namespace pls
