/*
 * Drives a server from a test over one blocking-style connection, plain or TLS, with poll()
 * bounding the waits for input. Bytes received go through read_some() into buffer_, from which
 * response() cuts whole messages and leaves any surplus for the next call. eof_ tells a finished
 * stream from a mere timeout, which closed() and quiet() rely on. The rest supplies TLS contexts
 * and runs shell commands.
 */
#include "tools/web_host/web_host_testutil.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "engine/net_testutil.h"
#include "engine/tcp_socket.h"
#include "tools/web_host/web_host.h"

namespace pls {

namespace {

using steady = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as waiting forever. Part milliseconds
// are cut off, so 0.9 ms left gives 0.
int remaining_ms(steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

http_test_client::http_test_client(uint16_t port, SSL_CTX* tls, const char* source) {
  fd_ = source ? connect_loopback_from(source, port) : connect_loopback(port);
  if (fd_ < 0) return;
  if (!tls) {
    connected_ = true;
    return;
  }
  ssl_ = SSL_new(tls);
  SSL_set_fd(ssl_, fd_);
  // A read that finds only a session ticket returns instead of blocking for more: response() keeps its timeout.
  SSL_clear_mode(ssl_, SSL_MODE_AUTO_RETRY);
  auto deadline = steady::now() + std::chrono::seconds(5);
  for (;;) {
    int r = SSL_connect(ssl_);
    if (r == 1) {
      connected_ = true;
      return;
    }
    int error = SSL_get_error(ssl_, r);
    if (error == SSL_ERROR_WANT_READ && wait_socket(POLLIN, remaining_ms(deadline))) continue;
    if (error == SSL_ERROR_WANT_WRITE && wait_socket(POLLOUT, remaining_ms(deadline))) continue;
    return;
  }
}

// SSL_set_fd() leaves the descriptor with its caller, so SSL_free() does not close it and close()
// must follow.
http_test_client::~http_test_client() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

std::string http_test_client::protocol() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

bool http_test_client::wait_socket(short events, int timeout_ms) {
  pollfd p{fd_, events, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

bool http_test_client::send(const std::string& bytes) {
  if (!connected_) return false;
  if (!ssl_) return write_all(fd_, bytes);
  size_t at = 0;
  while (at < bytes.size()) {
    int r = SSL_write(ssl_, bytes.data() + at, static_cast<int>(bytes.size() - at));
    if (r <= 0) return false;
    at += static_cast<size_t>(r);
  }
  return true;
}

bool http_test_client::read_some(int timeout_ms) {
  if (eof_ || fd_ < 0) return false;
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[16384];
  for (;;) {
    // Bytes OpenSSL has already decrypted no longer make the socket readable, so poll() could time
    // out while data is at hand; SSL_pending() is asked first.
    if (ssl_ && SSL_pending(ssl_) == 0 && !wait_socket(POLLIN, remaining_ms(deadline))) return false;
    if (!ssl_ && !wait_socket(POLLIN, remaining_ms(deadline))) return false;
    ssize_t n;
    if (ssl_) {
      n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) {
        int error = SSL_get_error(ssl_, static_cast<int>(n));
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
          if (remaining_ms(deadline) == 0) return false;
          continue;
        }
        // OpenSSL's error queue belongs to the thread, and a leftover entry could make
        // SSL_get_error() misjudge a later call, even on another connection.
        ERR_clear_error();
        eof_ = true;
        return false;
      }
    } else {
      n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        eof_ = true;
        return false;
      }
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// The buffer is searched before any read, so a response that came along with an earlier one is
// returned without waiting. With the blank line found at 36 and a length of 5, the head is 40
// bytes, and 45 must be there before they are removed.
std::optional<http_response> http_test_client::response(bool head_request, int timeout_ms) {
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t blank = buffer_.find("\r\n\r\n");
    if (blank != std::string::npos) {
      http_response out;
      if (out.split_message(buffer_.substr(0, blank + 4)) != http_message::split_ok) return std::nullopt;
      // A HEAD reply may announce a length without sending a body, so it counts as 0. The leading
      // "0" turns an empty value into 0 where stoul() would throw; "12" becomes "012", still 12 in
      // base 10.
      size_t length = head_request ? 0 : std::stoul("0" + out.headers.get("Content-Length"));
      if (buffer_.size() >= blank + 4 + length) {
        out.body = buffer_.substr(blank + 4, length);
        buffer_.erase(0, blank + 4 + length);
        return out;
      }
    }
    if (!read_some(remaining_ms(deadline))) return std::nullopt;
  }
}

bool http_test_client::closed(int timeout_ms) {
  auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  while (!eof_) {
    if (!read_some(remaining_ms(deadline)) && !eof_) return false;
  }
  return true;
}

bool http_test_client::quiet(int ms) {
  size_t before = buffer_.size();
  // The result is ignored since false means either timeout or end; eof_ and the buffer size tell
  // them apart.
  read_some(ms);
  return !eof_ && buffer_.size() == before;
}

SSL_CTX* create_test_client_context() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return context;
}

// Members are initialised in declaration order, so the key folder exists before its path is used.
test_tls_contexts::test_tls_contexts() : host(create_host_context(keys.path())), client(create_test_client_context()) {}

test_tls_contexts::~test_tls_contexts() {
  SSL_CTX_free(host);
  SSL_CTX_free(client);
}

std::string run_command(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  int raw = pclose(pipe);
  // Exit code 3 gives 3; a shell killed by a signal has no exit code and gives -1.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace pls
