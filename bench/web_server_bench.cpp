// The web server over HTTPS against `openssl s_server -WWW` serving the same small file with the same
// certificate, in one run.
//   requests:   one small static answer per connection and round, N connections at once. Ours keeps its
//               connections alive; the reference answers HTTP/1.0 once and closes, so each of its
//               requests needs a new connection and a full handshake (its only mode).
//   handshakes: a new connection, a full TLS handshake, one HTTP/1.0 request and its answer up to the
//               close, N at once: the same work for both servers, so this ratio compares like with like.
//   large_answers: one page of 114 KB, 226 KB or 1.4 MB (the sizes of the ban list page at 100, 200 and
//               1,300 rules) on a new connection, read to its close, ours and the reference in turns in
//               one run (side_by_side.h): a send buffer too small for two loopback segments shows here
//               as a stall of about 40 ms per 64 KB on our side alone.
// Counters: requests_per_s; the reference's figures are the rows named ".../reference/...". large_answers
// gives ours_ns and ref_ns per page and their ratio.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/side_by_side.h"
#include "engine/clock.h"
#include "engine/ssl_setup.h"
#include "tools/web_host/web_host.h"

namespace pls {

namespace {

const std::string static_body(512, 'w');
constexpr size_t open_batch = 4;

// One client connection driven without blocking.
class bench_client {
 public:
  enum class phase { connecting, handshaking, writing, reading, done, failed };

  bench_client(SSL_CTX* context, uint16_t port, std::string request, bool until_close)
      : context_(context), port_(port), request_(std::move(request)), until_close_(until_close) {}
  ~bench_client() { close_connection(); }

  // Opens a connection (when there is none) and queues one request.
  void begin() {
    in_.clear();
    written_ = 0;
    want_write_ = true;
    if (fd_ < 0) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int r = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      phase_ = (r == 0 || errno == EINPROGRESS) ? phase::connecting : phase::failed;
      return;
    }
    phase_ = phase::writing;
  }

  short wanted() const { return want_write_ ? POLLOUT : POLLIN; }
  int fd() const { return fd_; }
  phase state() const { return phase_; }

  void step() {
    for (;;) {
      switch (phase_) {
        case phase::connecting: {
          int error = 0;
          socklen_t length = sizeof error;
          getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
          if (error == EINPROGRESS || error == EALREADY) return want(true);
          if (error != 0) {
            errno = error;
            return fail();
          }
          ssl_ = SSL_new(context_);
          SSL_set_fd(ssl_, fd_);
          phase_ = phase::handshaking;
          break;
        }
        case phase::handshaking: {
          int r = SSL_connect(ssl_);
          if (r == 1) {
            phase_ = phase::writing;
            break;
          }
          if (!retry(r)) return fail();
          return;
        }
        case phase::writing: {
          int r = SSL_write(ssl_, request_.data() + written_, static_cast<int>(request_.size() - written_));
          if (r > 0) {
            written_ += static_cast<size_t>(r);
            if (written_ == request_.size()) phase_ = phase::reading;
            break;
          }
          if (!retry(r)) return fail();
          return;
        }
        case phase::reading: {
          char chunk[16384];
          int r = SSL_read(ssl_, chunk, sizeof chunk);
          if (r > 0) {
            in_.append(chunk, static_cast<size_t>(r));
            if (!until_close_ && complete()) {
              // The server ends a connection after its request limit: the next request opens a new one.
              if (in_.find("Connection: close\r\n") != std::string::npos) close_connection();
              phase_ = phase::done;
              return;
            }
            break;
          }
          if (retry(r)) return;
          // The server closed: that ends an answer read up to the close.
          if (until_close_ && in_.find("\r\n\r\n") != std::string::npos) {
            close_connection();
            phase_ = phase::done;
            return;
          }
          return fail();
        }
        case phase::done:
        case phase::failed: return;
      }
    }
  }

 private:
  void want(bool write) { want_write_ = write; }
  bool retry(int r) {
    int error = SSL_get_error(ssl_, r);
    if (error == SSL_ERROR_WANT_READ) {
      want(false);
      return true;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
      want(true);
      return true;
    }
    ERR_clear_error();
    return false;
  }
  void fail() {
    if (getenv("WEB_BENCH_DEBUG")) {
      std::fprintf(stderr, "client failed in phase %d errno %d: %s\n", static_cast<int>(phase_), errno,
                   in_.substr(0, 200).c_str());
      ERR_print_errors_fp(stderr);
    }
    close_connection();
    phase_ = phase::failed;
  }
  bool complete() const {
    size_t blank = in_.find("\r\n\r\n");
    if (blank == std::string::npos) return false;
    size_t field = in_.find("Content-Length: ");
    if (field == std::string::npos || field > blank) return false;
    size_t length = std::stoul(in_.substr(field + 16));
    return in_.size() >= blank + 4 + length;
  }
  void close_connection() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) close(fd_);
    ssl_ = nullptr;
    fd_ = -1;
  }

  SSL_CTX* context_;
  uint16_t port_;
  std::string request_;
  bool until_close_;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  phase phase_ = phase::done;
  bool want_write_ = true;
  size_t written_ = 0;
  std::string in_;
};

// Runs every client's current request to its end; false when one failed or nothing moved for
// `patience_ms`.
bool run_round(const std::vector<bench_client*>& clients, int patience_ms = 5000) {
  for (auto& c : clients) c->begin();
  std::vector<pollfd> set;
  std::vector<bench_client*> order;
  for (;;) {
    set.clear();
    order.clear();
    for (auto& c : clients) {
      if (c->state() == bench_client::phase::failed) return false;
      if (c->state() == bench_client::phase::done) continue;
      set.push_back(pollfd{c->fd(), c->wanted(), 0});
      order.push_back(c);
    }
    if (set.empty()) return true;
    if (poll(set.data(), set.size(), patience_ms) <= 0) {
      if (getenv("WEB_BENCH_DEBUG")) {
        std::fprintf(stderr, "round timed out, %zu clients waiting:", set.size());
        for (bench_client* c : order) std::fprintf(stderr, " %d", static_cast<int>(c->state()));
        std::fprintf(stderr, "\n");
      }
      return false;
    }
    for (size_t i = 0; i < set.size(); ++i) {
      if (set[i].revents) order[i]->step();
    }
  }
}

// Both servers, started once for the whole run: ours (the test host without authentication) and
// `openssl s_server -WWW` in the same folder with the same certificate and key.
class servers {
 public:
  static servers& get() {
    static servers instance;
    return instance;
  }
  bool ready() const { return ours_port_ != 0 && reference_port_ != 0; }
  uint16_t ours_port() const { return ours_port_; }
  uint16_t reference_port() const { return reference_port_; }
  SSL_CTX* client_context() const { return client_context_; }
  // A server of ours whose static answer is `bytes` long, and the same page for the reference as
  // /page_<bytes>.html; 0 when it cannot start.
  uint16_t ours_port_for(size_t bytes) {
    auto& host = sized_hosts_[bytes];
    if (!host) {
      std::ofstream(folder_.path() + "page_" + std::to_string(bytes) + ".html") << std::string(bytes, 'p');
      web_host_options options;
      options.ssl_context = server_context_;
      options.static_body = std::string(bytes, 'p');
      host = std::make_unique<web_host>(options);
      if (!host->open()) return 0;
    }
    return host->port();
  }

  ~servers() {
    if (reference_pid_ > 0) {
      kill(reference_pid_, SIGTERM);
      waitpid(reference_pid_, nullptr, 0);
    }
    host_.reset();
    sized_hosts_.clear();
    SSL_CTX_free(server_context_);
    SSL_CTX_free(client_context_);
  }

 private:
  servers() {
    clock_init();
    ssl_init();
    const std::string dir = folder_.path();
    std::ofstream(dir + "index.html") << static_body;
    std::string make_key = "cd '" + dir +
                           "' && openssl req -x509 -newkey rsa:2048 -sha256 -nodes -keyout key.pem "
                           "-out cert.pem -subj /CN=127.0.0.1 -days 2 >/dev/null 2>&1";
    if (std::system(make_key.c_str()) != 0) return;
    if (create_ssl_context(nullptr, nullptr, &server_context_) != SSL_CONTEXT_OK ||
        SSL_CTX_use_certificate_chain_file(server_context_, (dir + "cert.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(server_context_, (dir + "key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    client_context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(client_context_, SSL_VERIFY_NONE, nullptr);
    // Every handshake is a full one, for both servers.
    SSL_CTX_set_session_cache_mode(client_context_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(client_context_, SSL_OP_NO_TICKET);

    web_host_options options;
    options.ssl_context = server_context_;
    options.static_body = static_body;
    host_ = std::make_unique<web_host>(options);
    if (!host_->open()) return;
    ours_port_ = host_->port();
    start_reference(dir);
  }

  void start_reference(const std::string& dir) {
    uint16_t port = free_port();
    reference_pid_ = fork();
    if (reference_pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(1);
      int null = open("/dev/null", O_RDWR);
      int log = open("s_server.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(log, 2);
      // IPv4 on loopback only: a dual-stack bind of the wildcard may fail on hosts without IPv6.
      std::string accept = "127.0.0.1:" + std::to_string(port);
      execlp("openssl", "openssl", "s_server", "-WWW", "-quiet", "-4", "-accept", accept.c_str(), "-cert", "cert.pem",
             "-key", "key.pem", static_cast<char*>(nullptr));
      _exit(1);
    }
    for (int i = 0; i < 100; ++i) {
      bench_client probe(client_context_, port, "GET /index.html HTTP/1.0\r\n\r\n", true);
      if (run_round({&probe})) {
        reference_port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream log(dir + "s_server.log");
    std::string line;
    while (std::getline(log, line)) std::fprintf(stderr, "s_server: %s\n", line.c_str());
  }

  static uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

  bench_folder folder_;
  SSL_CTX* server_context_ = nullptr;
  SSL_CTX* client_context_ = nullptr;
  std::unique_ptr<web_host> host_;
  std::map<size_t, std::unique_ptr<web_host>> sized_hosts_;
  pid_t reference_pid_ = -1;
  uint16_t ours_port_ = 0;
  uint16_t reference_port_ = 0;
};

enum target : int64_t { ours = 0, reference = 1 };

void run(benchmark::State& state, bool keep_alive) {
  servers& s = servers::get();
  if (!s.ready()) {
    state.SkipWithError(s.ours_port() == 0 ? "our server did not start" : "the reference did not start");
    return;
  }
  bool is_reference = state.range(0) == reference;
  // The reference cannot keep a connection alive: each of its requests is a new connection.
  bool until_close = is_reference || !keep_alive;
  uint16_t port = is_reference ? s.reference_port() : s.ours_port();
  std::string request = is_reference ? "GET /index.html HTTP/1.0\r\n\r\n"
                        : keep_alive ? "GET /static HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n"
                                     : "GET /static HTTP/1.0\r\n\r\n";
  std::vector<std::unique_ptr<bench_client>> owned;
  std::vector<bench_client*> clients;
  for (int64_t i = 0; i < state.range(1); ++i) {
    owned.push_back(std::make_unique<bench_client>(s.client_context(), port, request, until_close));
    clients.push_back(owned.back().get());
  }
  // Kept-alive connections are opened (and their handshakes done) before the clock runs, a few at a
  // time so that a short listen backlog is not what is measured.
  for (size_t i = 0; !until_close && i < clients.size(); i += open_batch) {
    std::vector<bench_client*> batch(clients.begin() + i, clients.begin() + std::min(clients.size(), i + open_batch));
    if (!run_round(batch)) {
      state.SkipWithError("connections could not be opened");
      return;
    }
  }
  int64_t requests = 0;
  for (auto _ : state) {
    if (!run_round(clients)) {
      state.SkipWithError("a request failed");
      return;
    }
    requests += state.range(1);
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
  state.SetLabel(is_reference ? "openssl s_server -WWW" : "web_server");
}

void BM_web_requests(benchmark::State& state) { run(state, true); }
void BM_web_handshakes(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_web_requests)
    ->ArgNames({"reference", "connections"})
    ->ArgsProduct({{ours, reference}, {1, 16, 256}})
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_web_handshakes)
    ->ArgNames({"reference", "connections"})
    ->ArgsProduct({{ours, reference}, {1, 16}})
    ->UseRealTime()
    ->MinTime(1.0);

void BM_web_large_answers(benchmark::State& state) {
  servers& s = servers::get();
  const size_t bytes = static_cast<size_t>(state.range(0));
  const uint16_t ours_port = s.ready() ? s.ours_port_for(bytes) : 0;
  if (ours_port == 0) {
    state.SkipWithError(s.ready() ? "our server did not start" : "the servers did not start");
    return;
  }
  const std::string page = "/page_" + std::to_string(bytes) + ".html";
  bool failed = false;
  auto fetch = [&](uint16_t port, const std::string& path) {
    bench_client client(s.client_context(), port, "GET " + path + " HTTP/1.0\r\n\r\n", true);
    if (!run_round({&client})) failed = true;
  };
  time_side_by_side(
      state, 4, [&] { fetch(ours_port, "/static"); }, [&] { fetch(s.reference_port(), page); });
  if (failed) state.SkipWithError("a request failed");
  state.SetLabel("web_server vs openssl s_server -WWW, one page a connection");
}
BENCHMARK(BM_web_large_answers)
    ->ArgName("bytes")
    ->Arg(116054)
    ->Arg(226757)
    ->Arg(1445662)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls
