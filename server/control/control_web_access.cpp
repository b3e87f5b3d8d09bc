// What the administration web server asks of the control server before it serves a connection.
#include <arpa/inet.h>

#include "server/control/pls_control_server.h"

namespace pls {

bool pls_control_server::acquire_ssl_context(uint32_t& id, SSL_CTX*& context) {
  std::lock_guard<std::mutex> lock(main_lock_);
  auto it = ssl_contexts_.find(current_ssl_id_);
  if (current_ssl_id_ == 0 || it == ssl_contexts_.end()) return false;
  ++it->second.count;
  id = current_ssl_id_;
  context = it->second.context;
  return true;
}

void pls_control_server::release_ssl_context(uint32_t id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  release_context(id);
}

bool pls_control_server::is_trusted_address(uint32_t address) {
  std::lock_guard<std::mutex> lock(main_lock_);
  // Unlike consoles, the web port admits only loopback while no address is listed: its pages are
  // reached with a room's password alone.
  return address == htonl(INADDR_LOOPBACK) || allowed_addresses_.count(address) != 0;
}

bool pls_control_server::get_room_state(const std::string& room, uint32_t& state) {
  std::lock_guard<std::mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return false;
  state = record->info.state;
  return true;
}

}  // namespace pls
