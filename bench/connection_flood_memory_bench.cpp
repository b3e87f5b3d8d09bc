// The server program's memory while single connections flood it and after they have been closed, with
// the owner's console logging in meanwhile.
//   web:          N HTTPS connections, each pipelining R requests for a style sheet without credentials
//                 and reading nothing (receive buffer 4 KB).
//   room_session: one console session logged in with a room's remote access password, sending R snapshot
//                 requests for the room's users as fast as the socket takes them and reading nothing.
//   room_sessions_banlist: N such sessions of a room with 100,000 ban rules, each asking for the ban list
//                 3 times and reading nothing, while the owner fetches the whole list (owner_fetch_ms);
//                 after_MB is then taken 15 s after they closed.
//   room_share:   N sessions of the Lobby (100,000 ban rules) that each ask for the ban list 4 times and
//                 read nothing; meanwhile the owner logs in and fetches room Other's ban list, Other's
//                 administrator logs in, asks three snapshots of Other and asks a page of the web
//                 administration. Ours: how long each waited under the flood (owner_ms, other_login_ms,
//                 other_snapshots_ms, other_web_ms); the reference: the same on the same server before
//                 the flood (*_idle_ms); the ratio of the sums (flood / idle). -1: no answer within 120 s.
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
#include "engine/utils.h"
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
  static inline int bans = 0;             // rules of the Lobby's ban list
  static inline bool other_room = false;  // a second room, Other, with the same access password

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
    if (other_room) {
      std::filesystem::create_directories(data + "Other");
      std::ofstream other(data + "Other/pl_room.conf");
      other << "remote_access_password=" << password_for_storage(room_password) << "\n";
      std::ofstream other_bans(data + "Other/banlist.adv");
      other_bans << "deny nick_ip pest 10.9.9.9 255.255.255.255 no-expire\n";
    }
    // The program's own port is drawn the same way after this (the same seed gives the same port).
    web_port = static_cast<uint16_t>(testing::free_port_below_ephemeral() + 1);
    return "SSL_certificate_param=" + secrets.get_value(ssl_certificate_param_key) +
           "\nremote_control_enabled=on\nremote_control_login=" + owner_name +
           "\nremote_control_password=" + owner_password + "\nrooms_available=Lobby" + (other_room ? " Other" : "") +
           "\nweb_interface_enabled=on\n" + "web_server_port=" + std::to_string(web_port) + "\ninterface=127.0.0.1\n";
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

packet sign_on(const std::string& room) {
  std::string start;
  write_start_room_payload({"logon-pw", 0, 0}, start);
  packet operation(control_packet::room_operation);
  operation.add(1, control_operation::sign_on);
  operation.add(2, room);
  operation.add(3, start);
  return operation;
}

// The owner logs in and starts the Lobby (a room session needs its room started); false when he cannot.
bool start_lobby(test_console& owner, uint16_t port) {
  packet reply;
  return owner.log_in(port, control_session_kind::remote, owner_name, owner_password, reply) &&
         owner.send(sign_on("Lobby"));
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

// Room sessions of Lobby, each from its own loopback address with a small receive buffer, that ask `asks`
// times and read nothing: the tenant that holds the answers budget.
std::vector<std::unique_ptr<test_console>> unread_lobby_sessions(uint16_t port, int sessions, const packet& fetch,
                                                                 int asks) {
  std::vector<std::unique_ptr<test_console>> readers;
  packet reply;
  for (int i = 0; i < sessions; ++i) {
    auto session = std::make_unique<test_console>();
    session->set_local_address(htonl(0x7F080001u + static_cast<uint32_t>(i)));
    if (!session->log_in(port, control_session_kind::remote_room, "lobby", room_password, reply)) continue;
    int small = 4096;
    setsockopt(session->socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (int k = 0; k < asks; ++k) session->send(fetch);
    readers.push_back(std::move(session));
  }
  return readers;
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
    auto readers = unread_lobby_sessions(server.port, sessions, fetch, 3);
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

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point start) {
  return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

packet fetch_of(uint8_t data, const std::string& room) {
  packet fetch(control_packet::fetch);
  fetch.add(1, data);
  fetch.add(2, room);
  return fetch;
}

// One page of the web administration for room Other on a connection of its own, in ms: until its head and
// body are in (-1: none within 120 s).
double web_page_ms(uint16_t port, SSL_CTX* context) {
  const auto start = steady::now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{120, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in remote = loopback_address(port);
  SSL* ssl = SSL_new(context);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                              base64_encode(std::string("Other:") + room_password) + "\r\n\r\n";
  double ms = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 && SSL_set_fd(ssl, fd) == 1 &&
      SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
    std::string in;
    char chunk[16384];
    for (;;) {
      const size_t head = in.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t field = in.find("Content-Length: ");
        const size_t length = field < head ? std::stoul(in.substr(field + 16)) : 0;
        if (in.size() >= head + 4 + length) {
          ms = ms_since(start);
          break;
        }
      }
      const int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
    }
  }
  SSL_free(ssl);
  ::close(fd);
  return ms;
}

// What the owner and room Other's administrator wait for, in ms (-1: no answer within 120 s).
struct share_waits {
  double owner = -1;            // his login and a fetch of Other's ban list
  double other_login = -1;      // Other's room session login
  double other_snapshots = -1;  // its three snapshots: ban list, op list, users
  double other_web = -1;        // a page of the web administration with Other's password

  double sum() const { return owner + other_login + other_snapshots + other_web; }
  bool all() const { return owner >= 0 && other_login >= 0 && other_snapshots >= 0 && other_web >= 0; }
};

share_waits measure_waits(uint16_t port, uint16_t web_port, SSL_CTX* context, uint32_t other_address) {
  share_waits w;
  packet reply;
  packet answer;
  auto start = steady::now();
  test_console owner;
  if (owner.log_in(port, control_session_kind::remote, owner_name, owner_password, reply) &&
      owner.send(fetch_of(control_data::banlist, "Other")) &&
      owner.wait_for(control_packet::fetch_reply, answer, 120000))
    w.owner = ms_since(start);
  start = steady::now();
  test_console other;
  other.set_local_address(other_address);
  if (other.log_in(port, control_session_kind::remote_room, "Other", room_password, reply)) {
    w.other_login = ms_since(start);
    start = steady::now();
    bool all = true;
    for (uint8_t data : {control_data::banlist, control_data::oplist, control_data::users})
      all = all && other.send(fetch_of(data, "Other")) && other.wait_for(control_packet::fetch_reply, answer, 120000);
    if (all) w.other_snapshots = ms_since(start);
  }
  w.other_web = web_page_ms(web_port, context);
  return w;
}

void BM_room_share_waits(benchmark::State& state) {
  ssl_init();
  signal(SIGPIPE, SIG_IGN);
  const int sessions = static_cast<int>(state.range(0));
  const packet fetch = fetch_of(control_data::banlist, "Lobby");
  for (auto _ : state) {
    flood_server::bans = 100000;
    flood_server::other_room = true;
    flood_target server;
    flood_server::bans = 0;
    flood_server::other_room = false;
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    test_console owner;
    packet reply;
    if (!start_lobby(owner, server.port) || !owner.send(sign_on("Other"))) {
      state.SkipWithError("the owner could not log in");
      return;
    }
    usleep(500000);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const share_waits idle = measure_waits(server.port, server.web_port, context, htonl(0x7F090001u));
    auto readers = unread_lobby_sessions(server.port, sessions, fetch, 4);
    usleep(2000000);
    const share_waits flooded = measure_waits(server.port, server.web_port, context, htonl(0x7F090002u));
    SSL_CTX_free(context);
    state.counters["sessions_in"] = static_cast<double>(readers.size());
    state.counters["owner_ms"] = flooded.owner;
    state.counters["other_login_ms"] = flooded.other_login;
    state.counters["other_snapshots_ms"] = flooded.other_snapshots;
    state.counters["other_web_ms"] = flooded.other_web;
    state.counters["owner_idle_ms"] = idle.owner;
    state.counters["other_login_idle_ms"] = idle.other_login;
    state.counters["other_snapshots_idle_ms"] = idle.other_snapshots;
    state.counters["other_web_idle_ms"] = idle.other_web;
    state.counters["ratio"] = flooded.all() && idle.all() && idle.sum() > 0 ? flooded.sum() / idle.sum() : -1;
    state.counters["peak_MB"] = static_cast<double>(status_kb(server.pid, "VmHWM")) / 1024.0;
    state.SetLabel("reference: the same waits on the same server before the flood");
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
BENCHMARK(BM_room_share_waits)->Arg(60)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_room_session_flood_memory)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls
