#pragma once
// A control server for the console client's tests, scripted by the test: on 127.0.0.1 it reads the
// console's hello (a PL10 frame), answers 101 in clear, goes TLS (server side) and then exchanges
// [u32 length][packet] frames. Every packet it receives is recorded; `on_packet` may answer. One thread
// serves the listener and one connection at a time; the public operations may be called from any thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/packet.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls::client {

// A fresh self-signed server context (the caller frees it); `folder` holds its files.
SSL_CTX* make_test_server_context(const std::string& folder);

// A server's login answer (103) that lists one room by its name alone: enough for a client's snapshots of
// that room to exist.
packet login_reply_with_room(const std::string& room);

// One entry of a ban-list change as a server pushes it: a deny rule on `nick` under the server's `id`,
// at `position` of the list.
struct pushed_ban {
  uint32_t position = 0;
  uint64_t id = 0;
  std::string nick;
};
// The server's ban-list change (124) for `room`: the entries in the order given, then the ids removed.
packet ban_list_push(const std::string& room, const std::vector<pushed_ban>& entries,
                     const std::vector<uint64_t>& removed);

class control_peer {
 public:
  explicit control_peer(SSL_CTX* context);
  ~control_peer();
  control_peer(const control_peer&) = delete;
  control_peer& operator=(const control_peer&) = delete;

  uint16_t port() const { return port_; }
  // Field 1 of the 101 it sends (1: go TLS; 0: stay in clear, as a server that skips TLS would).
  void set_hello_reply(uint8_t tls) { hello_tls_ = tls; }
  // Answers to each received packet (called on the peer's thread); none by default.
  void set_on_packet(std::function<std::vector<packet>(const packet&)> f);
  // Sends unsolicited packets on the current connection.
  void push(const packet& p);
  // Closes the current connection without TLS's goodbye, as a server that was killed.
  void drop();

  bool wait_for(uint32_t id, packet* out = nullptr, int timeout_ms = 5000);
  std::vector<packet> received();
  bool got_hello(packet* out = nullptr);
  bool connection_ended(int timeout_ms = 5000);

 private:
  void run();
  void serve(int fd);
  bool write_frame(void* ssl, int fd, const std::string& bytes);

  SSL_CTX* context_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  uint8_t hello_tls_ = 1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<std::vector<packet>(const packet&)> on_packet_;
  std::vector<packet> received_;
  std::vector<std::string> outbox_;
  packet hello_;
  bool have_hello_ = false;
  bool drop_ = false;
  bool stopping_ = false;
  int connections_ended_ = 0;
  std::thread thread_;
};

}  // namespace pls::client
