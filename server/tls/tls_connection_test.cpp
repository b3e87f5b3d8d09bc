/*
 * Runs the TLS wrapper against a real server on a loopback port. Plaintext takes a round trip: the
 * wrapper deciphers it, echo_inner posts it to the server as an event, and on_event records it and
 * sends it back through the hook and TLS. One certificate and context serve the whole suite, while
 * the fixture tests that need a server build their own server and listener. Other tests drive a
 * connection object directly, with no socket and a null owner, to look at its state after each
 * call.
 */
#include "server/tls/tls_connection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/ssl_setup.h"
#include "engine/tcp_listener_group.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// Must differ from the wrapper's own event codes (7 to 10), because on_event tells plaintext from
// a TLS failure by the code alone.
constexpr int32_t event_plain = 500;

// Inner connection of the tests: hands its plaintext to the server as an event; its hook frames like
// the console tunnel when asked to, so the test can see that it ran exactly once.
class echo_inner {
 public:
  echo_inner(uint64_t cid, const sockaddr_in&, tcp_server* owner, int32_t) : cid_(cid), owner_(owner) {}
  void on_data(const char* data, int32_t size) {
    // The size is passed explicitly, so zero bytes inside the plaintext survive the copy into the
    // string.
    owner_->insert_packet(std::string(data, static_cast<size_t>(size)), cid_, event_plain, 1);
  }
  bool tls_hook(std::string& message) {
    // The frame makes the number of hook runs visible: "early" becomes "<early>" after one run and
    // would be "<<early>>" after two. An empty message stays empty.
    if (frame && !message.empty()) message = "<" + message + ">";
    return !refuse;
  }
  bool frame = false;
  bool refuse = false;

 private:
  uint64_t cid_;
  tcp_server* owner_;
};

using echo_connection = tls_connection<echo_inner>;

// Accepts on its own listener, attaches TLS in its accept filter (as the web server does) and echoes
// the plaintext it receives.
class echo_server : public tcp_server {
 public:
  echo_server(SSL_CTX* context, bool frame) : tcp_server(false), context_(context), frame_(frame) {}
  // Stopping here rather than leaving it to the base destructor matters: by then the mutex and the
  // strings the callbacks use would be gone, and the overrides would no longer be reached.
  ~echo_server() override { stop(); }

  void on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) override {
    // State 1 makes init_ssl take the accept side. The frame flag is set before the move, since
    // the pointer is given away on the next line.
    auto connection = std::make_unique<echo_connection>(handle, &traffic_, remote, this, 1);
    connection->inner().frame = frame_;
    IncomingConnection(std::move(connection));
  }
  bool accept_connection(tcp_connection_proto* connection) override {
    // A null context means a plain connection, accepted without TLS. The cast below holds because
    // on_accepted_socket makes nothing but echo_connection objects.
    if (!context_) return true;
    return static_cast<echo_connection*>(connection)->init_ssl(context_);
  }
  void on_connection_added(uint64_t cid) override {
    // Sends without waiting for any input, so on a TLS connection the message meets an unfinished
    // handshake and has to be held.
    if (!early_message.empty()) send_data(early_message, cid);
  }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t) override {
    if (code == tls_connection_core::event_tls_failed) {
      ++failures;
      return;
    }
    if (code != event_plain) return;
    {
      // The lock covers the append only. Recording comes before the echo, so a client that has
      // read its echo can rely on received_copy already containing those bytes.
      std::lock_guard<std::mutex> lock(mutex_);
      received += data;
    }
    if (echo) send_data(data, cid);
  }
  std::string received_copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received;
  }

  std::string early_message;
  bool echo = true;
  // Atomic because the test thread polls it while the server counts.
  std::atomic<int> failures{0};

 private:
  SSL_CTX* context_;
  bool frame_;
  traffic_stats traffic_;
  std::mutex mutex_;
  std::string received;
};

class tls_connection_test : public ::testing::Test {
 protected:
  // Runs once for all tests of the fixture. The phrase that opens the certificate's key is read
  // back from the same store that generate_certificate was given, so the order of these steps
  // matters.
  static void SetUpTestSuite() {
    folder_ = new temp_folder();
    std::string certificate = folder_->path() + "cert.pem";
    config_file2 store;
    store.open(folder_->path() + "test.conf", false);
    ASSERT_EQ(generate_certificate("", certificate.c_str(), &store), CERT_OK);
    std::string phrase = store.get_secret(ssl_certificate_param_key);
    ASSERT_EQ(create_ssl_context(certificate.c_str(), phrase.c_str(), &context_), SSL_CONTEXT_OK);
  }
  static void TearDownTestSuite() {
    SSL_CTX_free(context_);
    context_ = nullptr;
    delete folder_;
  }

  // Starts a server behind a listener on a free loopback port; returns the port.
  echo_server& make_server(SSL_CTX* context, bool frame) {
    server_ = std::make_unique<echo_server>(context, frame);
    return *server_;
  }
  uint16_t serve(echo_server& server) {
    // The server runs before the listener exists, so the first accepted socket already finds it
    // started. Port 0 lets the system choose, and the chosen port is returned.
    server.start();
    group_ = std::make_unique<tcp_listener_group>(false);
    uint16_t port = group_->add_listener(0, true, 0, 0, 0, &server, &server, loopback_ip());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the port.
    EXPECT_NE(port, 0);
    return port;
  }
  // The listener's thread hands sockets to the server, so it goes first.
  void TearDown() override {
    group_.reset();
    server_.reset();
  }

  static temp_folder* folder_;
  static SSL_CTX* context_;
  std::unique_ptr<echo_server> server_;
  std::unique_ptr<tcp_listener_group> group_;
};

temp_folder* tls_connection_test::folder_ = nullptr;
SSL_CTX* tls_connection_test::context_ = nullptr;

// A blocking TLS client on a loopback socket.
struct tls_client {
  explicit tls_client(uint16_t port) {
    fd = connect_loopback(port);
    // A new client context does not verify the peer unless told to, so the certificate generated
    // for the suite is accepted.
    context = SSL_CTX_new(TLS_client_method());
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
  }
  ~tls_client() {
    SSL_free(ssl);
    SSL_CTX_free(context);
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open and it is closed
    // here.
    if (fd >= 0) close(fd);
  }
  bool handshake() { return SSL_connect(ssl) == 1; }
  // Reads exactly `size` plaintext bytes (blocking, with a receive time-out on the socket).
  bool read(size_t size, std::string& out) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    out.clear();
    char buffer[16384];
    while (out.size() < size) {
      // Asks for no more than is still missing, so the start of a following message stays inside
      // the SSL object for the next call. A time-out, a close and an error all end the loop as
      // false.
      int n = SSL_read(ssl, buffer, static_cast<int>(std::min(sizeof buffer, size - out.size())));
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  int fd = -1;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
};

// Uses the openssl program as an independent client. The payload of 1048576 bytes is twice what
// one half of the BIO pair holds (0x80000 = 524288), so it has to move through in steps.
TEST_F(tls_connection_test, openssl_s_client_gets_one_megabyte_echoed) {
  echo_server& server = make_server(context_, false);
  uint16_t port = serve(server);

  int to_child[2];
  int from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // The child must not keep its copy of the write end, or its standard input could never reach
    // end of file.
    close(to_child[1]);
    close(from_child[0]);
    std::string target = "127.0.0.1:" + std::to_string(port);
    // The -quiet option keeps session details out of standard output, which has to carry the echo
    // alone, and stops input lines from being taken as commands.
    execlp("openssl", "openssl", "s_client", "-connect", target.c_str(), "-quiet", static_cast<char*>(nullptr));
    // Reached only when execlp fails; _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  // With the child's ends closed here, a read from from_child reports the end once the child is
  // gone.
  close(to_child[0]);
  close(from_child[1]);

  const std::string payload = pattern_bytes(7, 0, 1024 * 1024);
  // Writing needs its own thread: if one thread wrote everything before reading, the pipes could
  // fill in both directions and each side would wait for the other.
  std::thread writer([&] {
    // Makes a write to a child that has died return an error instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < payload.size()) {
      ssize_t n = write(to_child[1], payload.data() + at, payload.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  std::string echoed;
  char buffer[65536];
  while (echoed.size() < payload.size()) {
    pollfd p{from_child[0], POLLIN, 0};
    // Ten seconds without output end the loop, so a stalled echo fails on the size checks below.
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(from_child[0], buffer, sizeof buffer);
    if (n <= 0) break;
    echoed.append(buffer, static_cast<size_t>(n));
  }
  // The writer still uses to_child[1], so it must finish before that end is closed.
  writer.join();
  close(to_child[1]);
  close(from_child[0]);
  kill_child(pid);

  ASSERT_EQ(server.received_copy().size(), payload.size()) << "server side";
  ASSERT_EQ(echoed.size(), payload.size());
  // Compared as a bool so that a mismatch does not print a megabyte of data.
  EXPECT_TRUE(echoed == payload) << "the echo differs from what was sent";
  EXPECT_EQ(server.failures.load(), 0);
}

TEST_F(tls_connection_test, message_sent_during_the_handshake_arrives_after_it_hooked_once) {
  echo_server& server = make_server(context_, true);
  server.early_message = "early";
  uint16_t port = serve(server);

  tls_client client(port);
  ASSERT_TRUE(client.handshake());
  std::string got;
  // Five characters and two brackets make 7 bytes; a message hooked twice would show "<<early"
  // here.
  ASSERT_TRUE(client.read(7, got));
  EXPECT_EQ(got, "<early>");

  // Later messages go straight through the hook and TLS, each hooked once.
  ASSERT_EQ(SSL_write(client.ssl, "ping", 4), 4);
  ASSERT_TRUE(client.read(6, got));
  EXPECT_EQ(got, "<ping>");
}

TEST_F(tls_connection_test, garbage_after_the_handshake_posts_event_7_once_and_later_input_is_ignored) {
  echo_server& server = make_server(context_, false);
  uint16_t port = serve(server);

  tls_client client(port);
  ASSERT_TRUE(client.handshake());
  // An echo first proves that the handshake and reading work, so the failure counted later comes
  // from the garbage.
  ASSERT_EQ(SSL_write(client.ssl, "fine", 4), 4);
  std::string got;
  ASSERT_TRUE(client.read(4, got));

  // A record header of application data followed by bytes that cannot authenticate.
  std::string garbage("\x17\x03\x03\x00\x40", 5);
  // The header's length bytes 0x00 0x40 announce 64 bytes, exactly what is appended, so TLS has a
  // complete record to reject instead of waiting for more.
  garbage += std::string(64, 'x');
  ASSERT_TRUE(write_all(client.fd, garbage));
  ASSERT_TRUE(wait_until([&] { return server.failures.load() == 1; }));
  ASSERT_TRUE(write_all(client.fd, garbage));
  ASSERT_TRUE(write_all(client.fd, std::string(5000, 'y')));
  // Another poll round of the socket thread has certainly passed after this wait.
  wait_until([] { return false; }, 200);
  EXPECT_EQ(server.failures.load(), 1);
  EXPECT_EQ(server.received_copy(), "fine");
}

TEST_F(tls_connection_test, without_tls_bytes_pass_unchanged_and_the_hook_still_frames) {
  echo_server& server = make_server(nullptr, true);
  uint16_t port = serve(server);
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, "abc"));
  std::string got;
  // The server receives "abc" bare and sends 5 bytes: the hook acts on outgoing messages only.
  ASSERT_TRUE(read_exact(fd, 5, got));
  EXPECT_EQ(got, "<abc>");
  EXPECT_EQ(server.received_copy(), "abc");
  close(fd);
}

TEST_F(tls_connection_test, peer_close_notify_ends_reading_with_event_7) {
  echo_server& server = make_server(context_, false);
  uint16_t port = serve(server);
  tls_client client(port);
  ASSERT_TRUE(client.handshake());
  // Sends the close notice but leaves the socket open, so the event comes from the end of TLS and
  // not from a closed socket.
  SSL_shutdown(client.ssl);
  EXPECT_TRUE(wait_until([&] { return server.failures.load() == 1; }));
}

TEST_F(tls_connection_test, plaintext_sent_before_the_handshake_is_held_and_bounded) {
  // The null owner is never used, because echo_inner touches it only when plaintext arrives.
  echo_connection connection(uint64_t{9}, sockaddr_in{}, nullptr, 1);
  ASSERT_TRUE(connection.init_ssl(context_));
  // The server side waits for the client's hello: nothing may reach the wire yet.
  EXPECT_TRUE(connection.send(std::string(1000, 'a')));
  EXPECT_FALSE(connection.has_pending_send());
  EXPECT_FALSE(connection.write_failed());
  // A peer that never completes the handshake cannot make the server hold without bound.
  EXPECT_TRUE(connection.send(std::string(tls_connection_core::max_held_plaintext, 'b')));
  // With 1000 bytes already held, 2097152 more pass the bound. The send that crosses it still
  // returns true; the failure shows in write_failed and in the refusal of the next send.
  EXPECT_TRUE(connection.write_failed());
  EXPECT_TRUE(connection.closing() || connection.has_pending_send());
  EXPECT_FALSE(connection.send(std::string("late")));
}

TEST(tls_connection_unit, init_ssl_refuses_a_state_that_is_neither_incoming_nor_outgoing) {
  SSL_CTX* context = SSL_CTX_new(TLS_method());
  echo_connection connection(uint64_t{5}, sockaddr_in{}, nullptr, 0);
  EXPECT_FALSE(connection.init_ssl(context));
  EXPECT_FALSE(connection.has_tls());
  echo_connection incoming(uint64_t{6}, sockaddr_in{}, nullptr, 1);
  EXPECT_TRUE(incoming.init_ssl(context));
  EXPECT_FALSE(incoming.init_ssl(context)) << "a second attach must not leak the first";
  // Each SSL object holds its own reference to the context, so this may come before the
  // connections are destroyed.
  SSL_CTX_free(context);
}

TEST(tls_connection_unit, a_refusing_hook_queues_nothing) {
  echo_connection connection(uint64_t{5}, sockaddr_in{}, nullptr, 1);
  // No TLS is attached here, so the refusal is seen on the pass-through path.
  connection.inner().refuse = true;
  EXPECT_FALSE(connection.send(std::string("x")));
  EXPECT_FALSE(connection.has_pending_send());
}

}  // namespace

}  // namespace pls
