#pragma once
#include <cstdint>

#include "server/control_protocol/control_protocol.h"

namespace pls {

// The state of the main and web listeners as consoles see it. Written by the main server (at start and
// on its work thread); the control server keeps a copy. It sits beside the control interfaces so that
// the control server reads it without linking the main server.
struct listener_status {
  static constexpr uint32_t listening = control_server_state::listening;
  static constexpr uint32_t not_listening = control_server_state::not_listening;
  static constexpr uint32_t web_disabled = control_server_state::web_disabled;

  uint32_t main_state = not_listening;
  uint16_t main_port = 0;
  uint32_t web_state = web_disabled;
  uint16_t web_port = 0;
};

}  // namespace pls
