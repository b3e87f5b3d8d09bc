/*
 * Returns a function that builds, configures and enables one room's Central Server client each
 * time it is called. The settings are read during that call, not when the factory is made, and a
 * null result means the client could not be built.
 */
#include "server/room_server/central_factory.h"

#include "engine/config_file.h"
#include "engine/logger.h"
#include "server/central/central_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"

namespace pls {

pls_server::central_factory make_central_factory(pls_server& server, server_manager* rooms, profile_manager* profiles,
                                                 pls_notification* notification, traffic_stats* cid_source,
                                                 const uint32_t* server_id) {
  // `server` is held by reference and the rest as bare pointers, so they must all outlive the
  // returned function.
  return [&server, rooms, profiles, notification, cid_source, server_id](
             int32_t room_id, room_entry& entry, const std::string& password,
             uint16_t port) -> std::unique_ptr<central_client> {
    std::string host;
    int auth_port = default_auth_port;
    if (rooms) {
      host = rooms->global_config()->get_value(config_key::auth_server);
      auth_port = rooms->global_config()->get_int(config_key::auth_port, default_auth_port);
      // Keeps the later cast to uint16_t lossless; 65536 would otherwise become port 0.
      if (auth_port <= 0 || auth_port > 65535) auth_port = default_auth_port;
    }
    auto sink = [&server](const std::string& data, int32_t code, int32_t id) { server.accept_packet(data, code, id); };
    try {
      auto client = std::make_unique<central_server>(room_id, notification, entry.roles.get(), profiles, cid_source,
                                                     host, static_cast<uint16_t>(auth_port), entry.name, password,
                                                     &server, sink, server_id, rooms);
      // The port is set first, so the client already has it when enabled.
      client->update_port(port);
      client->enable();
      return client;
    } catch (const char*) {
      // Only a thrown const char* ends here; other exceptions pass on to the caller.
      LOG_CHANNEL(LOG_MAIN, entry.name.c_str(), "Central Server: the auth_server setting is too long");
      return nullptr;
    }
  };
}

}  // namespace pls
