#pragma once
#include <cstdint>

namespace pls {

// The state of the main and web listeners as consoles see it. Written by the main server (at start and
// on its work thread); the control server keeps a copy. It sits beside the control interfaces so that
// the control server reads it without linking the main server.
struct listener_status {
  static constexpr uint32_t listening = 1;
  static constexpr uint32_t not_listening = 2;
  static constexpr uint32_t web_disabled = 3;

  uint32_t main_state = not_listening;
  uint16_t main_port = 0;
  uint32_t web_state = web_disabled;
  uint16_t web_port = 0;
};

}  // namespace pls
