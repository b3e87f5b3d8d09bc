// Logins through the whole road on one room server: LOGIN, the connection's own key (generated per
// connection), message 24, CLIENT_INFO, the Central Server's check (answered at once, through the room
// server's queue as a real answer arrives) and the join, until the user list reaches the client. Clients
// run over socket pairs handed to the room server the way the main server hands over a chat client; up
// to a given number of logins are in flight at once. The room refill case logs 2,000 users into one room, as
// they all come back after a restart, and keeps them, so every join also announces the user to everyone
// already there; they all keep reading, as real clients do, and the refill ends when every one of them has
// heard of every later join. The users in the room are read by a few reader threads of their own, so the
// reading of some four million notices does not hold back the logins or cap the figure; the CPU of every
// client thread is reported beside the server's. The parts of the road that cost
// most on the server are measured alone: the per-connection 128-bit key and message 24.
// References: the key is timed beside a 128-bit pair made with the library's own calls in the same run
// (bench/side_by_side.h). The other rows have none here, and say so in their label: the login road is the
// protocol's own exchange, with no minimal server of the same exchange in this process
// (plserver_refill_bench sets the whole program beside a reference); message 24 and CLIENT_INFO use the
// protocol's own transform (Base64, then raw RSA block by block), which no library offers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <openssl/bn.h>

#include "bench/bench_folder.h"
#include "bench/road_clients.h"
#include "bench/side_by_side.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/rsa_key.h"
#include "engine/stream_framer.h"
#include "engine/traffic_stats.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/in_process_room.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

struct running_room_server {
  explicit running_room_server(int max_users) {
    std::FILE* f = std::fopen((folder.path() + "pl_server.conf").c_str(), "wb");
    std::fprintf(f, "rooms_available=Lobby\nlog_level=0\nflood_protection=off\n");
    std::fclose(f);
    traffic.next_cid();
    rooms = std::make_unique<server_manager>(folder.path(), folder.path() + "pl_server.conf", true);
    rooms->find_room("Lobby")->config->set_int(config_key::max_connections_acceptable, max_users);
    server = start_answered_room_server(*rooms, traffic);
    // Every client here comes from the same (empty) address: the cap per address would hold the logins
    // in flight to a few.
    server->set_login_caps({.total = 4096, .per_address = 4096});
    server->post_room_start("Lobby", "", 1, 0);
    server->run_passes(0, 3);
  }
  ~running_room_server() { server->stop(); }

  bench_folder folder;
  traffic_stats traffic;
  std::unique_ptr<server_manager> rooms;
  std::unique_ptr<pls_server> server;
};

// Logins of users who leave again at once, so the room stays small; the argument is the number of logins
// in flight.
void BM_login_road(benchmark::State& state) {
  const int window = static_cast<int>(state.range(0));
  running_room_server s(2000);
  int serial = 0;
  std::vector<std::unique_ptr<road_client>> kept;
  client_poller poller;
  const int batch = 512;
  for (auto _ : state) {
    auto open_socket = [&s] { return hand_socket_pair_to(*s.server, s.traffic); };
    if (!run_logins(open_socket, server_public_key(), batch, window, nullptr, serial, kept, poller)) {
      state.SkipWithError("a login failed");
      return;
    }
  }
  state.counters["logins_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * batch, benchmark::Counter::kIsRate);
  state.SetLabel("no reference: the protocol's own login exchange (see plserver_refill_bench)");
}
BENCHMARK(BM_login_road)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// A room of 2,000 reading users filled from empty, as after a restart; the argument is the number of logins
// in flight.
void BM_refill_room_of_2000(benchmark::State& state) {
  const int users = 2000;
  const int window = static_cast<int>(state.range(0));
  const int reader_threads = 2;
  // Two descriptors per user on this side and the server's.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  double server_cpu = 0;
  double clients_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      running_room_server s(users);
      int serial = 0;
      std::vector<std::unique_ptr<road_client>> kept;
      client_poller poller;
      // The clients run on this thread and the readers' and the room server on its own: the process's CPU
      // less the clients' is the server's.
      double process_before = cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
      double clients_before = cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
      client_readers readers(reader_threads);
      state.ResumeTiming();
      auto open_socket = [&s] { return hand_socket_pair_to(*s.server, s.traffic); };
      bool ok = run_logins(open_socket, server_public_key(), users, window, &readers, serial, kept, poller) &&
                drain_join_notices(kept, readers);
      state.PauseTiming();
      double clients = readers.stop() + (cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID) - clients_before);
      clients_cpu += clients;
      server_cpu += (cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before) - clients;
      if (!ok) {
        state.SkipWithError("a login failed");
        return;
      }
      kept.clear();
    }
    state.ResumeTiming();
  }
  state.counters["logins_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * users, benchmark::Counter::kIsRate);
  state.counters["server_cpu_s"] = server_cpu / static_cast<double>(state.iterations());
  state.counters["clients_cpu_s"] = clients_cpu / static_cast<double>(state.iterations());
  state.SetLabel("no reference: the protocol's own login exchange (see plserver_refill_bench)");
}
BENCHMARK(BM_refill_room_of_2000)->Arg(64)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The connection's own key pair, made when its first message arrives. The reference: the pair made with
// the library's own calls (its key generator refuses below 512 bits): two 64-bit primes from its prime
// generator whose product has 128 bits, and the private exponent, without the key object, its CRT values
// or its DER texts. Ours tests 64-bit candidates with a sieve and a test that is exact at that size.
void BM_connection_key(benchmark::State& state) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *p1 = BN_new(), *q1 = BN_new(), *phi = BN_new(), *d = BN_new(),
         *e = BN_new();
  BN_set_word(e, 65537);
  bool ok = true;
  time_side_by_side(
      state, 1,
      [&] {
        rsa_key key;
        ok = ok && key.generate(128);
        benchmark::DoNotOptimize(key.public_key());
      },
      [&] {
        for (;;) {
          BN_generate_prime_ex(p, 64, 0, nullptr, nullptr, nullptr);
          BN_generate_prime_ex(q, 64, 0, nullptr, nullptr, nullptr);
          BN_mul(n, p, q, ctx);
          if (BN_cmp(p, q) == 0 || BN_num_bits(n) != 128) continue;
          BN_sub(p1, p, BN_value_one());
          BN_sub(q1, q, BN_value_one());
          BN_mul(phi, p1, q1, ctx);
          if (BN_mod_inverse(d, e, phi, ctx) != nullptr) break;
        }
        benchmark::DoNotOptimize(d);
      });
  if (!ok) state.SkipWithError("no key");
  for (BIGNUM* b : {p, q, n, p1, q1, phi, d, e}) BN_free(b);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_connection_key)->Unit(benchmark::kMicrosecond);

// Message 24: the connection's public key enciphered with the room server's private key.
void BM_message_24(benchmark::State& state) {
  rsa_key server_key;
  server_key.set_private_key(room_server_private_key());
  server_key.init_from_priv_key();
  rsa_key key;
  key.generate(128);
  for (auto _ : state) {
    rsa_blob sealed = server_key.private_encrypt(key.public_key());
    packet reply(MESSAGE_SERVER_KEY);
    write_rsa_blob(reply, 0, pl10_rsa_blob{sealed.length, sealed.data});
    benchmark::DoNotOptimize(reply.serialize_indexed());
  }
  state.SetLabel("no reference: the protocol's own RSA transform");
}
BENCHMARK(BM_message_24)->Unit(benchmark::kMicrosecond);

// CLIENT_INFO's four values deciphered with the connection's key.
void BM_client_info_values(benchmark::State& state) {
  rsa_key key;
  key.generate(128);
  rsa_key peer;
  peer.set_public_key(key.public_key());
  peer.init_from_pub_key();
  std::vector<rsa_blob> blobs = {peer.public_encrypt("user1"), peer.public_encrypt("FREE"),
                                 peer.public_encrypt("PLAIN"), peer.public_encrypt(std::string(16, 'k'))};
  for (auto _ : state)
    for (const rsa_blob& b : blobs) benchmark::DoNotOptimize(key.private_decrypt(b));
  state.SetLabel("no reference: the protocol's own RSA transform");
}
BENCHMARK(BM_client_info_values)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace pls
