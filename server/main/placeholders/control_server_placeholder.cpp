/*
 * Refuses changes asked through the control interface and records what consoles send. Console
 * bytes go from pls_control_connection::on_data to the owner's take_input, while local console
 * messages are inserted directly as hello events. The listener status is read and written under
 * status_mutex_, and hourly_task walks the rooms to expire their bans.
 */
#include "server/main/placeholders/control_server_placeholder.h"

#include "server/main/tls/tls_connection.h"
#include "server/rooms/roles_manager.h"

namespace pls {

pls_control_server::pls_control_server(const std::string&, server_manager* rooms, profile_manager*)
    : placeholder_server(false), rooms_(rooms) {}

void pls_control_server::set_main_server_context(const listener_status& status, pls_main_server*, pls_server*) {
  std::lock_guard<std::mutex> lock(status_mutex_);
  status_ = status;
}

void pls_control_server::allow_remote_connections() {
  // start() runs at most once per object; later calls return here.
  if (started_) return;
  started_ = true;
  start();
}

void pls_control_server::set_ipc(ipc_interface*) {}

void pls_control_server::post_ipc_packet(const std::string& message) {
  insert_packet(message, local_console_cid, event_console_hello, 1);
}

bool pls_control_server::holds_tls_connection(uint64_t cid) {
  return holds_as<tls_connection<pls_control_connection>>(cid);
}

listener_status pls_control_server::last_listener_status() {
  std::lock_guard<std::mutex> lock(status_mutex_);
  return status_;
}

void pls_control_server::listeners_changed(const listener_status& status) {
  std::lock_guard<std::mutex> lock(status_mutex_);
  status_ = status;
}

bool pls_control_server::set_room_config(const std::string&,
                                         const std::vector<std::pair<std::string, std::string>>&,
                                         std::vector<std::string>& errors) {
  errors.push_back("the control server is not available");
  return false;
}

int32_t pls_control_server::add_oplist_entries(const std::string&, const std::vector<oplist_record>& entries,
                                               std::vector<int32_t>& results) {
  // One -1 per entry keeps the results in step with `entries`: three entries give three refusals.
  results.assign(entries.size(), -1);
  return -1;
}

int32_t pls_control_server::delete_oplist_entries(const std::string&, const std::vector<std::string>&) {
  return -1;
}

void pls_control_server::hourly_task() {
  if (!rooms_) return;
  std::vector<uint64_t> expired;
  // The walk ends at the first index for which room_at gives null.
  for (int32_t i = 0; room_entry* room = rooms_->room_at(i); ++i) {
    // A room may have no roles manager, and then it is passed over.
    if (room->roles) room->roles->expire_bans(expired);
  }
}

pls_control_connection::pls_control_connection(uint64_t cid, const sockaddr_in&, tcp_server* owner, int32_t)
    : cid_(cid), owner_(dynamic_cast<placeholder_server*>(owner)) {}

void pls_control_connection::on_data(const char* data, int32_t size) {
  if (owner_) owner_->take_input(cid_, pls_control_server::event_console_bytes, data, size);
}

void pls_control_connection::frame_packet(std::string& message) {
  // An empty message stays empty, so no frame with length 0 is produced.
  if (message.empty()) return;
  // Taken before the insert, so the length counts the payload without its 4-byte prefix.
  uint32_t n = static_cast<uint32_t>(message.size());
  // Shifts fix the byte order on any host: 300 bytes (0x12C) give 2C 01 00 00.
  char prefix[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                    static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  // The explicit count is needed because the prefix usually contains zero bytes, which would end a
  // C string.
  message.insert(0, prefix, 4);
}

}  // namespace pls
