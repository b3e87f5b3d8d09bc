#pragma once
#include <string>

namespace pls {

// Why a room's folder is not used, "" when it is: the settings and lists in it decide who runs the room, so
// a link in its place (whoever put it there chose where the room's files go and whose are read back),
// something that is no folder, another account's folder and one any account may fill are refused, each
// named with the folder. Stateless; any thread.
std::string room_folder_fault(const std::string& folder);

}  // namespace pls
