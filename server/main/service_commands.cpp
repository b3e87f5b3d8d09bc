/*
 * Carries out one service switch, or runs the process as the service itself when no switch was
 * given. Each entry point has a short form that builds the file-based service manager and registry
 * from the environment and a long form that works on the ones passed in. A switch becomes one call
 * on a temporary xpls_service, whose result finish() turns into output and an exit code. The two
 * modes meet in the registry: installing stores the profile folder there, and service mode reads
 * it back before it enters the dispatcher.
 */
#include "server/main/service_commands.h"

#include <cstdio>

#include "engine/utils.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "server/main/xpls_service.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = -1;

// `error_line` is read only when `ok` is false, so a caller that has already succeeded may pass
// nullptr.
int finish(bool ok, const char* error_line) {
  if (ok) {
    std::puts("Done.");
    return exit_ok;
  }
  std::fprintf(stderr, "%s\n", error_line);
  return exit_failed;
}

int install_command(const std::string& argument, const startup_values& values, xpls_service& service,
                    registry& settings, const std::string& program) {
  std::puts("Installing Pelorin Chatroom Server service...");
  std::printf("Storing profile path \"%s\" into registry.\n", values.profile_folder.c_str());
  // Stored before the install and not taken back if that fails. The install call receives only the
  // program path, so the profile folder reaches service mode through this value.
  settings.set_string(registry_root::machine, profile_registry_key, profile_registry_value, values.profile_folder);
  switch (service.install({program})) {
    case win_service::install_exists:
      return finish(false, "Error: server is already exists in the system");
    case win_service::install_display_name_in_use:
      return finish(false, "Error: server with same name is already installed");
    case win_service::install_failed:
      return finish(false, "Error: failed to install the service");
    // Any result not listed above counts as installed.
    default:
      break;
  }
  if (argument == "--installstart") {
    std::puts("Installed, starting...");
    if (!service.start_stop(true)) return finish(false, "Error: failed to start the service");
  }
  return finish(true, nullptr);
}

}  // namespace

// Matches whole, case-sensitive strings. A new switch must be added both here and to a branch of
// service_command(), or it ends in that function's "not a service command" error.
bool is_service_switch(const std::string& a) {
  return a == "-i" || a == "--install" || a == "--installstart" || a == "-u" || a == "--uninstall" || a == "-s" ||
         a == "--start" || a == "-t" || a == "--stop" || a == "-a" || a == "--autostart" || a == "-n" ||
         a == "--noautostart";
}

int service_command(const std::string& a, const startup_values& values, service_manager& services,
                    registry& settings, const std::string& program) {
  xpls_service service(service_name, service_display_name, service_description, services);
  if (a == "-i" || a == "--install" || a == "--installstart")
    return install_command(a, values, service, settings, program);
  if (a == "-u" || a == "--uninstall") {
    std::puts("Uninstalling Pelorin Chatroom Server service...");
    return finish(service.uninstall(), "Error: failed to uninstall the service");
  }
  if (a == "-s" || a == "--start") {
    std::puts("Starting Pelorin Chatroom Server service...");
    return finish(service.start_stop(true), "Error: failed to start the service");
  }
  if (a == "-t" || a == "--stop") {
    std::puts("Stopping Pelorin Chatroom Server service...");
    return finish(service.start_stop(false), "Error: failed to stop the service");
  }
  if (a == "-a" || a == "--autostart" || a == "-n" || a == "--noautostart") {
    std::puts("Changing Pelorin Chatroom Server service parameters...");
    // The branch admits four spellings, so whatever is not an "on" form here is "-n" or
    // "--noautostart" and gives false.
    bool on = a == "-a" || a == "--autostart";
    return finish(service.set_autostart(on), "Error: failed to change service parameters");
  }
  std::fprintf(stderr, "Error: %s is not a service command\n", a.c_str());
  return exit_failed;
}

int service_mode(startup_values& values, const std::string& start_buffer, service_manager& services,
                 registry& settings) {
  std::string buffer = start_buffer;
  std::optional<std::string> stored = settings.get_string(registry_root::machine, profile_registry_key,
                                                          profile_registry_value);
  // A non-empty stored profile wins over the caller's buffer; a missing or empty one leaves the
  // buffer in force.
  if (stored && !stored->empty()) buffer = *stored;
  resolve_file_path(nullptr, buffer, config_file_name, values.profile_folder, values.config_path);
  values.commands_path = program_folder();

  std::string error;
  if (!read_installation_identity(get_common_data_folder(), values.server_id_text, error)) {
    std::fprintf(stderr, "Error: %s\n", error.c_str());
    return exit_failed;
  }
  // Completes the path begun with program_folder() above. No separator is added here, so the
  // folder has to end with one.
  values.commands_path += commands_file_name;

  xpls_service service(service_name, service_display_name, service_description, services);
  // Handed over only now, once the profile, identity and commands path are all filled in, and
  // before the dispatcher starts to use them.
  service.values = values;
  if (!service.run_dispatcher()) {
    std::fprintf(stderr, "Error: not started by the service manager; use -i and -s, or -c or -d\n");
    return exit_failed;
  }
  return exit_ok;
}

int service_command(const std::string& argument, const startup_values& values) {
  auto services = file_service_manager::from_environment();
  auto settings = file_registry::from_environment();
  return service_command(argument, values, *services, *settings, program_path());
}

int service_mode(startup_values& values, const std::string& buffer) {
  auto services = file_service_manager::from_environment();
  auto settings = file_registry::from_environment();
  return service_mode(values, buffer, *services, *settings);
}
