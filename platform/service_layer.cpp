/*
 * Picks the systemd or the state-folder service manager in a fixed order: the forced setting
 * first, then the launch marker, then the systemd probe.
 */
#include "platform/service_layer.h"

#include "platform/folders.h"
#include "platform/systemd_service_manager.h"

namespace pls {

std::unique_ptr<service_manager> machine_service_manager(std::string* chosen) {
  // A value other than "systemd" or "files" is ignored and the later checks decide. The marker
  // tested below is there only until run_dispatcher unsets it, so a later call goes on to the
  // probe.
  std::string forced = env_value(service_manager_env);
  bool use_systemd;
  if (forced == "systemd") {
    use_systemd = true;
  } else if (forced == "files") {
    use_systemd = false;
  } else if (!env_value(file_service_manager::env_name).empty()) {
    use_systemd = false;  // this process was launched by the state-folder layer
  } else {
    use_systemd = systemd_service_manager::available(systemd_service_manager::scope_of_this_process());
  }
  if (use_systemd) {
    auto manager = systemd_service_manager::for_this_process();
    if (chosen)
      *chosen = std::string("service layer: systemd, ") +
                (manager->scope() == systemd_scope::system ? "system manager" : "user manager (systemctl --user)") +
                ", units in " + manager->unit_folder();
    return manager;
  }
  auto manager = file_service_manager::from_environment();
  if (chosen) *chosen = "service layer: state folder " + manager->state_folder();
  return manager;
}

}  // namespace pls
