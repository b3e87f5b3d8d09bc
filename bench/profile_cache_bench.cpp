// Storing a room profile rewrites the whole "pl_cache.prm" under the cache's lock; this measures that
// cost with many rooms cached, and the look-up a room makes when it signs on. Each row runs a reference
// beside ours in the same run (bench/side_by_side.h): for the store, the minimal crash-safe write of a
// file of the same size (a temporary file written, flushed to disk and renamed, the folder flushed); for
// the look-up, a std::unordered_map of upper-cased names whose hit is copied out as bytes (ours parses
// it into the caller's packet as well).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "bench/bench_folder.h"
#include "bench/side_by_side.h"
#include "engine/packet.h"
#include "engine/utils.h"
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

// The reference's write: `bytes` to a temporary file, flushed, renamed over `path`, the folder flushed.
void plain_atomic_write(const std::string& folder, const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok) ::rename(temporary.c_str(), path.c_str());
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void BM_store_profile(benchmark::State& state) {
  bench_folder dir;
  profile_manager cache(dir.path(), kServerId, central_message::server_profile);
  const int rooms = static_cast<int>(state.range(0));
  for (int r = 0; r < rooms; ++r) cache.store_profile(profile_of(r));
  struct stat file {};
  if (::stat((dir.path() + "pl_cache.prm").c_str(), &file) != 0 || file.st_size == 0) {
    state.SkipWithError("no cache file");
    return;
  }
  const std::string same_size(static_cast<size_t>(file.st_size), 'p');
  int r = 0;
  time_side_by_side(
      state, 1,
      [&] {
        cache.store_profile(profile_of(r));
        r = (r + 1) % rooms;
      },
      [&] { plain_atomic_write(dir.path(), dir.path() + "plain.prm", same_size); });
}
BENCHMARK(BM_store_profile)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_find_profile(benchmark::State& state) {
  bench_folder dir;
  profile_manager cache(dir.path(), kServerId, central_message::server_profile);
  std::unordered_map<std::string, std::string> plain;
  uint32_t hash = 0;
  for (int r = 0; r < 500; ++r) {
    hash = cache.store_profile(profile_of(r));
    plain[to_upper_ascii("room" + std::to_string(r))] = profile_of(r).serialize();
  }
  packet out;
  std::string bytes;
  time_side_by_side(
      state, 64, [&] { benchmark::DoNotOptimize(cache.find_profile("ROOM499", hash, out)); },
      [&] {
        auto it = plain.find(to_upper_ascii("ROOM499"));
        if (it != plain.end()) bytes = it->second;
        benchmark::DoNotOptimize(bytes.data());
      });
}
BENCHMARK(BM_find_profile);

}  // namespace

}  // namespace pls
