// Echo server on the engine's TCP server core, measured from loopback clients in another process:
// round trips per second, the latency of one round trip, the server's CPU while its connections are
// idle and its resident memory per idle connection. Each server runs in a forked child so that its
// memory and descriptors are its own.
//
// Three echo servers, measured by the same client in the same run:
//   reference - a minimal epoll echo loop (one thread, level-triggered), what the machine can do;
//   direct    - the engine's connection answers inside on_data, on the socket thread;
//   work      - the bytes go through the event queue and the work thread answers with send_data, the
//               path every chat message of a room takes;
//   work_no_spin - the same with a work thread that never spins for its next event, so the spin's gain
//               (or its cost on a loaded machine) shows against the plain sleep.
// The engine's figures carry their ratio to the reference ("vs_reference"). BM_round_trips_alternating
// measures the work-thread server and the reference in turns within one run, for a ratio that the
// machine's changing speed between two separate runs does not blur.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/epoll_echo_reference.h"
#include "engine/clock.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"

namespace pls {

namespace {

constexpr size_t message_size = 64;
constexpr int32_t echo_code = 1;

class echo_server;

class echo_connection : public tcp_connection_proto {
 public:
  echo_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, echo_server* owner, bool direct)
      : tcp_connection_proto(handle, stats, remote), owner_(owner), direct_(direct) {
    state = 1;
  }
  void on_data(const char* data, int32_t size) override;

 private:
  echo_server* owner_;
  bool direct_;
};

class echo_server : public tcp_server {
 public:
  explicit echo_server(bool direct, bool spin = true) : tcp_server(false), direct_(direct) {
    stats.next_cid();
    if (!spin) set_work_spin(0);
  }
  ~echo_server() override { stop(); }
  void on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) override {
    IncomingConnection(std::make_unique<echo_connection>(handle, &stats, remote, this, direct_));
  }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t) override {
    if (code == EV_CONNECTION_CLOSED) remove_connection(cid);
    if (code == echo_code) send_data(std::move(data), cid);
  }
  traffic_stats stats;

 private:
  bool direct_;
};

void echo_connection::on_data(const char* data, int32_t size) {
  std::string bytes(data, static_cast<size_t>(size));
  if (direct_) {
    send(std::move(bytes));
  } else {
    owner_->insert_packet(std::move(bytes), cid, echo_code, 1);
  }
}

// CPU time of a process (user + system) in seconds.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t pos = close_paren + 2;
  while (pos < text.size()) {
    size_t space = text.find(' ', pos);
    if (space == std::string::npos) space = text.size();
    fields.push_back(text.substr(pos, space - pos));
    pos = space + 1;
  }
  // After the name: state is field 3, utime 14 and stime 15 (1-based over the whole line).
  if (fields.size() < 13) return -1;
  double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class server_kind { reference, direct, work, work_no_spin };

void report_port(int report, uint16_t port) {
  if (write(report, &port, sizeof port) != sizeof port) _exit(1);
  close(report);
}

// The forked echo server: reports its port through `report`, serves until killed.
[[noreturn]] void run_server_child(int report, server_kind kind) {
  raise_fd_limit();
  clock_init();
  uint16_t port = 0;
  int listener = listen_on_loopback(port);
  if (kind == server_kind::reference) {
    report_port(report, port);
    run_epoll_echo(listener);
  }
  {
    echo_server server(kind == server_kind::direct, kind != server_kind::work_no_spin);
    server.start();
    report_port(report, port);
    // Sockets are handed over the way the listener group does; the burst benchmark measures the group
    // itself in the server program.
    for (;;) {
      sockaddr_in remote{};
      socklen_t rl = sizeof remote;
      int fd = accept4(listener, reinterpret_cast<sockaddr*>(&remote), &rl, SOCK_CLOEXEC);
      if (fd >= 0) server.on_accepted_socket(0, fd, remote);
    }
  }
}

struct server_process {
  pid_t pid = -1;
  uint16_t port = 0;

  explicit server_process(server_kind kind) {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(p[0]);
      run_server_child(p[1], kind);
    }
    close(p[1]);
    if (read(p[0], &port, sizeof port) != sizeof port) port = 0;
    close(p[0]);
  }
  ~server_process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Resident memory of the server in bytes.
  int64_t rss() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
  }
  // CPU time of the server (user + system) in seconds.
  double cpu_seconds() const { return process_cpu_seconds(pid); }
};

std::vector<int> connect_clients(uint16_t port, int n) {
  std::vector<int> fds;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      break;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fds.push_back(fd);
  }
  return fds;
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

using steady = std::chrono::steady_clock;

// Every client ping-pongs `rounds` messages of 64 bytes, one outstanding at a time.
// Returns the latency of each round trip in microseconds; empty when the echo stalled.
std::vector<double> ping_pong(const std::vector<int>& fds, int rounds, int timeout_ms) {
  struct client {
    int left = 0;
    size_t got = 0;
    steady::time_point sent_at;
  };
  client initial{};
  initial.left = rounds;
  std::vector<client> cs(fds.size(), initial);
  std::vector<double> latencies;
  latencies.reserve(fds.size() * static_cast<size_t>(rounds));
  const std::string message(message_size, 'm');
  auto send_one = [&](size_t i) {
    cs[i].sent_at = steady::now();
    cs[i].got = 0;
    send(fds[i], message.data(), message.size(), MSG_NOSIGNAL);
  };
  // The clients wait in one epoll set, so a pass of the client costs what is ready, not the number of
  // clients: with 1,000 clients a poll() over all of them made the client the slowest part, and the rates
  // then said more about the client than about the servers.
  int ep = epoll_create1(EPOLL_CLOEXEC);
  for (size_t i = 0; i < fds.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
  }
  for (size_t i = 0; i < fds.size(); ++i) send_one(i);
  std::vector<epoll_event> ready(fds.size());
  size_t active = fds.size();
  auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  while (active > 0) {
    if (steady::now() > end) {
      latencies.clear();
      break;
    }
    int n_ready = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 100);
    for (int r = 0; r < n_ready; ++r) {
      size_t i = ready[static_cast<size_t>(r)].data.u64;
      ssize_t n = recv(fds[i], buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      cs[i].got += static_cast<size_t>(n);
      if (cs[i].got < message_size) continue;
      latencies.push_back(std::chrono::duration<double, std::micro>(steady::now() - cs[i].sent_at).count());
      if (--cs[i].left > 0) {
        send_one(i);
      } else {
        --active;
        epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
      }
    }
  }
  close(ep);
  return latencies;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  return v[k];
}

// Figures of the reference, by benchmark and client count, for the ratios of the engine's figures.
std::map<std::string, double>& reference_figures() {
  static std::map<std::string, double> figures;
  return figures;
}

void record(benchmark::State& state, server_kind kind, const std::string& key, const std::string& name, double value) {
  state.counters[name] = value;
  if (kind == server_kind::reference) {
    reference_figures()[key + name] = value;
    return;
  }
  auto found = reference_figures().find(key + name);
  if (found != reference_figures().end() && found->second != 0) {
    state.counters[name + "_vs_reference"] = value / found->second;
  }
}

// Server memory per idle connection: resident size with n connected clients (each after one round trip),
// minus the size before they connected; and the server's CPU while they stay idle.
void idle_connections(benchmark::State& state, server_kind kind) {
  raise_fd_limit();
  const int n = static_cast<int>(state.range(0));
  const std::string key = "idle/" + std::to_string(n) + "/";
  for (auto _ : state) {
    server_process server(kind);
    if (server.port == 0) {
      state.SkipWithError("server did not start");
      return;
    }
    usleep(100000);
    int64_t before = server.rss();
    std::vector<int> fds = connect_clients(server.port, n);
    if (static_cast<int>(fds.size()) != n) {
      state.SkipWithError("could not connect every client");
      close_all(fds);
      return;
    }
    if (ping_pong(fds, 1, 60000).size() != fds.size()) {
      state.SkipWithError("echo stalled");
      close_all(fds);
      return;
    }
    usleep(300000);
    int64_t after_echo = server.rss();
    double cpu_before = server.cpu_seconds();
    usleep(2000000);
    state.counters["idle_cpu_percent"] = (server.cpu_seconds() - cpu_before) / 2.0 * 100.0;
    record(state, kind, key, "bytes_per_conn", static_cast<double>(after_echo - before) / n);
    state.counters["server_rss_MB"] = static_cast<double>(after_echo) / (1024.0 * 1024.0);
    close_all(fds);
  }
}

void BM_idle_reference(benchmark::State& state) { idle_connections(state, server_kind::reference); }
void BM_idle_engine(benchmark::State& state) { idle_connections(state, server_kind::direct); }
BENCHMARK(BM_idle_reference)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_idle_engine)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trips per second with n clients ping-ponging at once, and the latency of those round trips.
void round_trips(benchmark::State& state, server_kind kind) {
  raise_fd_limit();
  const int n = static_cast<int>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  const std::string key = "rt/" + std::to_string(n) + "/";
  for (auto _ : state) {
    state.PauseTiming();
    server_process server(kind);
    std::vector<int> fds = connect_clients(server.port, n);
    if (static_cast<int>(fds.size()) != n) {
      state.SkipWithError("could not connect every client");
      close_all(fds);
      return;
    }
    usleep(100000);
    state.ResumeTiming();
    auto start = steady::now();
    std::vector<double> lat = ping_pong(fds, rounds, 120000);
    double seconds = std::chrono::duration<double>(steady::now() - start).count();
    state.PauseTiming();
    if (lat.size() != static_cast<size_t>(n) * static_cast<size_t>(rounds)) {
      state.SkipWithError("echo stalled");
      close_all(fds);
      return;
    }
    record(state, kind, key, "round_trips_per_s", static_cast<double>(lat.size()) / seconds);
    record(state, kind, key, "p50_us", percentile(lat, 0.5));
    state.counters["p99_us"] = percentile(lat, 0.99);
    close_all(fds);
    state.ResumeTiming();
  }
}

void BM_round_trips_reference(benchmark::State& state) { round_trips(state, server_kind::reference); }
void BM_round_trips_direct(benchmark::State& state) { round_trips(state, server_kind::direct); }
void BM_round_trips_via_work_thread(benchmark::State& state) { round_trips(state, server_kind::work); }

// Clients and round trips per client; one run each, in real time.
void echo_sizes(benchmark::internal::Benchmark* b) {
  b->Args({1, 5000})->Args({100, 200})->Args({1000, 50});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The reference registers first: its figures are there when the engine's ratios are taken.
BENCHMARK(BM_round_trips_reference)->Apply(echo_sizes);
BENCHMARK(BM_round_trips_direct)->Apply(echo_sizes);
BENCHMARK(BM_round_trips_via_work_thread)->Apply(echo_sizes);

// The reference and an engine server side by side: all stay up with their clients connected, and runs
// of `rounds` round trips per client take turns between them, so a change in the machine's speed
// (another process, the clock's frequency) falls on all alike. Reported: the min and median over the
// turns of the engine's rate divided by the reference's rate of the same turn, and each one's median rate;
// the same for the server's CPU time per round trip (engine / reference), which another process's load
// disturbs less than the rate. Through the work thread, a third server whose work thread never spins
// takes its turns too, and the spinning one's rate and CPU are also given against it ("_vs_no_spin").
// The arguments: the engine server (0: through the work thread, 1: direct on the socket thread), the
// clients, the round trips per client.
void BM_round_trips_alternating(benchmark::State& state) {
  raise_fd_limit();
  const server_kind kind = state.range(0) == 1 ? server_kind::direct : server_kind::work;
  const int n = static_cast<int>(state.range(1));
  const int rounds = static_cast<int>(state.range(2));
  constexpr int turns = 7;
  state.SetLabel(kind == server_kind::direct ? "direct" : "work thread");
  for (auto _ : state) {
    std::vector<std::unique_ptr<server_process>> servers;
    servers.push_back(std::make_unique<server_process>(server_kind::reference));
    servers.push_back(std::make_unique<server_process>(kind));
    if (kind == server_kind::work) servers.push_back(std::make_unique<server_process>(server_kind::work_no_spin));
    const size_t count = servers.size();
    std::vector<std::vector<int>> fds(count);
    auto fail = [&](const char* why) {
      state.SkipWithError(why);
      for (auto& f : fds) close_all(f);
    };
    for (size_t s = 0; s < count; ++s) {
      fds[s] = connect_clients(servers[s]->port, n);
      if (static_cast<int>(fds[s].size()) != n) return fail("could not connect every client");
    }
    usleep(100000);
    // One short run each first, so none pays for its first touches inside a measured turn.
    for (size_t s = 0; s < count; ++s) {
      if (ping_pong(fds[s], 2, 60000).empty()) return fail("echo stalled");
    }
    // Per server (0 the reference, 1 the engine, 2 the engine without its spin): rates and CPU per trip.
    std::vector<std::vector<double>> rates(count), cpus(count);
    for (int turn = 0; turn < turns; ++turn) {
      // Which one goes first changes every turn.
      for (size_t k = 0; k < count; ++k) {
        size_t s = (static_cast<size_t>(turn) + k) % count;
        double cpu_before = servers[s]->cpu_seconds();
        auto start = steady::now();
        std::vector<double> lat = ping_pong(fds[s], rounds, 120000);
        double seconds = std::chrono::duration<double>(steady::now() - start).count();
        if (lat.size() != static_cast<size_t>(n) * static_cast<size_t>(rounds)) return fail("echo stalled");
        rates[s].push_back(static_cast<double>(lat.size()) / seconds);
        cpus[s].push_back((servers[s]->cpu_seconds() - cpu_before) / static_cast<double>(lat.size()));
      }
    }
    // Turn by turn ratios of server `a` to server `b`; the CPU clock counts in ticks (10 ms): a turn too
    // short to tick gives no CPU ratio.
    auto ratios = [&](const std::vector<std::vector<double>>& v, size_t a, size_t b) {
      std::vector<double> r;
      for (int t = 0; t < turns; ++t) {
        if (v[b][static_cast<size_t>(t)] > 0) r.push_back(v[a][static_cast<size_t>(t)] / v[b][static_cast<size_t>(t)]);
      }
      return r;
    };
    std::vector<double> rate_ratios = ratios(rates, 1, 0);
    state.counters["ratio_min"] = *std::min_element(rate_ratios.begin(), rate_ratios.end());
    state.counters["ratio_median"] = percentile(rate_ratios, 0.5);
    state.counters["reference_round_trips_per_s"] = percentile(rates[0], 0.5);
    state.counters["engine_round_trips_per_s"] = percentile(rates[1], 0.5);
    std::vector<double> cpu_ratios = ratios(cpus, 1, 0);
    if (!cpu_ratios.empty()) state.counters["cpu_per_round_trip_ratio_median"] = percentile(cpu_ratios, 0.5);
    if (count == 3) {
      std::vector<double> no_spin = ratios(rates, 2, 0);
      std::vector<double> vs_no_spin = ratios(rates, 1, 2);
      state.counters["no_spin_ratio_median"] = percentile(no_spin, 0.5);
      state.counters["rate_vs_no_spin_min"] = *std::min_element(vs_no_spin.begin(), vs_no_spin.end());
      state.counters["rate_vs_no_spin_median"] = percentile(vs_no_spin, 0.5);
      std::vector<double> no_spin_cpu = ratios(cpus, 2, 0);
      if (!no_spin_cpu.empty())
        state.counters["no_spin_cpu_per_round_trip_ratio_median"] = percentile(no_spin_cpu, 0.5);
    }
    for (auto& f : fds) close_all(f);
  }
}
BENCHMARK(BM_round_trips_alternating)
    ->ArgsProduct({{0, 1}, {1}, {5000}})
    ->Args({0, 100, 200})
    ->ArgsProduct({{0, 1}, {1000}, {50}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls
