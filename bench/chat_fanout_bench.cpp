// Fan-out of chat lines in one room: 2,000 users logged in through the room server's login road, 10 of
// them each saying one line a second; every other user receives each line. The room server runs in a
// child process so that its CPU time and resident memory are its own. In the same run the same clients
// and lines go through a reference: a minimal fan-out server (one epoll thread that writes each received
// line to every other connection), also in a child process. Both stay up and take turns of talk.
// Reported for both: the time from send to delivery at every receiver (median, 99th percentile) and the
// server's CPU seconds per turn (medians over the turns); for both the resident memory per idle user; and
// the ratios, turn by turn (minimum and median); the lines the room may drop (see line_interval_ns) apart
// from the lines lost, which fail the row. The argument says whether the users log in with audio (1)
// or without (0). The resident memory is taken once the users have read nothing for two seconds (every
// join notice arrived, the server's timer has run), less what the server held before the first login.
// BM_joined_user_memory measures that memory alone, at 2,000 and 200 users, over several runs.
// Two references name memory targets, and the counters say which one a figure is against: "minimal" is
// the fan-out server above, which holds no buffer for an idle connection (about 0.22 KB a user: its link
// object and table entry); "buffered" is the same server keeping a 4 KB read buffer per connection, as a
// plain server with a fixed buffer per connection does (about 4.2 KB a user), the figure our targets of
// about 4.1-4.2 KB a user were set against. BM_chat_fanout measures against the minimal one only.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/epoll_echo_reference.h"
#include "bench/figures.h"
#include "bench/process_status.h"
#include "engine/logger.h"
#include "engine/stream_framer.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

constexpr int users = 2000;
constexpr int talkers = 10;
// Turns of talk per server, each long enough that the CPU time measured is the fan-out's.
constexpr int turns = 7;
constexpr int seconds_per_turn = 3;
// The room takes one line a second of each user, counted in the calendar second in which it handles the
// line. A talker keeps to that: its next line goes out a little over a second after its last one really
// went out, and after the room handled that one (which it did at the latest when a user first got it),
// so that neither a late line nor a room behind on its work puts two lines in one second. A line sent
// less than a second after either (early, or crowded when the one before never showed up in time) is
// one the room may drop; any other line that does not reach every other user is lost.
constexpr int64_t line_interval_ns = 1050000000;
constexpr int64_t one_second_ns = 1000000000;
// How long a talker waits for a user to get its last line before it says the next one anyway.
constexpr int64_t handled_wait_ns = 5000000000;
// Every line a room's talkers say over a run, numbered in the order they are sent.
constexpr int lines_per_room = turns * seconds_per_turn * talkers;

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// CPU seconds of a process, all its threads, to the nanosecond: the tick counts of /proc (10 ms) are
// too coarse for the difference this measures. Resident kilobytes below.
double cpu_seconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A server in a child process: the benchmark program started afresh (so that the server's resident
// memory is its own, not pages inherited from this process's heap), which runs `serve` (named in
// child_server_variable) and writes its port to the pipe; the child ends when the parent closes its end.
constexpr const char* child_server_variable = "PLS_CHAT_FANOUT_SERVE";

struct child_server {
  pid_t pid = -1;
  uint16_t port = 0;
  int keep_alive = -1;

  // `serve`: "room", "reference" (the minimal one) or "buffered" (the reference with a buffer per connection).
  explicit child_server(const char* serve) {
    int port_pipe[2], life_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(life_pipe) != 0) return;
    // Made before the fork: the child only calls exec.
    std::string variable = std::string(child_server_variable) + "=" + serve + "," + std::to_string(port_pipe[1]) + "," +
                           std::to_string(life_pipe[0]);
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid = fork();
    if (pid == 0) {
      close(port_pipe[0]);
      close(life_pipe[1]);
      execve(program, arguments, environment.data());
      _exit(127);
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

// The reference: every line a connection sends goes to every other connection, as the room sends it (the
// sender's nick, the text, the format), so that the receivers read the same bytes from both servers.
// `buffered`: each connection also keeps a 4 KB read buffer of its own, written once (resident).
constexpr size_t reference_buffer_bytes = 4096;
void serve_reference(int port_out, int life, bool buffered) {
  uint16_t port = 0;
  int listener = listen_on_loopback(port);
  std::thread([listener, buffered] {
    struct link : pls_connection_proto {
      int fd = -1;
      std::string nick;
      std::unique_ptr<char[]> buffer;
      std::map<int, std::unique_ptr<link>>* all = nullptr;
      stream_framer framer{this, pl10_marker, pl10_marker_length, 1};
      void on_message(packet& message) override {
        packet chat(MESSAGE_CHAT);
        chat.add(0, nick);
        chat.add(1, message.get_field(0).get_string());
        chat.add(2, message.get_field(1).get_string());
        std::string frame = stream_framer::make_frame(pl10_marker, pl10_marker_length, chat.serialize_indexed());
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
    int accepted = 0;
    for (;;) {
      int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), -1);
      for (int i = 0; i < n; ++i) {
        int fd = ready[i].data.fd;
        if (fd == listener) {
          int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (c < 0) continue;
          auto l = std::make_unique<link>();
          l->fd = c;
          // The users connect in turn, named as they log in to the room.
          l->nick = "user" + std::to_string(accepted++);
          l->all = &links;
          if (buffered) {
            l->buffer = std::make_unique<char[]>(reference_buffer_bytes);
            std::memset(l->buffer.get(), 0, reference_buffer_bytes);
          }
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

// Reads every client socket on one thread, answers the server's keep-alives as a chat client does, and
// records the delay of each chat line that carries a send time and its number ("t=<ns> n=<number>" in one
// of its first two fields) and how many users got each numbered line.
class receivers : public pls_connection_proto {
 public:
  receivers() : ep_(epoll_create1(EPOLL_CLOEXEC)) {
    for (auto& c : copies_) c = 0;
    for (auto& f : first_seen_) f = 0;
  }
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
  // How many users got line `number` so far.
  uint32_t copies(int number) const { return copies_[static_cast<size_t>(number)].load(); }
  // When a user first got line `number` (monotonic ns; 0: none yet).
  int64_t first_seen(int number) const { return first_seen_[static_cast<size_t>(number)].load(); }
  // Bytes read from every socket so far.
  size_t bytes_read() const { return bytes_read_.load(); }
  // The delays recorded from the `from`th on: only while no line is on its way (every line sent was
  // delivered), so that the thread does not add to them meanwhile.
  std::vector<int64_t> delays_since(size_t from) const {
    return std::vector<int64_t>(delays_.begin() + static_cast<long>(std::min(from, delays_.size())), delays_.end());
  }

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
          bytes_read_ += static_cast<size_t>(r);
          reading_ = fd;
          framer->feed(buffer, static_cast<size_t>(r));
        }
      }
    }
  }
  void on_message(packet& message) override {
    if (message.id == MESSAGE_KEEP_ALIVE) {
      // Unanswered, the room would drop the users a few minutes in, in the middle of a run.
      static const std::string ping =
          stream_framer::make_frame(pl10_marker, pl10_marker_length, packet(PACKET_TYPE_PING).serialize_indexed());
      send(reading_, ping.data(), ping.size(), MSG_NOSIGNAL);
      return;
    }
    if (message.id != MESSAGE_CHAT) return;
    for (int32_t k = 0; k < 2; ++k) {
      std::string text = message.get_field(k).get_string();
      if (text.rfind("t=", 0) != 0) continue;
      int64_t now = monotonic_ns();
      delays_.push_back(now - std::stoll(text.substr(2)));
      const size_t number_at = text.find(" n=");
      const int number = number_at == std::string::npos ? -1 : std::atoi(text.c_str() + number_at + 3);
      if (number >= 0 && number < lines_per_room) {
        if (copies_[static_cast<size_t>(number)]++ == 0) first_seen_[static_cast<size_t>(number)] = now;
      }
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
  std::atomic<size_t> bytes_read_{0};
  std::vector<int64_t> delays_;
  int reading_ = -1;
  std::atomic<uint32_t> copies_[lines_per_room];
  std::atomic<int64_t> first_seen_[lines_per_room];
};

packet line(int64_t sent, int number) {
  packet p(PACKET_TYPE_TEXT);
  p.add(0, "t=" + std::to_string(sent) + " n=" + std::to_string(number));
  p.add(1, std::string());
  return p;
}

// The users of one server, connected (and logged in, for ours), with the thread that reads them, and when
// each talker's last line went out (0: none yet).
struct room_users {
  std::vector<std::unique_ptr<pl10_client>> clients;
  receivers reader;
  double idle_kb_per_user = 0;
  int64_t last_sent[talkers] = {};
  int last_number[talkers] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int lines_sent = 0;
};

// Waits until the users have read nothing for `quiet` (the join notices have all arrived and the server
// has had a timer pass to tidy up after the burst), at most `limit`.
void wait_until_settled(const receivers& reader, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  size_t last = reader.bytes_read();
  auto last_change = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t now = reader.bytes_read();
    if (now != last) {
      last = now;
      last_change = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_change >= quiet) {
      return;
    }
  }
}

// `log_in`: through the login road (ours) or a bare connection (the reference). `count` users; the
// resident memory per user is taken once the join notices have settled.
bool connect_users(child_server& server, bool log_in, bool audio, room_users& room, int count = users) {
  if (server.port == 0) return false;
  long rss_empty = status_kb(server.pid, "VmRSS");
  for (int u = 0; u < count; ++u) {
    auto client = std::make_unique<pl10_client>();
    if (!client->connect(server.port)) return false;
    if (log_in) {
      pl10_login_options login;
      login.room = "Lobby";
      login.nick = "user" + std::to_string(u);
      login.wants_audio = audio ? 1 : 0;
      if (!client->log_in(login, pl10_client_claims{}) || !client->wait_for(MESSAGE_JOINED, 10000)) {
        std::fprintf(stderr, "user %d did not join\n", u);
        return false;
      }
    }
    room.reader.add(client->socket_fd());
    if (u == 0) room.reader.start();
    room.clients.push_back(std::move(client));
  }
  // Let the join announcements drain, then the users sit idle.
  wait_until_settled(room.reader, std::chrono::milliseconds(2000), std::chrono::seconds(60));
  room.idle_kb_per_user = static_cast<double>(status_kb(server.pid, "VmRSS") - rss_empty) / count;
  return true;
}

struct turn_result {
  double cpu_s = 0, median_ms = 0, p99_ms = 0;
  // Lines the room may drop (sent early, or close behind a line it handled late), those of them that
  // reached no one, and lines that did not reach every other user although the room had no cause to
  // drop them.
  int early = 0, crowded = 0, dropped = 0, lost = 0;
  bool ok = false;
};

// One turn of talk: `seconds_per_turn` lines from each talker, spread over the interval, then until every
// user got every line.
turn_result talk(const child_server& server, room_users& room) {
  turn_result result;
  double cpu_before = cpu_seconds(server.pid);
  size_t before = room.reader.delivered();
  const int64_t start = monotonic_ns();
  int64_t due[talkers];
  int left[talkers];
  for (int t = 0; t < talkers; ++t) {
    due[t] = std::max(start + t * (line_interval_ns / talkers), room.last_sent[t] + line_interval_ns);
    left[t] = seconds_per_turn;
  }
  struct sent_line {
    int number;
    bool early, crowded;
  };
  std::vector<sent_line> sent;
  for (;;) {
    int t = -1;
    for (int k = 0; k < talkers; ++k)
      if (left[k] > 0 && (t < 0 || due[k] < due[t])) t = k;
    if (t < 0) break;
    int64_t wait = due[t] - monotonic_ns();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    const int before_it = room.last_number[t];
    const int64_t handled_by = before_it >= 0 ? room.reader.first_seen(before_it) : 0;
    if (before_it >= 0 && handled_by == 0 && monotonic_ns() < room.last_sent[t] + handled_wait_ns) {
      due[t] = monotonic_ns() + 5000000;
      continue;
    }
    if (handled_by != 0 && monotonic_ns() < handled_by + line_interval_ns) {
      due[t] = handled_by + line_interval_ns;
      continue;
    }
    const int number = room.lines_sent++;
    const int64_t now = monotonic_ns();
    room.clients[static_cast<size_t>(t)]->send(line(now, number));
    const bool early = before_it >= 0 && now - room.last_sent[t] < one_second_ns;
    const bool crowded = before_it >= 0 && !early && (handled_by == 0 || now - handled_by < one_second_ns);
    // The next line is timed from when this one really went out, not from when it was due.
    room.last_sent[t] = monotonic_ns();
    room.last_number[t] = number;
    due[t] = room.last_sent[t] + line_interval_ns;
    --left[t];
    sent.push_back({number, early, crowded});
    result.early += early;
    result.crowded += crowded;
  }
  const uint32_t receivers_per_line = users - 1;
  auto complete = [&] {
    for (const sent_line& l : sent)
      if (room.reader.copies(l.number) != receivers_per_line) return false;
    return true;
  };
  // Lines the room may have dropped are waited for as long as the others: a line on its way is not lost.
  const int64_t give_up = monotonic_ns() + 10000000000;
  while (!complete() && monotonic_ns() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  result.cpu_s = cpu_seconds(server.pid) - cpu_before;
  for (const sent_line& l : sent) {
    const uint32_t copies = room.reader.copies(l.number);
    if (copies == receivers_per_line) continue;
    const char* why = l.early ? " (sent early)" : l.crowded ? " (close behind a line handled late)" : "";
    std::fprintf(stderr, "line %d%s reached %u of %u users\n", l.number, why, copies, receivers_per_line);
    // The room drops a line for every user or for none.
    if ((l.early || l.crowded) && copies == 0)
      ++result.dropped;
    else
      ++result.lost;
  }
  if (result.lost > 0) return result;
  std::vector<int64_t> delays = room.reader.delays_since(before);
  std::sort(delays.begin(), delays.end());
  result.median_ms = static_cast<double>(delays[delays.size() / 2]) / 1e6;
  result.p99_ms = static_cast<double>(delays[delays.size() * 99 / 100]) / 1e6;
  result.ok = true;
  return result;
}

// Both servers stay up with their users, and turns of talk alternate between them (which one goes first
// changes every turn), so that a change in the machine's speed falls on both alike: the ratios are taken
// turn by turn, and their minimum and median reported.
void BM_chat_fanout(benchmark::State& state) {
  raise_fd_limit();
  the_logger().console_mask = 0;
  const bool audio = state.range(0) != 0;
  std::vector<double> ours_cpu, ref_cpu, ours_p50, ref_p50, ours_p99, ref_p99, cpu_ratios, p99_ratios, p50_ratios;
  double ours_kb = 0, ref_kb = 0;
  turn_result ours_lines, ref_lines;
  auto add_lines = [](turn_result& sum, const turn_result& turn) {
    sum.early += turn.early;
    sum.crowded += turn.crowded;
    sum.dropped += turn.dropped;
    sum.lost += turn.lost;
  };
  auto report_lines = [&] {
    for (auto [side, sum] : {std::pair{"ours", &ours_lines}, std::pair{"ref", &ref_lines}}) {
      const std::string prefix = side;
      state.counters[prefix + "_early_lines"] = sum->early;
      state.counters[prefix + "_crowded_lines"] = sum->crowded;
      state.counters[prefix + "_dropped_lines"] = sum->dropped;
      state.counters[prefix + "_lost_lines"] = sum->lost;
    }
  };
  for (auto _ : state) {
    child_server ours_server("room");
    child_server ref_server("reference");
    room_users ours, reference;
    if (!connect_users(ours_server, true, audio, ours) || !connect_users(ref_server, false, audio, reference)) {
      state.SkipWithError("the users did not all connect");
      return;
    }
    ours_kb = ours.idle_kb_per_user;
    ref_kb = reference.idle_kb_per_user;
    for (int turn = 0; turn < turns; ++turn) {
      turn_result result[2];
      for (int k = 0; k < 2; ++k) {
        bool is_ours = (turn + k) % 2 == 0;
        result[is_ours ? 0 : 1] = is_ours ? talk(ours_server, ours) : talk(ref_server, reference);
      }
      add_lines(ours_lines, result[0]);
      add_lines(ref_lines, result[1]);
      if (!result[0].ok || !result[1].ok) {
        std::fprintf(stderr, "lines lost: ours %d, reference %d\n", ours_lines.lost, ref_lines.lost);
        report_lines();
        state.SkipWithError("a line was lost");
        return;
      }
      ours_cpu.push_back(result[0].cpu_s);
      ref_cpu.push_back(result[1].cpu_s);
      ours_p50.push_back(result[0].median_ms);
      ref_p50.push_back(result[1].median_ms);
      ours_p99.push_back(result[0].p99_ms);
      ref_p99.push_back(result[1].p99_ms);
      cpu_ratios.push_back(result[0].cpu_s / result[1].cpu_s);
      p99_ratios.push_back(result[0].p99_ms / result[1].p99_ms);
      p50_ratios.push_back(result[0].median_ms / result[1].median_ms);
    }
  }
  report_lines();
  state.counters["deliveries_per_turn"] = static_cast<double>(seconds_per_turn * talkers * (users - 1));
  state.counters["ours_cpu_s"] = median(ours_cpu);
  state.counters["ref_cpu_s"] = median(ref_cpu);
  state.counters["ours_p50_ms"] = median(ours_p50);
  state.counters["ref_p50_ms"] = median(ref_p50);
  state.counters["ours_p99_ms"] = median(ours_p99);
  state.counters["ref_p99_ms"] = median(ref_p99);
  state.counters["cpu_ratio_min"] = minimum(cpu_ratios);
  state.counters["cpu_ratio"] = median(cpu_ratios);
  state.counters["p99_ratio_min"] = minimum(p99_ratios);
  state.counters["p99_ratio"] = median(p99_ratios);
  state.counters["p50_ratio"] = median(p50_ratios);
  state.counters["ours_idle_kb_per_user"] = ours_kb;
  state.counters["ref_minimal_idle_kb_per_user"] = ref_kb;
  state.counters["memory_ratio_minimal"] = ref_kb > 0 ? ours_kb / ref_kb : 0;
}
BENCHMARK(BM_chat_fanout)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The resident memory per joined idle user alone, for ours and both references, over several runs: the
// first argument is the number of users, the second the number of runs. Each run starts the three servers
// afresh and fills them one after the other (the order turns every run); the ratios are taken run by run.
void BM_joined_user_memory(benchmark::State& state) {
  raise_fd_limit();
  the_logger().console_mask = 0;
  const int count = static_cast<int>(state.range(0));
  const int runs = static_cast<int>(state.range(1));
  std::vector<double> ours_kb, minimal_kb, buffered_kb, minimal_ratios, buffered_ratios;
  double load = 0;
  for (auto _ : state) {
    for (int run = 0; run < runs; ++run) {
      child_server ours_server("room");
      child_server minimal_server("reference");
      child_server buffered_server("buffered");
      room_users ours, minimal, buffered;
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        switch ((run + k) % 3) {
          case 0: ok = connect_users(ours_server, true, true, ours, count); break;
          case 1: ok = connect_users(minimal_server, false, true, minimal, count); break;
          default: ok = connect_users(buffered_server, false, true, buffered, count); break;
        }
      }
      if (!ok) {
        state.SkipWithError("the users did not all connect");
        return;
      }
      ours_kb.push_back(ours.idle_kb_per_user);
      minimal_kb.push_back(minimal.idle_kb_per_user);
      buffered_kb.push_back(buffered.idle_kb_per_user);
      minimal_ratios.push_back(ours.idle_kb_per_user / minimal.idle_kb_per_user);
      buffered_ratios.push_back(ours.idle_kb_per_user / buffered.idle_kb_per_user);
      double now[1];
      if (getloadavg(now, 1) == 1) load = std::max(load, now[0]);
    }
  }
  auto maximum = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
  state.counters["ours_kb_per_user_min"] = minimum(ours_kb);
  state.counters["ours_kb_per_user"] = median(ours_kb);
  state.counters["ours_kb_per_user_max"] = maximum(ours_kb);
  state.counters["ref_minimal_kb_per_user"] = median(minimal_kb);
  state.counters["ref_buffered_kb_per_user"] = median(buffered_kb);
  state.counters["memory_ratio_minimal"] = median(minimal_ratios);
  state.counters["memory_ratio_buffered_min"] = minimum(buffered_ratios);
  state.counters["memory_ratio_buffered"] = median(buffered_ratios);
  state.counters["memory_ratio_buffered_max"] = maximum(buffered_ratios);
  // The highest one-minute load average seen after a run.
  state.counters["load_1min"] = load;
}
BENCHMARK(BM_joined_user_memory)
    ->Args({2000, 5})
    ->Args({200, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls

// A child started by child_server runs its server instead of the benchmarks, and never returns.
int main(int argc, char** argv) {
  if (const char* value = getenv(pls::child_server_variable)) {
    char serve[16] = {};
    int port_out = -1, life = -1;
    if (std::sscanf(value, "%15[a-z],%d,%d", serve, &port_out, &life) != 3) return 2;
    unsetenv(pls::child_server_variable);
    pls::raise_fd_limit();
    if (std::strcmp(serve, "room") == 0) pls::serve_room(port_out, life);
    if (std::strcmp(serve, "reference") == 0) pls::serve_reference(port_out, life, false);
    if (std::strcmp(serve, "buffered") == 0) pls::serve_reference(port_out, life, true);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
