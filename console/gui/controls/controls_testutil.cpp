/*
 * Sets up a popup parent whose message hook logs the WM_COMMAND messages it gets, so a test can
 * make child controls, drive them and count their reports. The log is not cleared here, so counts
 * run from construction on.
 */
#include "console/gui/controls/controls_testutil.h"

#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {

control_host::control_host() {
  register_common_controls();
  parent = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
  set_behaviour(parent, [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_COMMAND) codes.push_back({LOWORD(wParam), HIWORD(wParam)});
    return std::nullopt;
  });
}

control_host::~control_host() { DestroyWindow(parent); }

HWND control_host::make(LPCWSTR cls, DWORD style, int id, int x, int y, int cx, int cy, LPCWSTR text) {
  // For a WS_CHILD window the menu argument carries the control id, which comes back in
  // WM_COMMAND's low word.
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

int control_host::count(int id, int code) const {
  int n = 0;
  for (auto [i, c] : codes) n += i == id && c == code;
  return n;
}

COLORREF pixel(HWND h, int x, int y) {
  UpdateWindow(h);
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

}  // namespace pls::gui::testing
