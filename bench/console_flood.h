#pragma once
// Guessers at the control port: each connection sends a console's hello, reads the clear reply, does the
// TLS handshake, sends one login with a wrong password and closes without waiting for the answer. Each
// connection leaves from its own loopback address of 127.2.0.0/16 in turn, as a crowd of strangers would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

struct console_flood_result {
  long completed = 0;  // connections that got through the handshake and sent their login
  long failed = 0;     // connections refused, or closed before the login went out
  double seconds = 0;
};

namespace console_flood_detail {

inline bool read_exactly(int fd, char* out, size_t n) {
  size_t at = 0;
  while (at < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t got = ::recv(fd, out + at, n - at, 0);
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
  }
  return true;
}

inline bool write_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

inline std::string length_framed(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + bytes;
}

// 127.2.0.1 upwards over 127.2.0.0/16, skipping .0 and .255 (network order).
inline uint32_t guesser_address(long i) {
  uint32_t k = static_cast<uint32_t>(i % (254 * 256));
  return htonl(0x7F020000u + (k / 254) * 256u + k % 254 + 1u);
}

// One guess; true when its login went out.
inline bool guess(SSL_CTX* context, uint16_t port, uint32_t from, const std::string& hello, const std::string& login) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = from;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  remote.sin_port = htons(port);
  bool sent = false;
  char head[4];
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 && write_all(fd, hello) &&
      read_exactly(fd, head, 4)) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(head[i])) << (8 * i);
    std::string body(n, '\0');
    packet reply;
    if (n < 4096 && read_exactly(fd, body.data(), n) && reply.parse(body) && reply.id == control_packet::hello_reply &&
        reply.get_field(1).get_u8() == control_hello::reply_tls) {
      SSL* ssl = SSL_new(context);
      if (ssl) {
        SSL_set_fd(ssl, fd);
        sent = SSL_connect(ssl) == 1 && SSL_write(ssl, login.data(), static_cast<int>(login.size())) > 0;
        SSL_free(ssl);
      }
    }
  }
  ERR_clear_error();
  ::close(fd);
  return sent;
}

}  // namespace console_flood_detail

// `count` guesses at the control port `port` on `threads` threads; the i-th leaves from the address of
// `first_address + i`. `tls_version`: the only version offered (TLS1_2_VERSION...), 0 for any.
inline console_flood_result console_flood(uint16_t port, long count, int threads, long first_address = 0,
                                          int tls_version = 0) {
  using namespace console_flood_detail;
  // TLS writes to a socket the server closed already must fail, not end the process.
  signal(SIGPIPE, SIG_IGN);
  packet hello(control_packet::hello);
  hello.add(0, std::string(control_hello::service_channel_text));
  hello.add(1, control_hello::protocol_major);
  hello.add(2, control_hello::protocol_minor);
  hello.add(3, control_session_kind::remote);
  const std::string hello_bytes = stream_framer::make_frame(
      control_hello::frame_marker, control_hello::frame_marker_length, hello.serialize_indexed());
  packet login(control_packet::login);
  login.add(1, std::string("admin"));
  login.add(2, std::string("a wrong guess"));
  const std::string login_bytes = length_framed(login.serialize());

  std::atomic<long> next{0};
  std::atomic<long> completed{0};
  std::atomic<long> failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      SSL_CTX* context = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
      if (tls_version != 0) {
        SSL_CTX_set_min_proto_version(context, tls_version);
        SSL_CTX_set_max_proto_version(context, tls_version);
      }
      for (long i = next++; i < count; i = next++) {
        if (guess(context, port, guesser_address(first_address + i), hello_bytes, login_bytes))
          ++completed;
        else
          ++failed;
      }
      SSL_CTX_free(context);
    });
  }
  for (std::thread& w : workers) w.join();
  console_flood_result result;
  result.completed = completed;
  result.failed = failed;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace pls
