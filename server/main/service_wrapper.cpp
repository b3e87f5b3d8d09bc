#include "server/main/service_wrapper.h"

#include <memory>

#include "platform/folders.h"
#include "platform/service_manager.h"
#include "server/main/xpls_service.h"

namespace pls {

service_install_result service_install(service_manager& services, const std::string& program,
                                       const std::vector<std::string>& environment) {
  xpls_service service(service_name, service_display_name, service_description, services);
  return service.install({program}, environment);
}

std::vector<std::string> service_recorded_environment() {
  std::vector<std::string> out;
  for (const char* name : service_recorded_variables)
    if (std::string value = env_value(name); !value.empty()) out.push_back(std::string(name) + "=" + value);
  return out;
}

service_remove_result service_uninstall(service_manager& services) {
  xpls_service service(service_name, service_display_name, service_description, services);
  return service.uninstall();
}

bool service_start_stop(service_manager& services, bool start) {
  xpls_service service(service_name, service_display_name, service_description, services);
  return service.start_stop(start);
}

bool service_set_autostart(service_manager& services, bool on) {
  xpls_service service(service_name, service_display_name, service_description, services);
  return service.set_autostart(on);
}

bool service_run_dispatcher(service_manager& services, const startup_values& values, std::string& error) {
  xpls_service service(service_name, service_display_name, service_description, services);
  service.values = values;
  if (!service.run_dispatcher()) {
    error = "not started by the service manager; install and start the service with -i and -s, or use -c or -d";
    return false;
  }
  return true;
}

namespace {

std::unique_ptr<file_service_manager> services() { return file_service_manager::from_environment(); }

}  // namespace

service_install_result service_install(const startup_values&) {
  return service_install(*services(), program_path(), service_recorded_environment());
}

service_remove_result service_uninstall() { return service_uninstall(*services()); }

bool service_installed() {
  auto layer = services();
  return layer && layer->query(service_name).has_value();
}

bool service_start_stop(bool start) { return service_start_stop(*services(), start); }

bool service_set_autostart(bool on) { return service_set_autostart(*services(), on); }

bool service_run_dispatcher(startup_values& values, std::string& error) {
  return service_run_dispatcher(*services(), values, error);
}

}  // namespace pls
