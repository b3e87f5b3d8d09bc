#pragma once
// A client for the web server's tests: one connection to 127.0.0.1, plain or TLS (no certificate
// checks), reading whole responses with time-outs in real time.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/testutil.h"
#include "server/web/http_message.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

class http_test_client {
 public:
  // With `tls` the handshake runs at once; connected() tells whether all of it worked. `source` (e.g.
  // "127.0.0.2") is the address the connection comes from, else the kernel's choice.
  http_test_client(uint16_t port, SSL_CTX* tls, const char* source = nullptr);
  ~http_test_client();
  http_test_client(const http_test_client&) = delete;
  http_test_client& operator=(const http_test_client&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes);
  // The next whole response (head and Content-Length bytes of body; no body when `head_request`);
  // none when the connection ends first or nothing complete arrives in time.
  std::optional<http_response> response(bool head_request = false, int timeout_ms = 5000);
  // True when the server ends the connection within the time; bytes before it stay in the buffer.
  bool closed(int timeout_ms = 5000);
  // True when nothing arrives within `ms` and the connection stays open.
  bool quiet(int ms);
  const std::string& buffer() const { return buffer_; }
  // Negotiated protocol, e.g. "TLSv1.3"; empty for plain connections.
  std::string protocol() const;

 private:
  // Waits up to `timeout_ms` for bytes; false on timeout or when the stream ended (then eof_ is set).
  bool read_some(int timeout_ms);
  bool wait_socket(short events, int timeout_ms);

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  bool eof_ = false;
  std::string buffer_;
};

// A client context without certificate checks, for TLS 1.2 and later; the caller frees it.
SSL_CTX* create_test_client_context();

// A test suite's TLS contexts: the host's, with a key and certificate made in a folder of its own, and a
// client's from create_test_client_context(). Made once per suite, as making the key is slow.
struct test_tls_contexts {
  test_tls_contexts();
  ~test_tls_contexts();
  test_tls_contexts(const test_tls_contexts&) = delete;
  test_tls_contexts& operator=(const test_tls_contexts&) = delete;

  temp_folder keys;  // outlives the contexts
  SSL_CTX* host = nullptr;
  SSL_CTX* client = nullptr;
};

// Runs a shell command; its standard output and error together, and its exit status in `status`.
std::string run_command(const std::string& command, int& status);

}  // namespace pls
