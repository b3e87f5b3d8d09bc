#pragma once
// The shell of the main window's tests: the dialogs' test shell (built-in skin, a bus that records each
// message and hands it to the modules in order) with the services the main window calls answered as the
// console's shell answers them: dialog requests go on the bus through the shell's own shell_dialogs, the
// bindings come from the skin, the main dialog's window is asked for on the bus, passwords are rated by the
// shell's rule; the calls that would reach the desktop or the local server are recorded. A test may put its
// own bindings in place of the skin's. Test thread only.
#include <string>
#include <vector>

#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/shell/shell_dialogs.h"

namespace pls::testing {

class main_window_shell : public shell_dialogs<dialogs_shell> {
 public:
  CParamBag* GetBindings(CParamBag* out) override;
  bool OpenUrl(const std::wstring& address) override {
    urls.push_back(address);
    return true;
  }
  std::wstring GetLocalServerFolder() override { return local_server_folder; }
  HWND GetMainDialogWindow() override;
  // The shell's hidden window: a test's own, or none.
  HWND GetMainWindow() override { return hidden_window; }
  void ShowMainDialog() override { ++show_main_dialog_calls; }
  int RatePasswordStrength(const std::wstring& password, const std::wstring& user) override;
  // The shell's own e-mail rule.
  bool IsValidEmail(const std::wstring& text) override;
  bool IsServiceRunning() override { return service_running; }
  void SetRunMode(bool to_service) override { run_modes.push_back(to_service); }
  void StopServer() override { ++stop_server_calls; }
  bool IsAutorunEnabled() override { return autorun; }
  void SetAutorun(bool on) override {
    autorun_writes.push_back(on);
    autorun = on;
  }
  std::wstring GetUserDataFolder() override { return user_data_folder; }
  server_start StartServer() override {
    ++start_server_calls;
    return start_server_succeeds ? server_start::started : start_server_failure;
  }
  void CloseSession(int32_t session_id) override { closed_sessions.push_back(session_id); }

  // The dialog requests (bus_module_message/MM_SHOW_SIMPLE_DIALOG) the bus carried, in order.
  std::vector<CParamBag> dialog_requests() const;
  // The skin's window description of the id (empty when the skin has none).
  CParamBag Description(int id);

  const CParamBag* bindings = nullptr;  // a test's own bindings, else the skin's
  HWND hidden_window = nullptr;

  std::vector<std::wstring> urls;
  std::wstring local_server_folder;  // as the local server that holds the link names its profile
  int show_main_dialog_calls = 0;
  bool service_running = false;
  std::vector<bool> run_modes;
  int stop_server_calls = 0;
  bool autorun = false;
  std::vector<bool> autorun_writes;
  std::wstring user_data_folder;
  int start_server_calls = 0;
  bool start_server_succeeds = true;
  server_start start_server_failure = server_start::failed;  // what a start that does not succeed reports
  std::vector<int32_t> closed_sessions;
  int ratings = 0;  // passwords rated
};

}  // namespace pls::testing
