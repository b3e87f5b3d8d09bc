#include "console/core/control_client_init.h"

#include <limits>

#include "console/shell/registry_settings.h"
#include "platform/folders.h"

namespace pls {
namespace {

// sdk_init's result when no TLS context could be made.
constexpr int32_t init_no_tls = 2;

}  // namespace

central_server_endpoint ReadCentralServerSetting(registry& store) {
  central_server_endpoint out;
  const char* key = registry_settings::key_path;
  out.host = store.get_string(registry_root::user, key, central_server_host_value).value_or("");
  const uint32_t port = store.get_dword(registry_root::user, key, central_server_port_value).value_or(0);
  if (port <= std::numeric_limits<uint16_t>::max()) out.port = static_cast<int32_t>(port);
  return out;
}

int32_t InitControlClient(const client::sdk_callbacks* callbacks, registry& store, int32_t log_level,
                          sdk_init_function init) {
  const std::string folder = user_data_folder();
  const central_server_endpoint cs = ReadCentralServerSetting(store);
  const int32_t r = init(callbacks, folder.c_str(), log_level, cs.host.empty() ? nullptr : cs.host.c_str(), cs.port);
  // Without a TLS context nothing was initialised: the callers must not go on as if it had been.
  return r == init_no_tls ? -1 : r;
}

}  // namespace pls
