// The default window procedure: what a window gets for every message its own procedure passes on.
#include <algorithm>
#include <cstring>

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

default_painting& painting() {
  static default_painting p;
  return p;
}

// Each hook is tested before it is called, so windows work without menus: no bar height is
// reserved and no menu opens.
menu_bar_hooks& menu_bar() {
  static menu_bar_hooks h;
  return h;
}

// Shrinks the window rectangle in place to the client area. Left and top move first because right
// and bottom are clamped against them: with 4-pixel insets, a window from 0 to 5 gets left 4 and
// right max(4, 1) = 4, an empty client instead of an inverted one.
void calc_client(window* w, RECT* r) {
  RECT in = frame_insets(w->style, w->ex_style);
  if (!(w->style & WS_CHILD) && menu_bar().height) in.top += menu_bar().height(w->handle);
  r->left += in.left;
  r->top += in.top;
  r->right = std::max(r->left, r->right - in.right);
  r->bottom = std::max(r->top, r->bottom - in.bottom);
}

// The order of the tests decides overlaps. The sizing band comes before the bar and the caption,
// so the outermost pixels of a caption still resize the window, and whatever no test claims is
// plain border.
LRESULT hit_test(window* w, POINT screen) {
  RECT wr = window_rect_on_screen(w);
  if (!PtInRect(&wr, screen)) return HTNOWHERE;
  POINT o = client_origin_on_screen(w);
  RECT client{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
  if (PtInRect(&client, screen)) return HTCLIENT;
  if (w->style & WS_THICKFRAME) {
    int f = GetSystemMetrics(SM_CXSIZEFRAME);
    // With f = 4 and a window from x = 100 to 300, the left band is 100 to 103 and the right band
    // 296 to 299; the right edge itself is already outside.
    bool left = screen.x < wr.left + f, right = screen.x >= wr.right - f;
    bool top = screen.y < wr.top + f, bottom = screen.y >= wr.bottom - f;
    // Corners are found through the top and bottom bands, so HTLEFT and HTRIGHT are left with the
    // stretch between them.
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  if (!(w->style & WS_CHILD) && menu_bar().height) {
    int bar = menu_bar().height(w->handle);
    // calc_client put the bar directly above the client: with client.top 50 and a bar of 20, rows
    // 30 to 49 are the menu. This must come before the caption test, which takes everything above
    // the client.
    if (bar && screen.y < client.top && screen.y >= client.top - bar) return HTMENU;
  }
  // WS_CAPTION is more than one bit and includes WS_BORDER, so the whole mask is compared; a plain
  // & would give a caption to a window that only has a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < client.top) {
    POINT in_window{screen.x - wr.left, screen.y - wr.top};
    for (LRESULT box : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON}) {
      RECT b = caption_box(w, box);
      if (PtInRect(&b, in_window)) return box;
    }
    return HTCAPTION;
  }
  return HTBORDER;
}

// The caption box a button went down on; the command runs when it comes up over the same box.
struct pressed_box {
  // Kept as a handle that is compared but never followed, since the window can go away before the
  // button comes up.
  HWND hwnd = nullptr;
  LRESULT box = HTNOWHERE;
};
pressed_box& pressed() {
  static pressed_box p;
  return p;
}

bool box_enabled(const window* w, LRESULT box) {
  if (box == HTCLOSE) return true;
  return (w->style & (box == HTMINBUTTON ? WS_MINIMIZEBOX : WS_MAXIMIZEBOX)) != 0;
}

// The maximize box doubles as the restore box while the window is maximized.
WPARAM box_command(const window* w, LRESULT box) {
  if (box == HTCLOSE) return SC_CLOSE;
  if (box == HTMINBUTTON) return SC_MINIMIZE;
  return w->maximized ? SC_RESTORE : SC_MAXIMIZE;
}

// A press on a caption box only records it, and the command waits for on_nc_button_up. Caption and
// edge presses start at once, as WM_SYSCOMMAND sent to the window, so its own procedure sees the
// move or resize before the default does.
LRESULT on_nc_button_down(window* w, HWND hwnd, WPARAM hit, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  auto code = static_cast<LRESULT>(hit);
  if (code == HTMENU) {
    if (menu_bar().click) menu_bar().click(hwnd, p);
    return 0;
  }
  if (w->style & WS_CHILD) return 0;
  if (code == HTCLOSE || code == HTMINBUTTON || code == HTMAXBUTTON) {
    // A press on a disabled box also clears any earlier press, so its release runs nothing.
    pressed() = box_enabled(w, code) ? pressed_box{hwnd, code} : pressed_box{};
    return 0;
  }
  if (code == HTCAPTION) {
    send(hwnd, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION), lParam);
  } else if (code >= HTLEFT && code <= HTBOTTOMRIGHT && (w->style & WS_THICKFRAME)) {
    // The HT edge codes and the WMSZ codes run in the same order, so a shift converts them: HTTOP
    // (12) gives 12 - 10 + 1 = 3, WMSZ_TOP. It travels in the low four bits of the command.
    send(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(code - HTLEFT + WMSZ_LEFT), lParam);
  }
  return 0;
}

LRESULT on_nc_button_up(window* w, HWND hwnd, WPARAM hit) {
  pressed_box was = pressed();
  // Cleared before the command is sent, since the command can run other code or destroy the
  // window. A release over another box or window drops the press.
  pressed() = pressed_box{};
  if (was.hwnd == hwnd && was.box == static_cast<LRESULT>(hit)) send(hwnd, WM_SYSCOMMAND, box_command(w, was.box), 0);
  return 0;
}

// Opens the window menu of a top-level window with one, at a screen point.
void open_window_menu(window* w, POINT screen) {
  if ((w->style & WS_CHILD) || !(w->style & WS_SYSMENU) || !menu_bar().window_menu) return;
  menu_bar().window_menu(w->handle, screen);
}

// The window menu opened from the keyboard hangs below the caption's left end.
POINT window_menu_corner(window* w) {
  RECT wr = window_rect_on_screen(w);
  return POINT{wr.left, client_origin_on_screen(w).y};
}

LRESULT on_sys_command(window* w, HWND hwnd, WPARAM wParam, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The low four bits carry an edge or hit code and are masked off to find the command: 0xF012 is
  // SC_MOVE with HTCAPTION. Ids that match no case, such as a program's own menu entries, do
  // nothing here.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      // A window that waits on a box is not closed from outside (the manager's close box, Alt+F4 on its
      // frame): the box is what the user has to answer, so it comes up with the keyboard instead.
      if (HWND box = box_waited_on(root_of(w)->handle)) {
        SetForegroundWindow(box);
        break;
      }
      // Sent as WM_CLOSE, so the window's procedure can ask or refuse; the window is destroyed
      // only if that message reaches the default.
      send(hwnd, WM_CLOSE, 0, 0);
      break;
    case SC_KEYMENU:
      if (lParam == L' ') open_window_menu(w, window_menu_corner(w));
      break;
    case SC_MOUSEMENU: open_window_menu(w, p); break;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE:
      if ((w->style & WS_MAXIMIZEBOX) && !fixed_track_size(hwnd, nullptr)) ShowWindow(hwnd, SW_MAXIMIZE);
      break;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
    case SC_MOVE: begin_frame_drag(hwnd, HTCAPTION, p); break;
    case SC_SIZE: {
      // Undoes the packing in on_nc_button_down: edge 3 gives 3 - 1 + 10 = 12, HTTOP. Values
      // outside 1 to 8 start no drag.
      WPARAM edge = wParam & 0x000F;
      if (edge >= WMSZ_LEFT && edge <= WMSZ_BOTTOMRIGHT && (w->style & WS_THICKFRAME))
        begin_frame_drag(hwnd, static_cast<LRESULT>(edge - WMSZ_LEFT) + HTLEFT, p);
      break;
    }
  }
  return 0;
}

LPCWSTR cursor_for(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
  }
  return IDC_ARROW;
}

// The parent is asked first, and a nonzero answer from it ends the matter. Its handler may destroy
// this window, so `w` is looked up again before use.
LRESULT on_set_cursor(window* w, HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (w->parent && send(w->parent->handle, WM_SETCURSOR, wParam, lParam)) return TRUE;
  if (!(w = find_window(hwnd))) return FALSE;
  // The hit code is signed: HTERROR is -2, which without the cast to SHORT would arrive as 65534
  // and never match.
  LRESULT hit = static_cast<SHORT>(LOWORD(lParam));
  if (hit == HTCLIENT && w->cls->cursor) {
    SetCursor(w->cls->cursor);
    return TRUE;
  }
  if (hit == HTERROR) {
    WORD mouse = HIWORD(lParam);
    if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN) MessageBeep(0);
  }
  SetCursor(LoadCursorW(nullptr, cursor_for(hit)));
  return FALSE;
}

// WM_MOVE and WM_SIZE come from here, so a procedure that keeps WM_WINDOWPOSCHANGED to itself gets
// neither from this path. WM_MOVE reports the client's origin: a window at 100 with its client 4
// in gives 104. Its handler may destroy the window, hence the second look-up.
LRESULT on_window_pos_changed(window* w, HWND hwnd, const WINDOWPOS* wp) {
  if (!(wp->flags & SWP_NOMOVE))
    send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
  if (!(w = find_window(hwnd))) return 0;
  // A frame change can alter the client area while the window keeps its size, so it sends WM_SIZE
  // even with SWP_NOSIZE.
  if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) {
    WPARAM kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    send(hwnd, WM_SIZE, kind, MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
  }
  return 0;
}

// `size` counts the terminator: five characters into a buffer of 4 copy 3, add the null and return
// 3. A size of 0 returns early, because size - 1 would wrap to a huge count.
LRESULT copy_text(window* w, WPARAM size, LPARAM out) {
  auto* buf = reinterpret_cast<wchar_t*>(out);
  if (!buf || size == 0) return 0;
  size_t n = std::min(w->text.size(), static_cast<size_t>(size) - 1);
  std::wmemcpy(buf, w->text.data(), n);
  buf[n] = 0;
  return static_cast<LRESULT>(n);
}

}  // namespace

namespace pls::gui {

void set_default_painting(const default_painting& p) { painting() = p; }
const default_painting& current_default_painting() { return painting(); }
void set_menu_bar_hooks(const menu_bar_hooks& hooks) { menu_bar() = hooks; }
const menu_bar_hooks& current_menu_bar_hooks() { return menu_bar(); }

}  // namespace pls::gui

// Unknown windows and messages without a case return 0. Any message sent from here can destroy the
// window, so `w` must be looked up again by handle before it is used after a send.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // A name can also be an integer resource id in pointer form, which must not be read as text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE:
      // The first rectangle is the window's, both with and without the parameter block.
      if (lParam) calc_client(w, reinterpret_cast<RECT*>(lParam));
      return 0;
    case WM_NCHITTEST: return hit_test(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: return on_set_cursor(w, hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE:
      if (w->parent && !(w->style & WS_POPUP))
        if (LRESULT r = send(w->parent->handle, msg, wParam, lParam)) return r;
      return MA_ACTIVATE;
    case WM_WINDOWPOSCHANGING: {
      // Sizing keeps within the limits the window gives.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      MINMAXINFO mmi;
      // `mmi` is read only once track_limits returns true. std::clamp needs each minimum to be no
      // larger than its maximum; with limits 200 and 600, a width of 150 becomes 200.
      if (!(wp->flags & SWP_NOSIZE) && !w->minimized && !w->maximized && track_limits(w, &mmi)) {
        wp->cx = std::clamp(wp->cx, static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x));
        wp->cy = std::clamp(wp->cy, static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: return on_window_pos_changed(w, hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
    case WM_SETTEXT: w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L""; return TRUE;
    case WM_GETTEXT: return copy_text(w, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT:
      // With no painter the update region is still validated, otherwise the window would stay
      // invalid and keep asking for WM_PAINT.
      if (painting().paint)
        painting().paint(hwnd);
      else
        ValidateRect(hwnd, nullptr);
      return 0;
    case WM_NCPAINT:
      if (painting().paint_frame) painting().paint_frame(hwnd);
      return 0;
    case WM_PRINT: return painting().print ? painting().print(hwnd, wParam, lParam) : 0;
    case WM_ERASEBKGND: return painting().erase_background ? painting().erase_background(hwnd, wParam) : 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return painting().control_colour ? painting().control_colour(msg, wParam) : 0;
    case WM_ACTIVATE:
      // The high word is nonzero for a minimized window, which does not take the focus when
      // activated.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      // The caption shows the new state at the next paint pass.
      if ((w->style & WS_CAPTION) == WS_CAPTION) w->frame_update = true;
      return TRUE;
    case WM_SETREDRAW: w->redraw = wParam != 0; return 0;
    case WM_SETICON: {
      // Any kind other than ICON_BIG uses the small slot. The old icon is handed back to the
      // caller, not destroyed.
      HICON& slot = wParam == ICON_BIG ? w->icon_big : w->icon_small;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->icon_big : w->icon_small);
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_RBUTTONUP comes in client coordinates, while WM_CONTEXTMENU carries screen ones.
      ClientToScreen(hwnd, &p);
      send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_NCRBUTTONUP:
      // A right click on the caption opens the window menu, as WM_CONTEXTMENU's default.
      send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    case WM_CONTEXTMENU:
      // Takes only a top-level window's own mouse click; lParam -1 means the keyboard. A child's
      // message goes up to its parent with wParam still naming the child, so a right click in a
      // child does not open the parent's window menu.
      if (!w->parent && reinterpret_cast<HWND>(wParam) == hwnd && lParam != -1) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        LRESULT hit = hit_test(w, p);
        if (hit == HTCAPTION || hit == HTSYSMENU) send(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
        return 0;
      }
      [[fallthrough]];
    case WM_MOUSEWHEEL:
      if (w->parent) return send(w->parent->handle, msg, wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN: return on_nc_button_down(w, hwnd, wParam, lParam);
    case WM_NCLBUTTONUP: return on_nc_button_up(w, hwnd, wParam);
    case WM_SYSCOMMAND: return on_sys_command(w, hwnd, wParam, lParam);
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SYSKEYDOWN: {
      if (wParam == static_cast<WPARAM>(VK_F4) && !w->parent) PostMessageW(hwnd, WM_CLOSE, 0, 0);
      if (wParam == static_cast<WPARAM>(VK_SPACE)) {
        window* top = root_of(w);
        if (!(top->style & WS_CHILD)) send(top->handle, WM_SYSCOMMAND, SC_KEYMENU, L' ');
        return 0;
      }
      bool menu_key =
          wParam == static_cast<WPARAM>(VK_F10) || (wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9');
      // Letter and digit key codes equal their upper-case characters, so the ranges above hold
      // whatever the shift state. The key goes to the top-level window, since that is where the
      // bar is, even when a child has the focus.
      if (menu_key && menu_bar().key) {
        window* top = root_of(w);
        if (!(top->style & WS_CHILD)) menu_bar().key(top->handle, wParam);
      }
      return 0;
    }
  }
  return 0;
}
