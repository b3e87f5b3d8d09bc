// Fan-out of chat lines in one room: 2,000 users logged in through the room server's login road, 10 of
// them each saying one line a second; every other user receives each line. The room server runs in a
// child process so that its CPU time and resident memory are its own. In the same run the same clients
// and lines go through a reference: a minimal fan-out server (one epoll thread that writes each received
// frame to every other connection), also in a child process. Reported for both: the time from send to
// delivery at every receiver (median, 99th percentile), lines delivered per second and the server's CPU
// seconds; for ours also the resident memory per idle logged-in user; and the ratios. The argument says
// whether the users log in with audio (1) or without (0).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/epoll_echo_reference.h"
#include "engine/logger.h"
#include "engine/stream_framer.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

constexpr int users = 2000;
constexpr int talkers = 10;
constexpr int seconds_talking = 5;
// A little over a second between one talker's lines: each falls in a calendar second of its own.
constexpr int64_t line_interval_ns = 1050000000;

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// CPU seconds and resident kilobytes of a process.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close_paren = line.rfind(')');
  std::vector<std::string> fields;
  size_t at = close_paren + 2;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A server in a child process: `serve` runs there and writes its port to the pipe; the child ends when
// the parent closes its end.
struct child_server {
  pid_t pid = -1;
  uint16_t port = 0;
  int keep_alive = -1;

  template <class F>
  explicit child_server(F serve) {
    int port_pipe[2], life_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(life_pipe) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(port_pipe[0]);
      close(life_pipe[1]);
      raise_fd_limit();
      serve(port_pipe[1], life_pipe[0]);
      _exit(0);
    }
    close(port_pipe[1]);
    close(life_pipe[0]);
    keep_alive = life_pipe[1];
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) port = 0;
    close(port_pipe[0]);
  }
  ~child_server() {
    if (keep_alive >= 0) close(keep_alive);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

void wait_for_parent(int life) {
  char c;
  while (read(life, &c, 1) > 0) {
  }
}

void serve_room(int port_out, int life) {
  the_logger().console_mask = 0;
  room_server_fixture fixture("Lobby");
  fixture.server().locked([&] { fixture.central().user_limit = users * 2; });
  fixture.start_room("Lobby");
  uint16_t port = fixture.port();
  if (write(port_out, &port, sizeof port) != sizeof port) _exit(1);
  close(port_out);
  wait_for_parent(life);
  _exit(0);
}

// The reference: every frame a connection sends goes to every other connection.
void serve_reference(int port_out, int life) {
  uint16_t port = 0;
  int listener = listen_on_loopback(port);
  std::thread([listener] {
    struct link : pls_connection_proto {
      int fd = -1;
      std::map<int, std::unique_ptr<link>>* all = nullptr;
      stream_framer framer{this, pl10_marker, pl10_marker_length, 1};
      void on_message(packet& message) override {
        std::string frame = stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed());
        for (auto& [other_fd, other] : *all)
          if (other_fd != fd) send(other_fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      }
    };
    std::map<int, std::unique_ptr<link>> links;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::vector<epoll_event> ready(1024);
    char buffer[65536];
    for (;;) {
      int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), -1);
      for (int i = 0; i < n; ++i) {
        int fd = ready[i].data.fd;
        if (fd == listener) {
          int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (c < 0) continue;
          auto l = std::make_unique<link>();
          l->fd = c;
          l->all = &links;
          links[c] = std::move(l);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
          continue;
        }
        ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN)) {
          epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
          links.erase(fd);
          close(fd);
          continue;
        }
        if (r > 0) links[fd]->framer.feed(buffer, static_cast<size_t>(r));
      }
    }
  }).detach();
  if (write(port_out, &port, sizeof port) != sizeof port) _exit(1);
  close(port_out);
  wait_for_parent(life);
  _exit(0);
}

// Reads every client socket on one thread and records the delay of each chat line that carries a send
// time ("t=<ns>" in one of its first two fields).
class receivers : public pls_connection_proto {
 public:
  receivers() : ep_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~receivers() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(ep_);
  }
  void add(int fd) {
    {
      std::lock_guard<std::mutex> lock(framers_mutex_);
      framers_.emplace(fd, std::make_unique<stream_framer>(this, pl10_marker, pl10_marker_length, 1));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
  }
  void start() {
    thread_ = std::thread([this] { loop(); });
  }
  size_t delivered() const { return delivered_.load(); }
  // Only once the thread is stopped.
  std::vector<int64_t> take_delays() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return delays_;
  }
  int64_t last_delivery() const { return last_delivery_; }
  double thread_cpu_seconds() const { return thread_cpu_; }

 private:
  void loop() {
    std::vector<epoll_event> ready(1024);
    char buffer[65536];
    while (!stop_) {
      int n = epoll_wait(ep_, ready.data(), static_cast<int>(ready.size()), 50);
      for (int i = 0; i < n; ++i) {
        int fd = ready[i].data.fd;
        stream_framer* framer;
        {
          std::lock_guard<std::mutex> lock(framers_mutex_);
          framer = framers_.at(fd).get();
        }
        for (;;) {
          ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (r <= 0) break;
          framer->feed(buffer, static_cast<size_t>(r));
        }
      }
    }
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    thread_cpu_ = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  void on_message(packet& message) override {
    if (message.id != MESSAGE_CHAT) return;
    for (int32_t k = 0; k < 2; ++k) {
      std::string text = message.get_field(k).get_string();
      if (text.rfind("t=", 0) != 0) continue;
      int64_t now = monotonic_ns();
      delays_.push_back(now - std::stoll(text.substr(2)));
      last_delivery_ = now;
      ++delivered_;
      return;
    }
  }

  int ep_;
  std::mutex framers_mutex_;
  std::map<int, std::unique_ptr<stream_framer>> framers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> delivered_{0};
  std::vector<int64_t> delays_;
  int64_t last_delivery_ = 0;
  double thread_cpu_ = 0;
};

struct run_result {
  double median_ms = 0, p99_ms = 0, lines_per_second = 0, server_cpu_s = 0;
  size_t delivered = 0, expected = 0;
  double idle_kb_per_user = 0;
  bool ok = false;
};

packet line(int64_t sent) {
  packet p(PACKET_TYPE_TEXT);
  p.add(0, "t=" + std::to_string(sent));
  p.add(1, std::string());
  return p;
}

// `log_in`: through the login road (ours) or a bare connection (the reference).
run_result run(child_server& server, bool log_in, bool audio) {
  run_result result;
  if (server.port == 0) return result;
  long rss_empty = resident_kb(server.pid);
  std::vector<std::unique_ptr<pl10_client>> clients;
  receivers reader;
  for (int u = 0; u < users; ++u) {
    auto client = std::make_unique<pl10_client>();
    if (!client->connect(server.port)) return result;
    if (log_in) {
      pl10_login_options login;
      login.room = "Lobby";
      login.nick = "user" + std::to_string(u);
      login.wants_audio = audio ? 1 : 0;
      if (!client->log_in(login, pl10_client_claims{}) || !client->wait_for(MESSAGE_JOINED, 10000)) {
        std::fprintf(stderr, "user %d did not join\n", u);
        return result;
      }
    }
    reader.add(client->socket_fd());
    if (u == 0) reader.start();
    clients.push_back(std::move(client));
  }
  // Let the join announcements drain, then the users sit idle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  result.idle_kb_per_user = static_cast<double>(resident_kb(server.pid) - rss_empty) / users;
  double cpu_before = cpu_seconds(server.pid);
  size_t before = reader.delivered();
  int64_t start = monotonic_ns();
  int sent = 0;
  for (int s = 0; s < seconds_talking; ++s) {
    for (int t = 0; t < talkers; ++t) {
      // Talkers spread over the interval.
      int64_t due = start + s * line_interval_ns + t * (line_interval_ns / talkers);
      int64_t wait = due - monotonic_ns();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
      clients[static_cast<size_t>(t)]->send(line(monotonic_ns()));
      ++sent;
    }
  }
  result.expected = static_cast<size_t>(sent) * (users - 1);
  int64_t give_up = monotonic_ns() + 10000000000;
  while (reader.delivered() - before < result.expected && monotonic_ns() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  result.server_cpu_s = cpu_seconds(server.pid) - cpu_before;
  std::vector<int64_t> delays = reader.take_delays();
  delays.erase(delays.begin(), delays.begin() + static_cast<long>(std::min(before, delays.size())));
  result.delivered = delays.size();
  if (delays.empty()) return result;
  std::sort(delays.begin(), delays.end());
  result.median_ms = static_cast<double>(delays[delays.size() / 2]) / 1e6;
  result.p99_ms = static_cast<double>(delays[delays.size() * 99 / 100]) / 1e6;
  result.lines_per_second =
      static_cast<double>(delays.size()) / (static_cast<double>(reader.last_delivery() - start) / 1e9);
  result.ok = true;
  return result;
}

void BM_chat_fanout(benchmark::State& state) {
  raise_fd_limit();
  the_logger().console_mask = 0;
  const bool audio = state.range(0) != 0;
  run_result ours, reference;
  for (auto _ : state) {
    {
      child_server server(serve_room);
      ours = run(server, true, audio);
    }
    {
      child_server server(serve_reference);
      reference = run(server, false, audio);
    }
  }
  if (!ours.ok || !reference.ok) {
    state.SkipWithError("a run did not complete");
    return;
  }
  state.counters["ours_p50_ms"] = ours.median_ms;
  state.counters["ours_p99_ms"] = ours.p99_ms;
  state.counters["ours_lines_per_s"] = ours.lines_per_second;
  state.counters["ours_cpu_s"] = ours.server_cpu_s;
  state.counters["ours_delivered"] = static_cast<double>(ours.delivered);
  state.counters["expected"] = static_cast<double>(ours.expected);
  state.counters["ours_idle_kb_per_user"] = ours.idle_kb_per_user;
  state.counters["ref_idle_kb_per_user"] = reference.idle_kb_per_user;
  state.counters["memory_ratio"] =
      reference.idle_kb_per_user > 0 ? ours.idle_kb_per_user / reference.idle_kb_per_user : 0;
  state.counters["ref_p50_ms"] = reference.median_ms;
  state.counters["ref_p99_ms"] = reference.p99_ms;
  state.counters["ref_lines_per_s"] = reference.lines_per_second;
  state.counters["ref_cpu_s"] = reference.server_cpu_s;
  state.counters["ref_delivered"] = static_cast<double>(reference.delivered);
  state.counters["p99_ratio"] = reference.p99_ms > 0 ? ours.p99_ms / reference.p99_ms : 0;
  state.counters["cpu_ratio"] = reference.server_cpu_s > 0 ? ours.server_cpu_s / reference.server_cpu_s : 0;
  state.counters["p50_ratio"] = reference.median_ms > 0 ? ours.median_ms / reference.median_ms : 0;
}
BENCHMARK(BM_chat_fanout)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

}  // namespace pls
