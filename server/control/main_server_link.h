#pragma once
#include <cstdint>
#include <string>

namespace pls {

// What the control server asks of the main server: rooms' own listening ports and re-applying the
// listener settings. The main server implements it; the control server keeps a plain pointer.
class main_server_link {
 public:
  virtual ~main_server_link() = default;
  // The bound port, or 0 when it cannot be bound (or is the main port).
  virtual uint16_t add_room_port(uint16_t port, const std::string& room) = 0;
  virtual void remove_room_port(uint16_t port, const std::string& room) = 0;
  virtual void request_main_listener_update() = 0;
  // Applies the web administration's settings to its listener at once (the consoles hear of its state
  // afterwards); why the enabled web port cannot be bound, with what holds it and the setting that decides
  // it, or empty when it listens or is off.
  virtual std::string update_web_listener() = 0;
};

}  // namespace pls
