#include "server/main/xpls_service.h"

#include <cstdio>

#include "engine/logger.h"
#include "engine/tcp_listener_group.h"
#include "server/main/config_presence.h"
#include "server/main/pls_main_server.h"

namespace pls {

xpls_service::xpls_service(const std::string& name, const std::string& display_name, const std::string& description,
                           service_manager& manager)
    : win_service(name, display_name, description, manager) {}

xpls_service::~xpls_service() = default;

namespace {

// A start that fails says why on the service's error output, where its layer keeps it for the one who
// started it (the state folder's log, or the journal).
void say_why(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

bool xpls_service::on_start(uint32_t& win32_exit_code, uint32_t& service_exit_code) {
  uint32_t server_id[4] = {};
  parse_server_id(values.server_id_text, server_id);

  std::string folder = values.profile_folder.empty() ? std::string("./") : values.profile_folder;
  // A service often runs as root: a profile folder another account may write is refused before anything
  // in it is touched, as in the other modes.
  const profile_folder_verdict folder_check = check_profile_folder(folder);
  if (!folder_check.refusal.empty()) {
    say_why("Error: " + folder_check.refusal);
    win32_exit_code = win32_service_specific_error;
    service_exit_code = exit_profile_unusable;
    return false;
  }
  // Two servers writing one profile's files would corrupt them, whatever mode each runs in.
  profile_lock::result held = lock_.acquire(folder);
  if (held != profile_lock::result::acquired) {
    say_why(profile_lock_refusal(folder, held));
    win32_exit_code = win32_service_specific_error;
    service_exit_code = held == profile_lock::result::held_elsewhere ? exit_profile_locked : exit_profile_unusable;
    return false;
  }
  std::string reason;
  config_values readable;
  config_presence presence = probe_config_file(values.config_path, reason, &readable);
  if (presence == config_presence::unreadable || presence == config_presence::damaged) {
    std::string line = refusal_line(presence, values.config_path, reason);
    log_refused_start(values.profile_folder, readable, line);
    say_why(line);
    lock_.release();
    win32_exit_code = win32_service_specific_error;
    service_exit_code = exit_config_unreadable;
    return false;
  }
  const log_folder_verdict log_check = check_start_log_folder(values.profile_folder, readable);
  if (!log_check.refusal.empty()) {
    say_why("Error: " + log_check.refusal);
    lock_.release();
    win32_exit_code = win32_service_specific_error;
    service_exit_code = exit_profile_unusable;
    return false;
  }
  listener_group_ = std::make_unique<tcp_listener_group>(true);
  main_server_ = std::make_unique<pls_main_server>(listener_group_.get());
  main_server_->watch_profile(&lock_);
  // Console logging is always off for a service: it has no console.
  if (!main_server_->start(values.profile_folder, values.config_path, true, values.commands_path, true, server_id)) {
    // Said once the threads it may have started are stopped: the service's error output may take nothing.
    on_stop();
    say_why("Error: the server could not start (see the log in " + folder + ")");
    win32_exit_code = win32_service_specific_error;
    service_exit_code = exit_start_failed;
    return false;
  }
  if (presence != config_presence::usable) LOG(LOG_MAIN, "%s", defaults_notice(presence, values.config_path).c_str());
  if (!layer_note.empty()) LOG(LOG_MAIN, "%s", layer_note.c_str());
  if (!folder_check.warning.empty()) LOG(LOG_ERRORS, "Warning: %s", folder_check.warning.c_str());
  if (!log_check.warning.empty()) LOG(LOG_ERRORS, "Warning: %s", log_check.warning.c_str());
  return true;
}

void xpls_service::on_stop() {
  if (main_server_) {
    main_server_->detach_listeners();
    main_server_->stop();
    listener_group_.reset();
    main_server_.reset();
  }
  listener_group_.reset();
  lock_.release();
}

}  // namespace pls
