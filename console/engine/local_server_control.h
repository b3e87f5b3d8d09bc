#pragma once
// The console's side of the local server: reads the service's state, starts and stops the server as a
// service or in application mode (its hidden window), switches between the two and watches a switch on
// timer 3 of the shell's window until the old instance is gone, and decides what becomes of the server
// when the console exits. Owned by the shell; GUI thread only.
#include <future>
#include <optional>
#include <string>

#include "console/engine/server_launcher.h"
#include "console/gui/window/win_window.h"
#include "console/shell/engine.h"

namespace pls {

class service_manager;

// Service states as the console reads them.
inline constexpr int service_state_stopped = 0;
inline constexpr int service_state_unknown = 1;
inline constexpr int service_state_running = 2;
inline constexpr int service_state_not_installed = 3;

// The server's switches.
inline constexpr const char* switch_daemon = "-d";
inline constexpr const char* switch_start = "--start";
inline constexpr const char* switch_stop = "--stop";
inline constexpr const char* switch_install_start = "--installstart";
inline constexpr const char* switch_uninstall = "--uninstall";

inline constexpr UINT_PTR watch_timer_id = 3;
inline constexpr UINT watch_timer_ms = 1000;

// The exit question and its answers.
inline constexpr int exit_question_dialog = 1012;
inline constexpr int exit_question_type = 4;

// The state of a named service: stopped (or any state but running), unknown (no service layer, or one that
// cannot be read or cannot tell the service's status), running or not installed; `automatic` tells whether
// it starts with the machine. Callers take unknown as not installed for starting, not running for stopping.
int QueryServiceState(service_manager* services, const std::string& name, bool& automatic);

class local_server_control {
 public:
  // `services` may be null (no service layer: state unknown). `locate_server` finds the server program
  // the launcher runs; `timer_window` carries the watch timer.
  local_server_control(service_manager* services, server_launcher& launcher, server_locator locate_server,
                       HWND timer_window);

  // Starts reading the service's state on a thread of its own. Until EndStartUp the GUI thread's reads
  // of the state take that answer: the service layer's look-up (a systemctl run on most machines) costs
  // tens of ms, and started before the skin and the main window are built it runs while they are, not
  // between the main window's showing and its mapping. It only reads: the launches stay where they were.
  void PrefetchServiceState();
  // The start-up is over: reads ask the service layer again.
  void EndStartUp();
  int GetServiceState(bool& automatic);
  bool IsServiceRunning();
  // Started when the server runs already or was launched; not found when it would have to be launched
  // and there is no server program.
  server_start StartServer();
  void StopServer();
  // Asks an application-mode server to quit; only a window whose owner runs the server program the
  // console finds is asked, so a stranger holding the name is left alone.
  bool PostQuitToServer();
  void SetRunMode(bool to_service);
  void OnWatchTimer();

  // The tray's exit: asks about a running service first (the answer comes back through OnExitAnswer).
  void RequestExit(IPLSEngine& shell, const std::wstring& question);
  // An answer to the exit question: 0 stays, anything else exits, 2 also stops the service.
  void OnExitAnswer(IPLSEngine& shell, int answer);
  void ExitProgram(IPLSEngine& shell, bool stop_service);

  bool service_mode_target() const { return service_mode_target_; }
  void set_timer_window(HWND window) { timer_window_ = window; }
  bool ServerWindowExists() const;
  // A local server (of any mode but the service) holds the server end of the local console link.
  bool LocalLinkHeld() const;

 private:
  // The verb of the service switches: they need the right to manage services.
  static const wchar_t* ServiceVerb();
  void StartWatchTimer();

  struct service_answer {
    int state = service_state_unknown;
    bool automatic = false;
  };
  service_manager* services_;
  std::future<service_answer> prefetch_;
  std::optional<service_answer> start_up_answer_;
  server_launcher& launcher_;
  server_locator locate_server_;
  HWND timer_window_;
  bool service_mode_target_ = false;
};

}  // namespace pls
