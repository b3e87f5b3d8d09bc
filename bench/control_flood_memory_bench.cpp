// The server program's memory through floods of guessing consoles: two floods of hello, TLS, one wrong
// login and close (bench/console_flood.h), each from fresh loopback addresses on 64 threads, with the
// server left idle after each until its descriptors are back to what they were and a few seconds more.
// Reported: the resident memory at rest, after each flood, the growth from the first to the second and
// the peak, in MB, and the guesses per second. A server that keeps what each flood left ends the second
// larger than the first. No reference runs here: the figures are the server's own, compared across its
// floods.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/console_flood.h"
#include "bench/epoll_echo_reference.h"
#include "bench/process_status.h"
#include "bench/server_program.h"
#include "engine/config_file.h"
#include "engine/ssl_setup.h"

namespace pls {

namespace {

constexpr int flood_threads = 64;

int open_descriptors(pid_t pid) {
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!folder) return -1;
  int count = 0;
  while (dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return count;
}

// The server program with a certificate and remote administration on.
struct flood_server : testing::server_program {
  flood_server() : server_program("plserver_flood", remote_administration) {}

  static std::optional<std::string> remote_administration(const std::string& data) {
    config_file2 secrets;
    secrets.open(data + "secrets.conf", false);
    if (generate_certificate("", (data + "cert.pem").c_str(), &secrets) != CERT_OK) return std::nullopt;
    return "SSL_certificate_param=" + secrets.get_value(ssl_certificate_param_key) +
           "\nremote_control_enabled=on\nremote_control_login=Admin\nremote_control_password=s3cret-Pass\n";
  }

  // After a flood: its descriptors back to about `descriptors` (the sessions closed; a few files are
  // opened once, on first use), then the idle spell in which the server returns what it gives back. The
  // resident memory in kB then; `waited_s` grows by the wait for the descriptors.
  long settled_kb(int descriptors, double& waited_s) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 600 && open_descriptors(pid) > descriptors + 4; ++i) usleep(100000);
    waited_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return status_kb(pid, "VmRSS");
  }
};

void BM_control_flood_memory(benchmark::State& state) {
  raise_fd_limit();
  ssl_init();
  const long guessers = state.range(0);
  for (auto _ : state) {
    flood_server server;
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    const int descriptors = open_descriptors(server.pid);
    const long rest = status_kb(server.pid, "VmRSS");
    console_flood_result first = console_flood(server.port, guessers, flood_threads, 0);
    double waited_s = 0;
    const long after_first = server.settled_kb(descriptors, waited_s);
    console_flood_result second = console_flood(server.port, guessers, flood_threads, guessers);
    const long after_second = server.settled_kb(descriptors, waited_s);
    const double mb = 1024.0;
    state.counters["rest_MB"] = static_cast<double>(rest) / mb;
    state.counters["after_first_MB"] = static_cast<double>(after_first) / mb;
    state.counters["after_second_MB"] = static_cast<double>(after_second) / mb;
    state.counters["growth_MB"] = static_cast<double>(after_second - after_first) / mb;
    state.counters["peak_MB"] = static_cast<double>(status_kb(server.pid, "VmHWM")) / mb;
    state.counters["guesses_per_s"] =
        static_cast<double>(first.completed + second.completed) / (first.seconds + second.seconds);
    state.counters["not_through"] = static_cast<double>(first.failed + second.failed);
    state.counters["close_wait_s"] = waited_s;
    state.SetLabel("no reference: the server's own memory across its floods");
  }
}

// 100,000 a flood is the full soak (minutes per flood); the smaller row runs in a minute or so.
BENCHMARK(BM_control_flood_memory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

}  // namespace pls
