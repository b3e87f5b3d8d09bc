// Where the memory of a logged-in idle user goes: 2,000 users log in to one room (in process, over socket
// pairs, as room_login_bench does) and then sit idle. Reported per user: the heap in use (the allocator's
// own count), the C++ blocks still allocated and their bytes as asked and as the allocator rounded them,
// and the live blocks by their rounded size, the largest shares first; the allocator's 8-byte chunk header
// per block comes on top of the rounded size. The figures are differences between the room before the
// logins and after. The C++ blocks are the server's alone (the clients' thread is left out); the heap in
// use also holds the clients' own small records (under 200 bytes a user).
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
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/in_process_room.h"

namespace {

// Live C++ blocks by usable size (16-byte steps up to 4 KiB, larger ones in the last slot), for the
// server's threads only: the clients' threads mark themselves.
constexpr size_t size_slots = 257;
std::array<std::atomic<long>, size_slots> live_blocks{};
std::atomic<long> live_asked_bytes{0};
thread_local bool client_thread = false;

size_t slot_of(size_t usable) { return std::min(usable / 16, size_slots - 1); }

void* counted_new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  if (!client_thread) {
    live_blocks[slot_of(malloc_usable_size(p))].fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}

void counted_delete(void* p) {
  if (!p) return;
  if (!client_thread) live_blocks[slot_of(malloc_usable_size(p))].fetch_sub(1, std::memory_order_relaxed);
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
    rooms.find_room("Lobby")->config->set_int("max_connections_acceptable", users);
    std::unique_ptr<pls_server> server = start_answered_room_server(rooms, traffic);
    server->set_login_caps(4096, 4096);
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
      auto open_socket = [&] { return hand_socket_pair_to(*server, traffic); };
      if (!run_logins(open_socket, server_public_key(), warm_users, 1, &readers, serial, kept, poller)) {
        state.SkipWithError("a login failed");
        return;
      }
      server->run_passes(0, 3);
      malloc_trim(0);
      struct mallinfo2 heap_before = mallinfo2();
      auto blocks_before = snapshot();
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
      double heap = static_cast<double>(heap_after.uordblks) - static_cast<double>(heap_before.uordblks);
      long blocks = 0, usable = 0;
      std::vector<std::pair<long, size_t>> shares;
      for (size_t k = 0; k < size_slots; ++k) {
        long n = blocks_after[k] - blocks_before[k];
        blocks += n;
        usable += n * static_cast<long>(k * 16 + 8);
        if (n > 0) shares.emplace_back(n * static_cast<long>(k * 16 + 8), k);
      }
      std::sort(shares.rbegin(), shares.rend());
      std::string label;
      for (size_t i = 0; i < std::min<size_t>(shares.size(), 8); ++i) {
        size_t k = shares[i].second;
        label += std::to_string(k * 16 + 8) + "B x" +
                 std::to_string(static_cast<double>(blocks_after[k] - blocks_before[k]) / counted).substr(0, 4) + " ";
      }
      state.SetLabel("per user, C++ blocks by usable size: " + label);
      // Everything the heap holds (C++ blocks, OpenSSL's and other C allocations, chunk headers).
      state.counters["heap_in_use_B_per_user"] = heap / counted;
      state.counters["cxx_blocks_per_user"] = static_cast<double>(blocks) / counted;
      state.counters["cxx_usable_B_per_user"] = static_cast<double>(usable) / counted;
      state.counters["chunk_headers_B_per_user"] = 8.0 * static_cast<double>(blocks) / counted;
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
