#pragma once
// Test helpers for the GUI layer: a driver that runs the layer on a hand-driven clock and feeds input
// at client points through the real hit-test and capture paths, a spy that records every message a
// window procedure gets, and a plain window class whose behaviour a test sets per window.
// Used on the test's own thread, which is the GUI thread.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "console/gui/window/gui_layer.h"

namespace pls::gui::testing {

class gui_driver {
 public:
  gui_driver();  // the layer's clock turns manual
  ~gui_driver();
  gui_driver(const gui_driver&) = delete;
  gui_driver& operator=(const gui_driver&) = delete;

  // Dispatches until nothing is left (posted, paint or due timer messages); returns how many.
  int pump();
  // Moves the clock forward and pumps.
  void advance(uint64_t ms);

  void move(HWND hwnd, int x, int y);
  void press(HWND hwnd, int x, int y, UINT down_message = WM_LBUTTONDOWN);
  void release(HWND hwnd, int x, int y, UINT up_message = WM_LBUTTONUP);
  // Move, press, release, pumping after each.
  void click(HWND hwnd, int x, int y);
  void key(int vk);
  // Keys for what a US layout can type (with Shift where needed), characters for the rest.
  void type(std::wstring_view text);
};

struct spied_message {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  delivery how;
};

class message_spy {
 public:
  message_spy();
  ~message_spy();
  message_spy(const message_spy&) = delete;
  message_spy& operator=(const message_spy&) = delete;

  const std::vector<spied_message>& all() const { return seen_; }
  // The messages among `kinds`, in order.
  std::vector<spied_message> only(std::initializer_list<UINT> kinds) const;
  std::vector<UINT> messages_of(HWND hwnd, std::initializer_list<UINT> kinds) const;
  void clear() { seen_.clear(); }

 private:
  int id_;
  std::vector<spied_message> seen_;
};

// A window procedure a test sets for one window: its answer, or nothing to fall to DefWindowProcW.
using window_behaviour = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// The class "pls_test_window" (registered on first use, CS_DBLCLKS) and windows of it.
LPCWSTR test_window_class();
HWND create_test_window(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD ex_style = 0,
                        int id = 0);
void set_behaviour(HWND hwnd, window_behaviour behaviour);

}  // namespace pls::gui::testing
