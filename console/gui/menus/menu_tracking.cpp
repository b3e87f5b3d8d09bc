// Popup menus on screen and the nested loop that runs them, and the menu bar of a window.
#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>

#include "console/gui/menus/menu_store.h"
#include "console/gui/window/gui_layer.h"

using namespace pls::gui::menus;

namespace {

constexpr LPCWSTR popup_class = L"#32768";
constexpr int popup_padding = 2;
constexpr int separator_height = 8;
constexpr int text_margin = 6;
constexpr int bar_padding = 6;

// One open popup. `rects` runs parallel to the menu's items, so an index names the same item in
// both; `hot` is such an index, or -1 while nothing is highlighted.
struct level {
  HMENU menu = nullptr;
  HWND window = nullptr;
  int hot = -1;
  std::vector<RECT> rects;  // client coordinates of the popup window
};

// State of one run of the loop, kept on run_loop's stack. `levels` goes from the first popup to
// the deepest sub-menu and holds pointers, so a level& stays valid when a further level is pushed.
// Handlers end the loop by setting `done`; a `result` still at 0 then means nothing was chosen.
struct tracking {
  HWND owner = nullptr;
  UINT flags = 0;
  bool notify = true;
  bool from_bar = false;  // a bar item's popup: Left and Right move to the neighbouring item
  // -1 after Left, 1 after Right, 0 when the menu ended for another reason.
  int bar_move = 0;
  std::vector<std::unique_ptr<level>> levels;
  bool done = false;
  UINT result = 0;
};

tracking* active = nullptr;  // the one menu loop of the GUI thread

level* level_of_window(HWND h) {
  if (!active) return nullptr;
  for (auto& l : active->levels)
    if (l->window == h) return l.get();
  return nullptr;
}

HFONT menu_font() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Measures in a memory DC with the font the painting code selects, so the rows fit what is drawn
// later. DT_CALCRECT fills in the rectangle and draws nothing.
SIZE text_size(const std::wstring& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, menu_font());
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE measure(const menu_item& it, HWND owner) {
  if (it.owner_drawn()) {
    MEASUREITEMSTRUCT mi{ODT_MENU, 0, it.id, 0, 0, it.data};
    SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
    // As the system does, the popup adds the check mark's column (less one pixel) to what the owner asked.
    const LONG width = mi.itemWidth ? static_cast<LONG>(mi.itemWidth) + GetSystemMetrics(SM_CXMENUCHECK) - 1 : 0;
    return SIZE{width, static_cast<LONG>(mi.itemHeight)};
  }
  if (it.separator()) return SIZE{0, separator_height};
  SIZE t = text_size(it.text);
  int check = GetSystemMetrics(SM_CXMENUCHECK);
  // The check column and margin count on both sides, leaving room for a mark at the left and a
  // sub-menu arrow at the right. With a check width of 15, text 40 wide gives 40 + 2 * (15 + 6) =
  // 82.
  return SIZE{t.cx + 2 * (check + text_margin), std::max<LONG>(GetSystemMetrics(SM_CYMENU), t.cy + 4)};
}

void paint_item(HDC dc, const menu_item& it, const RECT& r, bool hot, HMENU menu, HWND owner) {
  if (it.owner_drawn()) {
    // For a menu the hwndItem field carries the menu handle, hence the cast.
    DRAWITEMSTRUCT di{ODT_MENU, 0, it.id, ODA_DRAWENTIRE, 0, reinterpret_cast<HWND>(menu), dc, r, it.data};
    if (hot) di.itemState |= ODS_SELECTED;
    if (it.grayed()) di.itemState |= ODS_GRAYED | ODS_DISABLED;
    if (it.state & MF_CHECKED) di.itemState |= ODS_CHECKED;
    SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
    return;
  }
  FillRect(dc, &r, GetSysColorBrush(hot ? COLOR_HIGHLIGHT : COLOR_MENU));
  if (it.separator()) {
    // A two-pixel band around the row's middle: for a row from 2 to 10 it spans 5 to 7.
    RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(it.grayed() ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  int check = GetSystemMetrics(SM_CXMENUCHECK);
  RECT text{r.left + check + text_margin, r.top, r.right - check, r.bottom};
  std::wstring label = it.text, accel;
  // What follows a tab is the accelerator, drawn right-aligned in the same rectangle. It is copied
  // out before resize cuts it off the label.
  if (size_t tab = label.find(L'\t'); tab != std::wstring::npos) accel = label.substr(tab + 1), label.resize(tab);
  DrawTextW(dc, label.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (!accel.empty()) DrawTextW(dc, accel.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  if (it.state & MF_CHECKED) {
    RECT mark{r.left + 2, r.top + (r.bottom - r.top - check) / 2, r.left + 2 + check,
              r.top + (r.bottom - r.top + check) / 2};
    DrawTextW(dc, L"\u2713", -1, &mark, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  if (it.sub) {
    RECT arrow{r.right - check, r.top, r.right, r.bottom};
    DrawTextW(dc, L"\u25B8", -1, &arrow, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
}

LRESULT CALLBACK popup_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // WM_PAINT fills the whole background itself; erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT all;
      GetClientRect(h, &all);
      FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
      HGDIOBJ old = SelectObject(dc, menu_font());
      if (level* l = level_of_window(h)) {
        menu_record* m = menu_of(l->menu);
        // Stops at the shorter list, since the owner may have changed the items after the
        // rectangles were laid out. A paint goes through all rows, even if just one was
        // invalidated, so owner-drawn items get WM_DRAWITEM each time.
        for (size_t i = 0; m && i < m->items.size() && i < l->rects.size(); ++i)
          paint_item(dc, m->items[i], l->rects[i], static_cast<int>(i) == l->hot, l->menu, active->owner);
      }
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

void register_popup_class() {
  static const bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = popup_proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = popup_class;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
}

void select_notice(HMENU menu, int position) {
  if (!active->notify) return;
  menu_record* m = menu_of(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return;
  const menu_item& it = m->items[static_cast<size_t>(position)];
  UINT flags = it.type | it.state | MF_HILITE | (it.sub ? MF_POPUP : 0);
  // WM_MENUSELECT names an item with a sub-menu by position and other items by id; MF_POPUP in the
  // flags tells the owner which it got.
  WPARAM id = it.sub ? static_cast<WPARAM>(position) : it.id;
  SendMessageW(active->owner, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(menu));
}

// Keeps the first `depth` levels and closes the rest, deepest first: 0 closes all, 1 leaves the
// first popup. The owner hears WM_UNINITMENUPOPUP while the popup's window still exists.
void close_from(size_t depth) {
  while (active->levels.size() > depth) {
    auto& l = active->levels.back();
    if (active->notify) SendMessageW(active->owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(l->menu), 0);
    DestroyWindow(l->window);
    active->levels.pop_back();
  }
}

// `i` must be -1 or an index into `rects`. The early return spares the owner a second
// WM_MENUSELECT for the same row.
void set_hot(level& l, int i) {
  if (l.hot == i) return;
  if (l.hot >= 0 && static_cast<size_t>(l.hot) < l.rects.size()) InvalidateRect(l.window, &l.rects[l.hot], TRUE);
  l.hot = i;
  if (i >= 0) {
    InvalidateRect(l.window, &l.rects[i], TRUE);
    select_notice(l.menu, i);
  }
  UpdateWindow(l.window);  // the highlight follows each key at once, before queued input
}

bool open_level(HMENU menu, POINT at, UINT align, int position_in_parent) {
  menu_record* m = menu_of(menu);
  if (!m) return false;
  if (active->notify)
    SendMessageW(active->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(position_in_parent, FALSE));
  // The owner may rebuild or destroy the menu while handling WM_INITMENUPOPUP, so the record is
  // looked up again before its items are read.
  if (!(m = menu_of(menu))) return false;
  auto l = std::make_unique<level>();
  l->menu = menu;
  int width = 0, y = popup_padding;
  std::vector<SIZE> sizes;
  for (const auto& it : m->items) {
    SIZE s = measure(it, active->owner);
    sizes.push_back(s);
    width = std::max<int>(width, s.cx);
  }
  // A second pass, because each row takes the widest item's width. Two items 80 wide and 20 high
  // give {2,2,82,22} and {2,22,82,42}; with a border of 1 the window is 80 + 2 * 3 = 86 wide and
  // 42 + 2 + 2 = 46 high.
  for (const SIZE& s : sizes) {
    l->rects.push_back(RECT{popup_padding, y, popup_padding + width, y + static_cast<int>(s.cy)});
    y += s.cy;
  }
  int border = GetSystemMetrics(SM_CXBORDER);
  int cx = width + 2 * (popup_padding + border), cy = y + popup_padding + 2 * border;
  if (align & TPM_RIGHTALIGN)
    at.x -= cx;
  else if (align & TPM_CENTERALIGN)
    at.x -= cx / 2;
  if (align & TPM_BOTTOMALIGN)
    at.y -= cy;
  else if (align & TPM_VCENTERALIGN)
    at.y -= cy / 2;
  // The inner max keeps clamp's upper bound from falling below 0 when the popup is larger than the
  // screen; such a popup starts at 0.
  at.x = std::clamp<LONG>(at.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - cx));
  at.y = std::clamp<LONG>(at.y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - cy));
  register_popup_class();
  l->window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, popup_class, L"", WS_POPUP | WS_BORDER, at.x, at.y, cx,
                              cy, active->owner, nullptr, nullptr, nullptr);
  if (!l->window) return false;
  HWND win = l->window;
  // Pushed before the window is shown: WM_PAINT finds the level through `active`, and the first
  // paint would otherwise have no items.
  active->levels.push_back(std::move(l));
  ShowWindow(win, SW_SHOWNOACTIVATE);
  UpdateWindow(win);
  return true;
}

// Finds the next item that is no separator, going round at the ends; -1 if there is none. Grayed
// items count, so they can be highlighted though not chosen. A negative `from` means no highlight
// yet: the search then starts at item 0 going down and at n - 1 going up.
int next_selectable(const level& l, int from, int step) {
  menu_record* m = menu_of(l.menu);
  if (!m || m->items.empty()) return -1;
  int n = static_cast<int>(m->items.size());
  for (int k = 1; k <= n; ++k) {
    // Adding n keeps the remainder from being negative: with n = 4, going up from 0, -1 % 4 is -1
    // and (-1 + 4) % 4 is 3.
    int i = from < 0 ? (step > 0 ? k - 1 : n - k) : ((from + step * k) % n + n) % n;
    if (!m->items[static_cast<size_t>(i)].separator()) return i;
  }
  return -1;
}

// Works on the deepest level, so a caller that means a higher one must close those below it first.
// Without `select_first`, as for the mouse, the sub-menu appears with nothing highlighted.
void open_sub_of_hot(bool select_first) {
  level& l = *active->levels.back();
  menu_item* it = l.hot >= 0 ? find_item(l.menu, static_cast<UINT>(l.hot), true) : nullptr;
  if (!it || !it->sub || it->grayed()) return;
  RECT r = l.rects[static_cast<size_t>(l.hot)];
  POINT at{r.right, r.top};
  ClientToScreen(l.window, &at);
  if (open_level(it->sub, at, TPM_LEFTALIGN, l.hot) && select_first) {
    level& inner = *active->levels.back();
    set_hot(inner, next_selectable(inner, -1, 1));
  }
}

// Separators and grayed items are ignored and the loop goes on. An item without a sub-menu leaves
// its id in `result` and ends the loop; an id of 0 therefore reads the same as a dismissal.
void choose(level& l, int i) {
  menu_item* it = find_item(l.menu, static_cast<UINT>(i), true);
  if (!it || it->separator() || it->grayed()) return;
  if (it->sub) {
    set_hot(l, i);
    close_from(static_cast<size_t>(&l - active->levels.front().get()) + 1);
    open_sub_of_hot(true);
    return;
  }
  active->result = it->id;
  active->done = true;
}

size_t index_of(const level& l) {
  for (size_t i = 0; i < active->levels.size(); ++i)
    if (active->levels[i].get() == &l) return i;
  return 0;
}

// Keys go to the deepest popup, even one the mouse opened that has no highlight yet. When Left or
// Right ends a menu opened from the bar, `bar_move` carries the direction to open_bar_item.
void on_key(WPARAM vk) {
  level& l = *active->levels.back();
  switch (vk) {
    case VK_DOWN: set_hot(l, next_selectable(l, l.hot, 1)); break;
    case VK_UP: set_hot(l, next_selectable(l, l.hot, -1)); break;
    case VK_RIGHT: {
      menu_item* it = l.hot >= 0 ? find_item(l.menu, static_cast<UINT>(l.hot), true) : nullptr;
      // A grayed item with a sub-menu also takes this branch, where nothing opens, so Right does
      // not move along the bar from it.
      if (it && it->sub) {
        open_sub_of_hot(true);
      } else if (active->from_bar) {
        active->bar_move = 1;
        active->done = true;
      }
      break;
    }
    case VK_LEFT:
      if (active->levels.size() > 1) {
        close_from(active->levels.size() - 1);
      } else if (active->from_bar) {
        active->bar_move = -1;
        active->done = true;
      }
      break;
    case VK_RETURN:
      if (l.hot >= 0) choose(l, l.hot);
      break;
    case VK_ESCAPE:
      if (active->levels.size() > 1)
        close_from(active->levels.size() - 1);
      else
        active->done = true;
      break;
  }
}

// Whether the text's mnemonic (the letter after '&') is `c`, whatever the case.
bool has_mnemonic(const std::wstring& text, wint_t c) {
  // Only the first '&' counts, and one at the very end marks no letter.
  size_t amp = text.find(L'&');
  return amp != std::wstring::npos && amp + 1 < text.size() && std::towupper(text[amp + 1]) == std::towupper(c);
}

void on_char(wchar_t c) {
  level& l = *active->levels.back();
  menu_record* m = menu_of(l.menu);
  if (!m) return;
  // The first match wins, so a later item with the same letter is not reached by it. A grayed
  // match is highlighted but not chosen, and the menu stays open.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (has_mnemonic(m->items[i].text, static_cast<wint_t>(c))) {
      set_hot(l, static_cast<int>(i));
      choose(l, static_cast<int>(i));
      return;
    }
  }
}

// The level and item under a screen point, deepest level first.
level* hit(POINT screen, int* item) {
  // A sub-menu can overlap its parent and lies above it, so the deepest level has to be asked
  // first.
  for (auto it = active->levels.rbegin(); it != active->levels.rend(); ++it) {
    level& l = **it;
    RECT wr;
    GetWindowRect(l.window, &wr);
    if (!PtInRect(&wr, screen)) continue;
    POINT p = screen;
    ScreenToClient(l.window, &p);
    *item = -1;
    // On the border or padding the level is returned with item -1: a press there is not outside
    // the menu, yet a release chooses nothing.
    for (size_t i = 0; i < l.rects.size(); ++i)
      if (PtInRect(&l.rects[i], p)) *item = static_cast<int>(i);
    return &l;
  }
  return nullptr;
}

void on_mouse(UINT msg, POINT screen) {
  int item = -1;
  level* l = hit(screen, &item);
  bool right = active->flags & TPM_RIGHTBUTTON;
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!l || item < 0) return;
      if (l->hot != item) {
        // Deeper popups must go first, so that this level is the last one and open_sub_of_hot
        // works on it. Moving within the highlighted row does not come here, which keeps its
        // sub-menu open.
        close_from(index_of(*l) + 1);
        set_hot(*l, item);
        open_sub_of_hot(false);
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!l) active->done = true;  // a click elsewhere dismisses the menu
      return;
    // Items are chosen on release, so press, drag and release works too. A release outside the
    // popups is ignored; otherwise letting go of the button that opened the menu would dismiss it.
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (msg == WM_RBUTTONUP && !right) return;
      if (l && item >= 0) choose(*l, item);
      return;
  }
}

// Runs a popup menu until an item is chosen (its id) or it is dismissed (0). From the bar, `bar_move`
// says whether Left or Right asked for the neighbouring bar item instead; `select_first` highlights
// the first item at once, as keyboard entry does.
UINT run_loop(HMENU menu, UINT flags, POINT at, HWND owner, bool from_bar = false, int* bar_move = nullptr,
              bool select_first = false) {
  // `active` can serve one loop at a time, so a nested call is refused with 0, the same answer as
  // for a dismissed menu.
  if (active || !menu_of(menu) || !IsWindow(owner)) return 0;
  tracking t;
  t.owner = owner;
  t.flags = flags;
  t.notify = !(flags & TPM_NONOTIFY);
  t.from_bar = from_bar;
  active = &t;
  if (t.notify) SendMessageW(owner, WM_ENTERMENULOOP, from_bar ? FALSE : TRUE, 0);
  if (!open_level(menu, at, flags, 0)) {
    active = nullptr;
    return 0;
  }
  if (select_first) set_hot(*t.levels.front(), next_selectable(*t.levels.front(), -1, 1));
  // With the capture, mouse messages from outside the popups still arrive here, which is how a
  // click elsewhere is noticed. Sub-menus need no capture of their own, as hit() searches all
  // levels by screen point.
  SetCapture(t.levels.front()->window);
  while (!t.done) {
    MSG m;
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (!got) {
      // The quit request is put back so that the outer message loop ends as well.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // A filter hook may swallow the message. `done` is tested again because the hook, or a handler
    // run inside GetMessageW, may have ended the menu meanwhile.
    if (CallMsgFilterW(&m, MSGF_MENU) || t.done) continue;
    if (!IsWindow(owner)) break;
    switch (m.message) {
      // Keyboard and mouse input is used up here and not dispatched, so the focused window does
      // not react to it as well.
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: on_key(m.wParam); continue;
      case WM_CHAR:
      case WM_SYSCHAR: on_char(static_cast<wchar_t>(m.wParam)); continue;
      case WM_KEYUP:
      case WM_SYSKEYUP: continue;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        ClientToScreen(m.hwnd, &p);
        // The second of two quick presses arrives as a double click; it has to count as a press,
        // or it would not dismiss the menu when outside.
        on_mouse(m.message == WM_LBUTTONDBLCLK   ? WM_LBUTTONDOWN
                 : m.message == WM_RBUTTONDBLCLK ? WM_RBUTTONDOWN
                                                 : m.message,
                 p);
        continue;
      }
      case WM_CANCELMODE: t.done = true; continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // Must come before close_from, which removes the levels that level_of_window searches. A capture
  // held by another window is left alone.
  if (GetCapture() && level_of_window(GetCapture())) ReleaseCapture();
  close_from(0);
  if (t.notify && IsWindow(owner)) {
    // Flags of 0xFFFF with no menu handle tell the owner that the menu has closed.
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, from_bar ? FALSE : TRUE, 0);
  }
  active = nullptr;
  if (bar_move) *bar_move = t.bar_move;
  return t.result;
}

// --- the menu bar ---

std::vector<RECT> bar_rects(HMENU menu, const RECT& bar) {
  // Item i gets rectangle i, packed from the bar's left edge in the coordinates of `bar`: text 20
  // wide takes 20 + 2 * 6 = 32. Painting and clicking both use this layout and must go on sharing
  // it, or clicks would miss the items seen.
  std::vector<RECT> out;
  menu_record* m = menu_of(menu);
  int x = bar.left;
  for (size_t i = 0; m && i < m->items.size(); ++i) {
    int w = text_size(m->items[i].text).cx + 2 * bar_padding;
    out.push_back(RECT{x, bar.top, x + w, bar.bottom});
    x += w;
  }
  return out;
}

// Where the bar lies in window coordinates.
RECT bar_of(HWND hwnd) {
  // The bar sits directly above the client area. With the window's top at 100, the client area at
  // 142 and a menu height of 19, it runs from 142 - 100 - 19 = 23 to 42.
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  GetClientRect(hwnd, &cr);
  int h = GetSystemMetrics(SM_CYMENU);
  int left = o.x - wr.left;
  return RECT{left, o.y - wr.top - h, left + cr.right, o.y - wr.top};
}

int bar_height(HWND hwnd) { return GetMenu(hwnd) ? GetSystemMetrics(SM_CYMENU) : 0; }

// The bar item whose menu is open, drawn highlighted.
struct open_item {
  HWND hwnd = nullptr;
  size_t index = 0;
};
open_item& open_on_bar() {
  static open_item o;
  return o;
}

// Marks (or, with a null window, clears) the open bar item and shows the bar again at once.
void set_open_on_bar(HWND hwnd, size_t index) {
  HWND before = open_on_bar().hwnd;
  // Stored before the redraw, because bar_paint reads it to decide which item to highlight.
  open_on_bar() = open_item{hwnd, index};
  for (HWND h : {before, hwnd})
    if (h && IsWindow(h)) {
      DrawMenuBar(h);
      UpdateWindow(h);
    }
}

void bar_paint(HWND hwnd, HDC dc, const RECT& bar) {
  HMENU menu = GetMenu(hwnd);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  menu_record* m = menu_of(menu);
  if (!m) return;
  HGDIOBJ old = SelectObject(dc, menu_font());
  SetBkMode(dc, TRANSPARENT);
  auto rects = bar_rects(menu, bar);
  for (size_t i = 0; i < m->items.size(); ++i) {
    bool open = open_on_bar().hwnd == hwnd && open_on_bar().index == i;
    if (open) FillRect(dc, &rects[i], GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(m->items[i].grayed() ? COLOR_GRAYTEXT : open ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    DrawTextW(dc, m->items[i].text.c_str(), -1, &rects[i], DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  SelectObject(dc, old);
}

// Opens bar item `index` and follows Left and Right to its neighbours until something is chosen or
// the menu is dismissed.
void open_bar_item(HWND hwnd, size_t index, bool select_first) {
  HMENU menu = GetMenu(hwnd);
  menu_record* m = menu_of(menu);
  if (!m || m->items.empty()) return;
  // Sent once for the whole visit to the bar; the popups opened on the way each send their own
  // WM_INITMENUPOPUP.
  SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  for (;;) {
    // The window's handlers run during each popup and may change the menu, so the record and the
    // index are checked afresh on every round.
    if (!(m = menu_of(menu)) || index >= m->items.size()) return;
    const menu_item it = m->items[index];
    if (!it.sub) {
      if (!it.grayed()) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(it.id, 0), 0);
      return;
    }
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // The rectangles are in window coordinates; adding the window's corner places the popup on
    // screen just under its item.
    RECT r = bar_rects(menu, bar_of(hwnd))[index];
    int move = 0;
    set_open_on_bar(hwnd, index);
    UINT id = run_loop(it.sub, TPM_LEFTALIGN | TPM_TOPALIGN, POINT{wr.left + r.left, wr.top + r.bottom}, hwnd, true,
                       &move, select_first);
    set_open_on_bar(nullptr, 0);
    if (id) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    if (!move || !(m = menu_of(menu))) return;
    size_t n = m->items.size();
    // Wraps at both ends: with two items, Left from 0 gives (0 + 2 - 1) % 2 = 1. Adding n comes
    // first because a size_t cannot go below 0.
    index = move > 0 ? (index + 1) % n : (index + n - 1) % n;
    select_first = true;
  }
}

void bar_click(HWND hwnd, POINT screen) {
  HMENU menu = GetMenu(hwnd);
  menu_record* m = menu_of(menu);
  if (!m) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  auto rects = bar_rects(menu, bar_of(hwnd));
  POINT p{screen.x - wr.left, screen.y - wr.top};
  // Grayed items and the empty part of the bar do nothing. A popup opened by mouse starts with no
  // highlight.
  for (size_t i = 0; i < rects.size(); ++i)
    if (PtInRect(&rects[i], p) && !m->items[i].grayed()) return open_bar_item(hwnd, i, false);
}

// F10 opens the first bar item, Alt with a letter the item with that mnemonic.
bool bar_key(HWND hwnd, WPARAM vk) {
  menu_record* m = menu_of(GetMenu(hwnd));
  if (!m || m->items.empty()) return false;
  if (vk == static_cast<WPARAM>(VK_F10)) {
    open_bar_item(hwnd, 0, true);
    return true;
  }
  // The virtual key code of a letter equals its capital, so `vk` can be compared as a character.
  // True means the key belonged to the bar, not that something was chosen.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (has_mnemonic(m->items[i].text, static_cast<wint_t>(vk))) {
      open_bar_item(hwnd, i, true);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace pls::gui::menus {

void install_bar_hooks() {
  static const bool installed = [] {
    menu_bar_hooks h;
    h.height = bar_height;
    h.paint = bar_paint;
    h.click = bar_click;
    h.key = bar_key;
    h.window_menu = open_window_menu;
    set_menu_bar_hooks(h);
    return true;
  }();
  (void)installed;
}

}  // namespace pls::gui::menus

// The reserved number and the rectangle are ignored. With TPM_RETURNCMD the id is returned and not
// posted; 0 stands for a dismissal and for a loop that could not start. Otherwise the result tells
// whether the menu still exists, so a dismissed menu gives TRUE too.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  UINT id = run_loop(menu, flags, POINT{x, y}, owner);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (id && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return menu_of(menu) ? TRUE : FALSE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
  return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

BOOL EndMenu() {
  // During the first popup's WM_INITMENUPOPUP no level exists yet, so the answer is FALSE and the
  // menu goes on opening.
  if (!active || active->levels.empty()) return FALSE;
  active->done = true;
  PostMessageW(active->levels.front()->window, WM_NULL, 0, 0);  // wakes the loop
  return TRUE;
}
