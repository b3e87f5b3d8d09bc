/*
 * Plays the server end of a control connection for tests on one background thread, and builds
 * packets for it to send. run() accepts a client and hands it to serve(), which reads the hello,
 * answers it, optionally starts TLS, then loops: send what is queued, read, cut frames. Test
 * threads reach that loop through fields guarded by mutex_ and a byte on the wake_ pipe, and learn
 * of progress through changed_. set_hello_reply() takes no lock, so it has to be called before a
 * client connects.
 */
#include "console/client/control_peer_testutil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/client/pls_control_client.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/ssl_setup.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

// The length goes in front as four bytes, lowest first: a payload of 258 bytes gets the prefix 02
// 01 00 00.
std::string framed(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + bytes;
}

// Reads back the prefix framed() writes. The cast to uint8_t keeps a byte of 0x80 or more from
// being sign-extended over the higher bits. The caller must make sure that four bytes exist at
// `at`.
uint32_t le32(const std::string& b, size_t at) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + static_cast<size_t>(i)])) << (8 * i);
  return n;
}

}  // namespace

packet login_reply_with_room(const std::string& room) {
  packet login(control_packet::login_reply);
  login.add(1, uint8_t{0});
  login.add(5, uint32_t{1});
  packet record;
  record.id = 0xFFFFFFFF;
  record.add(1, room);
  login.add(6, record.serialize());
  return login;
}

packet ban_list_push(const std::string& room, const std::vector<pushed_ban>& entries,
                     const std::vector<uint64_t>& removed) {
  packet p(control_packet::banlist_change);
  p.add(1, room);
  p.add(2, static_cast<uint32_t>(entries.size()));
  // An entry spans nine field numbers, of which five are filled. With two entries the fields are 3
  // to 7 and 12 to 16, the removed count lands in 21 and the removed ids start at 22.
  int32_t field = 3;
  for (const pushed_ban& b : entries) {
    p.add(field, b.position);
    p.add(field + 1, uint64_t{0});
    p.add(field + 2, b.id);
    p.add(field + 3, uint8_t{1});
    p.add(field + 4, b.nick);
    field += 9;
  }
  p.add(field++, static_cast<uint32_t>(removed.size()));
  for (uint64_t id : removed) p.add(field++, id);
  return p;
}

SSL_CTX* make_test_server_context(const std::string& folder) {
  const std::string certificate = folder + "/cert.pem";
  config_file2 store;
  store.open(folder + "/test.conf", false);
  // Has to come first: the context below is loaded from this certificate file, with a secret from
  // the same store.
  if (generate_certificate("", certificate.c_str(), &store) != CERT_OK) return nullptr;
  SSL_CTX* context = nullptr;
  create_ssl_context(certificate.c_str(), store.get_secret(ssl_certificate_param_key).c_str(), &context);
  return context;
}

control_peer::control_peer(SSL_CTX* context) : context_(context) {
  // OpenSSL writes to the socket with write(): a console that hung up must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  listener_ = listen_loopback(port_);
  // Without a pipe both ends are -1, which poll() ignores; the thread then sees a stop only when
  // its poll times out.
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  // Started last, because run() uses the listener and the pipe straight away.
  thread_ = std::thread([this] { run(); });
}

control_peer::~control_peer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  // The thread still polls these descriptors, so they are closed only once it has finished.
  thread_.join();
  if (listener_ >= 0) close(listener_);
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

void control_peer::set_on_packet(std::function<std::vector<packet>(const packet&)> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_packet_ = std::move(f);
}

// Only queues the serialized packet; serve() sends it on its next pass. With no connection open,
// it waits for the next one.
void control_peer::push(const packet& p) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outbox_.push_back(p.serialize());
  }
  (void)!write(wake_[1], "x", 1);
}

void control_peer::drop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_ = true;
  }
  (void)!write(wake_[1], "x", 1);
}

// Searches everything received since construction, so a packet that came before the call counts
// too. If several share the id, `out` gets the latest.
bool control_peer::wait_for(uint32_t id, packet* out, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const packet& p : received_)
      if (p.id == id) return true;
    return false;
  });
  if (found && out)
    for (const packet& p : received_)
      if (p.id == id) *out = p;
  return found;
}

std::vector<packet> control_peer::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool control_peer::got_hello(packet* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (have_hello_ && out) *out = hello_;
  return have_hello_;
}

// The counter is never reset, so this returns true at once if an earlier connection ended, even
// one turned away for a bad hello.
bool control_peer::connection_ended(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return connections_ended_ > 0; });
}

void control_peer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, 200);
    if (fds[1].revents & POLLIN) {
      char b[64];
      (void)!read(wake_[0], b, sizeof b);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (fds[0].revents & POLLIN) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) {
        // Each scripted packet leaves at once instead of waiting for the client's delayed acknowledgement.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Blocks until this connection is over; another client waits in the listen queue
        // meanwhile.
        serve(fd);
        close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_ended_;
        changed_.notify_all();
      }
    }
  }
}

bool control_peer::write_frame(void* ssl_in, int fd, const std::string& bytes) {
  SSL* ssl = static_cast<SSL*>(ssl_in);
  std::string data = framed(bytes);
  size_t at = 0;
  // OpenSSL wants an unfinished write repeated with the same bytes, so `at` moves only on success.
  // The wait follows the direction TLS asked for, which can be reading even during a write.
  while (at < data.size()) {
    int r = SSL_write(ssl, data.data() + at, static_cast<int>(data.size() - at));
    if (r > 0) {
      at += static_cast<size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    poll(&p, 1, 1000);
  }
  return true;
}

void control_peer::serve(int fd) {
  // The hello: "PL10", u32 total length, the packet in the client's layout.
  std::string head, body;
  if (!read_exact(fd, 8, head, 5000) || head.compare(0, 4, "PL10") != 0) return;
  const uint32_t total = le32(head, 4);
  // The total includes the 8 bytes already read: 28 means 20 more. A total below 8 would wrap the
  // subtraction.
  if (total < 8 || !read_exact(fd, total - 8, body, 5000)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    have_hello_ = hello_.parse_indexed(body);
    changed_.notify_all();
  }
  packet reply(101);
  reply.add(1, hello_tls_);
  if (!write_all(fd, framed(reply.serialize()))) return;

  SSL* ssl = nullptr;
  if (hello_tls_) {
    ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
  }
  // Comes after the handshake, since SSL_accept() is called once and needs a blocking socket to
  // complete.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string pending;
  bool open = true;
  bool abrupt = false;
  while (open) {
    std::vector<std::string> out;
    bool dropping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      // Taken under the lock, sent without it. A drop seen in the same pass discards the packets
      // taken here.
      out.swap(outbox_);
      dropping = drop_;
      drop_ = false;
    }
    if (dropping) {
      abrupt = true;
      break;
    }
    for (const std::string& o : out) {
      if (ssl) {
        write_frame(ssl, fd, o);
      } else {
        write_all(fd, framed(o));
      }
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Bytes already decrypted inside OpenSSL do not make the socket readable, so polling would
    // delay data that is at hand.
    if (!(ssl && SSL_pending(ssl) > 0)) poll(fds, 2, 100);
    if (fds[1].revents & POLLIN) {
      char b[64];
      (void)!read(wake_[0], b, sizeof b);
    }
    char buffer[16384];
    // Reads until the socket would block. When the connection ends, complete frames already in
    // `pending` are still handled below.
    for (;;) {
      int r = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
      if (r > 0) {
        pending.append(buffer, static_cast<size_t>(r));
        continue;
      }
      if (ssl) {
        int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) open = false;
        ERR_clear_error();
      } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        open = false;
      }
      break;
    }
    // One read can bring several frames or part of one. With 10 bytes pending and a length of 3,
    // seven are consumed and three stay for the next read.
    while (pending.size() >= 4 && pending.size() - 4 >= le32(pending, 0)) {
      const uint32_t n = le32(pending, 0);
      packet p;
      p.parse(pending.substr(4, n));
      pending.erase(0, 4 + n);
      std::function<std::vector<packet>(const packet&)> handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(p);
        // Copied so that it runs without the lock: a handler that calls push() or received() would
        // otherwise deadlock on mutex_.
        handler = on_packet_;
        changed_.notify_all();
      }
      if (!handler) continue;
      for (const packet& answer : handler(p)) {
        if (ssl) {
          write_frame(ssl, fd, answer.serialize());
        } else {
          write_all(fd, framed(answer.serialize()));
        }
      }
    }
  }
  if (ssl) {
    // SSL_shutdown() sends TLS's closing alert, which a drop must not do. The descriptor itself is
    // left for run() to close.
    if (!abrupt) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

}  // namespace pls::client
