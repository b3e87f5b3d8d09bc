#pragma once
// The administration web server over a profile folder, listening on 127.0.0.1: the rooms manager of the
// profile, a host_control in place of the control server, and the document root given.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/tcp_listener_group.h"
#include "server/rooms/server_manager.h"
#include "server/web_admin/pls_web_server.h"
#include "tools/web_admin_host/host_control.h"

namespace pls {

class web_admin_host {
 public:
  static constexpr uint16_t listener_id = 1;

  // `profile` ends in "/" and holds (or gets) "pl_server.conf"; `context` is not owned.
  web_admin_host(const std::string& profile, const std::string& document_root, SSL_CTX* context);
  ~web_admin_host();

  // Builds the handlers and binds the listener (port 0: any free port); false when it cannot bind.
  bool open(uint16_t port = 0);
  uint16_t port() const { return port_; }
  host_control& control() { return *control_; }
  server_manager& rooms() { return *rooms_; }
  pls_web_server& server() { return *server_; }

 private:
  std::unique_ptr<server_manager> rooms_;
  std::unique_ptr<host_control> control_;
  std::unique_ptr<pls_web_server> server_;
  std::unique_ptr<tcp_listener_group> listeners_;
  uint16_t port_ = 0;
};

}  // namespace pls
