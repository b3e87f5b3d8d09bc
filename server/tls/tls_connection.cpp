#include "server/tls/tls_connection.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <utility>

#include "engine/tcp_server.h"
#include "platform/ranked_mutex.h"

namespace pls {

tls_connection_core::tls_connection_core(int handle, traffic_stats* stats, const sockaddr_in& remote, tcp_server* owner,
                                         int32_t state_in)
    : tcp_connection_proto(handle, stats, remote), owner_(owner) {
  state = state_in;
}

tls_connection_core::tls_connection_core(uint64_t cid_in, const sockaddr_in& remote, tcp_server* owner,
                                         int32_t state_in)
    : tcp_connection_proto(cid_in, remote), owner_(owner) {
  state = state_in;
}

tls_connection_core::~tls_connection_core() { release_tls(); }

void tls_connection_core::release_tls() {
  std::lock_guard<ranked_mutex> lock(tls_mutex_);
  // The network half goes first (it takes the pair apart). Binding the filter BIO took a reference on
  // the TLS object's BIO, which freeing the chain gives back; the filter does not own the TLS object,
  // and the TLS object frees the internal half it was handed. Each object is freed exactly once.
  if (network_bio_) {
    (void)BIO_reset(network_bio_);
    BIO_free(network_bio_);
  }
  if (ssl_bio_) BIO_free_all(ssl_bio_);
  if (ssl_) SSL_free(ssl_);
  network_bio_ = nullptr;
  ssl_bio_ = nullptr;
  internal_bio_ = nullptr;
  ssl_ = nullptr;
  held_plaintext_.clear();
  held_bytes_ = 0;
}

bool tls_connection_core::init_ssl(SSL_CTX* context) {
  if (!context || (state != 1 && state != 2)) return false;
  std::lock_guard<ranked_mutex> lock(tls_mutex_);
  if (ssl_) return false;
  SSL* ssl = SSL_new(context);
  if (!ssl) return false;
  BIO* filter = BIO_new(BIO_f_ssl());
  if (!filter) {
    SSL_free(ssl);
    return false;
  }
  BIO* internal = nullptr;
  BIO* network = nullptr;
  if (BIO_new_bio_pair(&internal, pair_buffer_size, &network, pair_buffer_size) != 1) {
    BIO_free(filter);
    SSL_free(ssl);
    return false;
  }
  SSL_set_bio(ssl, internal, internal);
  if (state == 1) {
    SSL_set_accept_state(ssl);
    greeting_open_ = true;
  } else {
    SSL_set_connect_state(ssl);
  }
  BIO_set_ssl(filter, ssl, BIO_NOCLOSE);
  ssl_ = ssl;
  ssl_bio_ = filter;
  internal_bio_ = internal;
  network_bio_ = network;
  return true;
}

bool tls_connection_core::handshake_running() {
  std::lock_guard<ranked_mutex> lock(tls_mutex_);
  return ssl_ && SSL_in_init(ssl_);
}

void tls_connection_core::pin_peer_certificate(const std::string& expected) {
  std::lock_guard<ranked_mutex> lock(tls_mutex_);
  pin_wanted_ = true;
  pin_expected_ = expected;
}

bool tls_connection_core::check_pin(std::string& fingerprint) {
  X509* certificate = SSL_get0_peer_certificate(ssl_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return true;
  static const char hex[] = "0123456789abcdef";
  fingerprint.clear();
  for (unsigned int i = 0; i < size; ++i) {
    fingerprint += hex[digest[i] >> 4];
    fingerprint += hex[digest[i] & 15];
  }
  return !pin_expected_.empty() && fingerprint != pin_expected_;
}

bool tls_connection_core::send(std::string&& data) { return send(static_cast<const std::string&>(data)); }

bool tls_connection_core::send(const std::string& data) {
  if (plain_client_) {
    // The answer to a client that spoke plain text: it reads no TLS.
    std::string message = data;
    if (!inner_hook(message)) return false;
    return tcp_connection_proto::send(std::move(message));
  }
  bool in_handshake = false;
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    in_handshake = ssl_ && SSL_in_init(ssl_);
  }
  std::string message = data;
  // A message that arrives during a handshake is hooked when it really goes out, so the hook (which
  // may frame it) applies exactly once.
  if (!in_handshake && !inner_hook(message)) return false;
  if (!ssl_) return tcp_connection_proto::send(std::move(message));
  if (write_failed_) return false;
  return send_encrypted(std::move(message), !in_handshake);
}

bool tls_connection_core::send_encrypted(std::string message, bool hooked) {
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    if (!ssl_ || write_failed_) return false;
    if (message.empty()) {
      // The base's close marker: say goodbye in TLS before the socket closes.
      write_failed_ = true;
    }
    size_t at = 0;
    while (!write_failed_ && at < message.size()) {
      size_t chunk = std::min(message.size() - at, max_plain_write);
      int written = BIO_write(ssl_bio_, message.data() + at, static_cast<int>(chunk));
      bool held = false;
      if (written > 0) {
        at += static_cast<size_t>(written);
      } else if (!BIO_should_retry(ssl_bio_)) {
        write_failed_ = true;
        break;
      } else if (SSL_in_init(ssl_)) {
        // A handshake is running (the first one, or one the peer began): keep the rest for after it.
        held_item item;
        item.bytes = message.substr(at);
        item.already_hooked = hooked;
        held_bytes_ += item.bytes.size();
        held_plaintext_.push_back(std::move(item));
        held = true;
        if (held_bytes_ > max_held_plaintext) write_failed_ = true;
      }
      if (!write_failed_ && !drain_network(send_piece)) write_failed_ = true;
      if (held) break;
    }
    if (write_failed_) send_shutdown();
  }
  if (write_failed_) {
    tcp_connection_proto::send(std::string());
  }
  return true;
}

bool tls_connection_core::drain_network(size_t piece) {
  for (;;) {
    size_t pending = BIO_ctrl_pending(network_bio_);
    if (pending == 0) return true;
    while (pending > 0) {
      size_t n = std::min(pending, piece);
      std::string out(n, '\0');
      int got = BIO_read(network_bio_, out.data(), static_cast<int>(n));
      if (got != static_cast<int>(n)) return false;
      tcp_connection_proto::send(std::move(out));
      // Refused (the queue passed its bound): the connection is being closed, and enciphering more
      // for it would only be dropped.
      if (over_bound()) return false;
      pending -= n;
    }
    if (BIO_flush(ssl_bio_) <= 0 && !BIO_should_retry(ssl_bio_)) return false;
  }
}

void tls_connection_core::send_shutdown() {
  for (;;) {
    if (SSL_shutdown(ssl_) < 0) return;
    size_t pending = BIO_ctrl_pending(network_bio_);
    if (pending == 0) return;
    while (pending > 0) {
      size_t n = std::min(pending, send_piece);
      std::string out(n, '\0');
      int got = BIO_read(network_bio_, out.data(), static_cast<int>(n));
      if (got != static_cast<int>(n)) return;
      tcp_connection_proto::send(std::move(out));
      if (over_bound()) return;
      pending -= n;
    }
  }
}

void tls_connection_core::on_data(const char* data, int32_t size) {
  if (!ssl_) {
    inner_data(data, size);
    return;
  }
  if (plain_client_ || (greeting_open_ && greeting_pending(data, size))) return;
  read_tls(data, size);
}

bool tls_connection_core::greeting_pending(const char* data, int32_t size) {
  if (size <= 0) return true;
  // A TLS record begins with its content type (20 to 24), a hello of the old form with its top bit set:
  // such a client's bytes go to TLS at once, without a copy.
  const auto tls_start = [](unsigned char c) { return (c >= 20 && c <= 24) || c >= 0x80; };
  if (greeting_.empty() && tls_start(static_cast<unsigned char>(data[0]))) {
    greeting_open_ = false;
    return false;
  }
  greeting_.append(data, static_cast<size_t>(size));
  plain_greeting verdict = inner_greeting(greeting_);
  if (verdict == plain_greeting::wait && greeting_.size() > max_greeting) verdict = plain_greeting::tls;
  if (verdict == plain_greeting::wait) return true;
  greeting_open_ = false;
  std::string held;
  held.swap(greeting_);
  if (verdict == plain_greeting::plain) {
    plain_client_ = true;
    std::string local;
    sockaddr_in address{};
    if (socket && socket->local_name(address))
      local = address_text(address) + ":" + std::to_string(ntohs(address.sin_port));
    if (owner_) owner_->insert_packet(local + "\n" + held, cid, event_plain_greeting, state);
    return true;
  }
  read_tls(held.data(), static_cast<int32_t>(held.size()));
  return true;
}

void tls_connection_core::read_tls(const char* data, int32_t size) {
  if (read_failed_) return;
  std::string plain;
  // One scratch buffer per socket thread: filling a fresh one for every socket read cost more than the
  // decryption of a small record.
  thread_local char buffer[plain_read];
  size_t at = 0;
  size_t total = size > 0 ? static_cast<size_t>(size) : 0;
  bool got_data = true;
  bool failed = false;
  while (!failed && (at < total || got_data)) {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    got_data = false;
    bool progress = false;
    if (at < total) {
      size_t room = BIO_ctrl_get_write_guarantee(network_bio_);
      size_t n = std::min(total - at, room);
      if (n > 0) {
        if (BIO_write(network_bio_, data + at, static_cast<int>(n)) != static_cast<int>(n)) {
          failed = true;
          break;
        }
        at += n;
        progress = true;
      }
    }
    int got = BIO_read(ssl_bio_, buffer, static_cast<int>(sizeof buffer));
    if (got > 0) {
      plain.append(buffer, static_cast<size_t>(got));
      got_data = true;
      progress = true;
    } else if (!BIO_should_retry(ssl_bio_)) {
      // A decryption error, or the peer's close notification: reading ends either way.
      failed = true;
    }
    bool produced = BIO_ctrl_pending(network_bio_) > 0;
    if (!drain_network(receive_piece)) failed = true;
    // Input that neither OpenSSL nor the pair will take would spin this loop for ever.
    if (!failed && !progress && !produced && at < total) failed = true;
  }
  if (failed) read_failed_ = true;

  std::deque<held_item> resend;
  bool pin_failed = false;
  bool pin_reported = false;
  std::string fingerprint;
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    if (pin_wanted_ && !pin_checked_ && ssl_ && !SSL_in_init(ssl_)) {
      pin_checked_ = true;
      pin_reported = true;
      pin_failed = check_pin(fingerprint);
    }
    if (pin_failed) {
      held_plaintext_.clear();
      held_bytes_ = 0;
      read_failed_ = true;
      write_failed_ = true;
      send_shutdown();
    } else if (ssl_ && !SSL_in_init(ssl_) && !held_plaintext_.empty()) {
      resend.swap(held_plaintext_);
      held_bytes_ = 0;
    }
  }
  if (pin_failed) {
    // The peer is not the server this session knows: nothing more goes out, nothing is read.
    tcp_connection_proto::send(std::string());
    event_posted_ = true;
    if (owner_) owner_->insert_packet(fingerprint, cid, event_peer_mismatch, state);
    return;
  }
  if (pin_reported && owner_) owner_->insert_packet(fingerprint, cid, event_peer_certificate, state);
  for (held_item& item : resend) {
    if (item.already_hooked) {
      send_encrypted(std::move(item.bytes), true);
    } else {
      send(item.bytes);
    }
  }
  // A connection over its bound is closed once this read ends: its requests would only be refused.
  if (!plain.empty() && !over_bound()) inner_data(plain.data(), static_cast<int32_t>(plain.size()));
  if (read_failed_ && !event_posted_) {
    event_posted_ = true;
    if (owner_) owner_->insert_packet(std::string(), cid, event_tls_failed, state);
  }
}

}  // namespace pls
