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
#include "bench/installed_profile.h"
#include "engine/config_file.h"
#include "engine/ssl_setup.h"

namespace pls {

namespace {

constexpr const char* started_line = "Main server: started";
constexpr int flood_threads = 64;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

int open_descriptors(pid_t pid) {
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!folder) return -1;
  int count = 0;
  while (dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return count;
}

uint16_t free_port() {
  srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 200; ++attempt) {
    uint16_t port = static_cast<uint16_t>(20000 + rand() % 10000);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

// The server program on a temporary profile made the way the installer makes it, with a certificate and
// remote administration on.
struct server_program {
  std::string folder;
  uint16_t port = 0;
  pid_t pid = -1;
  std::string failure = "the profile could not be prepared";

  server_program() {
    char name[] = "/tmp/plserver_flood_XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    if (!make_installed_profile(folder)) return;
    const std::string data = folder + "/user/Pelorin Server/";
    config_file2 secrets;
    secrets.open(data + "secrets.conf", false);
    if (generate_certificate("", (data + "cert.pem").c_str(), &secrets) != CERT_OK) {
      failure = "no certificate could be made";
      return;
    }
    uint16_t probe = free_port();
    if (probe == 0) return;
    std::ofstream conf(data + "pl_server.conf", std::ios::app);
    conf << "\nserver_port=" << probe << "\nserver_port_probing=off\nlog_level=0\nconsole_log_level=1\n"
         << "SSL_certificate_param=" << secrets.get_value(ssl_certificate_param_key)
         << "\nremote_control_enabled=on\nremote_control_login=Admin\nremote_control_password=s3cret-Pass\n";
    conf.close();

    pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      int in = open("/dev/null", O_RDONLY);
      int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::string program = std::string(PLS_BINARY_DIR) + "/server/main/plserver";
      execl(program.c_str(), program.c_str(), "-c", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 4000; ++i) {
      if (read_text(folder + "/out.txt").find(started_line) != std::string::npos) {
        port = probe;
        return;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        failure = "plserver ended at start with status " + std::to_string(status);
        return;
      }
      usleep(5000);
    }
    failure = "plserver did not say it started within 20 s";
  }
  ~server_program() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(50000);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!folder.empty() && !getenv("PLS_BENCH_KEEP")) (void)!system(("rm -rf '" + folder + "'").c_str());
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
    server_program server;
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
