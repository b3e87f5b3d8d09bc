#pragma once
// The service switches of the command line ("-i", "-u", "-s", "-t", "-a", "-n" and their long forms)
// and service mode (no switch), over the service-manager layer and the registry layer.
// Main thread of the server program.
#include <string>

#include "server/main/server_main.h"

class registry;
class service_manager;

// True for an argument that names a service command.
bool is_service_switch(const std::string& argument);

// Runs one service command and prints its lines; the exit code: 0 when it succeeded, else -1 with the
// error line on stderr. `program` is the absolute path the installed service runs.
int service_command(const std::string& argument, const startup_values& values, service_manager& services,
                    registry& settings, const std::string& program);

// Service mode: profile from the registry's `LocalProfile`, the identity, then the dispatcher until the
// service has stopped. 0 after a run; -1 with a line on stderr when the identity is unusable or the
// process was not started by the service layer.
int service_mode(startup_values& values, const std::string& buffer, service_manager& services, registry& settings);

// The same with the layers the program uses (service state folder and registry from the environment).
int service_command(const std::string& argument, const startup_values& values);
int service_mode(startup_values& values, const std::string& buffer);
