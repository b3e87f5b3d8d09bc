/*
 * Stores the description path and the roles, and on load reports whether the file opens, without
 * reading its content or using the roles.
 */
#include "server/main/placeholders/commands_manager_placeholder.h"

#include <fstream>

#include "engine/logger.h"

namespace pls {

commands_manager::commands_manager(const std::string& description_file, const std::map<std::string, int>& roles)
    : description_file_(description_file), roles_(roles) {}

bool commands_manager::load() {
  std::ifstream file(description_file_, std::ios::binary);
  if (!file) {
    LOG(LOG_ERRORS, "cmdmgr: unable to open commands description file!");
    return false;
  }
  return true;
}

}  // namespace pls
