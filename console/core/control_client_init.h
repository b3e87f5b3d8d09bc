#pragma once
// Starting the console's control client: its data folder, the console's log level and the Central Server
// that room registrations go to, as the console's settings name it. Called on the GUI thread.
#include <cstdint>
#include <string>

#include "console/client/sdk.h"
#include "platform/registry.h"

namespace pls {

// Values under the console's registry key that point room registrations at another Central Server (tests
// point them at a stand-in): a host name and a port. Unset, the control client uses its defaults.
inline constexpr const char* central_server_host_value = "CentralServerHost";
inline constexpr const char* central_server_port_value = "CentralServerPort";

struct central_server_endpoint {
  std::string host;  // empty: the default host
  int32_t port = 0;  // 0: the default port

  bool operator==(const central_server_endpoint&) const = default;
};

// The endpoint of the console's settings; a port that is no 16-bit port reads as unset.
central_server_endpoint ReadCentralServerSetting(registry& store);

using sdk_init_function = int32_t (*)(const client::sdk_callbacks* callbacks, const char* data_folder,
                                      int32_t log_level, const char* cs_host, int32_t cs_port);

// Initialises the control client with the per-user data folder (empty when it cannot be made: the client's
// own default), the log level and the endpoint above (null host when unset). Returns 0 after a first
// initialisation, 1 when already initialised and -1 on failure, also when the client could not make its
// TLS context (it then undid everything).
int32_t InitControlClient(const client::sdk_callbacks* callbacks, registry& store, int32_t log_level,
                          sdk_init_function init = client::sdk_init);

}  // namespace pls
