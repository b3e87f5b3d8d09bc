// Where the memory of a logged-in idle user goes: 2,000 users log in to one room (in process, over socket
// pairs, as room_login_bench does) and then sit idle. Reported per user: the heap in use (the allocator's
// own count), the C++ blocks of the server still allocated (their count, their usable bytes, the
// allocator's 8-byte chunk header each), the C++ blocks of the clients, and what is left of the heap
// beside all of them (C allocations such as OpenSSL's, and the allocator's rounding); the label lists the
// server's live blocks by usable size, the largest shares first. The figures are differences between the
// room before the logins and after. The server's connection objects are made on the clients' thread when
// it hands a socket over: they count as the server's.
// No reference runs here: the row takes our own heap apart by owner, which a reference server has no
// counterpart of (its label says so). The memory per user beside references, measured in the same run,
// is chat_fanout_bench's BM_joined_user_memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/road_clients.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/traffic_stats.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/in_process_room.h"

namespace {

// Live C++ blocks by usable size (16-byte steps up to 4 KiB, larger ones in the last slot), for the
// server's threads only: the clients' threads mark themselves.
constexpr size_t size_slots = 257;
std::array<std::atomic<long>, size_slots> live_blocks{};
std::atomic<long> live_usable_bytes{0};
std::atomic<long> live_large_bytes{0};  // the server's blocks of the last slot
std::atomic<long> client_blocks{0};
std::atomic<long> client_usable_bytes{0};
thread_local bool client_thread = false;

size_t slot_of(size_t usable) { return std::min(usable / 16, size_slots - 1); }

void* counted_new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  long usable = static_cast<long>(malloc_usable_size(p));
  if (client_thread) {
    client_blocks.fetch_add(1, std::memory_order_relaxed);
    client_usable_bytes.fetch_add(usable, std::memory_order_relaxed);
  } else {
    live_blocks[slot_of(static_cast<size_t>(usable))].fetch_add(1, std::memory_order_relaxed);
    live_usable_bytes.fetch_add(usable, std::memory_order_relaxed);
    if (slot_of(static_cast<size_t>(usable)) == size_slots - 1) live_large_bytes.fetch_add(usable);
  }
  return p;
}

// Counted back on the side of the freeing thread: in the window measured, each side frees its own blocks.
void counted_delete(void* p) {
  if (!p) return;
  long usable = static_cast<long>(malloc_usable_size(p));
  if (client_thread) {
    client_blocks.fetch_sub(1, std::memory_order_relaxed);
    client_usable_bytes.fetch_sub(usable, std::memory_order_relaxed);
  } else {
    live_blocks[slot_of(static_cast<size_t>(usable))].fetch_sub(1, std::memory_order_relaxed);
    live_usable_bytes.fetch_sub(usable, std::memory_order_relaxed);
    if (slot_of(static_cast<size_t>(usable)) == size_slots - 1) live_large_bytes.fetch_sub(usable);
  }
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }

namespace pls {

namespace {

constexpr int users = 2000;
// Logged in before the first count: they make what every later login shares.
constexpr int warm_users = 2;
// The users the figures are per.
constexpr int counted = users - warm_users;

std::array<long, size_slots> snapshot() {
  std::array<long, size_slots> s{};
  for (size_t k = 0; k < size_slots; ++k) s[k] = live_blocks[k].load();
  return s;
}

void BM_idle_user_memory(benchmark::State& state) {
  the_logger().console_mask = 0;
  for (auto _ : state) {
    bench_folder folder;
    std::FILE* f = std::fopen((folder.path() + "pl_server.conf").c_str(), "wb");
    std::fprintf(f, "rooms_available=Lobby\nlog_level=0\nflood_protection=off\n");
    std::fclose(f);
    traffic_stats traffic;
    traffic.next_cid();
    server_manager rooms(folder.path(), folder.path() + "pl_server.conf", true);
    rooms.find_room("Lobby")->config->set_int(config_key::max_connections_acceptable, users);
    std::unique_ptr<pls_server> server = start_answered_room_server(rooms, traffic);
    server->set_login_caps({.total = 4096, .per_address = 4096});
    server->post_room_start("Lobby", "", 1, 0);
    server->run_passes(0, 3);
    {
      // The clients' objects are made on this thread: not the server's.
      client_thread = true;
      int serial = 0;
      std::vector<std::unique_ptr<road_client>> kept;
      client_poller poller;
      client_readers readers(2);
      // Warm: the first logins make what every later one shares (pools, tables, each reader's buffer).
      auto open_socket = [&] {
        client_thread = false;
        int socket = hand_socket_pair_to(*server, traffic);
        client_thread = true;
        return socket;
      };
      if (!run_logins(open_socket, server_public_key(), warm_users, 1, &readers, serial, kept, poller)) {
        state.SkipWithError("a login failed");
        return;
      }
      server->run_passes(0, 3);
      malloc_trim(0);
      struct mallinfo2 heap_before = mallinfo2();
      auto blocks_before = snapshot();
      long usable_before = live_usable_bytes.load(), large_before = live_large_bytes.load();
      long client_blocks_before = client_blocks.load(), client_usable_before = client_usable_bytes.load();
      bool ok = run_logins(open_socket, server_public_key(), counted, 64, &readers, serial, kept, poller) &&
                drain_join_notices(kept, readers);
      if (!ok) {
        state.SkipWithError("a login failed");
        return;
      }
      // Idle: the keep-alives and the timers have run.
      server->run_passes(0, 3);
      malloc_trim(0);
      struct mallinfo2 heap_after = mallinfo2();
      auto blocks_after = snapshot();
      long usable = live_usable_bytes.load() - usable_before;
      long large = live_large_bytes.load() - large_before;
      long client_n = client_blocks.load() - client_blocks_before;
      long client_usable = client_usable_bytes.load() - client_usable_before;
      // Blocks over the allocator's mmap threshold are not in its arena count.
      double heap = static_cast<double>(heap_after.uordblks + heap_after.hblkhd) -
                    static_cast<double>(heap_before.uordblks + heap_before.hblkhd);
      long blocks = 0;
      std::vector<std::pair<long, size_t>> shares;
      for (size_t k = 0; k < size_slots; ++k) {
        long n = blocks_after[k] - blocks_before[k];
        blocks += n;
        if (n > 0 && k < size_slots - 1) shares.emplace_back(n * static_cast<long>(k * 16 + 8), k);
      }
      std::sort(shares.rbegin(), shares.rend());
      std::string label;
      for (size_t i = 0; i < std::min<size_t>(shares.size(), 8); ++i) {
        size_t k = shares[i].second;
        label += std::to_string(k * 16 + 8) + "B x" +
                 std::to_string(static_cast<double>(blocks_after[k] - blocks_before[k]) / counted).substr(0, 4) + " ";
      }
      state.SetLabel(
          "no reference (ours taken apart; see chat_fanout_bench BM_joined_user_memory); per user, C++ "
          "blocks by usable size: " +
          label);
      // Everything the heap holds (C++ blocks, OpenSSL's and other C allocations, chunk headers).
      state.counters["heap_in_use_B_per_user"] = heap / counted;
      state.counters["cxx_blocks_per_user"] = static_cast<double>(blocks) / counted;
      state.counters["cxx_usable_B_per_user"] = static_cast<double>(usable) / counted;
      // Tables and buffers of the whole room over 4 KiB (user lists, the connection tables), by user.
      state.counters["cxx_large_B_per_user"] = static_cast<double>(large) / counted;
      state.counters["chunk_headers_B_per_user"] = 8.0 * static_cast<double>(blocks) / counted;
      state.counters["client_cxx_B_per_user"] = static_cast<double>(client_usable + 8 * client_n) / counted;
      state.counters["rest_B_per_user"] =
          (heap - static_cast<double>(usable + 8 * blocks + client_usable + 8 * client_n)) / counted;
      readers.stop();
      kept.clear();
      client_thread = false;
    }
    server->stop();
  }
}
BENCHMARK(BM_idle_user_memory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace pls
