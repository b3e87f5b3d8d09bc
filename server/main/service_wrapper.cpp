#include "server/main/service_wrapper.h"

#include <cstdio>
#include <memory>

#include "platform/folders.h"
#include "platform/service_layer.h"
#include "platform/service_manager.h"
#include "platform/systemd_service_manager.h"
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

bool service_run_dispatcher(service_manager& services, const startup_values& values, std::string& error,
                            const std::string& layer_note) {
  xpls_service service(service_name, service_display_name, service_description, services);
  service.values = values;
  service.layer_note = layer_note;
  if (!service.run_dispatcher()) {
    error = "not started by the service manager; install and start the service with -i and -s, or use -c or -d";
    return false;
  }
  return true;
}

namespace {

// The machine's service layer, chosen once per process; `layer_line` says which, for the log.
struct chosen_layer {
  std::unique_ptr<service_manager> manager;
  std::string line;
};

chosen_layer& layer() {
  static chosen_layer chosen = [] {
    chosen_layer c;
    c.manager = machine_service_manager(&c.line);
    if (auto* systemd = dynamic_cast<systemd_service_manager*>(c.manager.get()))
      // Notes of the service switches (lingering of a user's units) go to the one who typed them.
      systemd->set_log([](const std::string& note) { std::printf("%s\n", note.c_str()); });
    return c;
  }();
  return chosen;
}

service_manager* services() { return layer().manager.get(); }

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
  return service_run_dispatcher(*services(), values, error, layer().line);
}

}  // namespace pls
