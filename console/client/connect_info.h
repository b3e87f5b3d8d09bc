#pragma once
#include <cstdint>
#include <string>

namespace pls {

// Where and how a control session connects; copied in and out of a session record whole.
// A plain value: no lock, owned by whoever holds the copy.
struct connect_info {
  int32_t kind = 0;  // 0 none, or the session kind it was made for (2, 3 or 4)
  // Remote full control (kind 3).
  std::string address;
  uint16_t port = 0;
  std::string login;
  std::string password;
  // Remote room control (kind 4): the room name doubles as the login sent for the room.
  std::string room;
  std::string room_password;
  std::string room_server_address;
  uint16_t room_server_port = 0;

  void clear() { *this = connect_info(); }
  void SetRemote(const std::string& server_address, uint16_t server_port, const std::string& login_name,
                 const std::string& login_password);
  void SetRemoteRoom(const std::string& server_address, uint16_t server_port, const std::string& room_name,
                     const std::string& password_of_room);

  bool operator==(const connect_info&) const = default;
};

}  // namespace pls
