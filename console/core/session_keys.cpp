/*
 * Names a saved session from its kind: a fixed name for the local server, a prefixed address and
 * port for a remote one.
 */
#include "console/core/session_keys.h"

#include "console/client/session_info.h"

namespace pls {

std::string MakeSessionKey(int32_t kind, const std::string& address, uint16_t port) {
  if (kind == session_kind_local) return local_session_name;
  if (kind == session_kind_remote) return RemoteSessionName(address + ":" + std::to_string(port));
  return {};
}

std::string RemoteSessionName(const std::string& name) { return remote_session_prefix + name; }

}  // namespace pls
