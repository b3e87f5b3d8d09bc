#pragma once
// CGUIBase, the console's shell object: owns the GUI thread's message loop and a hidden top-level window,
// creates the four GUI modules and connects them through the message bus, carries notifications posted
// by the control client's threads onto the GUI thread, hands closed dialogs to the action thread for
// deletion, keeps the tray icon with its menu, and controls the local server. One per program; Run is
// its whole life. GUI thread only, except GetMainWindow, PostAction and posts to the hidden window.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/engine/action_queue.h"
#include "console/engine/local_server_control.h"
#include "console/engine/server_launcher.h"
#include "console/engine/shell_skin.h"
#include "console/gui/framework/atl_window.h"
#include "console/gui/framework/message_loop.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/shell/shell_dialogs.h"
#include "platform/service_manager.h"

namespace pls {

class CParamBag;
class CSkinPopupMenu;

// What Run makes, so tests and later issues can hand in their own parts. Empty factories give the
// defaults: the stand-in modules, the image engine, the built-in skin stand-in, the machine's service
// layer and the process launcher of the server beside the console.
struct gui_parts {
  using module_factory = std::function<std::unique_ptr<IGUIModule>(IPLSEngine*)>;
  std::vector<module_factory> modules;  // in creation order; empty: main, simple dialogs, core, popup dialogs
  module_factory main_module;           // the main module of the defaults; empty: the stand-in
  module_factory popup_module;          // the popup dialogs module of the defaults; empty: the stand-in
  module_factory simple_module;         // the simple dialogs module of the defaults; empty: the stand-in
  std::function<std::unique_ptr<IImageEngine>()> image_engine;
  std::function<std::unique_ptr<shell_skin>(IPLSEngine*)> skin;
  std::unique_ptr<service_manager> services;
  std::unique_ptr<server_launcher> launcher;
  std::string program_path;  // the console's program file; empty: this process's
  // Called on the GUI thread once the loop runs (tests drive the console from here).
  std::function<void(class CGUIBase&)> on_running;
  // Work the first window need not wait for: run once on the GUI thread after the first module's start-up
  // (its window on the screen), before the next module's.
  std::function<void()> after_first_window;
  // Work that only lets the first window come sooner (caches filled ahead): ConsoleMain runs each once on a
  // helper thread of its own (warm_up_threads) as soon as this console holds its single instance, beside
  // the skin's reading, and joins them once the first window is up. Not run when the start goes no further.
  std::vector<std::function<void()>> warm_ups;
  // What the start says on stderr (how it runs) once it goes on: a start that hands over to the console
  // already running, or is refused, runs in no way.
  std::string start_notice;
};

inline constexpr UINT tray_icon_id = 130;
// The icon's window message keeps the number of the bus message its events go out as.
inline constexpr UINT tray_callback_message = bus_tray_event;
inline constexpr int tray_frame_idle = 0;
inline constexpr int tray_frame_active = 255;
inline constexpr UINT tray_command_show_hide = 31000;
inline constexpr UINT tray_command_exit = 31100;
inline constexpr UINT tray_command_about = 31200;
// The question a close asks when no notification area holds the icon: the window cannot hide then.
inline constexpr int quit_question_dialog = 1018;
inline constexpr int quit_question_type = 3;  // yes / no
// Posted to the hidden window when a second start asks this console to come forward.
inline constexpr UINT shell_activate_message = WM_APP + 0x40;
// Posted to the hidden window when the program is asked to end (SIGTERM): the console exits, a service
// keeps running.
inline constexpr UINT shell_quit_message = WM_APP + 0x42;

using CGUIBaseWindow = CWindowImpl<class CGUIBase, CWindow, CWinTraits<WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>>;

class CGUIBase : public CGUIBaseWindow, public shell_dialogs<IPLSEngine> {
 public:
  explicit CGUIBase(gui_parts parts = {});
  ~CGUIBase() override;

  // The whole GUI life: returns 0.
  int Run();
  // Run's steps before and after the message loop, for tests that pump the loop themselves. Start is
  // false when the hidden window cannot be made (nothing is left running then).
  bool Start();
  void Finish();
  // Delivers to every module in creation order on the calling thread.
  int Broadcast(int message, int code, CParamBag* bag);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // IEngine
  int SendMessage(int message, int code, CParamBag* bag) override;
  void PostAction(ISelfDestroyerGUIEngine* action) override { actions_.Post(action); }
  HWND GetMainWindow() override;
  IImageEngine* GetImageEngine() override { return images_.get(); }
  ISkinEngine* GetSkinEngine() override { return skin_ ? skin_->engine() : nullptr; }
  // IPLSEngine
  int Reserved() override { return 0; }
  CParamBag* GetBindings(CParamBag* out) override;
  void GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) override;
  bool ShellOpen(const std::wstring& path) override;
  bool OpenUrl(const std::wstring& address) override;
  // The dialogs: shell_dialogs.
  std::wstring GetUserDataFolder() override;
  std::wstring GetLocalServerFolder() override;
  void CloseSession(int32_t session_id) override;
  void GetCurrentSelection(CServerConnection& out) override;
  int QueryItemCount(CParamBag& bag) override;
  void FindTreeItem(uint8_t kind, const std::wstring& name, CTreeRoomsItem& out) override;
  void NotifySelectionName(const std::wstring& text) override;
  bool IsAutorunEnabled() override;
  void SetAutorun(bool on) override;
  server_start StartServer() override { return server_ ? server_->StartServer() : server_start::failed; }
  void StopServer() override {
    if (server_) server_->StopServer();
  }
  bool PostQuitToServer() override { return server_ && server_->PostQuitToServer(); }
  int GetServiceState(bool& starts_automatically) override;
  bool IsServiceRunning() override { return server_ && server_->IsServiceRunning(); }
  void SetRunMode(bool to_service) override {
    if (server_) server_->SetRunMode(to_service);
  }
  HWND GetMainDialogWindow() override;
  bool IsValidEmail(const std::wstring& text) override;
  void ShowMainDialog() override;
  int RatePasswordStrength(const std::wstring& password, const std::wstring& user) override;
  void RequestExit() override;

  void ShowAboutDialog();
  // Adds, modifies or deletes the tray icon; frame 0 the idle picture, 255 the active one.
  bool UpdateTrayIcon(DWORD action, int frame);

  local_server_control* server() { return server_.get(); }
  shell_skin* skin() { return skin_.get(); }
  CMessageLoop& loop() { return loop_; }
  int modal_depth() const { return modal_depth_; }
  bool hook_installed() const;
  size_t module_count() const { return modules_.size(); }
  const std::wstring& program_path() const { return program_path_; }
  bool tray_icon_shown() const { return tray_shown_; }
  // The tray menu's description bag (code 51).
  CParamBag TrayMenuDescription();

 private:
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnNetworkMessage(int code, CParamBag* bag);
  void OnTrayNotify(UINT id, UINT mouse_message);
  void ShowTrayMenu();
  void AskToQuit();
  void OnModalLoop(int code);
  void Shutdown();
  // The service layer, the server launcher and the local server control, for the program in `folder`.
  // The start-up broadcast: each module in creation order, the first window shown put on the screen at once.
  void BroadcastInit(CParamBag& init);
  void MakeServerControl(const std::wstring& folder);
  void BringToFront(HWND window);
  static void DrainNetworkMessages(HWND window);

  gui_parts parts_;
  CSkinPopupMenu* tray_menu_ = nullptr;  // only while the tray menu is tracked
  CMessageLoop loop_;
  std::vector<std::unique_ptr<IGUIModule>> modules_;
  action_queue actions_;
  int modal_depth_ = 0;
  int tray_frame_ = 1;
  std::unique_ptr<IImageEngine> images_;
  std::unique_ptr<shell_skin> skin_;
  std::wstring program_path_;
  std::unique_ptr<service_manager> services_;
  std::unique_ptr<server_launcher> launcher_;
  std::unique_ptr<local_server_control> server_;
  UINT taskbar_created_ = 0;
  bool tray_shown_ = false;
  bool quit_question_open_ = false;    // the quit question is shown (GUI thread)
  bool quit_requested_ = false;        // the program was asked to end (GUI thread)
  std::atomic<HWND> hidden_{nullptr};  // the hidden window for other threads; null once it is gone
};

// Posts a notification with its heap bag to the shell's hidden window from any thread; when the post
// fails the bag is freed here, since the shell will never see it.
bool PostNetworkMessage(HWND window, int code, CParamBag* bag);

}  // namespace pls
