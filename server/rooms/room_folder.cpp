/*
 * Puts the result of the folder check into words that a log line can quote, naming the folder;
 * load_room refuses a folder for which the text is not empty.
 */
#include "server/rooms/room_folder.h"

#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

std::string room_folder_fault(const std::string& folder) {
  const folder_check check = check_own_folder(folder);
  const std::string name = "\"" + log_text(folder, 400) + "\"";
  switch (check.fault) {
    case folder_fault::link: return name + " is a symbolic link, which the server does not follow";
    case folder_fault::not_folder: return name + " is not a folder";
    case folder_fault::foreign_owner:
      return name + " belongs to another account (uid " + std::to_string(check.owner) + ")";
    case folder_fault::everyone:
      return string_format("every account may write %s (mode %04o)", name.c_str(), check.mode);
    // A missing folder and one its group may write also end here.
    default: return std::string();
  }
}

}  // namespace pls
