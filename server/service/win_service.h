#pragma once
// A background service over the service-manager layer: install, remove, start, stop and start type of
// one named service, and, inside the service's process, the dispatcher with the service main, the
// control handler and the pending-state heartbeat. One object per process (win_service::instance).
// Threads: the dispatcher's thread runs the control handler; the layer's service thread runs
// service_main, on_start, the stop polling and on_stop; a heartbeat thread reports pending states.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ranked_mutex.h"
#include "platform/service_manager.h"

namespace pls {

class win_service {
 public:
  // Heartbeat: one report per second while a state is pending, each promising the next within 2 s.
  static constexpr uint32_t pending_wait_hint_ms = 2000;
  static constexpr uint32_t heartbeat_period_ms = 1000;
  static constexpr uint32_t stop_poll_ms = 100;

  // Throws std::logic_error("only allow single instance at a time") when another object exists.
  win_service(std::string name, std::string display_name, std::string description, service_manager& manager);
  virtual ~win_service();
  win_service(const win_service&) = delete;
  win_service& operator=(const win_service&) = delete;

  // The one object of the process, null when none.
  static win_service* instance();

  // Installs the service to run `command` (the program's absolute path and its arguments) with the
  // "NAME=value" entries of `environment` on top of the layer's clean one, starting automatically; then
  // writes the description (only when installed).
  service_install_result install(const std::vector<std::string>& command,
                                 const std::vector<std::string>& environment = {});
  bool write_description();
  // Sends the stop request and removes the service. A service that is not installed is reported as such:
  // a caller told "done" would believe a service it mistyped or never made was removed.
  service_remove_result uninstall();
  // Starts the service, or sends it the stop request; does not wait for the state change.
  bool start_stop(bool start);
  // Start type automatic (on) or on demand (off).
  bool set_autostart(bool on);
  // Blocks until the service has stopped; false at once when this process was not started as the service.
  bool run_dispatcher();

  const std::string& name() const { return name_; }
  service_status current_status() const;
  // Rounds of the pending heartbeat's wait: after two more rounds than now, every heartbeat due at the
  // clock's present time has been reported. Tests wait for rounds instead of sleeping.
  uint64_t heartbeat_passes() const { return heartbeat_passes_.load(std::memory_order_acquire); }

 protected:
  // True when the service runs; on false both exit codes are set.
  virtual bool on_start(uint32_t& win32_exit_code, uint32_t& service_exit_code) = 0;
  // Stops what on_start started.
  virtual void on_stop() = 0;

  // The parts of the dispatcher's run (exposed to derived classes and tests).
  void service_main();
  void control_handler(uint32_t control);

 private:
  struct heartbeat;

  void begin_pending(uint32_t state);
  void end_pending();
  void report_pending(heartbeat& beat, uint32_t state);
  void run_until_stop();
  void set_state(uint32_t state);

  std::string name_;
  std::string display_name_;
  std::string description_;
  service_manager& manager_;

  mutable ranked_mutex status_mutex_{lock_rank::service_status};  // status_, and the order of the reports made from it
  service_status status_;
  std::atomic<bool> stop_requested_{false};

  ranked_mutex slot_mutex_{lock_rank::service_heartbeat_slot};  // the one heartbeat slot
  std::unique_ptr<heartbeat> pending_;
  std::atomic<uint64_t> heartbeat_passes_{0};
};

}  // namespace pls
