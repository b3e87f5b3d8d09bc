#pragma once
// Joins a chat client to a room server in the same process without TCP: one end of a socket pair goes
// to the server the way the main server hands over an accepted chat client.
namespace pls {

class pls_server;
class traffic_stats;

// The client's (blocking) end of a new socket pair whose other end the server now owns as a chat
// connection counted in `traffic`; -1 when no pair could be made.
int hand_socket_pair_to(pls_server& server, traffic_stats& traffic);

}  // namespace pls
