#pragma once
// The server's service operations for the server process's service switches and service mode, over the
// service-manager layer: the service "pelorin_server" running this program without switches.
// Main thread of the server program (run_dispatcher blocks it until the service has stopped).
#include <string>
#include <vector>

#include "platform/service_manager.h"
#include "server/main/server_process.h"

namespace pls {

// The server program's own operations, on the machine's service layer (its state folder taken from the
// environment) and this program's path.
// Installs the server's service to run this program with the profile of `values`.
service_install_result service_install(const startup_values& values);
service_remove_result service_uninstall();
// Whether the server's service is installed.
bool service_installed();
// true: start the service; false: stop it.
bool service_start_stop(bool start);
bool service_set_autostart(bool on);
// Runs the service until it stops; false when it could not run (not started by the service manager).
// `error` says why.
bool service_run_dispatcher(startup_values& values, std::string& error);

// The same over a given service layer (tests pass a fake).

// Installs the service to run `program` (an absolute path) with `environment` ("NAME=value" entries).
service_install_result service_install(service_manager& services, const std::string& program,
                                       const std::vector<std::string>& environment = {});

// The variables whose values at install go with the service (it gets no other environment of the user
// who installs or starts it): the folder settings that locate its profile path, identity and windows, and
// the local console link's name space (without it the service would take the machine-wide link).
inline constexpr const char* service_recorded_variables[] = {"PLS_LOCAL_APPDATA", "PLS_COMMON_APPDATA",
                                                             "PLS_REGISTRY_DIR", "PLS_WINDOW_NAMESPACE",
                                                             "PLS_IPC_NAMESPACE"};
// "NAME=value" for each of those that is set now.
std::vector<std::string> service_recorded_environment();
service_remove_result service_uninstall(service_manager& services);
// true: start the service; false: stop it. Does not wait for the state change.
bool service_start_stop(service_manager& services, bool start);
bool service_set_autostart(service_manager& services, bool on);
// Runs the server as the service on `values` until it stops; false with `error` set when this process
// was not started by the service layer.
// `layer_note` goes to the server's log once it runs (which service layer runs it).
bool service_run_dispatcher(service_manager& services, const startup_values& values, std::string& error,
                            const std::string& layer_note = {});

}  // namespace pls
