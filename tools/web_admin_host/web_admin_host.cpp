/*
 * Puts a web server together over one profile's rooms and takes it apart in the order its pointers
 * need.
 */
#include "tools/web_admin_host/web_admin_host.h"

#include <arpa/inet.h>

#include "server/rooms/config_params.h"

namespace pls {

web_admin_host::web_admin_host(const std::string& profile, const std::string& document_root, SSL_CTX* context) {
  config_params::build_table();
  rooms_ = std::make_unique<server_manager>(profile, profile + "pl_server.conf", true);
  control_ = std::make_unique<host_control>(rooms_.get(), context);
  server_ = std::make_unique<pls_web_server>(document_root, rooms_.get(), control_.get());
}

web_admin_host::~web_admin_host() {
  // Listener first, so it no longer points at a server that is gone; the rooms and the control the
  // server points at go after it.
  listeners_.reset();
  server_.reset();
}

bool web_admin_host::open(uint16_t port) {
  // The handlers must stand before the listener can deliver a connection.
  server_->build_handlers();
  listeners_ = std::make_unique<tcp_listener_group>(false);
  port_ = listeners_->add_listener(listener_id, true, port, 0, 0, nullptr, server_.get(), htonl(INADDR_LOOPBACK));
  return port_ != 0;
}

}  // namespace pls
