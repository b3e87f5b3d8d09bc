#pragma once
// The shell calls the console makes on the desktop: opening a URL, file or folder with the desktop's
// handler, and icons in the notification area. GUI thread only.
#include <string>
#include <vector>

#include "console/gui/window/win_window.h"

// ShellExecuteW: opens a URL, a file or a folder with the desktop's handler (xdg-open), passing the
// target as one argument and no shell. Returns a value above 32 on success, as the documented call does.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;

// Notification-area icons.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
};
constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETVERSION = 0x00000004;
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace pls::gui {

// One icon as the notification area holds it.
struct notify_icon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback_message = 0;  // 0: none asked for
  HICON icon = nullptr;
  std::wstring tip;
  std::wstring info, info_title;
};

// Where icons go: the headless recorder (the default) or a display's notification area.
struct notify_area {
  virtual ~notify_area() = default;
  // False when there is no notification area to show the icon in.
  virtual bool add(const notify_icon& icon) = 0;
  virtual bool modify(const notify_icon& icon) = 0;
  virtual void remove(HWND hwnd, UINT id) = 0;
};
// nullptr: back to the headless recorder.
void set_notify_area(notify_area* area);

// The icons added and not deleted, in the order they were added.
std::vector<notify_icon> notify_icons();
// Whether the headless recorder takes icons (tests of a desktop without a notification area).
void set_headless_notify_area(bool present);
// A mouse message (WM_RBUTTONUP, ...) on an icon: posts the icon's callback message with the icon id
// and the mouse message, as the notification area does; false for an unknown icon.
bool notify_icon_event(HWND hwnd, UINT id, UINT mouse_message);
// A notification area (re)appeared: every top-level window gets the "TaskbarCreated" message, so icons
// are added again.
void broadcast_taskbar_created();
// The mouse message an icon's owner hears when the notification area went away and took the icon
// with it (a value no mouse message has): the icon must be added again once an area reappears.
inline constexpr UINT notify_icon_gone = 0x04F0;
// The display's notification area went away: every icon is forgotten and its owner hears
// notify_icon_gone through the icon's callback message.
void notify_area_gone();

}  // namespace pls::gui
