#pragma once
#include <cstdint>
#include <string>

namespace pls {

// What the room server asks of a started room's Central Server client. The room server owns one per started
// room and calls it only on its work thread under its mutex.
class central_client {
 public:
  virtual ~central_client() = default;

  // One serialised message of the room's session (event 1002, outer packet 0).
  virtual void on_message(const std::string& message) = 0;
  // Drops the session; with `reconnect` the next attempt follows after the back-off.
  virtual void disconnect(bool reconnect) = 0;
  // True while a session exists to take link events.
  virtual bool has_session() const = 0;
  // Link events of the session; each ignores a cid that is not its link's.
  virtual void on_bytes(const std::string& bytes, uint64_t cid) = 0;
  virtual void on_connected(uint64_t cid) = 0;
  virtual void on_disconnected(uint64_t cid) = 0;
  // A member of the room joined (true) or left.
  virtual void SendPeople(bool joined, const std::string& nick) = 0;
};

}  // namespace pls
