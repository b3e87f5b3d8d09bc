// The picture cache on the room server's work thread: answering a cached image, storing a new one
// (one SQLite transaction each) and the sweep that writes the last-use times of many images at once.
// Each row runs a reference beside ours in the same run (bench/side_by_side.h): a std::unordered_map
// for the answer (which notes the time of use and the id for the sweep, as ours does), and SQLite's own calls on a
// table of the same layout in the same folder for the writes (a statement prepared once, the same transactions).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bench/bench_folder.h"
#include "bench/side_by_side.h"
#include "engine/clock.h"
#include "server/rooms/picture_cache.h"

namespace pls {

namespace {

const std::string kImage(20000, 'g');  // a typical gift image

// The reference's table: the cache's layout in a file of its own.
struct plain_table {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  explicit plain_table(const std::string& folder) {
    sqlite3_open((folder + "plain.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE pcxdata(id INT PRIMARY KEY, xtime INT, xdata BLOB);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX pcxdata_idx ON pcxdata(id);", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO pcxdata(id, xtime, xdata) VALUES (?, ?, ?);", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE pcxdata SET xtime = ? WHERE id = ?;", -1, &update, nullptr);
  }
  ~plain_table() {
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }
  void store(uint32_t id, int time) {
    sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
    sqlite3_bind_int(insert, 1, static_cast<int>(id));
    sqlite3_bind_int(insert, 2, time);
    sqlite3_bind_blob(insert, 3, kImage.data(), static_cast<int>(kImage.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
  }
  void touch_all(uint32_t n, int time) {
    sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
    for (uint32_t id = 0; id < n; ++id) {
      sqlite3_bind_int(update, 1, time);
      sqlite3_bind_int(update, 2, static_cast<int>(id));
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
  }
};

void BM_get_loaded_image(benchmark::State& state) {
  bench_folder dir;
  picture_cache cache(dir.path());
  struct plain_image {
    std::string data;
    int64_t last_use = 0;
  };
  std::unordered_map<uint32_t, plain_image> plain;
  std::unordered_set<uint32_t> touched;
  for (uint32_t id = 0; id < 1000; ++id) {
    cache.store_image(id, kImage);
    plain[id].data = kImage;
  }
  uint32_t id = 0, plain_id = 0;
  time_side_by_side(
      state, 64,
      [&] {
        benchmark::DoNotOptimize(cache.get_image(id).size());
        id = (id + 7) % 1000;
      },
      [&] {
        auto it = plain.find(plain_id);
        if (it != plain.end()) {
          it->second.last_use = std::time(nullptr);
          touched.insert(plain_id);
        }
        benchmark::DoNotOptimize(it == plain.end() ? 0 : it->second.data.size());
        plain_id = (plain_id + 7) % 1000;
      });
}
BENCHMARK(BM_get_loaded_image);

void BM_store_new_image(benchmark::State& state) {
  bench_folder dir;
  picture_cache cache(dir.path());
  plain_table plain(dir.path());
  uint32_t id = 0, plain_id = 0;
  time_side_by_side(
      state, 1, [&] { cache.store_image(++id, kImage); }, [&] { plain.store(++plain_id, 1); });
}
BENCHMARK(BM_store_new_image)->Unit(benchmark::kMicrosecond);

// One sweep after `n` images were used: their last-use times go out in one transaction.
void BM_sweep_after_uses(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  bench_folder dir;
  clock_set_manual(1);
  picture_cache cache(dir.path());
  plain_table plain(dir.path());
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (uint32_t id = 0; id < n; ++id) {
    cache.store_image(id, kImage);
    plain.store(id, 1);
  }
  double ours_s = 0, reference_s = 0;
  int time = 1;
  for (auto _ : state) {
    clock_advance(picture_cache::sweep_interval_ms);
    for (uint32_t id = 0; id < n; ++id) cache.has_image(id);
    const auto start = clock::now();
    cache.expire(clock_ms());
    const auto middle = clock::now();
    plain.touch_all(n, ++time);
    const auto end = clock::now();
    ours_s += std::chrono::duration<double>(middle - start).count();
    reference_s += std::chrono::duration<double>(end - middle).count();
  }
  clock_set_real();
  const double sweeps = static_cast<double>(state.iterations());
  state.counters["ours_ns"] = ours_s / sweeps * 1e9;
  state.counters["ref_ns"] = reference_s / sweeps * 1e9;
  state.counters["ratio"] = reference_s > 0 ? ours_s / reference_s : 0;
}
BENCHMARK(BM_sweep_after_uses)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
