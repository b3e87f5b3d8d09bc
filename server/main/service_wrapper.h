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

// Which service layer the switches use, for the one who typed them: "state folder <folder>" or
// "systemd, user manager (systemctl --user), units in <folder>".
std::string service_layer_description();
// True when the switches use the state-folder layer, which records the start type but starts nothing at boot.
bool service_layer_is_state_folder();

// How a start ended once it was waited for.
struct service_start_outcome {
  enum class kind { running, stopped, still_starting, not_started } what = kind::not_started;
  std::string reason;  // for stopped: the service's own first error line (without "Error: "), else its exit code
};
inline constexpr uint32_t service_start_wait_ms = 30000;
// A layer that starts the service in the background may read "stopped" for a moment before the start
// begins: "stopped" is only believed after the service was seen starting, or after this long.
inline constexpr uint32_t service_start_grace_ms = 2000;
// Starts the service and waits (at most service_start_wait_ms) until it runs or has stopped.
service_start_outcome service_start_and_wait();

// How a stop ended once it was waited for: stopped, still stopping after the wait, or not asked (the
// service was not running, or refused the request).
enum class service_stop_outcome { stopped, still_stopping, not_stopped };
inline constexpr uint32_t service_stop_wait_ms = 30000;
// Asks the service to stop and waits (at most service_stop_wait_ms) until it has and its process has ended.
service_stop_outcome service_stop_and_wait();

// The line of a service's output that says why it stopped: its first line that begins with "Error",
// without that word and its colon; else its first line that is not empty; else nothing.
std::string service_failure_line(const std::string& output);

// The same over a given service layer (tests pass a fake).

// Installs the service to run `program` (an absolute path) with `environment` ("NAME=value" entries).
service_install_result service_install(service_manager& services, const std::string& program,
                                       const std::vector<std::string>& environment = {});

// The variables whose values at install go with the service (it gets no other environment of the user
// who installs or starts it): the folder settings that locate its profile path, identity and windows, and
// the local console link's name space (without it the service would take the machine-wide link).
inline constexpr const char* service_recorded_variables[] = {
    "PLS_LOCAL_APPDATA", "PLS_COMMON_APPDATA", "PLS_REGISTRY_DIR", "PLS_WINDOW_NAMESPACE", "PLS_IPC_NAMESPACE"};
// "NAME=value" for each of those that is set now.
std::vector<std::string> service_recorded_environment();
service_remove_result service_uninstall(service_manager& services);
// true: start the service; false: stop it. Does not wait for the state change.
bool service_start_stop(service_manager& services, bool start);
// Starts the service and waits up to `wait_ms` for it to run or stop. `journal_hint`, when the layer keeps
// the service's output elsewhere, says where (for a stop without output of its own).
service_start_outcome service_start_and_wait(service_manager& services, uint32_t wait_ms,
                                             const std::string& journal_hint = {});
// Asks the service to stop and waits up to `wait_ms` until it reads stopped and the process that ran it
// has ended.
service_stop_outcome service_stop_and_wait(service_manager& services, uint32_t wait_ms);
bool service_set_autostart(service_manager& services, bool on);
// Runs the server as the service on `values` until it stops; false with `error` set when this process
// was not started by the service layer.
// `layer_note` goes to the server's log once it runs (which service layer runs it).
bool service_run_dispatcher(service_manager& services, const startup_values& values, std::string& error,
                            const std::string& layer_note = {});

}  // namespace pls
