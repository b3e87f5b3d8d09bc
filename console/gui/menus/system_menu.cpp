// The window menu of top-level windows (GetSystemMenu): the frame's own commands, and the entries a
// program adds; a chosen entry comes back to the window as WM_SYSCOMMAND with its id. GUI thread only.
#include <map>

#include "console/gui/menus/menu_store.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_window.h"

using namespace pls::gui;

namespace {

std::map<HWND, HMENU>& window_menus() {
  static std::map<HWND, HMENU> m;
  return m;
}

// Menus of windows that are gone are freed on the next look-up.
void forget_gone_windows() {
  auto& m = window_menus();
  for (auto it = m.begin(); it != m.end();) {
    if (IsWindow(it->first)) {
      ++it;
    } else {
      DestroyMenu(it->second);
      it = m.erase(it);
    }
  }
}

HMENU standard_menu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, SC_RESTORE, L"&Restore");
  AppendMenuW(menu, MF_STRING, SC_MOVE, L"&Move");
  AppendMenuW(menu, MF_STRING, SC_SIZE, L"&Size");
  AppendMenuW(menu, MF_STRING, SC_MINIMIZE, L"Mi&nimize");
  AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
  return menu;
}

// The frame's commands that the window's style and state allow.
void update_states(HWND hwnd, HMENU menu) {
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  bool iconic = IsIconic(hwnd), zoomed = IsZoomed(hwnd);
  auto enable = [menu](WPARAM command, bool on) {
    EnableMenuItem(menu, static_cast<UINT>(command), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  };
  enable(SC_RESTORE, iconic || zoomed);
  enable(SC_MOVE, !zoomed);
  enable(SC_SIZE, (style & WS_THICKFRAME) && !iconic && !zoomed);
  enable(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !iconic);
  enable(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoomed);
}

}  // namespace

namespace pls::gui::menus {

void open_window_menu(HWND hwnd, POINT screen) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  update_states(hwnd, menu);
  SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  UINT id = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, screen.x, screen.y, 0, hwnd, nullptr));
  if (id && IsWindow(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, id, MAKELPARAM(screen.x, screen.y));
}

}  // namespace pls::gui::menus

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  forget_gone_windows();
  if (!IsWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
  pls::gui::menus::install_bar_hooks();
  auto& m = window_menus();
  auto it = m.find(hwnd);
  if (revert) {
    if (it != m.end()) {
      DestroyMenu(it->second);
      m.erase(it);
    }
    return nullptr;
  }
  if (it == m.end()) it = m.emplace(hwnd, standard_menu()).first;
  return it->second;
}
