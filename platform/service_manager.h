#pragma once
#include <sys/types.h>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ranked_mutex.h"
#include "platform/service_dispatch.h"

namespace pls {

// Named background services: installing, removing, starting, stopping and querying them, and, inside a
// service's own process, the dispatcher through which it reports its state and receives control requests.
// The codes and the status record follow the usual service-control conventions, so a service wrapper
// written for them needs no translation.

// Service states.
inline constexpr uint32_t service_stopped = 1;
inline constexpr uint32_t service_start_pending = 2;
inline constexpr uint32_t service_stop_pending = 3;
inline constexpr uint32_t service_running = 4;
inline constexpr uint32_t service_continue_pending = 5;
inline constexpr uint32_t service_pause_pending = 6;
inline constexpr uint32_t service_paused = 7;

// Control requests.
inline constexpr uint32_t service_control_stop = 1;
inline constexpr uint32_t service_control_pause = 2;
inline constexpr uint32_t service_control_continue = 3;
inline constexpr uint32_t service_control_interrogate = 4;
inline constexpr uint32_t service_control_shutdown = 5;

// Bits of controls_accepted.
inline constexpr uint32_t service_accept_stop = 1;
inline constexpr uint32_t service_accept_pause_continue = 2;
inline constexpr uint32_t service_accept_shutdown = 4;

inline constexpr uint32_t service_own_process = 0x10;

struct service_status {
  uint32_t service_type = service_own_process;
  uint32_t current_state = service_stopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
};

struct service_config {
  std::string name;          // key of the service: letters, digits and "_-." (not first); at most 256
  std::string display_name;  // empty: the name
  std::string description;
  std::vector<std::string> command;  // the program (absolute path) and its arguments
  // "NAME=value" entries the service is started with, on top of the layer's fixed environment (see
  // file_service_manager::start); entries without a name or naming the layer's own variables are dropped.
  std::vector<std::string> environment;
  bool autostart = true;  // start type: automatic, else on demand
};

struct service_info {
  service_config config;
  service_status status;
  pid_t pid = 0;  // the service's process while it runs, else 0
  // The start of what the service wrote to its standard output and error since its last start (at most
  // service_output_limit bytes), so a start that failed can say why. Empty where the layer keeps it
  // elsewhere (systemd: the journal).
  std::string output;
};

inline constexpr size_t service_output_limit = 4096;

enum class service_install_result { installed = 0, exists = 1, display_name_in_use = 2, failed = 3 };
enum class service_remove_result { removed, not_installed, failed };
// What a look-up of a service found: it, no such service, or nothing certain, because the manager or the
// service's status could not be read (a state folder that cannot be read, a systemctl that fails).
enum class service_lookup { found, not_installed, unreadable };

class service_manager {
 public:
  using main_function = service_dispatch::main_function;
  using control_handler = service_dispatch::control_handler;

  virtual ~service_manager() = default;

  // --- managing, from any process ---
  virtual service_install_result install(const service_config& config) = 0;
  // Removes the record. A running service keeps running and is cleaned up when it stops; send it the
  // stop control first to end it.
  virtual service_remove_result remove(const std::string& name) = 0;
  // Launches the installed command as a detached process. Does not wait for it to report RUNNING.
  // False when not installed, already running, or the program could not be started.
  virtual bool start(const std::string& name) = 0;
  // Delivers a control request to the running service's handler. False when the service is not running
  // or does not accept that request in its current state (as a service that is still starting).
  virtual bool control(const std::string& name, uint32_t code) = 0;
  bool stop(const std::string& name) { return control(name, service_control_stop); }
  virtual bool set_autostart(const std::string& name, bool on) = 0;
  virtual bool set_description(const std::string& name, const std::string& text) = 0;
  // Fills `info` when found. A service whose process has gone reads as STOPPED.
  virtual service_lookup lookup(const std::string& name, service_info& info) = 0;
  // The service when the look-up found it; nothing when it is not installed or cannot be read.
  std::optional<service_info> query(const std::string& name);
  bool is_running(const std::string& name);

  // --- inside the service's process ---
  // Runs `main` on a new thread and hands control requests to the registered handler on the calling
  // thread until `main` returns; then true. False at once when this process was not started by start()
  // for that service. SIGTERM and SIGINT reach the handler as the shutdown request.
  virtual bool run_dispatcher(const std::string& name, main_function main) = 0;
  // Called from `main`: where control requests go. False for a name this process is not running.
  virtual bool register_control_handler(const std::string& name, control_handler handler) = 0;
  // Reports the service's status (from any thread of the service's process). False when no service is
  // being dispatched here.
  virtual bool set_status(const service_status& status) = 0;

  // Name check shared by the implementations.
  static bool valid_name(const std::string& name);
};

// The real layer: each service is recorded in a state folder ("<name>.service" its configuration,
// "<name>.status" what it last reported, "<name>.control" the named pipe that carries control requests,
// writable only by the folder's owner, "<name>.log" its standard output and error since its last start).
// Files are replaced whole; a lock file serialises writers.
class file_service_manager : public service_manager {
 public:
  explicit file_service_manager(std::string state_folder);
  // The state folder: $PLS_SERVICE_DIR, else "pls-services/" under the machine-wide application-data base.
  static std::unique_ptr<file_service_manager> from_environment();

  // Environment variables that start() gives the launched process (the first two the dispatcher removes
  // again).
  static constexpr const char* env_name = "PLS_SERVICE_NAME";
  static constexpr const char* env_token = "PLS_SERVICE_TOKEN";
  static constexpr const char* env_folder = "PLS_SERVICE_DIR";
  // A service never inherits the environment of whoever ran start(): it gets PATH (this value), HOME, USER
  // and LOGNAME of its account, LANG=C, the three variables above and its recorded `environment`.
  static constexpr const char* service_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

  const std::string& state_folder() const { return folder_; }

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

 private:
  bool update_config(const std::string& name, const std::function<void(service_config&)>& change);

  std::string folder_;
  ranked_mutex status_mutex_{
      lock_rank::service_manager_status};  // status writes of the service's threads, one at a time
  service_dispatch dispatch_;
};

// In-memory stand-in for tests of a service wrapper. Records every status report in order; start()
// and control() work on the in-memory records, and a test can also push a control request directly.
class memory_service_manager : public service_manager {
 public:
  struct report {
    service_status status;
    uint64_t at_ms;  // monotonic milliseconds when it was reported
  };

  // When false, run_dispatcher fails at once, as in a process not started as a service.
  void set_started_as_service(bool on);
  // When true, every look-up answers unreadable, as a manager that does not answer.
  void set_unreadable(bool on);
  // Called by start() after it recorded START_PENDING (for example to run a dispatcher on a thread).
  void on_start(std::function<void(const std::string&)> launch);
  // Queues a control request for the running dispatcher, whatever the reported state.
  void post_control(uint32_t code);
  std::vector<report> reports() const;
  // Waits up to `timeout_ms` for a report with that state; true when one has arrived (ever).
  bool wait_for_state(uint32_t state, int timeout_ms);
  int start_count() const;
  // Control requests handed to the service's handler so far (after the handler returned).
  size_t handled_controls() const;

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

 private:
  mutable ranked_mutex mutex_{lock_rank::service_manager_records};
  ranked_condition_variable changed_;
  std::map<std::string, service_info> services_;
  std::vector<report> reports_;
  std::deque<uint32_t> controls_;
  std::function<void(const std::string&)> launch_;
  std::string dispatched_;
  control_handler handler_;
  bool started_as_service_ = true;
  bool unreadable_ = false;
  bool main_done_ = false;
  int start_count_ = 0;
  size_t handled_controls_ = 0;
};

}  // namespace pls
