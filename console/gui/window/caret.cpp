// The system caret: one per program, owned by the window that created it, at a client position the
// owner sets while it draws the caret itself. GUI thread only.
#include "console/gui/window/window_store.h"

namespace {

struct caret_state {
  HWND owner = nullptr;
  POINT pos{0, 0};
  SIZE size{0, 0};
  int hidden = 1;  // a new caret is hidden until shown
};

caret_state& caret() {
  static caret_state c;
  return c;
}

bool alive() {
  if (caret().owner && !IsWindow(caret().owner)) caret() = caret_state{};
  return caret().owner != nullptr;
}

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!IsWindow(hwnd)) return FALSE;
  caret() = caret_state{hwnd, POINT{0, 0}, SIZE{width, height}, 1};
  return TRUE;
}

BOOL DestroyCaret() {
  if (!alive()) return FALSE;
  caret() = caret_state{};
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (!alive()) return FALSE;
  caret().pos = POINT{x, y};
  return TRUE;
}

BOOL GetCaretPos(POINT* out) {
  if (!out || !alive()) return FALSE;
  *out = caret().pos;
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  if (!alive() || (hwnd && hwnd != caret().owner)) return FALSE;
  if (caret().hidden > 0) --caret().hidden;
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  if (!alive() || (hwnd && hwnd != caret().owner)) return FALSE;
  ++caret().hidden;
  return TRUE;
}
