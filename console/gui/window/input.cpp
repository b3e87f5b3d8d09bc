// Mouse and keyboard input: hit testing, capture, activation on click, cursor, mouse tracking, key
// state and character translation.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"
#include "engine/clock.h"

using namespace pls::gui;

namespace {

constexpr UINT double_click_ms = 500;
constexpr UINT hover_default_ms = 400;
// Pixels of jitter a hover forgives: half of it each way, so a 2 pixel move keeps the wait running
// and a 3 pixel move restarts it.
constexpr int hover_size = 4;

// All the pointer, key, capture, focus and tracking state below lives in this one record of the
// window store.
input_state& state() { return store().input; }

// The deepest visible window under the point, skipping `excluded`; a disabled child stops the descent,
// so its parent gets the input.
window* window_under(POINT screen, const std::set<window*>& excluded) {
  // The first match wins, so the order of this list, and of each `children` list, decides which of
  // two overlapping windows gets the point.
  for (window* top : store().top_level) {
    if (!(top->style & WS_VISIBLE) || top->message_only || excluded.count(top)) continue;
    RECT r = top->rect;
    if (!PtInRect(&r, screen)) continue;
    window* w = top;
    // Each pass steps into the first child that contains the point and looks again among its
    // children; a pass that finds none ends the descent at `w`.
    for (bool deeper = true; deeper;) {
      deeper = false;
      POINT o = client_origin_on_screen(w);
      RECT client{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
      // A point on the window's frame, outside its client area, belongs to the window itself, so
      // its children are not tried.
      if (!PtInRect(&client, screen)) break;
      for (window* c : w->children) {
        // Skipping moves on to the next sibling, so the parent gets the point only when no other
        // child contains it.
        if (!(c->style & WS_VISIBLE) || excluded.count(c) || (c->style & WS_DISABLED)) continue;
        RECT cr = window_rect_on_screen(c);
        if (!PtInRect(&cr, screen)) continue;
        w = c;
        deeper = true;
        break;
      }
    }
    return w;
  }
  return nullptr;
}

// Runs WM_NCHITTEST; windows that answer HTTRANSPARENT pass the point to the windows beneath them.
HWND hit_window(POINT screen, LRESULT* hit) {
  std::set<window*> excluded;
  // Each round excludes one more window. The bound ends the search after 64 transparent answers,
  // and the point then counts as hitting nothing.
  for (int tries = 0; tries < 64; ++tries) {
    window* w = window_under(screen, excluded);
    if (!w) return nullptr;
    HWND h = w->handle;
    *hit = send(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (*hit != HTTRANSPARENT) return IsWindow(h) ? h : nullptr;
    // The window's own code ran during the send and may have destroyed it, so it is looked up
    // again by handle before the pointer goes into the set.
    if (!(w = find_window(h))) return nullptr;
    excluded.insert(w);
  }
  return nullptr;
}

// Builds the MK_ flags from the live key table. deliver_mouse updates the table before it calls
// this, so a left press carries MK_LBUTTON itself and its release does not.
WPARAM key_flags() {
  auto& k = state().keys;
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// Gives the key table slot of a button message. The 0 for moves and the wheel also serves as the
// test for "not a button message".
int button_key(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return VK_MBUTTON;
  }
  return 0;
}

bool is_button_down(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// Turns a second press on the same spot of a CS_DBLCLKS window into the double-click message.
UINT with_double_click(HWND target, UINT message, POINT screen) {
  auto& in = state();
  if (!is_button_down(message)) return message;
  uint64_t now = pls::clock_ms();
  window* w = find_window(target);
  bool twice = in.last_down_window == target && in.last_down_message == message &&
               now - in.last_down_time <= double_click_ms &&
               std::abs(screen.x - in.last_down_pos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(screen.y - in.last_down_pos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  if (twice && w && (w->cls->style & CS_DBLCLKS)) {
    // Forgetting the first press keeps a third quick press from pairing with the second: three
    // fast clicks give down, double, down.
    in.last_down_window = nullptr;
    // The three buttons number their messages in the same order, so one offset of 2 serves all:
    // WM_RBUTTONDOWN 0x204 becomes WM_RBUTTONDBLCLK 0x206.
    return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
  }
  // A press that does not complete a pair becomes the first press of the next one. This includes a
  // quick second press on a window without CS_DBLCLKS.
  in.last_down_window = target;
  in.last_down_message = message;
  in.last_down_time = now;
  in.last_down_pos = screen;
  return message;
}

void track_leave_and_hover(HWND under, LRESULT hit, POINT screen) {
  auto& in = state();
  if (in.leave_track) {
    bool inside = under == in.leave_track && hit == HTCLIENT;
    // When the tracked window itself holds the capture, its client rectangle alone decides,
    // whatever window lies over it at that point.
    if (in.capture == in.leave_track) {
      RECT r;
      GetClientRect(in.leave_track, &r);
      POINT p = screen;
      ScreenToClient(in.leave_track, &p);
      inside = PtInRect(&r, p);
    }
    if (!inside) {
      HWND left = in.leave_track;
      // Cleared before the post, so one request gives one WM_MOUSELEAVE however many moves follow
      // outside. A hover wait on the same window ends with it.
      in.leave_track = nullptr;
      if (in.hover_track == left) in.hover_track = nullptr;
      PostMessageW(left, WM_MOUSELEAVE, 0, 0);
    }
  }
  if (in.hover_track && (std::abs(screen.x - in.hover_origin.x) > hover_size / 2 ||
                         std::abs(screen.y - in.hover_origin.y) > hover_size / 2)) {
    // The spot moves along with the pointer, so the full hover time must pass again near the new
    // position.
    in.hover_origin = screen;
    in.hover_due = pls::clock_ms() + in.hover_time;
  }
}

// Common path of moves and button messages: record the state, offer the event to a frame drag,
// find the target, update tracking, activate on a press, ask for the cursor, then post. Activation
// and cursor questions are sent and answered here, while the mouse message itself waits in the
// queue. The sends run window code that can destroy windows or change the capture, hence the
// repeated IsWindow and capture checks.
void deliver_mouse(UINT message, POINT screen, WPARAM extra_flags) {
  auto& in = state();
  in.cursor_pos = screen;
  if (int key = button_key(message)) {
    if (is_button_down(message))
      in.keys[key] |= 0x80;
    else
      in.keys[key] &= static_cast<BYTE>(~0x80);
  }
  // The key table is already up to date here, so a button release that the drag consumes still
  // clears its down bit.
  if (frame_drag_mouse(message, screen)) return;
  LRESULT hit = HTNOWHERE;
  HWND target = nullptr;
  if (in.capture && IsWindow(in.capture)) {
    target = in.capture;
    hit = HTCLIENT;
    LRESULT ignored;
    // The captured window gets the message wherever the pointer is; the hit test still runs
    // because leave tracking needs the window really under it.
    HWND under = hit_window(screen, &ignored);
    track_leave_and_hover(under, ignored, screen);
  } else {
    target = hit_window(screen, &hit);
    track_leave_and_hover(target, hit, screen);
  }
  if (!target) return;

  window* w = find_window(target);
  if (!w) return;
  bool eat = false;
  if (!in.capture && is_button_down(message)) {
    window* root = root_of(w);
    if (root->style & WS_DISABLED) {
      // A window waiting on a box never becomes active: the box stays (or becomes) the active one, so it
      // keeps the active look along with the keys.
      if (HWND box = box_waited_on(root)) activate(box, WA_CLICKACTIVE);
    } else if (in.active != root->handle && !(root->ex_style & WS_EX_NOACTIVATE)) {
      // The question goes to the window that was hit, with its root in wParam. The answer settles
      // two things apart: whether the root is activated and whether the click is swallowed.
      LRESULT r = send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root->handle), MAKELPARAM(hit, message));
      if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && IsWindow(root->handle))
        activate(root->handle, WA_CLICKACTIVE);
      // MA_ACTIVATEANDEAT activates and drops the press; MA_NOACTIVATEANDEAT drops it without
      // activating.
      eat = r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT;
    }
  }
  // The capture is read afresh, since a handler run by the activation may have taken it. No cursor
  // question is asked while a window holds it.
  if (!in.capture && IsWindow(target))
    send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
  if (eat || !IsWindow(target)) return;
  // A disabled root still had its cursor question above, but gets no mouse message. Testing here
  // also covers a root that was disabled by one of the handlers just run.
  if (root_of(find_window(target))->style & WS_DISABLED) return;

  // Done only after the checks above, so a swallowed press or one on a disabled window never
  // counts as the first half of a double click.
  UINT final_message = with_double_click(target, message, screen);
  if (hit == HTCLIENT) {
    // Client messages carry client coordinates: screen (420, 430) over a client origin of (110,
    // 110) gives (310, 320). This may be negative or past the edge under capture.
    POINT p = screen;
    ScreenToClient(target, &p);
    if (message == WM_MOUSEWHEEL)
      PostMessageW(target, message, extra_flags, MAKELPARAM(screen.x, screen.y));
    else
      PostMessageW(target, final_message, key_flags(), MAKELPARAM(p.x, p.y));
  } else if (message != WM_MOUSEWHEEL) {
    // The non-client messages run parallel to the client ones, so a shift of the base is enough:
    // WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN. They carry the hit code in
    // wParam and stay in screen coordinates.
    PostMessageW(target, final_message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                 MAKELPARAM(screen.x, screen.y));
  }
}

// Character a key gives on a US layout, or 0.
wchar_t char_of_key(int vk, bool shift, bool control) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its control code, with or without Shift: A gives 1, S gives 19.
    if (control) return static_cast<wchar_t>(vk - 'A' + 1);
    return static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
  }
  // With Ctrl down no key but the letters gives a character, not even Enter or Space.
  if (control) return 0;
  // The string is indexed by the digit, so its order matters: Shift+5 picks index 5, `%`.
  if (vk >= '0' && vk <= '9') return shift ? L")!@#$%^&*("[vk - '0'] : static_cast<wchar_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<wchar_t>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_BACK: return L'\b';
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_OEM_1: return shift ? L':' : L';';
    case VK_OEM_PLUS: return shift ? L'+' : L'=';
    case VK_OEM_COMMA: return shift ? L'<' : L',';
    case VK_OEM_MINUS: return shift ? L'_' : L'-';
    case VK_OEM_PERIOD: return shift ? L'>' : L'.';
    case VK_OEM_2: return shift ? L'?' : L'/';
    case VK_OEM_3: return shift ? L'~' : L'`';
    case VK_OEM_4: return shift ? L'{' : L'[';
    case VK_OEM_5: return shift ? L'|' : L'\\';
    case VK_OEM_6: return shift ? L'}' : L']';
    case VK_OEM_7: return shift ? L'"' : L'\'';
    case VK_MULTIPLY: return L'*';
    case VK_ADD: return L'+';
    case VK_SUBTRACT: return L'-';
    case VK_DECIMAL: return L'.';
    case VK_DIVIDE: return L'/';
  }
  return 0;
}

void set_key(int vk, bool down) {
  auto& k = state().keys;
  if (down) {
    // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
    // Starting from 0x00, a press gives 0x81, the release 0x01 and the next press 0x80.
    if (!(k[vk] & 0x80)) k[vk] ^= 0x01;
    k[vk] |= 0x80;
  } else {
    k[vk] &= static_cast<BYTE>(~0x80);
  }
}

bool is_button(int vk) { return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON; }

// The key a left or right modifier key stands beside (Shift for left Shift), 0 for other keys.
int generic_of(int vk) {
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
  return 0;
}

// Sets the key's down bit as the display says it is, keeping its toggle.
void hold(int vk, bool down) {
  auto& k = state().keys;
  if (down)
    k[vk] |= 0x80;
  else
    k[vk] &= static_cast<BYTE>(~0x80);
}

// Guards the cursor map below; both LoadCursorW and system_cursor_of take it.
std::mutex& cursor_lock() {
  static std::mutex m;
  return m;
}
std::map<ULONG_PTR, HCURSOR>& system_cursors() {
  static std::map<ULONG_PTR, HCURSOR> m;
  return m;
}

struct accelerator_table {
  std::vector<ACCEL> entries;
};
std::map<uint32_t, accelerator_table>& accelerator_tables() {
  static std::map<uint32_t, accelerator_table> t;
  return t;
}

// Bits 16 to 18 of a key message's lParam. The first says that the other two were filled in, so a
// key message without it falls back to the live table instead of reading as "both up".
constexpr LPARAM modifiers_recorded = 0x01 << 16, shift_recorded = 0x02 << 16, control_recorded = 0x04 << 16;

LPARAM modifiers_byte() {
  auto& k = state().keys;
  return modifiers_recorded | ((k[VK_SHIFT] & 0x80) ? shift_recorded : 0) |
         ((k[VK_CONTROL] & 0x80) ? control_recorded : 0);
}

// While the thread handles a key it took off its queue, Shift and Ctrl read as they were at that key: a
// display hands over a whole burst (Shift, End, Shift's release) before the first is handled.
std::optional<bool> down_at_key(int vk) {
  // An empty result means "no record, ask the live table"; it does not mean that the key is up.
  if (vk != VK_SHIFT && vk != VK_CONTROL) return std::nullopt;
  MSG m = last_taken_message();
  // The range takes in WM_CHAR too. TranslateMessage copies the lParam of the key, so its
  // character messages answer from the same record.
  if (m.message < WM_KEYFIRST || m.message > WM_KEYLAST || !(m.lParam & modifiers_recorded)) return std::nullopt;
  return (m.lParam & (vk == VK_SHIFT ? shift_recorded : control_recorded)) != 0;
}

}  // namespace

namespace pls::gui {

void input_mouse_move(POINT screen) { deliver_mouse(WM_MOUSEMOVE, screen, 0); }

void input_mouse_button(UINT message, POINT screen) {
  if (!button_key(message)) return;
  // A press at a new place is preceded by a move there, so the window sees the pointer arrive, and
  // tracking is updated, before the button message.
  if (state().cursor_pos.x != screen.x || state().cursor_pos.y != screen.y) input_mouse_move(screen);
  deliver_mouse(message, screen, 0);
}

// Only records the position: no hit test, no message and no change to tracking.
void input_pointer_outside(POINT screen) { state().cursor_pos = screen; }

void input_mouse_wheel(int delta, POINT screen) {
  auto& in = state();
  in.cursor_pos = screen;
  // The wheel follows the keyboard, not the pointer: the focus window gets it, or the active
  // window when nothing has the focus.
  HWND target = in.focus ? in.focus : in.active;
  if (target && IsWindow(target))
    PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(key_flags(), static_cast<SHORT>(delta)),
                 MAKELPARAM(screen.x, screen.y));
}

void input_key(int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  auto& in = state();
  // Must be read before set_key changes the table, as it becomes bit 30, which tells an
  // auto-repeat from a first press.
  bool was_down = in.keys[vk] & 0x80;
  set_key(vk, down);
  // Programs mostly ask for the plain modifier, so a side key moves both slots.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set_key(VK_SHIFT, down);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set_key(VK_CONTROL, down);
  // Read after the table changed: pressing Alt is itself a system key, while its release, with the
  // bit already cleared, is not one on that account.
  bool alt = in.keys[VK_MENU] & 0x80;
  HWND target = in.focus;
  bool system = alt || !target || vk == VK_F10;  // F10 is the menu key
  if (!target) target = in.active;
  if (!target || !IsWindow(target)) return;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // lParam: repeat count 1, bit 29 Alt, bit 30 previous state, bit 31 released. The scan-code byte keeps
  // Shift and Ctrl as they were at the key: a display hands over a whole burst of keys at once, and the
  // character of Ctrl+A is Ctrl+A even when Ctrl is up by the time the key is translated.
  LPARAM lp =
      1 | modifiers_byte() | (alt ? (1 << 29) : 0) | ((was_down || !down) ? (1 << 30) : 0) | (down ? 0 : (1u << 31));
  // Narrowing to 32 bits first keeps bit 31 from spreading into the upper half of lParam. The
  // release of an unmodified key comes to 0xC0010001: count 1, modifiers recorded, was down,
  // released.
  PostMessageW(target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<uint32_t>(lp)));
}

// Replaces the down bits with the display's list and posts no messages. An empty list releases
// every key except the mouse buttons, which the pointer functions own.
void input_keys_held(const std::vector<int>& held) {
  bool down[256] = {};
  for (int vk : held)
    if (vk > 0 && vk <= 255) down[vk] = true;
  // A named side key implies its plain modifier, so reporting only VK_LSHIFT also holds VK_SHIFT.
  for (int vk = 1; vk <= 255; ++vk)
    if (down[vk] && generic_of(vk)) down[generic_of(vk)] = true;
  for (int vk = 1; vk <= 255; ++vk) {
    if (is_button(vk)) continue;
    // A side's key the display did not name stays as the layer has it while its modifier is held: the
    // display may name the modifier alone.
    const int generic = generic_of(vk);
    if (generic && !down[vk] && down[generic]) continue;
    hold(vk, down[vk]);
  }
}

void input_modifiers_held(held_modifiers held) {
  const std::pair<int, bool> modifiers[] = {{VK_SHIFT, held.shift}, {VK_CONTROL, held.control}, {VK_MENU, held.alt}};
  for (auto [vk, down] : modifiers) {
    hold(vk, down);
    // A held modifier says nothing about which side is down, so the side slots stay as they are; a
    // released one clears its sides too.
    if (down) continue;
    for (int side = 1; side <= 255; ++side)
      if (generic_of(side) == vk) hold(side, false);
  }
}

void input_char(wchar_t c) {
  auto& in = state();
  HWND target = in.focus ? in.focus : in.active;
  // No key is pressed in the table and no translation happens. The lParam of 1 holds no modifier
  // record, so GetKeyState reads the live table while this character is handled.
  if (target && IsWindow(target)) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(c), 1);
}

void input_pointer_left() {
  auto& in = state();
  if (in.capture) return;  // a captured pointer still belongs to the capturing window
  if (HWND left = in.leave_track) {
    in.leave_track = nullptr;
    if (in.hover_track == left) in.hover_track = nullptr;
    if (IsWindow(left)) PostMessageW(left, WM_MOUSELEAVE, 0, 0);
  }
}

void input_focus_changed(HWND top_level) {
  if (top_level) {
    window* w = find_window(top_level);
    if (!w) return;
    // The display gave the keyboard to a window that waits on a box: the box is what becomes active.
    if (root_of(w)->style & WS_DISABLED) {
      if (HWND box = box_waited_on(root_of(w))) activate(box, WA_ACTIVE);
      return;
    }
    activate(top_level, WA_ACTIVE);
  } else {
    // The releases of keys held now go to the program that has the keyboard.
    input_keys_held({});
    activate(nullptr, WA_INACTIVE);
  }
}

// Finds the resource id a LoadCursorW handle was made from; 0 stands for no cursor or one that is
// not in the map.
ULONG_PTR system_cursor_of(HCURSOR cursor) {
  if (!cursor) return 0;
  std::lock_guard g(cursor_lock());
  for (auto& [id, c] : system_cursors())
    if (c == cursor) return id;
  return 0;
}

void post_due_hover(uint64_t now) {
  auto& in = state();
  if (!in.hover_track || in.hover_due > now) return;
  HWND h = in.hover_track;
  // Cleared before the post, so each request yields at most one hover; a program that wants
  // another must call TrackMouseEvent again.
  in.hover_track = nullptr;
  if (!IsWindow(h)) return;
  POINT p = in.cursor_pos;
  ScreenToClient(h, &p);
  PostMessageW(h, WM_MOUSEHOVER, key_flags(), MAKELPARAM(p.x, p.y));
}

// The time at which post_due_hover has something to do, or 0 when no hover is pending.
uint64_t next_hover_due() { return state().hover_track ? state().hover_due : 0; }

}  // namespace pls::gui

BOOL TrackMouseEvent(TRACKMOUSEEVENT* t) {
  if (!t || t->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& in = state();
  // A query only fills in the caller's struct and leaves the tracking untouched.
  if (t->dwFlags & TME_QUERY) {
    t->dwFlags = 0;
    t->hwndTrack = nullptr;
    if (in.leave_track) t->dwFlags |= TME_LEAVE, t->hwndTrack = in.leave_track;
    if (in.hover_track) t->dwFlags |= TME_HOVER, t->hwndTrack = in.hover_track, t->dwHoverTime = in.hover_time;
    return TRUE;
  }
  if (!IsWindow(t->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (t->dwFlags & TME_CANCEL) {
    // Cancelling takes effect only for the window now tracked; another window's request stays in
    // place.
    if ((t->dwFlags & TME_LEAVE) && in.leave_track == t->hwndTrack) in.leave_track = nullptr;
    if ((t->dwFlags & TME_HOVER) && in.hover_track == t->hwndTrack) in.hover_track = nullptr;
    return TRUE;
  }
  // Asking to track a window the pointer is not over reports the leave at once.
  LRESULT hit = HTNOWHERE;
  // Tests the last known position afresh, which sends WM_NCHITTEST to the window there.
  HWND under = hit_window(in.cursor_pos, &hit);
  bool over = under == t->hwndTrack && hit == HTCLIENT;
  if (t->dwFlags & TME_LEAVE) {
    if (over)
      in.leave_track = t->hwndTrack;
    else
      PostMessageW(t->hwndTrack, WM_MOUSELEAVE, 0, 0);
  }
  // A hover request for a window the pointer is not over is dropped, and the call still returns
  // TRUE.
  if ((t->dwFlags & TME_HOVER) && over) {
    in.hover_track = t->hwndTrack;
    in.hover_time = t->dwHoverTime == HOVER_DEFAULT ? hover_default_ms : t->dwHoverTime;
    in.hover_origin = in.cursor_pos;
    // post_due_hover fires once the time reaches this value: with the default, nothing after 399
    // ms and the hover at 400.
    in.hover_due = pls::clock_ms() + in.hover_time;
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* out) {
  if (!out) return FALSE;
  *out = state().cursor_pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Goes the way of a real move, so hit testing, tracking and WM_MOUSEMOVE all follow from it.
  input_mouse_move(POINT{x, y});
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only the system's cursors exist; each gets one handle for the life of the program.
  if (instance || !IS_INTRESOURCE(name)) return nullptr;
  std::lock_guard g(cursor_lock());
  // The lookup inserts a null entry on first use, which the next line fills. Later loads of the
  // same id return that same handle.
  HCURSOR& c = system_cursors()[reinterpret_cast<ULONG_PTR>(name)];
  if (!c) c = handle_from_id<HCURSOR>(next_handle_id());
  return c;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = state().cursor;
  state().cursor = cursor;
  return old;
}

HCURSOR GetCursor() { return state().cursor; }

SHORT GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  BYTE k = state().keys[vk];
  bool down = down_at_key(vk).value_or((k & 0x80) != 0);
  // Only the down state follows the key being handled; the toggle bit comes from the live table.
  // 0x8000 makes the SHORT negative, which is why callers test `< 0`.
  return static_cast<SHORT>((down ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  // Reads the live table whatever message is being handled, so in a burst it may differ from
  // GetKeyState. The toggle bit is left out.
  return static_cast<SHORT>((state().keys[vk] & 0x80) ? 0x8000 : 0);
}

UINT GetDoubleClickTime() { return double_click_ms; }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool up = msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  if (!down && !up) return FALSE;
  if (down) {
    auto& k = state().keys;
    bool shift = k[VK_SHIFT] & 0x80, control = k[VK_CONTROL] & 0x80;
    // The modifiers stored with the key win over the live ones: Ctrl+A still gives 1 when Ctrl was
    // released before this message was taken.
    if (msg->lParam & modifiers_recorded) {
      shift = msg->lParam & shift_recorded;
      control = msg->lParam & control_recorded;
    }
    wchar_t c = char_of_key(static_cast<int>(msg->wParam), shift, control);
    if (c) PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam);
  }
  // TRUE means the message was a key message, not that a character was posted; releases and keys
  // such as End also get here.
  return TRUE;
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint32_t id = next_handle_id();
  // The entries are copied, so the caller's array may go away after the call.
  accelerator_tables()[id].entries.assign(entries, entries + count);
  return handle_from_id<HACCEL>(id);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC r = FindResourceW(instance, name, RT_ACCELERATOR);
  if (!r) return nullptr;
  auto* entries = static_cast<const ACCEL*>(LockResource(LoadResource(instance, r)));
  // The count comes from the size of the resource; one too small for a single entry gives 0, which
  // CreateAcceleratorTableW turns down with an error.
  return CreateAcceleratorTableW(entries, static_cast<int>(SizeofResource(instance, r) / sizeof(ACCEL)));
}

BOOL DestroyAcceleratorTable(HACCEL table) { return accelerator_tables().erase(id_from_handle(table)) ? TRUE : FALSE; }

// Turns a key press that matches the table into WM_COMMAND (high word 1) to `hwnd`.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg || !IsWindow(hwnd)) return 0;
  auto it = accelerator_tables().find(id_from_handle(table));
  if (it == accelerator_tables().end()) return 0;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  // GetKeyState gives Shift and Ctrl as they were at the key just taken, so a quick Ctrl+S matches
  // even when Ctrl is already up.
  BYTE mods = (GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
              (GetKeyState(VK_MENU) < 0 ? FALT : 0);
  for (const ACCEL& a : it->second.entries) {
    bool virt = a.fVirt & FVIRTKEY;
    // FVIRTKEY entries match key presses only, the others character messages only.
    if (virt != key || a.key != msg->wParam) continue;
    // The modifiers must match exactly: an entry for Ctrl+S is not triggered by S or by
    // Ctrl+Shift+S. Character entries skip this test.
    if (virt && (a.fVirt & (FSHIFT | FCONTROL | FALT)) != mods) continue;
    // The command has been handled by the time this returns, and the table is not touched
    // afterwards, so the handler may destroy it. On a result of 1 the caller should not translate
    // or dispatch the message as well.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
