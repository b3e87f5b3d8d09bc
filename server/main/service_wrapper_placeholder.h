#pragma once
// Stand-in for the service wrapper until it is built: every operation fails, so the service commands
// and service mode report the failure instead of pretending to work.
#include "server/main/server_main.h"

// Results of service_install, as the service manager reports them.
enum : int {
  SERVICE_INSTALLED = 0,
  SERVICE_EXISTS = 1,
  SERVICE_NAME_IN_USE = 2,
  SERVICE_INSTALL_FAILED = 3,
};

// Installs the server's service to run this program with the profile of `values`.
int service_install(const startup_values& values);
bool service_uninstall();
// true: start the service; false: stop it.
bool service_start_stop(bool start);
bool service_set_autostart(bool on);
// Runs the service until it stops; false when it could not run (not started by the service manager).
// `error` says why.
bool service_run_dispatcher(startup_values& values, std::string& error);
