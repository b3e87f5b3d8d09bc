/*
 * Installs, removes, starts, stops and runs the server's service, and waits for starts and stops
 * to finish. The overloads that take a service_manager do the work; those without one pass in the
 * machine's layer, which is picked on first use and kept for the life of the process. Simple
 * operations build a short-lived xpls_service and forward to it, so no state is kept between them.
 * The two waiting functions send their request first and then poll the manager until the state
 * settles or the time runs out.
 */
#include "server/main/service_wrapper.h"

#include <cstdio>
#include <memory>

#include "engine/clock.h"
#include "platform/folders.h"
#include "platform/processes.h"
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

// Unset and empty variables are both left out, so the service never receives an entry such as
// "PLS_REGISTRY_DIR=" with nothing after it.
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

// Returns at the first line that starts with "Error", even if other text came earlier. "Error:
// port in use\r\n" loses its "\r", then the search from index 5 skips the colon and space and
// yields "port in use". A bare "Error:" has nothing left after that and is returned whole.
std::string service_failure_line(const std::string& output) {
  std::string first_text;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Error", 0) == 0) {
      size_t text = line.find_first_not_of(": ", 5);
      return text == std::string::npos ? line : line.substr(text);
    }
    // Remembers the first line that is not just blanks as the fallback, should no "Error" line
    // follow.
    if (first_text.empty() && line.find_first_not_of(" \t") != std::string::npos) first_text = line;
  }
  return first_text;
}

service_start_outcome service_start_and_wait(service_manager& services, uint32_t wait_ms,
                                             const std::string& journal_hint) {
  service_start_outcome outcome;
  // The outcome still holds its default, not_started, when the request is refused.
  if (!service_start_stop(services, true)) return outcome;
  const uint64_t began = clock_ms();
  bool seen_starting = false;
  for (;;) {
    std::optional<service_info> info = services.query(service_name);
    uint64_t waited = clock_ms() - began;
    // A service the manager does not report is treated as stopped, so it goes through the same
    // grace period below.
    uint32_t state = info ? info->status.current_state : service_stopped;
    if (state == service_running) {
      outcome.what = service_start_outcome::kind::running;
      return outcome;
    }
    if (state != service_stopped) seen_starting = true;
    // Seen starting at 100 ms and stopped at 200 ms, the stop is believed at once. If every poll
    // has read "stopped", it is believed only from 2000 ms on, because the start may not have
    // begun yet.
    if (state == service_stopped && (seen_starting || waited >= service_start_grace_ms)) {
      outcome.what = service_start_outcome::kind::stopped;
      outcome.reason = info ? service_failure_line(info->output) : std::string();
      if (outcome.reason.empty()) {
        uint32_t code = info ? info->status.service_exit_code : 0;
        outcome.reason = "it printed no reason (service exit code " + std::to_string(code) + ")";
        if (!journal_hint.empty()) outcome.reason += "; its output is in the journal: " + journal_hint;
      }
      return outcome;
    }
    // Checked after the states, so a result that arrives on the last poll still counts. With a
    // `wait_ms` below the grace period, a service that only ever read "stopped" is reported as
    // still_starting.
    if (waited >= wait_ms) {
      outcome.what = service_start_outcome::kind::still_starting;
      return outcome;
    }
    sleep_ms(100);
  }
}

service_stop_outcome service_stop_and_wait(service_manager& services, uint32_t wait_ms) {
  // The process that runs the service reads "stopped" as soon as the service says so, while it still ends
  // (it writes its files back and lets go of its profile): the stop is over once that process is gone too.
  const std::optional<service_info> before = services.query(service_name);
  // Taken before the stop request, while the manager can still name the process.
  const pid_t pid = before ? before->pid : 0;
  const std::optional<uint64_t> started = pid > 0 ? process_start_time(pid) : std::nullopt;
  // The pid alone is not enough: the system may give it to a new process during the wait.
  // Comparing start times keeps the loop from waiting for a stranger. Without a known pid or start
  // time this is false, and the reported state alone decides.
  auto process_runs = [&] { return started && process_alive(pid) && process_start_time(pid) == started; };
  if (!service_start_stop(services, false)) return service_stop_outcome::not_stopped;
  const uint64_t began = clock_ms();
  for (;;) {
    std::optional<service_info> info = services.query(service_name);
    // Removed meanwhile: the layer cleans up a removed service once its process has ended.
    if ((!info || info->status.current_state == service_stopped) && !process_runs())
      return service_stop_outcome::stopped;
    // Comes after the check above, so even a `wait_ms` of 0 looks at the state once.
    if (clock_ms() - began >= wait_ms) return service_stop_outcome::still_stopping;
    sleep_ms(100);
  }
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
  // Blocks until the service has stopped, so `values` and `layer_note` must be set before it.
  // `error` is written only on failure.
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

// The local static is initialised on the first call only, so later calls get the same manager and
// the same description line.
chosen_layer& layer() {
  static chosen_layer chosen = [] {
    chosen_layer c;
    c.manager = machine_service_manager(&c.line);
    // The cast gives null for any other kind of layer, which then gets no log callback.
    if (auto* systemd = dynamic_cast<systemd_service_manager*>(c.manager.get()))
      // Notes of the service switches (lingering of a user's units) go to the one who typed them.
      systemd->set_log([](const std::string& note) { std::printf("%s\n", note.c_str()); });
    return c;
  }();
  return chosen;
}

// The pointer is borrowed; the static in layer() keeps ownership, so callers must not delete it.
service_manager* services() { return layer().manager.get(); }

}  // namespace

// The startup values are not read here. What the service learns about its folders comes from the
// environment variables recorded at this moment, so changing them later needs a new install.
service_install_result service_install(const startup_values&) {
  return service_install(*services(), program_path(), service_recorded_environment());
}

service_remove_result service_uninstall() { return service_uninstall(*services()); }

bool service_installed() {
  auto layer = services();
  service_info info;
  // A manager that cannot be read is asked anyway: the action that follows says what failed.
  return layer && layer->lookup(service_name, info) != service_lookup::not_installed;
}

bool service_start_stop(bool start) { return service_start_stop(*services(), start); }

bool service_set_autostart(bool on) { return service_set_autostart(*services(), on); }

bool service_run_dispatcher(startup_values& values, std::string& error) {
  return service_run_dispatcher(*services(), values, error, layer().line);
}

// Cuts the leading label, so "service layer: state folder /x" becomes "state folder /x". A line
// without that label is returned unchanged.
std::string service_layer_description() {
  const std::string prefix = "service layer: ";
  const std::string& line = layer().line;
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

bool service_layer_is_state_folder() { return dynamic_cast<file_service_manager*>(services()) != nullptr; }

service_start_outcome service_start_and_wait() {
  // Stays empty for a layer other than systemd, and the failure reason then mentions no journal.
  // For a user manager it becomes "journalctl --user -u " plus the service name; the system scope
  // drops "--user", since the two keep separate units.
  std::string hint;
  if (auto* systemd = dynamic_cast<systemd_service_manager*>(services()))
    hint =
        std::string("journalctl ") + (systemd->scope() == systemd_scope::user ? "--user " : "") + "-u " + service_name;
  return service_start_and_wait(*services(), service_start_wait_ms, hint);
}

service_stop_outcome service_stop_and_wait() { return service_stop_and_wait(*services(), service_stop_wait_ms); }

}  // namespace pls
