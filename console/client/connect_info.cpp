/*
 * Fills a connection record for remote full control or for a remote room, setting the kind and
 * that group of fields only.
 */
#include "console/client/connect_info.h"

#include "console/client/session_info.h"

namespace pls {

void connect_info::SetRemote(const std::string& server_address, uint16_t server_port, const std::string& login_name,
                             const std::string& login_password) {
  kind = session_kind_remote;
  address = server_address;
  port = server_port;
  login = login_name;
  password = login_password;
}

void connect_info::SetRemoteRoom(const std::string& server_address, uint16_t server_port, const std::string& room_name,
                                 const std::string& password_of_room) {
  kind = session_kind_remote_room;
  // The full-control fields keep their old values, and operator== compares them too; call clear
  // first when reusing a record.
  room_server_address = server_address;
  room_server_port = server_port;
  room = room_name;
  room_password = password_of_room;
}

}  // namespace pls
