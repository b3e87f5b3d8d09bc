#include "server/room_server/pls_tcp_connection.h"

#include "engine/clock.h"
#include "engine/config_file.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

bool flood_protection_on(pls_server* server) {
  server_manager* rooms = server ? server->rooms() : nullptr;
  return rooms ? rooms->global_config()->get_bool("flood_protection", true) : true;
}

}  // namespace

pls_tcp_connection::pls_tcp_connection(uint64_t cid_in, const sockaddr_in& remote_in, pls_server* server)
    : tcp_connection_proto(cid_in, remote_in),
      server_(server),
      framer_(this, pl10_marker, pl10_marker_length, 1),
      flood_checks_(flood_protection_on(server)) {
  state = 1;
}

void pls_tcp_connection::on_data(const char* data, int32_t size) {
  if (size <= 0) return;
  if (limits_apply()) {
    uint64_t now = clock_ms();
    if (byte_window_end_ < now) {
      // The chunk that opens a window is counted but not compared.
      byte_window_end_ = now + byte_window_ms;
      byte_count_ = static_cast<uint32_t>(size);
    } else {
      byte_count_ += static_cast<uint32_t>(size);
      if (byte_count_ > max_window_bytes) server_->send_close_request(cid, 1);
    }
  }
  framer_.feed(data, static_cast<size_t>(size));
}

void pls_tcp_connection::on_message(packet& message) {
  // Opening and closing videos come in bursts when a user switches views; they never count.
  bool counted = message.id != PACKET_TYPE_VIDEO_OPEN && message.id != PACKET_TYPE_VIDEO_CLOSE;
  if (counted && limits_apply()) {
    uint64_t now = clock_ms();
    if (message_window_end_ < now) {
      message_window_end_ = now + message_window_ms;
      message_count_ = 0;
    } else if (++message_count_ > max_window_messages) {
      server_->send_close_request(cid, 1);
      return;
    }
  }
  server_->insert_packet(message.serialize(), cid, 0, 1);
}

}  // namespace pls
