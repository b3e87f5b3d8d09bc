#pragma once
// The machine's service layer, chosen the same way by the server, the installer plug-in and the console:
// systemd where it runs this machine and the scope's manager answers, the state-folder layer otherwise
// (containers, CI, machines without systemd). PLS_SERVICE_MANAGER=systemd|files forces one.
// Any thread.
#include <memory>
#include <string>

#include "platform/service_manager.h"

namespace pls {

inline constexpr const char* service_manager_env = "PLS_SERVICE_MANAGER";

// `chosen` gets one line for the log: which layer and where it keeps its services.
std::unique_ptr<service_manager> machine_service_manager(std::string* chosen = nullptr);

}  // namespace pls
