#pragma once
// A web server for tests, benchmarks and trying by hand: listens on 127.0.0.1, optionally with TLS and
// Basic authentication, and answers through a small tree:
//   GET/HEAD /static   the configured static answer (text/html)
//   GET/HEAD /missing  404
//   GET /throw         a handler that throws (the server must survive it)
//   GET/HEAD other     200 text/plain: method, path and query as the server understood them
//   POST /form         200 text/plain: the body's Content-Length and the body (chunks already joined)
//   POST other         303 back to the page (the POST dispatcher's answer)
#include <cstdint>
#include <memory>
#include <string>

#include "engine/tcp_listener_group.h"
#include "server/web/web_server.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

struct web_host_options {
  SSL_CTX* ssl_context = nullptr;  // none: plain HTTP; not owned
  std::string user;                // empty: no authentication
  std::string password;
  std::string static_body = "<html><body>static</body></html>\n";
  uint16_t port = 0;  // 0: any free port
};

// Owns its listener; the work thread answers as web_server does.
class web_host : public web_server {
 public:
  static constexpr uint16_t listener_id = 1;

  explicit web_host(web_host_options options);
  // Closes the listener, then stops the server.
  ~web_host() override;

  // Builds the tree, starts the threads and binds the listener; false when it cannot bind.
  bool open();
  void build_handlers() override;
  uint16_t port() const { return port_; }

 private:
  web_host_options options_;
  std::unique_ptr<tcp_listener_group> listeners_;
  uint16_t port_ = 0;
};

// A server context for the host from a fresh self-signed certificate written into `folder` (ending
// in "/"); null on failure. The caller frees it.
SSL_CTX* create_host_context(const std::string& folder);

}  // namespace pls
