// What an idle room costs the relay: 2,000 users with audio (an audio-in and an audio-out port each,
// 4,000 ports) of whom nobody talks. Two cases: every port still waits for its client's connect, and
// every port is connected with its client sending a keep-alive every 6 s, as the relay itself does.
// Reported: the relay thread's own CPU time as a share of one core over a span of real time (its thread
// CPU clock), and how often the thread woke. For scale, the recvmmsg/sendmmsg reference relay with as
// many inputs takes the same stream of keep-alives (what any relay pays to read them).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/udp_reference_relay.h"
#include "engine/logger.h"
#include "engine/port_range.h"
#include "engine/traffic_stats.h"
#include "server/relay/media_datagram.h"
#include "server/relay/udp_server.h"

namespace pls {

namespace {

constexpr int users = 2000;
constexpr double span_seconds = 6;
constexpr double client_keepalive_seconds = 6;

struct null_sink : media_event_sink {
  void media_core_event(int32_t, int32_t, uint64_t, uint64_t) override {}
};

struct client_port {
  std::unique_ptr<bench_endpoint> socket;
  uint16_t relay_port = 0;
  bool connected = false;
};

// Sends every client's connect at once and collects the replies, again for those still unanswered.
size_t connect_all(std::vector<client_port>& clients) {
  uint8_t connect[4];
  make_type_datagram(datagram_connect, connect);
  size_t done = 0;
  for (int round = 0; round < 20 && done < clients.size(); ++round) {
    for (auto& c : clients)
      if (!c.connected) c.socket->send(c.relay_port, connect, sizeof connect);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    std::vector<pollfd> fds(clients.size());
    while (done < clients.size() && std::chrono::steady_clock::now() < until) {
      for (size_t i = 0; i < clients.size(); ++i) fds[i] = {clients[i].socket->socket.handle(), POLLIN, 0};
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < clients.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        uint8_t reply[64];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        while (clients[i].socket->socket.receive_from(reply, sizeof reply, 0, &from, &fl) >= 0) {
          fl = sizeof from;
          if (!clients[i].connected) {
            clients[i].connected = true;
            ++done;
          }
        }
      }
    }
  }
  return done;
}

// Each client's keep-alive every 6 s, the clients spread evenly over that time, from a thread of its own.
class keepalive_stream {
 public:
  keepalive_stream(std::vector<client_port>& clients, bool on) : sending_(on) {
    thread_ = std::thread([this, &clients] {
      uint8_t keepalive[4];
      make_type_datagram(datagram_keepalive, keepalive);
      double gap = client_keepalive_seconds / static_cast<double>(clients.size());
      auto start = std::chrono::steady_clock::now();
      for (size_t i = 0; sending_; ++i) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(gap * static_cast<double>(i)));
        client_port& c = clients[i % clients.size()];
        c.socket->send(c.relay_port, keepalive, sizeof keepalive);
      }
    });
  }
  ~keepalive_stream() { stop(); }
  void stop() {
    sending_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> sending_;
  std::thread thread_;
};

void idle_room(benchmark::State& state) {
  bool connected = state.range(0) != 0;
  the_logger().console_mask = 0;
  null_sink sink;
  port_range range{0, 0};
  traffic_stats stats;
  cpu_clocked_relay relay(&sink, 1, "127.0.0.1");
  std::vector<client_port> clients;
  clients.reserve(2 * users);
  for (uint64_t cid = 0; cid < users; ++cid) {
    uint16_t in = 0, out = 0, video = 0;
    relay.register_link(cid, 1, 0, in, out, video, &range, &stats, bench_loopback());
    for (uint16_t port : {in, out}) {
      client_port c;
      c.socket = std::make_unique<bench_endpoint>(16384);
      c.relay_port = port;
      clients.push_back(std::move(c));
    }
  }
  relay.start();
  while (!relay.started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  size_t ports_connected = connected ? connect_all(clients) : 0;

  keepalive_stream stream(clients, connected);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the first health checks
  double cpu = 0, wall = 0;
  uint64_t passes = 0;
  for (auto _ : state) {
    double cpu0 = relay.cpu_seconds();
    uint64_t passes0 = relay.pass_count(0);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(span_seconds));
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu = relay.cpu_seconds() - cpu0;
    passes = relay.pass_count(0) - passes0;
  }
  stream.stop();
  state.counters["relay_cpu_pct"] = cpu / wall * 100;
  state.counters["wakes_per_s"] = static_cast<double>(passes) / wall;
  state.counters["ports"] = static_cast<double>(relay.open_port_count());
  state.counters["connected"] = static_cast<double>(ports_connected);
  state.SetLabel(connected ? "connected, keep-alives both ways" : "waiting for connects");
  std::printf("idle room, %d users with audio, %s: relay thread %.3f %% of a core, %.1f wakes/s\n", users,
              connected ? "connected" : "waiting", cpu / wall * 100, static_cast<double>(passes) / wall);
}

void idle_reference(benchmark::State& state) {
  std::vector<reference_relay::route_spec> specs(2 * users, reference_relay::route_spec{audio_in_buffers, {}});
  batched_reference_relay relay(specs);
  std::vector<client_port> clients(specs.size());
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].socket = std::make_unique<bench_endpoint>(16384);
    clients[i].relay_port = relay.input_port(i);
  }
  keepalive_stream stream(clients, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double cpu0 = relay.cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(span_seconds));
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu = relay.cpu_seconds() - cpu0;
  }
  stream.stop();
  state.counters["relay_cpu_pct"] = cpu / wall * 100;
  state.SetLabel("batched reference, keep-alives in");
  std::printf("idle room, %d users with audio, batched reference taking the keep-alives: %.3f %% of a core\n", users,
              cpu / wall * 100);
}

BENCHMARK(idle_room)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(idle_reference)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
