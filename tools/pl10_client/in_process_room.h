#pragma once
// A room server in the same process as its chat clients, for benchmarks and fuzz targets: its rooms'
// Central Server answers every check at once, and clients join it without TCP, one end of a socket pair
// going to the server the way the main server hands over an accepted chat client.
#include <memory>

namespace pls {

class pls_server;
class server_manager;
class traffic_stats;

// A started room server over `rooms` (no relay, no console link) whose Central Server clients answer
// every check at once. The caller posts the room starts and stops the server.
std::unique_ptr<pls_server> start_answered_room_server(server_manager& rooms, traffic_stats& traffic);

// The client's (blocking) end of a new socket pair whose other end the server now owns as a chat
// connection counted in `traffic`; -1 when no pair could be made.
int hand_socket_pair_to(pls_server& server, traffic_stats& traffic);

}  // namespace pls
