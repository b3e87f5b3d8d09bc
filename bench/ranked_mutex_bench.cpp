// The lock-order check's cost: an uncontended lock and unlock of a ranked_mutex beside a std::mutex,
// alone and under two other locks (as a send under a room's lock and the connection table), side by side
// in one run (bench/side_by_side.h).
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/side_by_side.h"
#include "platform/ranked_mutex.h"

namespace pls {

namespace {

constexpr int batch = 10000;

void BM_lock_unlock(benchmark::State& state) {
  ranked_mutex ours{lock_rank::logger};
  std::mutex reference;
  time_side_by_side(
      state, batch,
      [&] {
        ours.lock();
        benchmark::ClobberMemory();
        ours.unlock();
      },
      [&] {
        reference.lock();
        benchmark::ClobberMemory();
        reference.unlock();
      });
}
BENCHMARK(BM_lock_unlock);

void BM_lock_unlock_under_two(benchmark::State& state) {
  // The order's first two places and its last, whatever they are named.
  ranked_mutex ours_outer{static_cast<lock_rank>(0)}, ours_middle{static_cast<lock_rank>(1)}, ours{lock_rank::logger};
  std::mutex reference_outer, reference_middle, reference;
  std::lock_guard<ranked_mutex> a(ours_outer);
  std::lock_guard<ranked_mutex> b(ours_middle);
  std::lock_guard<std::mutex> c(reference_outer);
  std::lock_guard<std::mutex> d(reference_middle);
  time_side_by_side(
      state, batch,
      [&] {
        ours.lock();
        benchmark::ClobberMemory();
        ours.unlock();
      },
      [&] {
        reference.lock();
        benchmark::ClobberMemory();
        reference.unlock();
      });
}
BENCHMARK(BM_lock_unlock_under_two);

}  // namespace

}  // namespace pls
