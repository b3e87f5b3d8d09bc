// The server program's memory while single connections flood it and after they have been closed, with
// the owner's console logging in meanwhile.
//   web:          N HTTPS connections, each pipelining R requests for a style sheet without credentials
//                 and reading nothing (receive buffer 4 KB).
//   room_session: one console session logged in with a room's remote access password, sending R snapshot
//                 requests for the room's users as fast as the socket takes them and reading nothing.
//   room_sessions_banlist: N such sessions of a room with 100,000 ban rules, each asking for the ban list
//                 3 times and reading nothing, while the owner fetches the whole list (owner_fetch_ms);
//                 after_MB is then taken 15 s after they closed.
// Counters, in MB: rest_MB (before the flood), peak_MB (the highest resident memory of the run), after_MB
// (once every flooding connection has gone and the server was left idle 3 s); closed: the flooding
// connections the server closed before the client was done or gave up (30 s after its last write);
// owner_login_ms: the owner's console login during the flood. No reference runs here: the figures are
// the server's own, compared with its rest. PLS_BENCH_PLSERVER names another plserver to start, and
// PLS_BENCH_EXTERNAL one already running (see flood_target).
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/process_status.h"
#include "bench/server_program.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/ssl_setup.h"
#include "server/control/control_payloads.h"
#include "server/control/test_console_testutil.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

constexpr const char* owner_name = "Admin";
constexpr const char* owner_password = "s3cret-Pass";
constexpr const char* room_password = "room-Access-9";

// The server program with remote administration, the web interface and a room whose operators log in
// with room_password.
struct flood_server : testing::server_program {
  static inline uint16_t web_port = 0;
  static inline int bans = 0;  // rules of the Lobby's ban list

  flood_server() : server_program("plserver_connection_flood", settings) {}

  static std::optional<std::string> settings(const std::string& data) {
    config_file2 secrets;
    secrets.open(data + "secrets.conf", false);
    if (generate_certificate("", (data + "cert.pem").c_str(), &secrets) != CERT_OK) return std::nullopt;
    std::filesystem::create_directories(data + "Lobby");
    std::ofstream room(data + "Lobby/pl_room.conf");
    room << "remote_access_password=" << password_for_storage(room_password) << "\n";
    std::ofstream banlist(data + "Lobby/banlist.adv");
    for (int i = 0; i < bans; ++i)
      banlist << "deny nick_ip guesser" << i << " 10.1." << i / 250 << "." << i % 250 << " 255.255.255.255 no-expire\n";
    // The program's own port is drawn the same way after this (the same seed gives the same port).
    web_port = static_cast<uint16_t>(testing::free_port_below_ephemeral() + 1);
    return "SSL_certificate_param=" + secrets.get_value(ssl_certificate_param_key) +
           "\nremote_control_enabled=on\nremote_control_login=" + owner_name +
           "\nremote_control_password=" + owner_password + "\nrooms_available=Lobby\nweb_interface_enabled=on\n" +
           "web_server_port=" + std::to_string(web_port) + "\ninterface=127.0.0.1\n";
  }
};

// Resident memory of `pid` once `gone` holds and the server was idle a while, in kB.
long settled_kb(pid_t pid, const std::function<bool()>& gone) {
  for (int i = 0; i < 600 && !gone(); ++i) usleep(100000);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return status_kb(pid, "VmRSS");
}

// The server a row floods: its own flood_server, or one already running that PLS_BENCH_EXTERNAL names as
// "pid:main port:web port" (a server started by hand on a profile with the settings flood_server writes).
struct flood_target {
  std::unique_ptr<flood_server> own;
  pid_t pid = -1;
  uint16_t port = 0;
  uint16_t web_port = 0;
  std::string failure;

  flood_target() {
    const char* external = getenv("PLS_BENCH_EXTERNAL");
    unsigned p = 0, m = 0, w = 0;
    if (external && std::sscanf(external, "%u:%u:%u", &p, &m, &w) == 3) {
      pid = static_cast<pid_t>(p);
      port = static_cast<uint16_t>(m);
      web_port = static_cast<uint16_t>(w);
      return;
    }
    own = std::make_unique<flood_server>();
    pid = own->pid;
    port = own->port;
    web_port = flood_server::web_port;
    failure = own->failure;
  }
};

// The owner logs in and starts the Lobby (a room session needs its room started); false when he cannot.
bool start_lobby(test_console& owner, uint16_t port) {
  packet reply;
  std::string start;
  write_start_room_payload({"logon-pw", 0, 0}, start);
  packet operation(control_packet::room_operation);
  operation.add(1, control_operation::sign_on);
  operation.add(2, std::string("Lobby"));
  operation.add(3, start);
  return owner.log_in(port, control_session_kind::remote, owner_name, owner_password, reply) && owner.send(operation);
}

// The owner's console login, in ms (-1 when it failed).
double owner_login_ms(uint16_t port) {
  auto start = std::chrono::steady_clock::now();
  test_console owner;
  packet reply;
  if (!owner.log_in(port, control_session_kind::remote, owner_name, owner_password, reply)) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Writes `chunk` on `ssl` until `total` writes went out or a write fails; then waits up to 30 s for the
// server to close. True when it did.
bool flood_and_wait(SSL* ssl, int fd, const std::string& chunk, long writes) {
  for (long i = 0; i < writes; ++i)
    if (SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) <= 0) break;
  pollfd p{fd, POLLRDHUP, 0};
  for (int i = 0; i < 300; ++i)
    if (::poll(&p, 1, 100) == 1) return true;
  return false;
}

int small_socket(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in remote = loopback_address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void report(benchmark::State& state, flood_target& server, long rest, long after, int closed, double login_ms) {
  const double mb = 1024.0;
  state.counters["rest_MB"] = static_cast<double>(rest) / mb;
  state.counters["peak_MB"] = static_cast<double>(status_kb(server.pid, "VmHWM")) / mb;
  state.counters["after_MB"] = static_cast<double>(after) / mb;
  state.counters["closed"] = closed;
  state.counters["owner_login_ms"] = login_ms;
  state.SetLabel("no reference: the server's own memory against its rest");
}

void BM_web_flood_memory(benchmark::State& state) {
  ssl_init();
  signal(SIGPIPE, SIG_IGN);
  const int connections = static_cast<int>(state.range(0));
  const long requests = state.range(1);
  const std::string request =
      "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: flood/1.0 (X11; Linux x86_64)\r\n"
      "Accept: text/css,*/*;q=0.1\r\n\r\n";
  constexpr long per_write = 256;
  std::string chunk;
  for (long i = 0; i < per_write; ++i) chunk += request;
  for (auto _ : state) {
    flood_target server;
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const long rest = status_kb(server.pid, "VmRSS");
    std::atomic<int> closed{0};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < connections; ++k) {
      clients.emplace_back([&] {
        int fd = small_socket(server.web_port);
        SSL* ssl = SSL_new(context);
        if (fd >= 0 && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
            flood_and_wait(ssl, fd, chunk, requests / per_write))
          ++closed;
        SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        ++done;
      });
    }
    usleep(500000);
    const double login_ms = owner_login_ms(server.port);
    for (std::thread& t : clients) t.join();
    const long after = settled_kb(server.pid, [&] { return done == connections; });
    SSL_CTX_free(context);
    report(state, server, rest, after, closed, login_ms);
  }
}

void BM_room_session_flood_memory(benchmark::State& state) {
  ssl_init();
  signal(SIGPIPE, SIG_IGN);
  const long requests = state.range(0);
  packet request(control_packet::fetch);
  request.add(1, control_data::users);
  request.add(2, std::string("Lobby"));
  std::string frame = request.serialize();
  const uint32_t n = static_cast<uint32_t>(frame.size());
  frame.insert(0, std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                              static_cast<char>(n >> 24)});
  constexpr long per_write = 2048;
  std::string chunk;
  for (long i = 0; i < per_write; ++i) chunk += frame;
  for (auto _ : state) {
    flood_target server;
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    // A room session needs its room started.
    test_console owner;
    packet reply;
    std::unique_ptr<test_console> session;
    bool in = start_lobby(owner, server.port);
    // The room takes the start at once and answers once it is connected: its session may log in before.
    bool session_in = false;
    for (int i = 0; in && !session_in && i < 50; ++i) {
      session = std::make_unique<test_console>();
      session_in = session->log_in(server.port, control_session_kind::remote_room, "lobby", room_password, reply);
      if (!session_in) usleep(100000);
    }
    if (!session_in) {
      state.SkipWithError("the room session could not log in");
      return;
    }
    int small = 4096;
    setsockopt(session->socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const long rest = status_kb(server.pid, "VmRSS");
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false};
    std::thread flood([&] {
      for (long sent = 0; sent < requests && session->send_tls_raw(chunk);) sent += per_write;
      pollfd p{session->socket(), POLLRDHUP, 0};
      for (int i = 0; i < 300 && !closed; ++i) closed = ::poll(&p, 1, 100) == 1;
      session->disconnect();
      done = true;
    });
    usleep(500000);
    const double login_ms = owner_login_ms(server.port);
    flood.join();
    const long after = settled_kb(server.pid, [&] { return done.load(); });
    report(state, server, rest, after, closed ? 1 : 0, login_ms);
  }
}

void BM_room_sessions_banlist_memory(benchmark::State& state) {
  ssl_init();
  signal(SIGPIPE, SIG_IGN);
  const int sessions = static_cast<int>(state.range(0));
  packet fetch(control_packet::fetch);
  fetch.add(1, control_data::banlist);
  fetch.add(2, std::string("Lobby"));
  for (auto _ : state) {
    flood_server::bans = 100000;
    flood_target server;
    flood_server::bans = 0;
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    test_console owner;
    packet reply;
    if (!start_lobby(owner, server.port)) {
      state.SkipWithError("the owner could not log in");
      return;
    }
    usleep(500000);
    const long rest = status_kb(server.pid, "VmRSS");
    std::vector<std::unique_ptr<test_console>> readers;
    for (int i = 0; i < sessions; ++i) {
      auto session = std::make_unique<test_console>();
      session->set_local_address(htonl(0x7F080001u + static_cast<uint32_t>(i)));
      if (!session->log_in(server.port, control_session_kind::remote_room, "lobby", room_password, reply)) continue;
      int small = 4096;
      setsockopt(session->socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      for (int k = 0; k < 3; ++k) session->send(fetch);
      readers.push_back(std::move(session));
    }
    usleep(2000000);
    const auto asked = std::chrono::steady_clock::now();
    packet answer;
    const bool whole = owner.send(fetch) && owner.wait_for(control_packet::fetch_reply, answer, 60000);
    const double fetch_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    const long peak = status_kb(server.pid, "VmHWM");
    const size_t logged_in = readers.size();
    readers.clear();
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const long after = status_kb(server.pid, "VmRSS");
    const double mb = 1024.0;
    state.counters["rest_MB"] = static_cast<double>(rest) / mb;
    state.counters["peak_MB"] = static_cast<double>(peak) / mb;
    state.counters["after_MB"] = static_cast<double>(after) / mb;
    state.counters["sessions_in"] = static_cast<double>(logged_in);
    state.counters["owner_fetch_ms"] = whole ? fetch_ms : -1;
    state.counters["owner_list_MB"] = static_cast<double>(answer.get_field(3).get_string().size()) / (mb * mb);
    state.SetLabel("no reference: the server's own memory against its rest");
  }
}

// The smaller rows run in seconds; the larger are the figures of the reports that found the fault.
BENCHMARK(BM_web_flood_memory)
    ->Args({3, 100000})
    ->Args({6, 300000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_room_sessions_banlist_memory)->Arg(20)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_room_session_flood_memory)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls
