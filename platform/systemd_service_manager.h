#pragma once
// Services on the machine's systemd: each service is a unit "<name>.service" this layer writes, and every
// request goes to systemctl as an argument vector (never through a shell). As root the system manager
// (units in /etc/systemd/system/), otherwise the user's own manager (`systemctl --user`, units in
// $XDG_CONFIG_HOME/systemd/user/), so a normal user installs and runs the server without elevation.
// Inside the service's process the dispatcher reports through sd_notify, and SIGTERM (systemd's stop)
// reaches the control handler as the stop request.
// Managing calls from any thread; one dispatcher per process.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ranked_mutex.h"
#include "platform/service_manager.h"
#include "platform/systemd_unit.h"

namespace pls {

class systemd_service_manager : public service_manager {
 public:
  // `unit_folder`: where units are written; `systemctl`: the program run for every request (found on PATH
  // unless it has a slash).
  systemd_service_manager(systemd_scope scope, std::string unit_folder, std::string systemctl = "systemctl");
  // The scope of this process (system as root, else user) and its unit folder.
  static std::unique_ptr<systemd_service_manager> for_this_process();
  // True when systemd runs this machine and the scope's manager answers.
  static bool available(systemd_scope scope, const std::string& systemctl = "systemctl");
  static systemd_scope scope_of_this_process();

  // Notes for the log (the scope chosen, lingering of a user's units); none are secrets.
  void set_log(std::function<void(const std::string&)> log);
  systemd_scope scope() const { return scope_; }
  const std::string& unit_folder() const { return folder_; }

  service_install_result install(const service_config& config) override;
  service_remove_result remove(const std::string& name) override;
  bool start(const std::string& name) override;
  bool control(const std::string& name, uint32_t code) override;
  bool set_autostart(const std::string& name, bool on) override;
  bool set_description(const std::string& name, const std::string& text) override;
  service_lookup lookup(const std::string& name, service_info& info) override;

  bool run_dispatcher(const std::string& name, main_function main) override;
  bool register_control_handler(const std::string& name, control_handler handler) override;
  bool set_status(const service_status& status) override;

  // What `systemctl show` reports of a unit, mapped onto the service states (exposed for tests).
  static service_status status_from_show(const std::map<std::string, std::string>& show);

  // How long one systemctl call may take before it is abandoned.
  static constexpr int systemctl_timeout_ms = 30000;

 private:
  struct run_result {
    int exit_code = -1;  // -1: could not run or timed out
    std::string output;
  };
  run_result systemctl(std::vector<std::string> args);
  std::string unit_path(const std::string& name) const;
  void log(const std::string& line);

  systemd_scope scope_;
  std::string folder_;
  std::string systemctl_;
  ranked_mutex mutex_{lock_rank::service_log_sink};  // the log sink
  std::function<void(const std::string&)> log_;
  service_dispatch dispatch_;
};

}  // namespace pls
