#pragma once
#include <cstdint>

#include "server/room_server/pls_server.h"

namespace pls {

class profile_manager;
class pls_notification;
class server_manager;
class traffic_stats;

// Default authorizer port of the global "auth_port" key.
inline constexpr int default_auth_port = 2779;

// The factory of the started rooms' real Central Server clients: each signs on to the authorizer of the
// global "auth_server" / "auth_port" keys (read at the room's start), reports to `server`, and is enabled
// with the room's port.
pls_server::central_factory make_central_factory(pls_server& server, server_manager* rooms, profile_manager* profiles,
                                                 pls_notification* notification, traffic_stats* cid_source,
                                                 const uint32_t* server_id);

}  // namespace pls
