#pragma once
#include <stdlib.h>

#include <string>

namespace pls {

// Points this process's profile, registry and service folders into `folder` (the server programs it starts
// inherit them) and makes the root configuration there the way the installer does. False when a step failed.
inline bool make_installed_profile(const std::string& folder) {
  const std::string build = PLS_BINARY_DIR;
  setenv("PLS_LOCAL_APPDATA", (folder + "/user").c_str(), 1);
  setenv("PLS_COMMON_APPDATA", (folder + "/machine").c_str(), 1);
  setenv("PLS_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
  setenv("PLS_SERVICE_DIR", (folder + "/services").c_str(), 1);
  const std::string host = build + "/tools/installer_host/installer_host";
  const std::string plugin = build + "/migrate/libmigrate_pl50.so";
  const std::string quiet = " >/dev/null 2>&1";
  if (system(("mkdir -p '" + folder + "/user' '" + folder + "/machine'").c_str()) != 0) return false;
  return system(("'" + host + "' '" + plugin + "' create_root_config '" + build + "/migrate'" + quiet).c_str()) == 0 &&
         system(("'" + host + "' '" + plugin + "' update_root_config" + quiet).c_str()) == 0;
}

}  // namespace pls
