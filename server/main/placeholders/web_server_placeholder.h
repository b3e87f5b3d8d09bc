#pragma once
// Stand-in for the web server until it is built: it refuses every connection (the web port may listen,
// but nothing is served there yet).
#include <string>

#include "engine/tcp_server.h"
#include "server/main/placeholders/placeholder_server.h"

namespace pls {

class pls_control;
class server_manager;

class pls_web_server : public placeholder_server {
 public:
  pls_web_server(const std::string& document_root, pls_control* control, server_manager* rooms);
  ~pls_web_server() override = default;
  // Starts the server's threads.
  void build_handlers();
  bool accept_connection(tcp_connection_proto*) override { return false; }
  const std::string& document_root() const { return document_root_; }

 private:
  std::string document_root_;
};

// The web server's connection inside the TLS wrapper; the stand-in drops what it receives (named apart
// from the real http_connection so both may sit in one program).
class placeholder_http_connection {
 public:
  placeholder_http_connection(uint64_t, const sockaddr_in&, tcp_server*, int32_t) {}
  void on_data(const char*, int32_t) {}
  bool tls_hook(std::string&) { return true; }
};

}  // namespace pls
