#pragma once
// A visible parent window for control tests: it records the WM_COMMAND (id, code) pairs it gets and
// makes child controls by class name. Test thread only.
#include <utility>
#include <vector>

#include "console/gui/controls/win_controls.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {

struct control_host {
  control_host();
  ~control_host();
  control_host(const control_host&) = delete;
  control_host& operator=(const control_host&) = delete;

  HWND make(LPCWSTR cls, DWORD style, int id, int x = 10, int y = 10, int cx = 80, int cy = 24, LPCWSTR text = L"b");
  int count(int id, int code) const;
  int clicks(int id) const { return count(id, BN_CLICKED); }

  gui_driver gui;
  HWND parent;
  std::vector<std::pair<int, int>> codes;
};

// The colour at (x, y) of a window's client area once its pending paint is done.
COLORREF pixel(HWND h, int x, int y);

}  // namespace pls::gui::testing
