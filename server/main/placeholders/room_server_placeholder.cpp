#include "server/main/placeholders/room_server_placeholder.h"

namespace pls {

pls_server::pls_server(uint16_t main_port, server_manager*, traffic_stats*, commands_manager*, profile_manager*,
                       picture_cache*, pls_control*, pls_notification*, const uint32_t*)
    : placeholder_server(true), main_port_(main_port) {}

pls_tcp_connection::pls_tcp_connection(uint64_t cid_in, const sockaddr_in& remote_in, pls_server* owner)
    : tcp_connection_proto(cid_in, remote_in), owner_(owner) {
  state = 1;
}

void pls_tcp_connection::on_data(const char* data, int32_t size) {
  owner_->take_input(cid, pls_server::event_client_bytes, data, size);
}

}  // namespace pls
