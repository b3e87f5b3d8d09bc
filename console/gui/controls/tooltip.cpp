// "tooltips_class32": tips for tools (a window, or a rectangle of one). A hover tip shows once the mouse
// has rested on its tool for the initial delay and hides when the mouse leaves, a button goes down or
// the automatic pop delay runs out; a tracking tip shows when told, where told, and hides when told or
// when a button goes down on another window. Tools with TTF_SUBCLASS get the tooltip's mouse watch put
// in front of their window procedure; others relay their messages with TTM_RELAYEVENT. Delays run on the
// layer's clock. A tip is put away when a menu or a dialog opens and does not come up under one.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/gui_layer.h"

namespace pls::gui::controls {
namespace {

constexpr UINT_PTR initial_timer = 1;
constexpr UINT_PTR pop_timer = 2;
constexpr int padding = 4;

struct tool {
  UINT flags;
  HWND hwnd;
  UINT_PTR id;
  RECT rect;
  std::wstring text;
};

struct tooltip_state {
  std::vector<tool> tools;
  bool active = true;
  int max_width = -1;
  UINT initial = 0, pop = 0;  // 0 until set: derived from the double-click time
  std::wstring title;
  POINT track{0, 0};
  int hover = -1;       // index of the tool under the mouse, -1 for none
  bool popped = false;  // the hover tip timed out: it stays away until the mouse leaves the tool
  int shown = -1;       // index of the tool whose tip is up
  HFONT font = nullptr;
  bool initial_due = false, pop_due = false;  // whether each delay runs
  bool listed_armed = false;                  // whether tips().armed holds this tip
  bool gone = false;                          // destroyed: listed nowhere again
};

UINT initial_delay(const tooltip_state* s) { return s->initial ? s->initial : GetDoubleClickTime(); }
UINT pop_delay(const tooltip_state* s) { return s->pop ? s->pop : 10 * initial_delay(s); }

// Windows whose procedure a tooltip watches: the procedure it replaced and the tooltips watching.
struct watch {
  WNDPROC original;
  std::vector<HWND> tips;
};
std::map<HWND, watch>& watches() {
  static std::map<HWND, watch> w;
  return w;
}

LRESULT CALLBACK watched_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = watches().find(h);
  if (it == watches().end()) return DefWindowProcW(h, msg, wParam, lParam);
  WNDPROC original = it->second.original;
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE) {
    MSG m{h, msg, wParam, lParam, 0, {}};
    for (HWND tip : std::vector<HWND>(it->second.tips))
      SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    watches().erase(h);
  }
  return CallWindowProcW(original, h, msg, wParam, lParam);
}

void start_watching(HWND tip, HWND h) {
  auto it = watches().find(h);
  if (it == watches().end()) {
    auto original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watched_proc)));
    it = watches().emplace(h, watch{original, {}}).first;
  }
  if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
    it->second.tips.push_back(tip);
}

// A window no tooltip watches any more gets its own procedure back and its entry goes: its owner may put
// back a procedure it saved before the watch and destroy it, and WM_NCDESTROY would then never reach us.
// While another procedure sits in front of ours (it would still call us), the entry stays until the window
// is gone.
void stop_watching(HWND tip) {
  for (auto it = watches().begin(); it != watches().end();) {
    HWND h = it->first;
    watch& w = it->second;
    std::erase(w.tips, tip);
    bool ours = IsWindow(h) && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)) == watched_proc;
    if (!w.tips.empty() || (IsWindow(h) && !ours)) {
      ++it;
      continue;
    }
    if (ours) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.original));
    it = watches().erase(it);
  }
}

// Every tooltip window, so that a menu or a dialog opening anywhere puts their tips away.
struct tip_windows {
  std::mutex lock;
  std::vector<HWND> all;
  // The tips with a tip up or a delay running: only these have anything to put away. A window holds
  // dozens of idle tips, and a page it makes would otherwise tell each of them.
  std::vector<HWND> armed;
};
tip_windows& tips() {
  static tip_windows t;
  return t;
}

bool opens_over_tips(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ENTERMENULOOP:
    case WM_INITDIALOG: return true;
    // Another of the program's windows takes the keyboard (a dialog); another program taking it does not
    // put tips away.
    case WM_ACTIVATE: return LOWORD(wParam) == WA_INACTIVE && lParam != 0;
  }
  return false;
}

bool is_press(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN: return true;
  }
  return false;
}

// A press on another window puts every tip away, a tracking tip too: the press goes on to the window it
// was aimed at, and a hint left up would stand over what the user turned to.
void watch_menus_dialogs_and_presses() {
  static const int observer = add_message_observer([](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, delivery) {
    const bool press = is_press(msg);
    if (!press && !opens_over_tips(msg, wParam, lParam)) return;
    std::vector<HWND> mine;
    {
      std::lock_guard g(tips().lock);
      for (HWND tip : tips().armed)
        if (tip != h && GetWindowThreadProcessId(tip, nullptr) == GetCurrentThreadId()) mine.push_back(tip);
    }
    for (HWND tip : mine) SendMessageW(tip, TTM_POP, 0, 0);
  });
  (void)observer;
}

void add_tip_window(HWND h) {
  watch_menus_dialogs_and_presses();
  std::lock_guard g(tips().lock);
  tips().all.push_back(h);
}

void remove_tip_window(HWND h) {
  std::lock_guard g(tips().lock);
  std::erase(tips().all, h);
  std::erase(tips().armed, h);
}

// Lists the tip among the armed ones or takes it out, as its state now says.
void sync_armed(HWND h, tooltip_state* s) {
  if (s->gone) return;
  const bool armed = s->shown >= 0 || s->initial_due || s->pop_due;
  if (armed == s->listed_armed) return;
  s->listed_armed = armed;
  std::lock_guard g(tips().lock);
  if (armed)
    tips().armed.push_back(h);
  else
    std::erase(tips().armed, h);
}

void set_delay(HWND h, tooltip_state* s, UINT_PTR id, UINT ms) {
  SetTimer(h, id, ms, nullptr);
  (id == initial_timer ? s->initial_due : s->pop_due) = true;
}

void kill_delay(HWND h, tooltip_state* s, UINT_PTR id) {
  KillTimer(h, id);
  if (id == initial_timer) s->initial_due = false;
  if (id == pop_timer) s->pop_due = false;
}

// No tip comes up over a menu or a dialog: not while a window of another top level holds the mouse (a
// menu tracking, a dropped list), while the tool's window is disabled under a modal dialog, or while a
// window it owns (a dialog) has the keyboard.
bool may_show(const tool& t) {
  HWND root = GetAncestor((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd, GA_ROOT);
  if (!root) return true;
  if (!IsWindowEnabled(root)) return false;
  HWND capture = GetCapture();
  if (capture && GetAncestor(capture, GA_ROOT) != root) return false;
  for (HWND o = GetActiveWindow(); o; o = GetWindow(o, GW_OWNER))
    if (GetWindow(o, GW_OWNER) == root) return false;
  return true;
}

int find_tool(const tooltip_state* s, HWND h, UINT_PTR id) {
  for (size_t i = 0; i < s->tools.size(); ++i)
    if (s->tools[i].hwnd == h && s->tools[i].id == id) return static_cast<int>(i);
  return -1;
}

int tool_at(const tooltip_state* s, HWND h, POINT p) {
  for (size_t i = 0; i < s->tools.size(); ++i) {
    const tool& t = s->tools[i];
    if (t.flags & TTF_TRACK) continue;
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == h) return static_cast<int>(i);
    } else if (t.hwnd == h && PtInRect(&t.rect, p)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The tip's window size for `text`: wrapped at the maximum width when one is set.
SIZE tip_size(HWND h, const tooltip_state* s, const std::wstring& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = select_font(dc, s->font);
  RECT r{0, 0, s->max_width > 0 ? s->max_width : 0x7FFF, 0};
  UINT format = DT_CALCRECT | DT_NOPREFIX | (s->max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextW(dc, text.c_str(), -1, &r, format);
  RECT title{0, 0, 0x7FFF, 0};
  if (!s->title.empty()) DrawTextW(dc, s->title.c_str(), -1, &title, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  int width = std::max(r.right, s->title.empty() ? 0 : title.right);
  int height = r.bottom + (s->title.empty() ? 0 : title.bottom + padding);
  return SIZE{width + 2 * padding, height + 2 * padding};
}

void hide(HWND h, tooltip_state* s) {
  kill_delay(h, s, initial_timer);
  kill_delay(h, s, pop_timer);
  if (s->shown < 0) return;
  s->shown = -1;
  ShowWindow(h, SW_HIDE);
}

void show(HWND h, tooltip_state* s, int index, POINT at) {
  const tool& t = s->tools[static_cast<size_t>(index)];
  if ((t.text.empty() && s->title.empty()) || !may_show(t)) return;
  SIZE size = tip_size(h, s, t.text);
  s->shown = index;
  SetWindowPos(h, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  InvalidateRect(h, nullptr, TRUE);
}

void relay(HWND h, tooltip_state* s, const MSG& m) {
  if (m.message == WM_MOUSEMOVE) {
    int at = tool_at(s, m.hwnd, point_of(m.lParam));
    if (at != s->hover) {
      hide(h, s);
      s->hover = at;
      s->popped = false;
      if (at >= 0) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m.hwnd, 0};
        TrackMouseEvent(&tme);
      }
    }
    if (at >= 0 && s->shown < 0 && !s->popped && s->active) set_delay(h, s, initial_timer, initial_delay(s));
    return;
  }
  // Leaving the tool or pressing a button puts the tip away.
  hide(h, s);
  s->hover = -1;
  s->popped = false;
}

void on_timer(HWND h, tooltip_state* s, UINT_PTR id) {
  kill_delay(h, s, id);
  if (id == pop_timer) {
    hide(h, s);
    s->popped = true;
    return;
  }
  if (s->hover < 0 || !s->active) return;
  POINT cursor;
  GetCursorPos(&cursor);
  show(h, s, s->hover, POINT{cursor.x, cursor.y + GetSystemMetrics(SM_CYCURSOR) / 2 + padding});
  if (s->shown >= 0) set_delay(h, s, pop_timer, pop_delay(s));
}

void paint(HWND h, tooltip_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_INFOTEXT));
  if (s->shown >= 0) {
    HGDIOBJ old = select_font(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    RECT text{padding, padding, r.right - padding, r.bottom - padding};
    if (!s->title.empty()) {
      RECT title = text;
      text.top += DrawTextW(dc, s->title.c_str(), -1, &title, DT_SINGLELINE | DT_NOPREFIX) + padding;
    }
    const std::wstring& t = s->tools[static_cast<size_t>(s->shown)].text;
    DrawTextW(dc, t.c_str(), -1, &text, DT_NOPREFIX | (s->max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
  }
  EndPaint(h, &ps);
}

tool tool_from(const TOOLINFOW* ti) {
  std::wstring text = ti->lpszText && reinterpret_cast<INT_PTR>(ti->lpszText) != -1 ? ti->lpszText : L"";
  return tool{ti->uFlags, ti->hwnd, ti->uId, ti->rect, text};
}

LRESULT tooltip_message(HWND h, tooltip_state* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
  switch (msg) {
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_CREATE: add_tip_window(h); return 0;
    case TTM_ADDTOOLW: {
      if (!ti) return FALSE;
      tool t = tool_from(ti);
      int old = find_tool(s, t.hwnd, t.id);
      if (old >= 0)
        s->tools[static_cast<size_t>(old)] = t;
      else
        s->tools.push_back(t);
      if (t.flags & TTF_SUBCLASS) start_watching(h, (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      int i = ti ? find_tool(s, ti->hwnd, ti->uId) : -1;
      if (i < 0) return 0;
      hide(h, s);
      s->hover = -1;
      s->tools.erase(s->tools.begin() + i);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      int i = ti ? find_tool(s, ti->hwnd, ti->uId) : -1;
      if (i >= 0) s->tools[static_cast<size_t>(i)].rect = ti->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      int i = ti ? find_tool(s, ti->hwnd, ti->uId) : -1;
      if (i >= 0) s->tools[static_cast<size_t>(i)].text = tool_from(ti).text;
      if (i >= 0 && i == s->shown) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_ACTIVATE:
      s->active = wParam != 0;
      if (!s->active) hide(h, s);
      return 0;
    case TTM_SETDELAYTIME: {
      UINT ms = static_cast<UINT>(LOWORD(lParam));
      if (wParam == TTDT_INITIAL) s->initial = ms;
      if (wParam == TTDT_AUTOPOP) s->pop = ms;
      if (wParam == TTDT_AUTOMATIC) s->initial = ms, s->pop = 10 * ms;
      return 0;
    }
    case TTM_GETDELAYTIME: return wParam == TTDT_AUTOPOP ? pop_delay(s) : initial_delay(s);
    case TTM_SETMAXTIPWIDTH: {
      int old = s->max_width;
      s->max_width = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->max_width;
    case TTM_SETTITLEW: s->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L""; return TRUE;
    case TTM_RELAYEVENT:
      if (lParam) relay(h, s, *reinterpret_cast<const MSG*>(lParam));
      return 0;
    case TTM_POP: hide(h, s); return 0;
    case TTM_GETBUBBLESIZE: {
      int i = ti ? find_tool(s, ti->hwnd, ti->uId) : -1;
      if (i < 0) return 0;
      const SIZE size = tip_size(h, s, s->tools[static_cast<size_t>(i)].text);
      return MAKELONG(size.cx, size.cy);
    }
    case TTM_TRACKPOSITION:
      s->track = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (s->shown >= 0 && (s->tools[static_cast<size_t>(s->shown)].flags & TTF_TRACK))
        SetWindowPos(h, nullptr, s->track.x, s->track.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case TTM_TRACKACTIVATE: {
      int i = ti ? find_tool(s, ti->hwnd, ti->uId) : -1;
      if (i < 0) return 0;
      if (!wParam) {
        if (s->shown == i) hide(h, s);
      } else if (s->active) {
        show(h, s, i, s->track);
      }
      return 0;
    }
    case WM_TIMER: on_timer(h, s, wParam); return 0;
    case WM_PAINT: paint(h, s); return 0;
    case WM_DESTROY:
      stop_watching(h);
      remove_tip_window(h);
      s->gone = true;
      break;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK tooltip_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  tooltip_state* s = state_hook<tooltip_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  const LRESULT result = tooltip_message(h, s, msg, wParam, lParam);
  sync_armed(h, s);
  return result;
}

}  // namespace

void register_tooltip_class() {
  register_control_class(TOOLTIPS_CLASSW, tooltip_proc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW);
}

}  // namespace pls::gui::controls
