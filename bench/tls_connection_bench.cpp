// Cost of the TLS connection wrapper itself, without the engine's 25 ms polling in the way: a server-side
// and a client-side tls_connection on the two ends of a socket pair, pumped by hand the way the socket
// thread does it (send_front / on_sent, receive). One iteration sends a block of plaintext from the
// client wrapper to the server wrapper and the same block back. In the same run a reference does the
// same round trip with OpenSSL's own calls (SSL_write / SSL_read on non-blocking sockets of another
// socket pair, the same contexts) without the wrapper (bench/side_by_side.h).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/side_by_side.h"
#include "engine/config_file.h"
#include "engine/ssl_setup.h"
#include "engine/traffic_stats.h"
#include "server/tls/tls_connection.h"

namespace pls {

namespace {

class counting_inner {
 public:
  counting_inner(uint64_t, const sockaddr_in&, tcp_server*, int32_t) {}
  void on_data(const char*, int32_t size) { received += static_cast<size_t>(size); }
  bool tls_hook(std::string&) { return true; }
  size_t received = 0;
};

using wrapper = tls_connection<counting_inner>;

// One socket-thread pass over a connection: write what is queued, read what has arrived.
void pump(wrapper& connection) {
  while (connection.has_pending_send()) {
    ssize_t sent = connection.send_front();
    if (sent <= 0) break;
    bool drained = false;
    connection.on_sent(sent, drained);
  }
  for (int i = 0; i < 64; ++i) {
    size_t before = connection.inner().received;
    bool had_queue = connection.has_pending_send();
    connection.receive();
    if (connection.inner().received == before && connection.has_pending_send() == had_queue) break;
  }
}

// The reference's end of a connection: an SSL object on a non-blocking socket.
SSL* reference_end(SSL_CTX* context, int fd, bool server) {
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (server) {
    SSL_set_accept_state(ssl);
  } else {
    SSL_set_connect_state(ssl);
  }
  return ssl;
}

// Sends `data` from one end and reads it whole at the other; false when the link broke.
bool reference_transfer(SSL* from, SSL* to, const std::string& data) {
  static char buffer[65536];
  size_t sent = 0, got = 0;
  for (int idle = 0; got < data.size() && idle < 1000;) {
    bool moved = false;
    if (sent < data.size()) {
      int w = SSL_write(from, data.data() + sent, static_cast<int>(data.size() - sent));
      if (w > 0) {
        sent += static_cast<size_t>(w);
        moved = true;
      }
    }
    for (int r; (r = SSL_read(to, buffer, sizeof buffer)) > 0;) {
      got += static_cast<size_t>(r);
      moved = true;
    }
    idle = moved ? 0 : idle + 1;
  }
  return got == data.size();
}

void BM_tls_connection_round_trip(benchmark::State& state) {
  bench_folder folder;
  if (folder.path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string certificate = folder.path() + "cert.pem";
  SSL_CTX* server_context = nullptr;
  {
    config_file2 store;
    store.open(folder.path() + "bench.conf", false);
    if (generate_certificate("", certificate.c_str(), &store) != CERT_OK ||
        create_ssl_context(certificate.c_str(), store.get_secret(ssl_certificate_param_key).c_str(), &server_context) !=
            SSL_CONTEXT_OK) {
      state.SkipWithError("no certificate");
      return;
    }
  }
  SSL_CTX* client_context = SSL_CTX_new(TLS_client_method());
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  traffic_stats stats;
  {
    wrapper server(pair[0], &stats, sockaddr_in{}, nullptr, 1);
    wrapper client(pair[1], &stats, sockaddr_in{}, nullptr, 2);
    server.socket->set_non_blocking(true);
    client.socket->set_non_blocking(true);
    server.init_ssl(server_context);
    client.init_ssl(client_context);
    // The client speaks first: an empty plaintext write starts its handshake.
    client.send(std::string("x"));
    for (int i = 0; i < 50 && server.inner().received == 0; ++i) {
      pump(client);
      pump(server);
    }
    const size_t block = static_cast<size_t>(state.range(0));
    const std::string data(block, 'd');
    int ref_pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ref_pair);
    SSL* ref_server = reference_end(server_context, ref_pair[0], true);
    SSL* ref_client = reference_end(client_context, ref_pair[1], false);
    bool ref_ok = reference_transfer(ref_client, ref_server, "x");
    time_side_by_side(
        state, 1,
        [&] {
          size_t server_target = server.inner().received + block;
          size_t client_target = client.inner().received + block;
          client.send(data);
          while (server.inner().received < server_target) {
            pump(client);
            pump(server);
          }
          server.send(data);
          while (client.inner().received < client_target) {
            pump(server);
            pump(client);
          }
        },
        [&] {
          ref_ok = ref_ok && reference_transfer(ref_client, ref_server, data) &&
                   reference_transfer(ref_server, ref_client, data);
        });
    if (!ref_ok) state.SkipWithError("the reference's link broke");
    SSL_free(ref_client);
    SSL_free(ref_server);
    close(ref_pair[0]);
    close(ref_pair[1]);
  }
  SSL_CTX_free(client_context);
  SSL_CTX_free(server_context);
}
BENCHMARK(BM_tls_connection_round_trip)->Arg(1024)->Arg(32768)->Arg(1 << 20);

}  // namespace

}  // namespace pls
