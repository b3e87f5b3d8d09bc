/*
 * Plays the client side of a control connection in tests and lets them read what was queued for a
 * room server. A connection starts in clear with the hello and its reply, then start_tls must
 * succeed before packets are sent or awaited. Incoming bytes go from pump into pending_,
 * take_frame cuts them into packets, and take_unread records these in received and hands them out
 * by id. The queue reader at the end copies events under the server's lock.
 */
#include "server/control/test_console_testutil.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/net_testutil.h"
#include "engine/stream_framer.h"

namespace pls {

namespace {

// A steady clock, so a change of the system time can't stretch or cut a deadline.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True also when poll reports only an error or hang-up; the TLS call that follows finds out which.
bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Puts the length in front, low byte first: 258 bytes of content start with 02 01 00 00.
std::string framed(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + bytes;
}

}  // namespace

// SSL_set_fd leaves the socket to its owner, so SSL_free doesn't close it and it is closed here,
// unless disconnect already set fd_ to -1.
test_console::~test_console() {
  if (ssl_) SSL_free(ssl_);
  if (context_) SSL_CTX_free(context_);
  if (fd_ >= 0) close(fd_);
}

void test_console::disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool test_console::connect(uint16_t port) {
  if (local_address_ == 0 && receive_buffer_ == 0) {
    fd_ = connect_loopback(port);
    return fd_ >= 0;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in local = loopback_address(0);
  if (local_address_ != 0) local.sin_addr.s_addr = local_address_;
  sockaddr_in remote = loopback_address(port);
  // The steps run in this order and stop at the first failure. The buffer size has to be set
  // before the handshake that announces the window, and bind fixes the source address, with port 0
  // letting the system choose one.
  if ((receive_buffer_ != 0 &&
       ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof receive_buffer_) != 0) ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool test_console::send_hello(uint8_t kind, uint8_t major, uint8_t minor) {
  packet hello(0);
  hello.add(0, std::string("@@SERVICE_CHNL#"));
  hello.add(1, major);
  hello.add(2, minor);
  hello.add(3, kind);
  return send_raw(stream_framer::make_frame("PL10", 4, hello.serialize_indexed()));
}

bool test_console::send_raw(const std::string& bytes) { return write_all(fd_, bytes); }

// Asks for the 4 length bytes and then for just the n bytes they announce, so TLS data behind the
// frame stays in the socket for start_tls. Each of the two reads gets the full timeout_ms.
bool test_console::read_clear(packet& out, int timeout_ms) {
  std::string length, body;
  if (!read_exact(fd_, 4, length, timeout_ms)) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(length[i])) << (8 * i);
  if (!read_exact(fd_, n, body, timeout_ms)) return false;
  return out.parse(body);
}

bool test_console::start_tls(int timeout_ms) {
  context_ = SSL_CTX_new(TLS_client_method());
  if (!context_) return false;
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  ssl_ = SSL_new(context_);
  if (!ssl_) return false;
  // Without this SSL_connect could block past the deadline. The socket stays non-blocking
  // afterwards, which write_tls and pump rely on too.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  SSL_set_fd(ssl_, fd_);
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int r = SSL_connect(ssl_);
    if (r == 1) return true;
    int e = SSL_get_error(ssl_, r);
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) return false;
    if (e == SSL_ERROR_WANT_READ) {
      wait_fd(fd_, POLLIN, left);
    } else if (e == SSL_ERROR_WANT_WRITE) {
      wait_fd(fd_, POLLOUT, left);
    } else {
      // SSL_get_error also looks at the thread's error queue, so entries left there could distort
      // the result of a later call.
      ERR_clear_error();
      return false;
    }
  }
}

std::string test_console::tls_version() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

std::string test_console::peer_certificate() const {
  if (!ssl_) return "";
  // This call returns a reference of our own, and i2d_X509 allocates the buffer because der is
  // null; both are released below.
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (!certificate) return "";
  unsigned char* der = nullptr;
  int n = i2d_X509(certificate, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)) : "";
  OPENSSL_free(der);
  X509_free(certificate);
  return out;
}

bool test_console::write_tls(const std::string& bytes) {
  size_t at = 0;
  int64_t deadline = now_ms() + 5000;
  while (at < bytes.size()) {
    // After a want-read or want-write, at is unchanged, so the retry passes the same pointer and
    // length, as OpenSSL requires.
    int r = SSL_write(ssl_, bytes.data() + at, static_cast<int>(bytes.size() - at));
    if (r > 0) {
      at += static_cast<size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0 || (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)) return false;
    wait_fd(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left);
  }
  return true;
}

bool test_console::send(const packet& p) { return send_bytes(p.serialize()); }

bool test_console::send_bytes(const std::string& frame_content) { return write_tls(framed(frame_content)); }

test_console::arrival test_console::pump(int timeout_ms) {
  char buffer[16384];
  for (;;) {
    // Reading comes before polling because OpenSSL may already hold decrypted bytes that poll on
    // the socket can't see.
    int r = SSL_read(ssl_, buffer, sizeof buffer);
    if (r > 0) {
      pending_.append(buffer, static_cast<size_t>(r));
      return arrival::bytes;
    }
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ) {
      if (!wait_fd(fd_, POLLIN, timeout_ms)) return arrival::none;
      // The wake-up may have brought only part of a TLS record. The next turn then polls without
      // waiting, so reads wait about timeout_ms in total and not again for each fragment.
      timeout_ms = 0;
      continue;
    }
    if (e == SSL_ERROR_WANT_WRITE) {
      wait_fd(fd_, POLLOUT, timeout_ms);
      continue;
    }
    ERR_clear_error();
    return arrival::closed;
  }
}

// Removes one whole frame from the front of pending_, or leaves it untouched while the frame is
// incomplete. With 10 bytes pending and a length of 4, it takes 8 and leaves 2 for the next frame.
bool test_console::take_frame(packet& out) {
  if (pending_.size() < 4) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(pending_[i])) << (8 * i);
  if (pending_.size() - 4 < n) return false;
  out = packet();
  out.parse(pending_.substr(4, n));
  pending_.erase(0, 4 + n);
  return true;
}

// First moves all complete frames into received, growing taken_ in step so that an index means the
// same packet in both. The scan then starts at the oldest: with ids 103, 107, 103 and the first
// already taken, asking for 103 gives the third and the 107 keeps waiting.
bool test_console::take_unread(uint32_t id, packet& out) {
  packet p;
  while (take_frame(p)) {
    received.push_back(p);
    taken_.push_back(false);
  }
  for (size_t i = 0; i < received.size(); ++i) {
    if (taken_[i] || received[i].id != id) continue;
    taken_[i] = true;
    out = received[i];
    return true;
  }
  return false;
}

// The time-out bounds the wait for more bytes only: what has arrived is read however late the caller
// looks, so a short look on a loaded machine never misses an answer that is there.
bool test_console::wait_for(uint32_t id, packet& out, int timeout_ms) {
  if (!ssl_) return false;  // refused in clear: nothing comes inside TLS
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    if (take_unread(id, out)) return true;
    // Clamped at 0 because poll takes a negative time-out as waiting forever.
    const int left = static_cast<int>(std::max<int64_t>(deadline - now_ms(), 0));
    const arrival got = pump(std::min(left, 100));
    if (got == arrival::closed) return take_unread(id, out);
    if (got == arrival::none && left == 0) return false;
  }
}

bool test_console::wait_closed(int timeout_ms) {
  if (!ssl_) return wait_for_eof(fd_, timeout_ms);
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const int left = static_cast<int>(std::max<int64_t>(deadline - now_ms(), 0));
    const arrival got = pump(std::min(left, 100));
    if (got == arrival::closed) {
      packet ignored;
      // Called for its side effect: complete frames still in pending_ are moved into received,
      // where the test can look at them.
      take_unread(~uint32_t{0}, ignored);
      return true;
    }
    if (got == arrival::none && left == 0) return false;
  }
}

// True means that a 103 arrived, not that it accepts the login; the caller has to look into reply.
// TLS starts only after a 101 whose field 1 is 1.
bool test_console::log_in(uint16_t port, uint8_t kind, const std::string& name, const std::string& password,
                          packet& reply) {
  packet hello_reply;
  if (!connect(port) || !send_hello(kind) || !read_clear(hello_reply)) return false;
  if (hello_reply.id != 101 || hello_reply.get_field(1).get_u8() != 1 || !start_tls()) return false;
  packet login(102);
  login.add(1, name);
  login.add(2, password);
  return send(login) && wait_for(103, reply);
}

// The answer is matched by id alone, so an earlier 107 that nobody has taken is returned first.
bool test_console::room_operation(uint8_t operation, const std::string& room, const std::string& argument,
                                  packet& result) {
  packet p(106);
  p.add(1, operation);
  p.add(2, room);
  p.add(3, argument);
  return send(p) && wait_for(107, result);
}

}  // namespace pls

namespace pls {

// Copies the data while holding the lock and removes nothing, so a second call returns the same
// events again.
std::vector<std::string> queued_events_server::queued_data(int32_t code) {
  std::vector<std::string> out;
  std::lock_guard<ranked_mutex> lock(events_mutex);
  for (const server_event& e : events)
    if (e.code == code) out.push_back(e.data);
  return out;
}

std::vector<packet> queued_events_server::queued(int32_t code) {
  std::vector<packet> out;
  for (const std::string& data : queued_data(code)) {
    packet p;
    p.parse(data);
    out.push_back(p);
  }
  return out;
}

}  // namespace pls
