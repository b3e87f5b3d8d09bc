#include "console/engine/gui_base.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "console/core/core_module.h"
#include "console/engine/message_box_look.h"
#include "console/engine/server_launcher.h"
#include "console/engine/server_program.h"
#include "console/engine/small_services.h"
#include "console/engine/startup.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_shell.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/registered_messages.h"
#include "console/shell/standins/standin_modules.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "platform/folders.h"
#include "platform/service_layer.h"

namespace pls {

namespace {

constexpr UINT shell_running_message = WM_APP + 0x41;

// The modal-loop keyboard hook: one per process, for the GUI thread.
HHOOK modal_hook = nullptr;

// Popup menus are top-level windows of the menu class while their loop runs.
bool PopupMenuShown() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu);
}

LRESULT CALLBACK ModalMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && wParam == PM_REMOVE && lParam) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    // An open popup menu's loop takes its keys itself (Esc, Enter, the arrows): a filter seeing them first
    // would press a default button or close a dialog under the menu.
    if (msg->message >= 0x0100 && msg->message <= 0x0108 && !PopupMenuShown()) {
      // Keyboard navigation of the modeless skinned windows keeps working while a modal loop runs.
      CMessageLoop* loop = _Module.GetMessageLoop();
      if (loop && loop->PreTranslateMessage(msg)) {
        msg->message = 0;
        msg->wParam = 0;
        msg->lParam = 0;
      }
    }
  }
  return CallNextHookEx(modal_hook, code, wParam, lParam);
}

// Notifications broadcast as they come.
bool broadcast_as_is(int code) {
  switch (code) {
    case NTF_UNUSED_3129:
    case NTF_SERVER_CONFIG_APPLIED:
    case NTF_SERVER_CONFIG_FAILED:
    case NTF_SERVER_CONFIG_REJECTED:
    case NTF_ROOM_DATA_APPLIED:
    case NTF_OPLIST:
    case NTF_BANLIST:
    case NTF_ROOM_REQUEST_FAILED:
    case NTF_ROOM_CONFIG_REJECTED:
    case NTF_ROOM_INFO:
    case NTF_USER_LIST:
    case NTF_USER_LIST_CHANGED:
    case NTF_STATISTICS:
    case NTF_STATISTICS_CHANGED:
    case NTF_SERVER_STATE:
    case NTF_SERVER_STATE_CHANGED:
    case NTF_OPERATION_RESULT: return true;
    default: return false;
  }
}

std::wstring folder_of(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

CGUIBase::CGUIBase(gui_parts parts) : parts_(std::move(parts)) {}

CGUIBase::~CGUIBase() {
  hidden_ = nullptr;
  if (IsWindow()) DestroyWindow();
  Shutdown();
}

bool CGUIBase::hook_installed() const { return modal_hook != nullptr; }

HWND CGUIBase::GetMainWindow() {
  HWND window = hidden_.load();
  return window && ::IsWindow(window) ? window : nullptr;
}

int CGUIBase::Run() {
  if (!Start()) return 0;
  loop_.Run();
  Finish();
  return 0;
}

bool CGUIBase::Start() {
  _Module.AddMessageLoop(&loop_);
  actions_.Start();
  if (parts_.modules.empty())
    parts_.modules = {
        parts_.main_module ? parts_.main_module : gui_parts::module_factory(CreateMainModuleStandin),
        parts_.simple_module ? parts_.simple_module : gui_parts::module_factory(CreateSimpleDialogsModuleStandin),
        [](IPLSEngine* engine) {
          core_module_options options;
          options.log_level = ConsoleLogLevel();
          return CreateCoreModule(engine, std::move(options));
        },
        parts_.popup_module ? parts_.popup_module : gui_parts::module_factory(CreatePopupDialogsModuleStandin)};
  for (auto& make : parts_.modules)
    if (auto module = make(this)) modules_.push_back(std::move(module));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  RECT empty{0, 0, 0, 0};
  if (!Create(nullptr, empty, nullptr, WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
    Shutdown();
    _Module.RemoveMessageLoop();
    return false;
  }
  hidden_ = m_hWnd;
  program_path_ = wide_from_utf8_or_cp1252(parts_.program_path.empty() ? pls::program_path() : parts_.program_path);
  std::wstring folder = folder_of(program_path_);
  MakeServerControl(folder);
  // The core module reads the service's state when it starts the local server: read while the skin and
  // the main window are built.
  server_->PrefetchServiceState();

  images_ = parts_.image_engine ? parts_.image_engine() : CreateImageEngine(nullptr);
  // The program's own skin and language, built in as its resources.
  skin_ = parts_.skin ? parts_.skin(this) : CreateFacadeShellSkin(this, GetModuleHandleW(nullptr));
  if (skin_) skin_->Initialise(folder + L"Skin", folder + L"DataLanguagePack");
  // The layer's own boxes (a toolkit's warning, a module stand-in's question) look like the program's.
  if (skin_) {
    ISkinEngine* skin_engine = skin_->engine();
    gui::set_message_box_look(message_box_look_of(
        skin_engine ? skin_engine->GetWindowDescriptionByName(L"mainwindow") : CParamBag(), skin_->GetText(L"title")));
  }
  gui::set_message_box_window(&gui::run_message_box);
  if (images_) images_->SetDataFolder(GetUserDataFolder() + L"console_skin/");

  CParamBag init(bus_init);
  BroadcastInit(init);
  server_->EndStartUp();
  UpdateTrayIcon(NIM_ADD, tray_frame_idle);
  if (parts_.on_running) PostMessageW(m_hWnd, shell_running_message, 0, 0);
  return true;
}

void CGUIBase::MakeServerControl(const std::wstring& folder) {
  services_ = parts_.services ? std::move(parts_.services) : machine_service_manager();
  // Looked for at each use: a server installed while the console runs is found at the next start.
  const server_locator locate_server = [console_folder = utf8_from_wide_until_nul(folder)] {
    return find_server_program(console_folder, std::getenv("PATH"));
  };
  if (parts_.launcher) {
    launcher_ = std::move(parts_.launcher);
  } else {
    service_manager* services = services_.get();
    launcher_ = std::make_unique<process_server_launcher>(
        locate_server, [services] { return services && may_manage_services(*services); });
  }
  server_ = std::make_unique<local_server_control>(services_.get(), *launcher_, locate_server, m_hWnd);
}

void CGUIBase::DrainNetworkMessages(HWND window) {
  MSG msg;
  while (PeekMessageW(&msg, window, WM_NETWORK_MESSAGE_TREADSWITCH, WM_NETWORK_MESSAGE_TREADSWITCH, PM_REMOVE))
    delete reinterpret_cast<CParamBag*>(msg.lParam);
}

void CGUIBase::Finish() {
  UpdateTrayIcon(NIM_DELETE, tray_frame_idle);
  // Notifications still queued would never be delivered: their bags are freed here.
  DrainNetworkMessages(m_hWnd);
  hidden_ = nullptr;
  if (IsWindow()) DestroyWindow();
  DrainNetworkMessages(nullptr);
  if (server_) server_->set_timer_window(nullptr);
  PostQuitToServer();
  Shutdown();
  _Module.RemoveMessageLoop();
}

void CGUIBase::Shutdown() {
  actions_.Stop();
  for (auto& module : modules_) module.reset();
  modules_.clear();
  images_.reset();
  skin_.reset();
}

void CGUIBase::BroadcastInit(CParamBag& init) {
  // The window a module shows at its init is on the screen before the next module's init runs, as a
  // windowing system shows a window at once: the core module's service checks and the local server's
  // launch then run while it maps, not before.
  bool presented = false;
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (modules_[i]) modules_[i]->HandleMessage(bus_init, 0, &init);
    if (!presented) presented = gui::present_shown_windows();
    if (i == 0 && parts_.after_first_window) std::exchange(parts_.after_first_window, nullptr)();
  }
}

int CGUIBase::Broadcast(int message, int code, CParamBag* bag) {
  for (size_t i = 0; i < modules_.size(); ++i)
    if (modules_[i]) modules_[i]->HandleMessage(message, code, bag);
  return 0;
}

int CGUIBase::SendMessage(int message, int code, CParamBag* bag) {
  switch (message) {
    case bus_quit:
      Broadcast(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
      Broadcast(bus_quit, code, bag);
      PostQuitMessage(0);
      return 0;
    case bus_modal_loop: OnModalLoop(code); return 0;
    case bus_presence:
      if (bag) bag->Set(CParamValue(1, static_cast<int32_t>(1)));
      return 0;
    case bus_module_message:
      // The answer to the exit question is acted on first, then heard like any other.
      if (code == MM_SIMPLE_DIALOG_CLOSED && bag && bag->Get(2).GetInt() == exit_question_dialog && server_)
        server_->OnExitAnswer(*this, bag->Get(255).GetInt());
      if (code == MM_SIMPLE_DIALOG_CLOSED && bag && bag->Get(2).GetInt() == quit_question_dialog) {
        quit_question_open_ = false;
        if (bag->Get(255).GetInt() == 1) RequestExit();
      }
      return Broadcast(message, code, bag);
    default: return Broadcast(message, code, bag);
  }
}

void CGUIBase::OnModalLoop(int code) {
  if (code != 0) {
    ++modal_depth_;
    if (!modal_hook) modal_hook = SetWindowsHookExW(WH_GETMESSAGE, ModalMessageHook, nullptr, GetCurrentThreadId());
    return;
  }
  if (modal_depth_ > 0 && --modal_depth_ == 0 && modal_hook) {
    UnhookWindowsHookEx(modal_hook);
    modal_hook = nullptr;
  }
}

BOOL CGUIBase::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD map_id) {
  if (map_id != 0) return FALSE;
  lResult = 0;
  if (uMsg == WM_TIMER) {
    OnTimer(wParam);
    return TRUE;
  }
  if (uMsg == WM_DESTROY) {
    OnDestroy();
    return FALSE;  // on to default processing
  }
  // A notification area that (re)appeared gets the icon again (the message carries no bag).
  if (uMsg == taskbar_created_ && lParam == 0) {
    if (tray_shown_) UpdateTrayIcon(NIM_DELETE, tray_frame_idle);
    UpdateTrayIcon(NIM_ADD, tray_frame_idle);
    return TRUE;
  }
  if (uMsg == WM_NETWORK_MESSAGE_TREADSWITCH) {
    OnNetworkMessage(static_cast<int>(wParam), reinterpret_cast<CParamBag*>(lParam));
    return TRUE;
  }
  if (uMsg == static_cast<UINT>(bus_module_message)) {
    SendMessage(bus_module_message, static_cast<int>(wParam), reinterpret_cast<CParamBag*>(lParam));
    return TRUE;
  }
  if (uMsg == tray_callback_message) {
    OnTrayNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return TRUE;
  }
  if (uMsg == WM_COMMAND) {
    switch (LOWORD(wParam)) {
      case tray_command_show_hide: ShowMainDialog(); return TRUE;
      case tray_command_exit: RequestExit(); return TRUE;
      case tray_command_about: ShowAboutDialog(); return TRUE;
      default: break;
    }
  }
  if (tray_menu_ && (uMsg == WM_DRAWITEM || uMsg == WM_MEASUREITEM || uMsg == WM_COMMAND || uMsg == WM_INITMENUPOPUP ||
                     uMsg == WM_EXITMENULOOP)) {
    if (tray_menu_->ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  }
  if (uMsg == shell_activate_message) {
    std::fprintf(stderr, "console: a second start asked this console to come forward\n");
    std::fflush(stderr);
    HWND main = GetMainDialogWindow();
    if (main) BringToFront(main);
    return TRUE;
  }
  if (uMsg == shell_quit_message) {
    // A signal repeats its request until the program ends; the modules' shut-down may outlast a repeat,
    // and the loop's quit waits for an empty queue, so only the first request is acted on.
    if (quit_requested_) return TRUE;
    quit_requested_ = true;
    if (server_) server_->ExitProgram(*this, false);
    return TRUE;
  }
  if (uMsg == shell_running_message) {
    if (parts_.on_running) parts_.on_running(*this);
    return TRUE;
  }
  return FALSE;
}

void CGUIBase::OnTimer(UINT_PTR id) {
  if (id == watch_timer_id && server_) server_->OnWatchTimer();
}

void CGUIBase::OnDestroy() {
  _Module.RemoveMessageLoop();
  if (modal_hook) {
    UnhookWindowsHookEx(modal_hook);
    modal_hook = nullptr;
  }
  modal_depth_ = 0;
}

void CGUIBase::OnNetworkMessage(int code, CParamBag* bag) {
  std::unique_ptr<CParamBag> owned(bag);
  // Two of these carry no bag: the configuration that arrived is told by its code alone.
  if (broadcast_as_is(code)) {
    Broadcast(bus_notification, code, bag);
    return;
  }
  if (!bag) return;
  // The sessions' steps, the delay the server puts on a login among them: the connecting view names it.
  if (code == NTF_SESSION_CONNECTING || code == NTF_LOGIN_DELAYED || code == NTF_SESSION_LOGGED_IN ||
      code == NTF_LOGIN_FAILED || code == NTF_SESSION_FINISHED) {
    uint8_t kind = bag->Get(2).GetByte();
    if (kind == 2 || kind == 3) {
      if (code == NTF_SESSION_LOGGED_IN) UpdateTrayIcon(NIM_MODIFY, tray_frame_active);
      if (code == NTF_LOGIN_FAILED || code == NTF_SESSION_FINISHED) UpdateTrayIcon(NIM_MODIFY, tray_frame_idle);
    }
    Broadcast(bus_notification, code, bag);
  }
}

bool CGUIBase::UpdateTrayIcon(DWORD action, int frame) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = m_hWnd;
  data.uID = tray_icon_id;
  if (action != NIM_DELETE) {
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = tray_callback_message;
    const wchar_t* picture =
        action == NIM_MODIFY && frame == tray_frame_active ? L"animation_stap_enable" : L"animation_stap_disable";
    if (skin_ && images_) {
      std::wstring path = skin_->GetPicturePath(picture);
      if (IImageTS* image = path.empty() ? nullptr : images_->GetImage(path)) data.hIcon = image->GetIcon();
      std::wstring tip = skin_->GetText(L"main_caption").substr(0, 127);
      tip.copy(data.szTip, tip.size());
    }
  } else if (!tray_shown_) {
    return false;
  }
  BOOL ok = Shell_NotifyIconW(action, &data);
  if (action == NIM_ADD) tray_shown_ = ok;
  if (action == NIM_DELETE) tray_shown_ = false;
  return ok;
}

void CGUIBase::OnTrayNotify(UINT id, UINT mouse_message) {
  if (id == tray_icon_id) {
    if (mouse_message == WM_LBUTTONDBLCLK && IsWindow()) ShowMainDialog();
    if (mouse_message == WM_RBUTTONDOWN) ShowTrayMenu();
    if (mouse_message == gui::notify_icon_gone) {
      // The notification area went away with the icon: a hidden window could not be reached again.
      tray_shown_ = false;
      HWND main = GetMainDialogWindow();
      if (main && !::IsWindowVisible(main)) BringToFront(main);
    }
    if (mouse_message == WM_CLOSE) {
      if (HWND main = GetMainDialogWindow()) {
        ::ShowWindow(main, SW_MINIMIZE);
        // Without a tray icon a hidden window could not be reached again.
        if (tray_shown_) ::ShowWindow(main, SW_HIDE);
      }
    }
  }
  CParamBag event(bus_tray_event);
  event.Set(CParamValue(1, static_cast<int32_t>(id)));
  event.Set(CParamValue(2, static_cast<int32_t>(mouse_message)));
  Broadcast(bus_tray_event, 0, &event);
}

CParamBag CGUIBase::TrayMenuDescription() {
  auto text = [this](const wchar_t* key) { return skin_ ? skin_->GetText(key) : std::wstring(); };
  auto picture = [this](const wchar_t* name) { return skin_ ? skin_->GetPicturePath(name) : std::wstring(); };
  CParamBag entries(-1);
  entries.Set(CParamValue(1, static_cast<int32_t>(tray_command_show_hide)));
  entries.Set(CParamValue(2, text(L"str_tray_menu_hide_show")));
  entries.Set(CParamValue(7, static_cast<uint32_t>(0x80000)));
  entries.Set(CParamValue(9, static_cast<int32_t>(-1)));
  entries.Set(CParamValue(17, static_cast<int32_t>(tray_command_about)));
  entries.Set(CParamValue(18, text(L"str_menu_about")));
  entries.Set(CParamValue(20, picture(L"menu_about")));
  entries.Set(CParamValue(23, static_cast<uint32_t>(0)));
  entries.Set(CParamValue(25, static_cast<int32_t>(tray_command_exit)));
  entries.Set(CParamValue(26, text(L"str_menu_exit")));
  entries.Set(CParamValue(28, picture(L"menu_exit")));
  entries.Set(CParamValue(31, static_cast<uint32_t>(0)));
  CParamBag description(menu_bag_popup);
  description.Set(CParamValue(3, static_cast<int32_t>(4)));
  description.Set(CParamValue(4, entries.Serialize()));
  return description;
}

void CGUIBase::AskToQuit() {
  if (quit_question_open_) return;
  quit_question_open_ = true;
  ShowDialog(quit_question_type, quit_question_dialog, GetMainDialogWindow(),
             skin_ ? skin_->GetText(L"sd_question_exit_console") : std::wstring());
}

void CGUIBase::ShowTrayMenu() {
  CSkinPopupMenu menu(this, m_hWnd, TrayMenuDescription(), true);
  tray_menu_ = &menu;
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(m_hWnd);
  menu.Track(TPM_RIGHTBUTTON, at.x, at.y, m_hWnd, nullptr);
  tray_menu_ = nullptr;
  PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

bool PostNetworkMessage(HWND window, int code, CParamBag* bag) {
  if (window &&
      PostMessageW(window, WM_NETWORK_MESSAGE_TREADSWITCH, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(bag)))
    return true;
  // The shell never sees it: the bag is freed here.
  delete bag;
  return false;
}

}  // namespace pls
