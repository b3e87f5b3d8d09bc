// Shell_NotifyIconW: the icons a program keeps in the notification area, handed to the display's area
// or, headless, recorded so tests can see them and click them. GUI thread only.
#include <algorithm>

#include "console/gui/window/win_shell.h"

using namespace pls::gui;

namespace {

// A null area means headless, where headless_present decides whether adding succeeds. The pair of
// hwnd and id is unique in icons, because NIM_ADD refuses a second one.
struct icons_state {
  notify_area* area = nullptr;
  bool headless_present = true;
  std::vector<notify_icon> icons;
};

icons_state& state() {
  static icons_state s;
  return s;
}

// The iterator points into the shared list, so adding or erasing an icon invalidates it.
std::vector<notify_icon>::iterator find_icon(HWND hwnd, UINT id) {
  auto& v = state().icons;
  return std::find_if(v.begin(), v.end(), [&](const notify_icon& i) { return i.hwnd == hwnd && i.id == id; });
}

std::wstring bounded(const WCHAR* text, size_t size) {
  return std::wstring(text, std::wcslen(text) < size ? std::wcslen(text) : size);
}

// Fields without their flag keep their old value, so changing just the tip leaves the callback
// message in place.
void apply(notify_icon& icon, const NOTIFYICONDATAW& d) {
  if (d.uFlags & NIF_MESSAGE) icon.callback_message = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) icon.icon = d.hIcon;
  if (d.uFlags & NIF_TIP) icon.tip = bounded(d.szTip, std::size(d.szTip) - 1);
  if (d.uFlags & NIF_INFO) {
    icon.info = bounded(d.szInfo, std::size(d.szInfo) - 1);
    icon.info_title = bounded(d.szInfoTitle, std::size(d.szInfoTitle) - 1);
  }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* d) {
  if (!d || d->cbSize < sizeof(NOTIFYICONDATAW) || !IsWindow(d->hWnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  auto it = find_icon(d->hWnd, d->uID);
  switch (message) {
    case NIM_ADD: {
      if (it != s.icons.end()) return FALSE;
      notify_icon icon;
      icon.hwnd = d->hWnd;
      icon.id = d->uID;
      apply(icon, *d);
      // The area is asked before the icon is recorded, so a refused icon leaves no entry behind.
      bool shown = s.area ? s.area->add(icon) : s.headless_present;
      if (!shown) return FALSE;
      s.icons.push_back(icon);
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == s.icons.end()) return FALSE;
      apply(*it, *d);
      return s.area ? (s.area->modify(*it) ? TRUE : FALSE) : TRUE;
    case NIM_DELETE:
      if (it == s.icons.end()) return FALSE;
      // This must precede the erase, which invalidates the iterator that supplies the hwnd and id.
      if (s.area) s.area->remove(it->hwnd, it->id);
      s.icons.erase(it);
      return TRUE;
    // The version is not stored; the answer just tells whether the icon exists.
    case NIM_SETVERSION: return it == s.icons.end() ? FALSE : TRUE;
  }
  return FALSE;
}

namespace pls::gui {

// Just the pointer is kept, so the area must stay alive until another one or null is set. Icons
// already recorded are not passed to the new area.
void set_notify_area(notify_area* area) { state().area = area; }
std::vector<notify_icon> notify_icons() { return state().icons; }
void set_headless_notify_area(bool present) { state().headless_present = present; }

// Posts the icon's id as wParam and the mouse message as lParam. An icon without a callback
// message still returns true, but nothing is posted.
bool notify_icon_event(HWND hwnd, UINT id, UINT mouse_message) {
  auto it = find_icon(hwnd, id);
  if (it == state().icons.end() || !IsWindow(hwnd)) return false;
  if (it->callback_message) PostMessageW(hwnd, it->callback_message, id, static_cast<LPARAM>(mouse_message));
  return true;
}

void notify_area_gone() {
  std::vector<notify_icon> gone;
  // Swapping empties the shared list before the owners are told, so an owner that reacts by adding
  // its icon again is not refused as a duplicate.
  gone.swap(state().icons);
  for (const notify_icon& icon : gone)
    if (icon.callback_message && IsWindow(icon.hwnd))
      PostMessageW(icon.hwnd, icon.callback_message, icon.id, static_cast<LPARAM>(notify_icon_gone));
}

void broadcast_taskbar_created() {
  UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  std::vector<HWND> tops;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  // Posting rather than sending means no window procedure has to answer before the next window is
  // reached.
  for (HWND h : tops) PostMessageW(h, message, 0, 0);
}

}  // namespace pls::gui
