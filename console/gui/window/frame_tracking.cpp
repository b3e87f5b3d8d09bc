// Moving and sizing a top-level window by its frame, as the default procedure does for a caption or
// border drag, and the caption's boxes. The drag is not a nested loop: it follows the pointer input
// the layer receives until the button goes up, so a display backend and the test driver feed it the
// same way. Runs on the GUI thread.
#include <algorithm>

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

struct drag {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;  // HTCAPTION for a move, a border's code for a size
  POINT start{};
  RECT start_rect{};
};

drag& current() {
  static drag d;
  return d;
}

desktop_hooks& hooks() {
  static desktop_hooks h;
  return h;
}

bool sizes_left(LRESULT hit) { return hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT; }
bool sizes_right(LRESULT hit) { return hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT; }
bool sizes_top(LRESULT hit) { return hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT; }
bool sizes_bottom(LRESULT hit) { return hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT; }

void follow(POINT screen) {
  drag& d = current();
  window* w = find_window(d.hwnd);
  if (!w) return;
  int dx = screen.x - d.start.x, dy = screen.y - d.start.y;
  RECT r = d.start_rect;
  if (d.hit == HTCAPTION) {
    OffsetRect(&r, dx, dy);
    SetWindowPos(d.hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (sizes_left(d.hit)) r.left += dx;
  if (sizes_right(d.hit)) r.right += dx;
  if (sizes_top(d.hit)) r.top += dy;
  if (sizes_bottom(d.hit)) r.bottom += dy;
  // The limits hold on the moving edge, so the opposite edge stays where it was.
  MINMAXINFO mmi;
  if (track_limits(w, &mmi)) {
    int cx = std::clamp(static_cast<int>(r.right - r.left), static_cast<int>(mmi.ptMinTrackSize.x),
                        static_cast<int>(mmi.ptMaxTrackSize.x));
    int cy = std::clamp(static_cast<int>(r.bottom - r.top), static_cast<int>(mmi.ptMinTrackSize.y),
                        static_cast<int>(mmi.ptMaxTrackSize.y));
    if (sizes_left(d.hit))
      r.left = r.right - cx;
    else
      r.right = r.left + cx;
    if (sizes_top(d.hit))
      r.top = r.bottom - cy;
    else
      r.bottom = r.top + cy;
  }
  if (!find_window(d.hwnd)) return;
  SetWindowPos(d.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void finish() {
  HWND h = current().hwnd;
  current() = drag{};
  if (GetCapture() == h) ReleaseCapture();
  if (IsWindow(h)) send(h, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

namespace pls::gui {

void set_desktop_hooks(const desktop_hooks& h) { hooks() = h; }
const desktop_hooks& current_desktop_hooks() { return hooks(); }
bool kept_from_view_by_desktop(HWND top_level) { return hooks().kept_from_view && hooks().kept_from_view(top_level); }

bool keyboard_on(HWND top_level) {
  return hooks().has_keyboard ? hooks().has_keyboard(top_level) : GetActiveWindow() == top_level;
}

bool frame_drag_active() { return current().hwnd != nullptr; }

void begin_frame_drag(HWND hwnd, LRESULT hit, POINT screen) {
  window* w = find_window(hwnd);
  if (!w || w->parent || w->minimized || w->maximized) return;
  if (hooks().begin_move_size && hooks().begin_move_size(hwnd, hit, screen)) return;
  if (current().hwnd) finish();
  send(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  if (!(w = find_window(hwnd))) return;
  current() = drag{hwnd, hit, screen, w->rect};
  SetCapture(hwnd);
}

bool frame_drag_mouse(UINT message, POINT screen) {
  drag& d = current();
  if (!d.hwnd) return false;
  if (!IsWindow(d.hwnd) || GetCapture() != d.hwnd) {
    finish();
    return false;
  }
  if (message == WM_MOUSEMOVE) {
    follow(screen);
  } else if (message == WM_LBUTTONUP) {
    follow(screen);
    finish();
  }
  return true;
}

RECT caption_box(const window* w, LRESULT which) {
  if ((w->style & WS_CAPTION) != WS_CAPTION || !(w->style & WS_SYSMENU)) return RECT{};
  bool has_min = w->style & WS_MINIMIZEBOX, has_max = w->style & WS_MAXIMIZEBOX;
  if ((which == HTMINBUTTON || which == HTMAXBUTTON) && !has_min && !has_max) return RECT{};
  if (w->ex_style & WS_EX_TOOLWINDOW && which != HTCLOSE) return RECT{};
  RECT in = frame_insets(w->style & ~WS_CAPTION, w->ex_style & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
  int caption = GetSystemMetrics((w->ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  int size = caption - 5;
  int right = (w->rect.right - w->rect.left) - in.right - 2;
  int top = in.top + 2;
  RECT close{right - size, top, right, top + size};
  if (which == HTCLOSE) return close;
  RECT max{close.left - 2 - size, top, close.left - 2, top + size};
  if (which == HTMAXBUTTON) return max;
  return RECT{max.left - size, top, max.left, top + size};
}

}  // namespace pls::gui
