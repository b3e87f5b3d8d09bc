// Remote console logins through the whole road on a whole server (main server, control server, its
// login check pool with the real password hash): a console from 127.0.0.1's loopback neighbours connects,
// says its hello, switches to TLS and logs in, and the time runs until the login's answer is read.
// Rows: the owner's login on a quiet server; the password checks a flood gets through (sixteen threads,
// each connection from a new address with a room login naming a room that does not exist, so no delay
// holds its answer back and every answer is one check), and the owner's login meanwhile, from an address
// that logged in before and from a new one. Reference: one password check alone (the hash every login costs), timed in
// the same run; the quiet login's rest is the TCP and TLS set-up.
#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/ssl_setup.h"
#include "engine/tcp_listener_group.h"
#include "platform/testutil.h"
#include "server/control/test_console_testutil.h"
#include "server/control_protocol/control_protocol.h"
#include "server/main/pls_main_server.h"
#include "server/rooms/config_params.h"

namespace pls {

namespace {

constexpr const char* admin = "Admin";
constexpr const char* admin_password = "s3cret-Pass";

// 127.6.`network`.`host`, in network order.
uint32_t address(uint32_t network, uint32_t host) { return htonl(0x7F060000u | network << 8 | host); }

class running_server {
 public:
  running_server() {
    ::setenv("PLS_IPC_NAMESPACE", ("login_bench_" + std::to_string(::getpid())).c_str(), 1);
    config_params::build_table();
    config_file2 store;
    store.open(folder_.path() + "pass.conf", false);
    generate_certificate("", (folder_.path() + "cert.pem").c_str(), &store);
    port_ = free_server_port();
    const std::string config =
        "server_port=" + std::to_string(port_) + "\nserver_port_range=" + std::to_string(port_) + "-" +
        std::to_string(port_ + 1000) +
        "\ninterface=127.0.0.1\nlog_level=0\nSSL_certificate_param=" + store.get_value(ssl_certificate_param_key) +
        "\nremote_control_login=" + admin + "\nremote_control_password=" + password_hash(admin_password) +
        "\nrooms_available=Lobby\nremote_control_enabled=on\n";
    write_text_file(folder_.path() + "pl_server.conf", config);
    group_ = std::make_unique<tcp_listener_group>(false);
    server_ = std::make_unique<pls_main_server>(group_.get());
    server_->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc", false,
                   nullptr);
  }
  ~running_server() {
    server_->detach_listeners();
    server_->stop();
    group_.reset();
    server_.reset();
  }
  uint16_t port() const { return port_; }

 private:
  bench_folder folder_;
  uint16_t port_ = 0;
  std::unique_ptr<tcp_listener_group> group_;
  std::unique_ptr<pls_main_server> server_;
};

// The owner's whole login from `from`: true when it was let in.
bool owner_login(uint16_t port, uint32_t from) {
  test_console console;
  console.set_local_address(from);
  packet reply;
  return console.log_in(port, control_session_kind::remote, admin, admin_password, reply) &&
         reply.get_field(1).get_u8() == control_login::accepted;
}

// Sixteen threads of room logins naming rooms that do not exist, each from a new address, each waiting for
// its answer (one check) before the next; `answers` counts them.
class flood {
 public:
  flood(uint16_t port, std::atomic<uint64_t>& answers) {
    for (uint32_t t = 0; t < 16; ++t)
      threads_.emplace_back([this, port, t, &answers] {
        for (uint32_t n = 0; !stop_.load(); ++n) {
          test_console guesser;
          guesser.set_local_address(address(100 + t, 1 + n % 250));
          packet hello_reply;
          if (!guesser.connect(port) || !guesser.send_hello(control_session_kind::remote_room) ||
              !guesser.read_clear(hello_reply) || !guesser.start_tls())
            continue;
          packet login(control_packet::login);
          login.add(1, "invented-" + std::to_string(n));
          login.add(2, std::string("guess"));
          packet finished;
          if (guesser.send(login) && guesser.wait_for(control_packet::finish, finished, 10000)) ++answers;
        }
      });
  }
  ~flood() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_password_check_reference(benchmark::State& state) {
  const std::string stored = password_hash(admin_password);
  for (auto _ : state) benchmark::DoNotOptimize(password_check_login(&stored, "guess"));
}
BENCHMARK(BM_password_check_reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_owner_login_quiet(benchmark::State& state) {
  running_server server;
  for (auto _ : state)
    if (!owner_login(server.port(), address(1, 1))) state.SkipWithError("the owner was not let in");
}
BENCHMARK(BM_owner_login_quiet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One iteration is a second of the flood; the counter is the logins it had answered a second (a check each).
// That is also the fastest anyone guesses the full-control password from many addresses (the figure
// docs/configuration.md gives): such a guess takes one check in the same open places, but its answer waits
// out the account's delay, so counting those answers would measure the delay instead.
void BM_checks_under_flood(benchmark::State& state) {
  running_server server;
  std::atomic<uint64_t> answers{0};
  flood crowd(server.port(), answers);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the queue fills
  const uint64_t before = answers.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["checks_per_s"] = static_cast<double>(answers.load() - before) / seconds;
}
BENCHMARK(BM_checks_under_flood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The owner's login while the flood runs: from an address that logged in before (0), from a new one (1).
void BM_owner_login_under_flood(benchmark::State& state) {
  running_server server;
  const bool remembered = state.range(0) == 0;
  if (remembered && !owner_login(server.port(), address(1, 1))) state.SkipWithError("the owner was not let in");
  std::atomic<uint64_t> answers{0};
  flood crowd(server.port(), answers);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the queue fills
  uint32_t n = 0;
  for (auto _ : state)
    if (!owner_login(server.port(), remembered ? address(1, 1) : address(2, 1 + n++)))
      state.SkipWithError("the owner was not let in");
}
BENCHMARK(BM_owner_login_under_flood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

}  // namespace pls
