// A room of 2,000 users refilled from empty over real TCP to the server program itself: each client
// connects to the main port from its own 127.x.y.z address, the main server hands it to the room server,
// and the login goes down the whole road, with the Central Server's user check a real round trip to the
// stand-in (tools/central_standin) in a process of its own. As in the in-process refill (room_login_bench),
// the users already in the room keep reading every later join, and the refill ends when each has heard of
// every user who came after it. Beside it, in the same row, the same refill against a minimal login
// server (bench/login_answers_reference.h) that answers with the bytes the server program was recorded
// sending, so the row tells the server's cost from the machine's load. Iterations alternate which of the
// two refills first. Reported: logins per second of each, the ratio of their times (the server program's
// over the reference's: below 1, the server refilled faster), and the CPU seconds of the server process,
// of the stand-in and of the reference over a refill.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/epoll_echo_reference.h"
#include "bench/installed_profile.h"
#include "bench/login_answers_reference.h"
#include "bench/road_clients.h"
#include "engine/config_file.h"
#include "server/rooms/config_keys.h"

namespace pls {

namespace {

constexpr int users = 2000;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// key=value in a configuration file: the existing line is replaced, else one is appended.
void set_key(const std::string& path, const std::string& key, const std::string& value) {
  std::istringstream in(read_text(path));
  std::string line, out;
  bool found = false;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == key) {
      line = key + "=" + value;
      found = true;
    }
    out += line + "\n";
  }
  if (!found) out += key + "=" + value + "\n";
  std::ofstream(path, std::ios::trunc) << out;
}

// CPU seconds (user + system) of a process.
double process_cpu_seconds(pid_t pid) {
  std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  double ticks = 0;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  for (int k = 1; k <= 13 && fields >> field; ++k)
    if (k >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

uint16_t free_loopback_port() {
  uint16_t port = 0;
  int fd = listen_on_loopback(port);
  if (fd >= 0) close(fd);
  return port;
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(50000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// `program` with `args`, its output into `log`, started in `folder`.
pid_t start_program(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
                    const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `timeout_ms` for `pattern` in the file; false when it never came.
bool wait_for_text(const std::string& path, const std::string& pattern, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (read_text(path).find(pattern) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// A temporary profile with one room "Lobby" open to `users` users, made the way the installer makes it,
// the Central Server stand-in beside it and the server program running on it with the room signed on.
struct room_program {
  std::string folder;
  uint16_t port = 0;
  pid_t server = -1;
  pid_t standin = -1;
  std::string failure = "the profile could not be prepared";

  room_program() {
    char name[] = "/tmp/plserver_refill_XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    std::string build = PLS_BINARY_DIR;
    std::string data = folder + "/user/Pelorin Server";
    if (!make_installed_profile(folder)) return;
    std::string standin_log = folder + "/central_standin.log";
    standin = start_program(folder, build + "/tools/central_standin/central_standin",
                            {"--any-room", "--user-limit", std::to_string(users * 2)}, standin_log);
    if (!wait_for_text(standin_log, "session host", 10000)) {
      failure = "the Central Server stand-in did not start";
      return;
    }
    std::string text = read_text(standin_log);
    size_t at = text.find("authorizer 127.0.0.1:");
    std::string auth_port = text.substr(at + 21, text.find('\n', at) - at - 21);

    if (system(("mkdir -p '" + data + "/Lobby'").c_str()) != 0) return;
    std::string room_conf = data + "/Lobby/pl_room.conf";
    if (system(("cp '" + build + "/migrate/pl_room.conf.sample' '" + room_conf + "'").c_str()) != 0) return;
    set_key(room_conf, config_key::max_connections_acceptable, std::to_string(users * 2));
    {
      config_file2 store;
      store.open(room_conf, false);
      if (!store.set_secret(config_key::logon_password, "refill-bench")) return;
    }
    uint16_t probe = free_loopback_port();
    std::string conf = data + "/pl_server.conf";
    set_key(conf, config_key::server_port, std::to_string(probe));
    set_key(conf, config_key::server_port_probing, "off");
    set_key(conf, config_key::log_level, "0");
    set_key(conf, config_key::console_log_level, "0");
    set_key(conf, config_key::interface, "127.0.0.1");
    set_key(conf, config_key::flood_protection, "off");
    set_key(conf, config_key::auth_server, "127.0.0.1");
    set_key(conf, config_key::auth_port, auth_port);
    set_key(conf, config_key::rooms_available, "Lobby");
    set_key(conf, config_key::rooms_active, "Lobby");

    server = start_program(folder, build + "/server/main/plserver", {"-c"}, folder + "/out.txt");
    // Signed on: after the room's profile the room asks for its op list revision.
    if (!wait_for_text(standin_log, "request 2:3,22", 20000)) {
      failure = "the room did not sign on to the Central Server stand-in";
      return;
    }
    port = probe;
  }
  ~room_program() {
    end_process(server);
    end_process(standin);
    if (!folder.empty() && !getenv("PLS_BENCH_KEEP")) (void)!system(("rm -rf '" + folder + "'").c_str());
  }
};

// The i-th client's connection to the main port, from 127.2.0.1 upwards (skipping .0 and .255), so the
// rules per address never apply; -1 when it failed.
int connect_from_own_address(uint16_t port, int i) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr =
      htonl(0x7F020000u + static_cast<uint32_t>(i / 254) * 256u + static_cast<uint32_t>(i % 254) + 1u);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---------------------------------------------------------------- recording the room's answers

// One whole frame from a blocking socket within `timeout_ms`; empty on time-out or end.
std::string read_frame(int fd, int timeout_ms) {
  std::string frame;
  size_t want = login_answers::frame_head;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (frame.size() < want) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return {};
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, want - frame.size()), 0);
    if (n <= 0) return {};
    frame.append(buffer, static_cast<size_t>(n));
    if (want == login_answers::frame_head && frame.size() == want) {
      want = read_le32(reinterpret_cast<const unsigned char*>(frame.data()) + pl10_marker_length);
      if (want < login_answers::frame_head) return {};
    }
  }
  return frame;
}

uint32_t frame_id(const std::string& frame) {
  return read_le32(reinterpret_cast<const unsigned char*>(frame.data()) + pl10_marker_length + 4);
}

void send_message(int fd, const packet& p) {
  std::string bytes = stream_framer::make_frame(pl10_marker, pl10_marker_length, p.serialize_indexed());
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Every frame that comes within `quiet_ms` of the one before it.
std::string read_until_quiet(int fd, int quiet_ms) {
  std::string all;
  for (std::string f; !(f = read_frame(fd, quiet_ms)).empty();) all += f;
  return all;
}

// A login as the refill's clients make it (LOGIN; CLIENT_INFO once the key came), recording what came
// before the user list, the list itself and what followed it; false when the road broke.
bool record_login(int fd, const std::string& nick, std::string& key, std::string& head, std::string& list,
                  std::string& tail) {
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = nick;
  send_message(fd, make_login(login));
  for (;;) {
    std::string f = read_frame(fd, 10000);
    if (f.empty()) return false;
    key += f;
    if (frame_id(f) != MESSAGE_SERVER_KEY) continue;
    packet message;
    std::string der;
    rsa_key parser_key;
    if (!message.parse_indexed(f.substr(pl10_marker_length + 4)) || !read_server_key(message, server_public_key(), der))
      return false;
    parser_key.set_public_key(der);
    if (!parser_key.init_from_pub_key()) return false;
    send_message(fd, make_client_info(parser_key, nick, false, false, std::string(16, 'k'), 0, 160));
    break;
  }
  for (;;) {
    std::string f = read_frame(fd, 10000);
    if (f.empty()) return false;
    if (frame_id(f) == MESSAGE_USER_LIST_EX) {
      list = f;
      break;
    }
    head += f;
  }
  tail = read_until_quiet(fd, 300);
  return true;
}

// What the server program answers the refill's logins with, recorded once from two logins on a room of
// its own: the second login's answers, the list's entry size from the two lists, and what the first user
// heard of the second. Empty `key` when it could not be recorded.
const login_answers& recorded_answers(std::string& failure) {
  static login_answers answers;
  static std::string why;
  static bool done = false;
  if (done) {
    failure = why;
    return answers;
  }
  done = true;
  room_program program;
  if (program.port == 0) {
    why = failure = program.failure;
    return answers;
  }
  int first = connect_from_own_address(program.port, 0);
  int second = connect_from_own_address(program.port, 1);
  std::string key, head, list1, list2, tail, ignored;
  bool ok = first >= 0 && second >= 0 && record_login(first, "user0", ignored, ignored, list1, ignored) &&
            record_login(second, "user1", key, head, list2, tail) && list2.size() > list1.size();
  if (ok) {
    answers.notice = read_until_quiet(first, 300);
    answers.key = key;
    answers.welcome_head = head;
    answers.welcome_tail = tail;
    answers.list_entry = list2.size() - list1.size();
    answers.list_head = list1.substr(0, list1.size() - answers.list_entry);
    ok = !answers.notice.empty();
  }
  if (first >= 0) close(first);
  if (second >= 0) close(second);
  if (!ok) {
    answers = login_answers{};
    why = failure = "the server program's answers to a login could not be recorded";
  }
  return answers;
}

// The reference in a process of its own, on a loopback port, for one refill.
struct reference_program {
  pid_t pid = -1;
  uint16_t port = 0;
  explicit reference_program(const login_answers& answers) {
    int listener = listen_on_loopback(port);
    pid = fork();
    if (pid == 0) {
      raise_fd_limit();
      run_login_reference(listener, answers);
    }
    close(listener);
  }
  ~reference_program() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// ---------------------------------------------------------------- the refill

struct refill_result {
  double seconds = -1;  // negative: a login failed
  double server_cpu = 0;
  double standin_cpu = 0;
};

// One refill of `users` logins with `window` in flight against `port`, whose server is `server` (and
// `standin`, -1 for none); the time runs from the first connect to the last join notice.
refill_result refill(uint16_t port, pid_t server, pid_t standin, int window) {
  refill_result result;
  int serial = 0;
  std::vector<std::unique_ptr<road_client>> kept;
  client_poller poller;
  client_readers readers(2);
  double server_before = process_cpu_seconds(server);
  double standin_before = standin > 0 ? process_cpu_seconds(standin) : 0;
  int next_address = 0;
  auto start = std::chrono::steady_clock::now();
  bool ok = run_logins([&] { return connect_from_own_address(port, next_address++); }, server_public_key(), users,
                       window, &readers, serial, kept, poller) &&
            drain_join_notices(kept, readers);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.server_cpu = process_cpu_seconds(server) - server_before;
  if (standin > 0) result.standin_cpu = process_cpu_seconds(standin) - standin_before;
  readers.stop();
  if (ok) result.seconds = seconds;
  return result;
}

// The argument is the number of logins in flight. The iteration's time is the server program's refill.
void BM_refill_room_of_2000_over_tcp(benchmark::State& state) {
  raise_fd_limit();
  const int window = static_cast<int>(state.range(0));
  std::string failure;
  const login_answers& answers = recorded_answers(failure);
  if (answers.key.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  double ours_s = 0, reference_s = 0, server_cpu = 0, standin_cpu = 0, reference_cpu = 0;
  int turn = 0;
  for (auto _ : state) {
    refill_result ours, reference;
    for (int leg = 0; leg < 2; ++leg) {
      // Alternately the server program first and the reference first, so neither always meets the
      // machine after the other.
      if ((leg == 0) == (turn % 2 == 0)) {
        room_program program;
        if (program.port == 0) {
          state.SkipWithError(program.failure.c_str());
          return;
        }
        ours = refill(program.port, program.server, program.standin, window);
      } else {
        reference_program program(answers);
        reference = refill(program.port, program.pid, -1, window);
      }
    }
    ++turn;
    if (ours.seconds < 0 || reference.seconds < 0) {
      state.SkipWithError(ours.seconds < 0 ? "a login failed" : "a login to the reference failed");
      return;
    }
    state.SetIterationTime(ours.seconds);
    ours_s += ours.seconds;
    reference_s += reference.seconds;
    server_cpu += ours.server_cpu;
    standin_cpu += ours.standin_cpu;
    reference_cpu += reference.server_cpu;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_logins_per_s"] = n * users / ours_s;
  state.counters["ref_logins_per_s"] = n * users / reference_s;
  state.counters["ratio"] = ours_s / reference_s;
  state.counters["server_cpu_s"] = server_cpu / n;
  state.counters["standin_cpu_s"] = standin_cpu / n;
  state.counters["ref_cpu_s"] = reference_cpu / n;
}
BENCHMARK(BM_refill_room_of_2000_over_tcp)
    ->Arg(64)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace

}  // namespace pls
