/*
 * Turns the service's state, the server's window and its named marker into the launches, quit
 * posts and timer rounds that start, stop or switch the local server. State reads go through
 * GetServiceState, which uses up a pending prefetch before it asks the service layer. A change of
 * mode is spread over time: SetRunMode asks the old instance to go and arms the timer, and each
 * OnWatchTimer call then either waits another round or launches the new instance.
 * service_mode_target_ carries the wanted mode between those calls, so it is set before the timer
 * is armed.
 */
#include "console/engine/local_server_control.h"

#include <filesystem>

#include "console/engine/server_launcher.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "platform/message_window.h"
#include "platform/named_marker.h"
#include "platform/processes.h"
#include "platform/service_manager.h"
#include "server/console_link/shared_memory.h"
#include "server/main/server_process.h"

namespace pls {

namespace {

// Bus numbers and codes the exit path sends.

std::string canonical_path(const std::string& path) {
  // The error_code overload reports a failure instead of throwing, and the path is then used as
  // given. A tail that does not exist is accepted too.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

int QueryServiceState(service_manager* services, const std::string& name, bool& automatic) {
  // Cleared before the first return, so the caller's old value does not survive a failed look-up.
  automatic = false;
  if (!services) return service_state_unknown;
  service_info info;
  switch (services->lookup(name, info)) {
    case service_lookup::not_installed: return service_state_not_installed;
    case service_lookup::unreadable: return service_state_unknown;
    case service_lookup::found: break;
  }
  automatic = info.config.autostart;
  return info.status.current_state == service_running ? service_state_running : service_state_stopped;
}

local_server_control::local_server_control(service_manager* services, server_launcher& launcher,
                                           server_locator locate_server, HWND timer_window)
    : services_(services), launcher_(launcher), locate_server_(std::move(locate_server)), timer_window_(timer_window) {}

const wchar_t* local_server_control::ServiceVerb() { return verb_runas; }

void local_server_control::PrefetchServiceState() {
  // A look-up still pending or an answer already held makes a further call do nothing.
  if (prefetch_.valid() || start_up_answer_) return;
  // The task copies the services pointer and does not capture this, so it touches no member; the
  // answer crosses threads only through the future. The async policy forces a thread, where the
  // default one could put the look-up off until get().
  prefetch_ = std::async(std::launch::async, [services = services_] {
    service_answer answer;
    answer.state = QueryServiceState(services, service_name, answer.automatic);
    return answer;
  });
}

void local_server_control::EndStartUp() {
  if (prefetch_.valid()) prefetch_.get();  // the service layer is the GUI thread's alone again
  start_up_answer_.reset();
}

int local_server_control::GetServiceState(bool& automatic) {
  // get() waits for the look-up and leaves the future invalid, so it can be taken once; the answer
  // is kept for the reads that follow.
  if (prefetch_.valid()) start_up_answer_ = prefetch_.get();
  if (start_up_answer_) {
    automatic = start_up_answer_->automatic;
    return start_up_answer_->state;
  }
  return QueryServiceState(services_, service_name, automatic);
}

bool local_server_control::IsServiceRunning() {
  bool automatic = false;
  return GetServiceState(automatic) == service_state_running;
}

bool local_server_control::ServerWindowExists() const {
  return window_exists(daemon_window_class, daemon_window_title);
}

bool local_server_control::LocalLinkHeld() const { return named_marker::is_held(shared_memory::server_marker_name); }

server_start local_server_control::StartServer() {
  // Asked only on the paths that launch, so a server that already runs is reported as started even
  // when no program is found.
  const auto program_found = [this] { return locate_server_ && !locate_server_().empty(); };
  bool automatic = false;
  const int state = GetServiceState(automatic);
  // What this may launch changes the state: later reads ask again.
  start_up_answer_.reset();
  switch (state) {
    case service_state_stopped:
      if (!program_found()) return server_start::not_found;
      // The target changes only after a successful launch; a failed one leaves the mode as it was.
      if (!launcher_.launch(ServiceVerb(), switch_start)) return server_start::failed;
      service_mode_target_ = true;
      return server_start::started;
    case service_state_running: service_mode_target_ = true; return server_start::started;
    default:
      // A server started by hand in console mode keeps no window, but holds the local console link as an
      // application-mode one does: it runs, and a second server on the same profile would only fail.
      if (ServerWindowExists() || LocalLinkHeld()) return server_start::started;
      if (!program_found()) return server_start::not_found;
      if (!launcher_.launch(verb_open, switch_daemon)) return server_start::failed;
      service_mode_target_ = false;
      return server_start::started;
  }
}

void local_server_control::StopServer() {
  if (IsServiceRunning()) {
    launcher_.launch(ServiceVerb(), switch_stop);
    return;
  }
  PostQuitToServer();
}

bool local_server_control::PostQuitToServer() {
  window_ref window = find_window(daemon_window_class, daemon_window_title);
  if (!window.valid()) return false;
  // Another program may hold the name: only our own server is asked to quit.
  std::string owner = process_exe_path(window.owner_pid());
  const std::string program = locate_server_ ? locate_server_() : std::string();
  // An empty path on either side refuses the post, so an owner that cannot be identified is not
  // asked to quit.
  if (owner.empty() || program.empty() || !same_program(owner, canonical_path(program))) return false;
  return window.post(message_window::quit_message);
}

void local_server_control::StartWatchTimer() {
  // Setting a timer with the same window and id replaces the pending one, so repeated calls do not
  // pile up.
  if (timer_window_) SetTimer(timer_window_, watch_timer_id, watch_timer_ms, nullptr);
}

void local_server_control::SetRunMode(bool to_service) {
  bool automatic = false;
  int state = GetServiceState(automatic);
  if (to_service) {
    if (state == service_state_running) return;
    // The result does not matter here: the timer round looks at the window itself to learn whether
    // the old server is gone.
    PostQuitToServer();
    service_mode_target_ = true;
    StartWatchTimer();
    return;
  }
  if (ServerWindowExists()) return;
  if (state == service_state_stopped || state == service_state_running)
    launcher_.launch(ServiceVerb(), switch_uninstall);
  service_mode_target_ = false;
  StartWatchTimer();
}

void local_server_control::OnWatchTimer() {
  // A window timer repeats until killed. Killing it first makes each round a single shot, and only
  // the branches that still wait arm it again.
  if (timer_window_) KillTimer(timer_window_, watch_timer_id);
  if (service_mode_target_) {
    // The old application-mode server has not quit yet.
    if (ServerWindowExists()) {
      StartWatchTimer();
      return;
    }
    launcher_.launch(ServiceVerb(), switch_install_start);
    return;
  }
  bool automatic = false;
  // A service that is still listed, even a stopped one, keeps the rounds going, so the
  // application-mode server starts only after the removal is complete.
  if (GetServiceState(automatic) == service_state_not_installed) {
    launcher_.launch(verb_open, switch_daemon);
    return;
  }
  StartWatchTimer();
}

void local_server_control::RequestExit(IPLSEngine& shell, const std::wstring& question) {
  if (IsServiceRunning()) {
    shell.ShowDialog(exit_question_type, exit_question_dialog, shell.GetMainDialogWindow(), question);
    return;
  }
  shell.SendMessage(bus_module_message, MM_HIDE_DIALOGS, nullptr);
  shell.SendMessage(bus_quit, 0, nullptr);
}

void local_server_control::OnExitAnswer(IPLSEngine& shell, int answer) {
  if (answer != 0) ExitProgram(shell, answer == 2);
}

void local_server_control::ExitProgram(IPLSEngine& shell, bool stop_service) {
  // The state is read again because the service may have stopped while the question was open; no
  // stop is launched then.
  if (stop_service && IsServiceRunning()) launcher_.launch(ServiceVerb(), switch_stop);
  shell.SendMessage(bus_module_message, MM_HIDE_DIALOGS, nullptr);
  shell.SendMessage(bus_quit, 0, nullptr);
}

}  // namespace pls
