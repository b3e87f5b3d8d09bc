// A room of 2,000 users refilled from empty over real TCP to the server program itself: each client
// connects to the main port from its own 127.x.y.z address, the main server hands it to the room server,
// and the login goes down the whole road, with the Central Server's user check a real round trip to the
// stand-in (tools/central_standin) in a process of its own. As in the in-process refill (room_login_bench),
// the users already in the room keep reading every later join, and the refill ends when each has heard of
// every user who came after it. Reported: logins per second, and the CPU seconds of the server process
// and of the stand-in over the refill.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "bench/road_clients.h"
#include "engine/config_file.h"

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
    set_key(room_conf, "max_connections_acceptable", std::to_string(users * 2));
    {
      config_file2 store;
      store.open(room_conf, false);
      if (!store.set_secret("logon_password", "refill-bench")) return;
    }
    uint16_t probe = free_loopback_port();
    std::string conf = data + "/pl_server.conf";
    set_key(conf, "server_port", std::to_string(probe));
    set_key(conf, "server_port_probing", "off");
    set_key(conf, "log_level", "0");
    set_key(conf, "console_log_level", "0");
    set_key(conf, "interface", "127.0.0.1");
    set_key(conf, "flood_protection", "off");
    set_key(conf, "auth_server", "127.0.0.1");
    set_key(conf, "auth_port", auth_port);
    set_key(conf, "rooms_available", "Lobby");
    set_key(conf, "rooms_active", "Lobby");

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

// The argument is the number of logins in flight.
void BM_refill_room_of_2000_over_tcp(benchmark::State& state) {
  raise_fd_limit();
  const int window = static_cast<int>(state.range(0));
  const int reader_threads = 2;
  double server_cpu = 0, standin_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      room_program program;
      if (program.port == 0) {
        state.SkipWithError(program.failure.c_str());
        return;
      }
      int serial = 0;
      std::vector<std::unique_ptr<road_client>> kept;
      client_poller poller;
      client_readers readers(reader_threads);
      double server_before = process_cpu_seconds(program.server);
      double standin_before = process_cpu_seconds(program.standin);
      int next_address = 0;
      state.ResumeTiming();
      bool ok = run_logins([&] { return connect_from_own_address(program.port, next_address++); }, server_public_key(),
                           users, window, &readers, serial, kept, poller) &&
                drain_join_notices(kept, readers);
      state.PauseTiming();
      server_cpu += process_cpu_seconds(program.server) - server_before;
      standin_cpu += process_cpu_seconds(program.standin) - standin_before;
      readers.stop();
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
  state.counters["standin_cpu_s"] = standin_cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_refill_room_of_2000_over_tcp)
    ->Arg(64)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

}  // namespace pls
