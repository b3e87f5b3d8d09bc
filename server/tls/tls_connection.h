#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/tcp_connection_proto.h"
#include "platform/ranked_mutex.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace pls {
class tcp_server;
class traffic_stats;

// How the inner connection reads the first bytes of an accepted connection, before any of them goes to
// TLS: a client that speaks plain text to a TLS port (a browser sent to http://) can be told so.
enum class plain_greeting {
  tls,    // not plain text it knows: TLS reads them as ever
  wait,   // the start of such a text: more bytes decide
  plain,  // plain text it knows: the connection is answered in plain text and TLS never reads it
};

// TLS between a socket and an inner connection, through an OpenSSL memory BIO pair so the server's
// socket thread keeps doing all socket input and output. Until init_ssl attaches TLS, bytes pass through
// unchanged. Touched only under the owner server's connections mutex (its socket thread, or a thread in
// one of its cid operations); tls_mutex_ guards the TLS objects inside that.
class tls_connection_core : public tcp_connection_proto {
 public:
  static constexpr long pair_buffer_size = 0x80000;  // each half of the BIO pair
  static constexpr size_t max_plain_write = 0x80000;
  static constexpr size_t send_piece = 0x90000;    // ciphertext pieces on the send path
  static constexpr size_t receive_piece = 0x1000;  // ciphertext pieces on the receive path
  static constexpr size_t plain_read = 0x9000;
  // Plaintext held while a handshake runs: a peer that never finishes the handshake must not make us
  // buffer without bound, so past this the connection closes.
  static constexpr size_t max_held_plaintext = 0x200000;
  // Owner event for a failed or ended TLS read.
  static constexpr int32_t event_tls_failed = 7;
  // Owner events of a pinned client connection (data: the server certificate's SHA-256, lower-case hex).
  static constexpr int32_t event_peer_certificate = 8;
  static constexpr int32_t event_peer_mismatch = 9;
  // Owner event of an accepted connection whose first bytes the inner connection read as plain text (data:
  // the local address and port the client reached, "a.b.c.d:port", a line end, then those bytes). The
  // connection reads nothing more, and what is sent on it goes out as it is.
  static constexpr int32_t event_plain_greeting = 10;
  // First bytes held while the inner connection waits for more of its plain text: past this they go to TLS.
  static constexpr size_t max_greeting = 8192;

  // An accepted socket: the cid comes from `stats`.
  tls_connection_core(int handle, traffic_stats* stats, const sockaddr_in& remote, tcp_server* owner, int32_t state);
  // Receives its socket later through move_to.
  tls_connection_core(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t state);
  ~tls_connection_core() override;

  // Attaches TLS from the context: accept side for state 1, connect side for state 2. False (nothing
  // attached) when an object cannot be made or the state is neither.
  bool init_ssl(SSL_CTX* context);
  bool has_tls() const { return ssl_ != nullptr; }
  // TLS is attached and its handshake has not ended (or has not begun): what is sent now waits for its end.
  bool handshake_running();
  // Client side, before the handshake: once it is done the server certificate's fingerprint is posted
  // to the owner (event_peer_certificate). When `expected` is not empty and differs, nothing that waited
  // for the handshake (a login) is sent: the connection closes and event_peer_mismatch is posted instead.
  void pin_peer_certificate(const std::string& expected);

  bool send(const std::string& data) override;
  bool send(std::string&& data) override;
  // What is sent is enciphered first.
  bool sends_bytes_as_given() const override { return false; }
  void on_data(const char* data, int32_t size) override;

  bool read_failed() const { return read_failed_; }
  bool write_failed() const { return write_failed_; }
  bool plain_client() const { return plain_client_; }

 protected:
  // The inner connection's outgoing hook (may rewrite the message; false refuses it) and its input.
  virtual bool inner_hook(std::string& message) = 0;
  virtual void inner_data(const char* data, int32_t size) = 0;
  // The inner connection's reading of the first bytes of an accepted connection (never called for a
  // first byte that begins a TLS record).
  virtual plain_greeting inner_greeting(const std::string&) { return plain_greeting::tls; }

 private:
  struct held_item {
    std::string bytes;
    bool already_hooked = false;
  };

  // The encryption steps of send for a message already hooked (or not needing the hook yet).
  bool send_encrypted(std::string message, bool hooked);
  // Moves what the TLS object produced to the socket; false on a short read or a failed flush.
  bool drain_network(size_t piece);
  void send_shutdown();
  void release_tls();
  // Under tls_mutex_, once the handshake is done: whether the peer failed the pin.
  bool check_pin(std::string& fingerprint);
  // Input for TLS.
  void read_tls(const char* data, int32_t size);
  // Whether the first bytes so far wait for more; once they are decided, gives them to TLS or reports a
  // plain-text client.
  bool greeting_pending(const char* data, int32_t size);

  tcp_server* owner_;
  bool read_failed_ = false;
  bool write_failed_ = false;
  bool event_posted_ = false;
  SSL* ssl_ = nullptr;
  BIO* ssl_bio_ = nullptr;
  BIO* internal_bio_ = nullptr;
  BIO* network_bio_ = nullptr;
  ranked_mutex tls_mutex_{lock_rank::tls_connection};
  std::deque<held_item> held_plaintext_;
  size_t held_bytes_ = 0;
  bool pin_wanted_ = false;
  bool pin_checked_ = false;
  std::string pin_expected_;
  bool greeting_open_ = false;  // accepted with TLS and nothing read yet, or the first bytes undecided
  std::string greeting_;        // the undecided first bytes
  bool plain_client_ = false;
};

// The wrapper around one inner connection class, which provides a constructor (cid, peer, owner,
// state), on_data (bytes, size) for plaintext and `bool tls_hook(std::string&)` as its outgoing hook.
template <class Inner>
class tls_connection final : public tls_connection_core {
 public:
  tls_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, tcp_server* owner, int32_t state)
      : tls_connection_core(handle, stats, remote, owner, state),
        inner_(std::make_unique<Inner>(cid, remote, owner, state)) {}
  tls_connection(uint64_t cid_in, const sockaddr_in& remote, tcp_server* owner, int32_t state)
      : tls_connection_core(cid_in, remote, owner, state),
        inner_(std::make_unique<Inner>(cid_in, remote, owner, state)) {}
  ~tls_connection() override = default;

  Inner& inner() { return *inner_; }

 protected:
  bool inner_hook(std::string& message) override { return inner_->tls_hook(message); }
  void inner_data(const char* data, int32_t size) override { inner_->on_data(data, size); }
  // An inner class that knows a plain text (`static plain_greeting plain_greeting_of(const std::string&)`)
  // reads the first bytes; the others leave them to TLS.
  plain_greeting inner_greeting(const std::string& head) override {
    if constexpr (requires { Inner::plain_greeting_of(head); }) {
      return Inner::plain_greeting_of(head);
    } else {
      return plain_greeting::tls;
    }
  }

 private:
  std::unique_ptr<Inner> inner_;
};

}  // namespace pls
