/*
 * Routes window messages to C++ objects and supplies the longer CWindow and reflection members. A
 * handle-to-object table is filled when a window is subclassed or receives its first message; from
 * then on object_window_proc looks the object up and calls its route. During creation the handle
 * is not known yet, so the object waits in a per-thread slot that must be set just before
 * CreateWindowExW. Reflection sends a control's notification back to it at a shifted number, and
 * the default handler shifts it back for DefWindowProcW.
 */
#include "console/gui/framework/atl_window.h"

#include <map>

#include "console/gui/window/window_store.h"

RECT CWindow::rcDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace pls::gui::framework {
namespace {

// Built on first use. The table does not own the objects, so an entry has to be detached before
// its object goes away.
std::map<HWND, window_object*>& objects() {
  static std::map<HWND, window_object*> m;
  return m;
}

// Holds an object only from set_creating_object until the new window's first message takes it.
thread_local window_object* creating = nullptr;

}  // namespace

void attach_object(HWND hwnd, window_object* object) { objects()[hwnd] = object; }
void detach_object(HWND hwnd) { objects().erase(hwnd); }
window_object* object_of(HWND hwnd) {
  auto it = objects().find(hwnd);
  return it == objects().end() ? nullptr : it->second;
}
void set_creating_object(window_object* object) { creating = object; }
// Emptying the slot matters: a window created from inside the first message's handler would
// otherwise claim the same object.
window_object* take_creating_object() {
  window_object* o = creating;
  creating = nullptr;
  return o;
}

// The first message arrives while CreateWindowExW is still running, so an unknown handle takes the
// waiting object and is entered in the table. A window with neither, such as one already detached,
// gets the default procedure.
LRESULT CALLBACK object_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  window_object* o = object_of(hwnd);
  if (!o && (o = take_creating_object())) attach_object(hwnd, o);
  if (!o) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return o->route(hwnd, msg, wParam, lParam);
}

// Returns 0 on failure. For a name already registered it returns 1, which only signals success and
// is not the class's atom.
ATOM register_class(LPCWSTR name, LPCWSTR base_class, UINT style, HBRUSH background, HCURSOR cursor,
                    WNDPROC* super_proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(nullptr, name, &wc)) {
    // Each caller may pass its own `super_proc`, so it is filled even when another caller did the
    // registering.
    if (base_class) {
      WNDCLASSEXW base{};
      base.cbSize = sizeof base;
      if (GetClassInfoExW(nullptr, base_class, &base)) *super_proc = base.lpfnWndProc;
    }
    return 1;
  }
  // A superclass copies everything from its base; the style, background and cursor arguments are
  // then ignored.
  if (base_class) {
    if (!GetClassInfoExW(nullptr, base_class, &wc)) return 0;
    *super_proc = wc.lpfnWndProc;
  } else {
    wc.style = style;
    wc.hbrBackground = background;
    wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
  }
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = object_window_proc;
  wc.lpszClassName = name;
  // Matches the null instance used for the lookup above.
  wc.hInstance = nullptr;
  return RegisterClassExW(&wc);
}

}  // namespace pls::gui::framework

namespace {

// Removes before adding, so a bit in both masks ends up set: old 5, remove 4, add 2 gives 3.
// Returns FALSE when nothing would change.
BOOL modify_long(HWND hwnd, int index, DWORD remove, DWORD add, UINT swp_flags) {
  DWORD old = static_cast<DWORD>(::GetWindowLongW(hwnd, index)), now = (old & ~remove) | add;
  if (old == now) return FALSE;
  ::SetWindowLongW(hwnd, index, static_cast<LONG>(now));
  // Nothing moves or resizes; the call exists to apply the caller's flags, such as
  // SWP_FRAMECHANGED.
  if (swp_flags)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swp_flags);
  return TRUE;
}

}  // namespace

BOOL CWindow::ModifyStyle(DWORD remove, DWORD add, UINT swp_flags) {
  return modify_long(m_hWnd, GWL_STYLE, remove, add, swp_flags);
}

BOOL CWindow::ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags) {
  return modify_long(m_hWnd, GWL_EXSTYLE, remove, add, swp_flags);
}

// Converts both corners first, so `*r` is untouched on failure.
BOOL CWindow::ClientToScreen(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  if (!::ClientToScreen(m_hWnd, &a) || !::ClientToScreen(m_hWnd, &b)) return FALSE;
  *r = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

BOOL CWindow::ScreenToClient(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  if (!::ScreenToClient(m_hWnd, &a) || !::ScreenToClient(m_hWnd, &b)) return FALSE;
  *r = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

BOOL CWindow::CenterWindow(HWND over) const {
  DWORD style = GetStyle();
  if (!over) over = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  RECT area;
  // A hidden or minimised owner is no use for centring, so the work area stands in. A child keeps
  // to its parent even while that is hidden.
  if (over && (::IsWindowVisible(over) || (style & WS_CHILD)) && !::IsIconic(over)) {
    ::GetWindowRect(over, &area);
  } else {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    area = mi.rcWork;
  }
  RECT me;
  ::GetWindowRect(m_hWnd, &me);
  int w = me.right - me.left, h = me.bottom - me.top;
  // For an area from 100 to 500 and a width of 200, x is (600 - 200) / 2 = 200.
  int x = (area.left + area.right - w) / 2, y = (area.top + area.bottom - h) / 2;
  if (!(style & WS_CHILD)) {
    // Keep it on the work area.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    // Left and top are corrected last, so a window larger than the work area keeps its top-left
    // corner in view.
    if (x + w > mi.rcWork.right) x = mi.rcWork.right - w;
    if (x < mi.rcWork.left) x = mi.rcWork.left;
    if (y + h > mi.rcWork.bottom) y = mi.rcWork.bottom - h;
    if (y < mi.rcWork.top) y = mi.rcWork.top;
  } else {
    // SetWindowPos takes a child's position in its parent's client coordinates, while x and y are
    // screen ones so far.
    POINT p{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x, y = p.y;
  }
  return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CWindowImplRoot::NotificationSource(HWND parent, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_COMMAND: return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY: return reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
    case WM_PARENTNOTIFY:
      switch (LOWORD(wParam)) {
        case WM_CREATE:
        case WM_DESTROY: return reinterpret_cast<HWND>(lParam);
        default: return ::GetDlgItem(parent, HIWORD(wParam));
      }
    // A wParam of 0 means a menu sent it, so there is no control.
    case WM_DRAWITEM: return wParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
      return wParam ? ::GetDlgItem(parent, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID))
                    : nullptr;
    case WM_COMPAREITEM:
    case WM_DELETEITEM: return wParam ? ::GetDlgItem(parent, static_cast<int>(wParam)) : nullptr;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    // For these messages lParam is the control's handle; it is null when a window's own scroll bar
    // sends the scroll messages.
    case WM_CTLCOLORSTATIC: return reinterpret_cast<HWND>(lParam);
  }
  return nullptr;
}

LRESULT CWindowImplRoot::ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND control = NotificationSource(m_hWnd, uMsg, wParam, lParam);
  // Menus send WM_COMMAND with no control, owner-drawn menu items WM_DRAWITEM with id 0: not ours.
  if (!control || control == m_hWnd || !::IsWindow(control)) {
    // FALSE makes REFLECT_NOTIFICATIONS go on with the rest of the map.
    bHandled = FALSE;
    return 1;
  }
  // WM_COMMAND, 0x111, arrives at the control as 0x2111. The control's answer becomes the
  // parent's.
  return ::SendMessageW(control, OCM__BASE + uMsg, wParam, lParam);
}

// Covers the same messages as NotificationSource; one added there needs a case here too. Anything
// else returns FALSE and leaves `lResult` alone.
BOOL CWindowImplRoot::DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case OCM_COMMAND:
    case OCM_NOTIFY:
    case OCM__BASE + WM_PARENTNOTIFY:
    case OCM_DRAWITEM:
    case OCM_MEASUREITEM:
    case OCM__BASE + WM_COMPAREITEM:
    case OCM__BASE + WM_DELETEITEM:
    case OCM__BASE + WM_VKEYTOITEM:
    case OCM__BASE + WM_CHARTOITEM:
    case OCM_HSCROLL:
    case OCM_VSCROLL:
    case OCM__BASE + WM_CTLCOLORBTN:
    case OCM__BASE + WM_CTLCOLORDLG:
    case OCM_CTLCOLOREDIT:
    case OCM__BASE + WM_CTLCOLORLISTBOX:
    case OCM__BASE + WM_CTLCOLORMSGBOX:
    case OCM__BASE + WM_CTLCOLORSCROLLBAR:
    case OCM_CTLCOLORSTATIC: lResult = ::DefWindowProcW(hWnd, uMsg - OCM__BASE, wParam, lParam); return TRUE;
  }
  return FALSE;
}
