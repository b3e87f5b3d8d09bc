/*
 * Returns fixed failure results without looking at its inputs; only the dispatcher explains
 * itself, through `error`, so its caller has text to show.
 */
#include "server/main/service_wrapper_placeholder.h"

int service_install(const startup_values&) { return SERVICE_INSTALL_FAILED; }

bool service_uninstall() { return false; }

bool service_start_stop(bool) { return false; }

bool service_set_autostart(bool) { return false; }

bool service_run_dispatcher(startup_values&, std::string& error) {
  error = "service mode needs the service wrapper, which is not part of this build yet; use -c or -d";
  return false;
}
