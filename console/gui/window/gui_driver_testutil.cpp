/*
 * Drives the GUI layer from a test as a display would: client points become screen input, and the
 * queue is emptied after each step, so the effects can be checked when a call returns. Windows of
 * the test class share one procedure, which looks up the window's behaviour in a static map and
 * otherwise falls to DefWindowProcW. A spy watches deliveries through an observer of its own,
 * whatever the behaviours answer.
 */
#include "console/gui/window/gui_driver_testutil.h"

#include <map>

#include "engine/clock.h"

namespace pls::gui::testing {
namespace {

constexpr uint64_t start_ms = 1000;
// A pump that never runs dry is a fault in the code under test, not something to wait out.
constexpr int pump_limit = 100000;

std::map<HWND, window_behaviour>& behaviours() {
  static std::map<HWND, window_behaviour> b;
  return b;
}

LRESULT CALLBACK test_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = behaviours().find(hwnd);
  if (it != behaviours().end()) {
    // The copy also keeps the function alive if it destroys its own window, which erases the map
    // entry during the call.
    auto behaviour = it->second;  // the behaviour may replace itself
    // An answer of 0 counts as an answer; only an empty optional goes on to the default.
    if (auto r = behaviour(hwnd, msg, wParam, lParam)) return *r;
  }
  // The last message a window gets, so a later window with the same handle value doesn't inherit
  // the behaviour.
  if (msg == WM_NCDESTROY) behaviours().erase(hwnd);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

POINT on_screen(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

}  // namespace

// Each driver starts at the same time, and its destructor gives the real clock back.
gui_driver::gui_driver() { clock_set_manual(start_ms); }
gui_driver::~gui_driver() { clock_set_real(); }

int gui_driver::pump() {
  MSG m;
  int n = 0;
  // WM_QUIT doesn't end the loop, as PeekMessageW hands it over like any other message. A result
  // equal to pump_limit means the queue may not be empty.
  while (n < pump_limit && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

void gui_driver::advance(uint64_t ms) {
  clock_advance(ms);
  // Comes after the advance, so that woken threads see the new time.
  clock_moved();
  pump();
}

void gui_driver::move(HWND hwnd, int x, int y) {
  input_mouse_move(on_screen(hwnd, x, y));
  pump();
}

void gui_driver::press(HWND hwnd, int x, int y, UINT down_message) {
  input_mouse_button(down_message, on_screen(hwnd, x, y));
  pump();
}

void gui_driver::release(HWND hwnd, int x, int y, UINT up_message) {
  input_mouse_button(up_message, on_screen(hwnd, x, y));
  pump();
}

void gui_driver::click(HWND hwnd, int x, int y) {
  move(hwnd, x, y);
  press(hwnd, x, y);
  release(hwnd, x, y);
}

void gui_driver::key(int vk) {
  input_key(vk, true);
  pump();
  input_key(vk, false);
  pump();
}

void gui_driver::type(std::wstring_view text) {
  // The position is the digit: L'!' is at 1, so it becomes Shift and '1'.
  static const std::wstring_view shifted_digits = L")!@#$%^&*(";
  struct punct {
    wchar_t plain, shifted;
    int vk;
  };
  // A shifted value of 0 means the key has none. L'\n' is not listed, so it goes in as a
  // character, not as Enter.
  static const punct keys[] = {{L';', L':', VK_OEM_1},     {L'=', L'+', VK_OEM_PLUS},   {L',', L'<', VK_OEM_COMMA},
                               {L'-', L'_', VK_OEM_MINUS}, {L'.', L'>', VK_OEM_PERIOD}, {L'/', L'?', VK_OEM_2},
                               {L'`', L'~', VK_OEM_3},     {L'[', L'{', VK_OEM_4},      {L'\\', L'|', VK_OEM_5},
                               {L']', L'}', VK_OEM_6},     {L'\'', L'"', VK_OEM_7},     {L' ', 0, VK_SPACE},
                               {L'\r', 0, VK_RETURN},      {L'\t', 0, VK_TAB},          {L'\b', 0, VK_BACK}};
  for (wchar_t c : text) {
    int vk = 0;
    bool shift = false;
    if (c >= L'a' && c <= L'z')
      vk = c - L'a' + 'A';
    else if (c >= L'A' && c <= L'Z')
      vk = c, shift = true;
    else if (c >= L'0' && c <= L'9')
      vk = c;
    else if (auto pos = shifted_digits.find(c); pos != std::wstring_view::npos)
      vk = '0' + static_cast<int>(pos), shift = true;
    else
      for (const auto& k : keys)
        if (k.plain == c || (k.shifted && k.shifted == c)) vk = k.vk, shift = k.shifted == c;
    if (!vk) {
      input_char(c);
      pump();
      continue;
    }
    if (shift) input_key(VK_SHIFT, true);
    key(vk);
    // key() has pumped by now, so the key was translated while Shift was still down.
    if (shift) input_key(VK_SHIFT, false);
    pump();
  }
}

message_spy::message_spy() {
  // The observer holds `this`, so the destructor must remove it.
  id_ = add_message_observer([this](HWND h, UINT m, WPARAM wp, LPARAM lp, delivery how) {
    seen_.push_back(spied_message{h, m, wp, lp, how});
  });
}

message_spy::~message_spy() { remove_message_observer(id_); }

std::vector<spied_message> message_spy::only(std::initializer_list<UINT> kinds) const {
  std::vector<spied_message> out;
  // Results keep the order of delivery, not the order of `kinds`.
  for (const auto& m : seen_)
    for (UINT k : kinds)
      if (m.message == k) out.push_back(m);
  return out;
}

std::vector<UINT> message_spy::messages_of(HWND hwnd, std::initializer_list<UINT> kinds) const {
  std::vector<UINT> out;
  for (const auto& m : only(kinds))
    if (m.hwnd == hwnd) out.push_back(m.message);
  return out;
}

LPCWSTR test_window_class() {
  static const wchar_t* name = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS a quick second press would arrive as another plain button-down message.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = test_proc;
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"pls_test_window";
    RegisterClassExW(&wc);
    return L"pls_test_window";
  }();
  return name;
}

// The id travels in the menu parameter, which CreateWindowExW reads as a control id only for child
// windows.
HWND create_test_window(DWORD style, int x, int y, int cx, int cy, HWND parent, DWORD ex_style, int id) {
  return CreateWindowExW(ex_style, test_window_class(), L"", style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

void set_behaviour(HWND hwnd, window_behaviour behaviour) { behaviours()[hwnd] = std::move(behaviour); }

}  // namespace pls::gui::testing
