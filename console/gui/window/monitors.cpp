// The virtual screen as one monitor, window placement and window animation.
#include <cstring>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

// Stands for the whole virtual screen: the lookups below return this handle or null, and fill_info
// refuses a different one.
const HMONITOR the_monitor = handle_from_id<HMONITOR>(primary_monitor_id);

RECT screen_rect() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// Nearest and primary mean the same with one monitor, so the flags matter just for a place off the
// screen: MONITOR_DEFAULTTONULL gives null there, other values give the monitor.
HMONITOR by_flags(bool on_screen, DWORD flags) {
  return on_screen || flags != MONITOR_DEFAULTTONULL ? the_monitor : nullptr;
}

bool fill_info(HMONITOR monitor, MONITORINFO* info) {
  // A caller must set cbSize first. The larger MONITORINFOEXW passes too, since it begins with the
  // same fields.
  if (monitor != the_monitor || !info || info->cbSize < sizeof(MONITORINFO)) return false;
  info->rcMonitor = screen_rect();
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &info->rcWork, 0);
  info->dwFlags = MONITORINFOF_PRIMARY;
  return true;
}

}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  RECT s = screen_rect();
  return by_flags(PtInRect(&s, pt), flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  RECT s = screen_rect(), both;
  return by_flags(IntersectRect(&both, &s, rect), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // A window without a readable rectangle counts as off screen, so the default flags still yield
  // the monitor.
  if (!GetWindowRect(hwnd, &r)) return by_flags(false, flags);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (!fill_info(monitor, info)) return FALSE;
  // The plain structure has no room for a device name; writing one there would run past its end.
  if (info->cbSize >= sizeof(MONITORINFOEXW))
    std::wcscpy(static_cast<MONITORINFOEXW*>(info)->szDevice, L"\\\\.\\DISPLAY1");
  return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) { return fill_info(monitor, info); }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out) {
  window* w = find_window(hwnd);
  if (!w || !out) return FALSE;
  out->flags = 0;
  out->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  out->ptMinPosition = POINT{-1, -1};
  out->ptMaxPosition = POINT{-1, -1};
  // While maximized, rect is the enlarged rectangle, so the one to restore comes from normal_rect,
  // even if the window is also minimized.
  out->rcNormalPosition = w->maximized ? w->normal_rect : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
  window* w = find_window(hwnd);
  if (!w || !p) return FALSE;
  const RECT& n = p->rcNormalPosition;
  // A maximized window stays where it is; the new rectangle takes effect when it is restored.
  if (w->maximized) {
    w->normal_rect = n;
  } else {
    SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // SetWindowPos can run the window procedure, which may destroy the window, hence the second
  // check.
  if (IsWindow(hwnd) && p->showCmd != static_cast<UINT>(SW_SHOWNORMAL) && p->showCmd != static_cast<UINT>(SW_NORMAL))
    ShowWindow(hwnd, static_cast<int>(p->showCmd));
  return TRUE;
}

// The end state at once: shown (activated with AW_ACTIVATE) or hidden.
BOOL AnimateWindow(HWND hwnd, DWORD, DWORD flags) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  bool visible = w->style & WS_VISIBLE;
  if (flags & AW_HIDE) {
    // Hiding a hidden window, like showing a visible one below, fails because there is no change
    // to animate.
    if (!visible) return FALSE;
    ShowWindow(hwnd, SW_HIDE);
    return TRUE;
  }
  if (visible) return FALSE;
  ShowWindow(hwnd, (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
  return TRUE;
}
