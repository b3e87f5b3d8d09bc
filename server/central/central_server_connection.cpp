/*
 * Gives a room's outgoing connection its connect deadline, then hands each block of received bytes
 * to the room server's queue, marked with room id and cid.
 */
#include "server/central/central_server_connection.h"

#include "engine/clock.h"
#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "server/central/central_events.h"

namespace pls {

central_server_connection::central_server_connection(tcp_server& room_server, traffic_stats* stats,
                                                     const sockaddr_in& remote)
    : tcp_connection_proto(-1, stats, remote), room_server_(room_server) {
  state = 2;
  connect_deadline = clock_ms() + connect_timeout_ms;
}

void central_server_connection::on_data(const char* data, int32_t size) {
  packet p;
  // Still -1 unless room_id was set after construction, so set it before data can arrive.
  p.add(0, static_cast<uint32_t>(room_id));
  p.add_field(packet_field(1, data, static_cast<size_t>(size)));
  room_server_.insert_packet(p.serialize(), cid, EV_CENTRAL_BYTES, 2);
}

}  // namespace pls
