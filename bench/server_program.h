#pragma once
// The server program on a temporary profile made the way the installer makes it, for the benchmarks that
// measure a whole plserver from outside. One object, one server; used on the benchmark's own thread.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "bench/installed_profile.h"

namespace pls::testing {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A port free on every address, below the system's ephemeral range, so that no client socket of an
// earlier burst (in TIME_WAIT on its own port) stands in the way of the server's listener.
inline uint16_t free_port_below_ephemeral() {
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

struct server_program {
  // What a benchmark adds to pl_server.conf, given the profile's data folder (it may write files there);
  // nothing when it could not be made.
  using extra_settings = std::function<std::optional<std::string>(const std::string& data)>;

  std::string folder;
  uint16_t port = 0;
  pid_t pid = -1;
  std::string failure = "the profile could not be prepared";

  // `name` names the temporary folder ("/tmp/<name>_XXXXXX"). The server writes its main events on its
  // standard output (no log file), where the started line is looked for.
  explicit server_program(const std::string& name, const extra_settings& extra = nullptr) {
    std::string pattern = "/tmp/" + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    if (!make_installed_profile(folder)) return;
    const std::string data = folder + "/user/Pelorin Server/";
    std::optional<std::string> more = extra ? extra(data) : std::string();
    if (!more) {
      failure = "the profile's settings for this benchmark could not be made";
      return;
    }
    uint16_t probe = free_port_below_ephemeral();
    if (probe == 0) return;
    std::ofstream conf(data + "pl_server.conf", std::ios::app);
    conf << "\nserver_port=" << probe << "\nserver_port_probing=off\nlog_level=0\nconsole_log_level=1\n" << *more;
    conf.close();
    start(probe);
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

 private:
  static constexpr const char* started_line = "Main server: started";

  void start(uint16_t probe) {
    pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      int in = open("/dev/null", O_RDONLY);
      int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      // Another build's server, to measure it beside this one's.
      const char* other = getenv("PLS_BENCH_PLSERVER");
      std::string program = other && *other ? other : std::string(PLS_BINARY_DIR) + "/server/main/plserver";
      execl(program.c_str(), program.c_str(), "-c", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The main server says it started once its listener, rooms and room server are up.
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
};

}  // namespace pls::testing
