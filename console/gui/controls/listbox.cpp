// "LISTBOX": a single-selection list of texts with item data, sorted on request, owner-drawn on
// request. Inside a combo box (LBS_COMBOBOX) it hot-tracks the mouse and reports a chosen entry to the
// combo with LBN_SELCHANGE whatever its notify style. With WS_VSCROLL it shows a scroll bar while it has more
// entries than rows; the wheel and the bar scroll it. Typing the start of an entry selects it.
#include <algorithm>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/scroll_bar.h"
#include "console/gui/controls/text_match.h"

namespace pls::gui::controls {
namespace {

struct entry {
  std::wstring text;
  LPARAM data = 0;
};

// One per window, fetched by state_hook for each message. selected is -1 for no selection,
// otherwise an index into entries, so code that inserts or erases entries has to move it along.
// top is the index of the first row drawn.
struct listbox_state {
  std::vector<entry> entries;
  int selected = -1;
  int top = 0;
  int item_height = 0;
  HFONT font = nullptr;
  HWND combo = nullptr;  // the combo box a drop-down list belongs to: its owner is the top-level window
  vertical_bar bar;
  typed_search search;
};

// Where notifications and owner-draw requests go: the combo of a drop-down list, else the parent.
HWND owner_of(HWND h, const listbox_state* s) { return s->combo ? s->combo : GetParent(h); }

// The message carries the control id in the low word of wParam, the code in the high word and the
// list's own handle in lParam.
void notify(HWND h, const listbox_state* s, WORD code) {
  SendMessageW(owner_of(h, s), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

int count(const listbox_state* s) { return static_cast<int>(s->entries.size()); }
// Message indexes arrive as unsigned WPARAM. The signed cast turns a passed -1 into a negative
// number that fails the first test.
bool valid(const listbox_state* s, WPARAM i) {
  return static_cast<INT_PTR>(i) >= 0 && static_cast<INT_PTR>(i) < count(s);
}

// Owner-drawn lists ask their parent for the item height once, when they are made.
void measure(HWND h, listbox_state* s) {
  // The font height is offered as the default: a parent that leaves itemHeight alone gets rows of
  // that height.
  s->item_height = font_height(h, s->font);
  if (!(style_of(h) & LBS_OWNERDRAWFIXED)) return;
  MEASUREITEMSTRUCT mi{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(h)), 0, 0, static_cast<UINT>(s->item_height), 0};
  SendMessageW(owner_of(h, s), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  s->item_height = static_cast<int>(mi.itemHeight);
}

// The first entry after `start` (-1: from the top) matching `text`, wrapping round; LB_ERR for none.
LRESULT find(const listbox_state* s, WPARAM start, const std::wstring& text, bool exact) {
  int n = count(s);
  // The search begins behind start and comes to start itself last. With 5 entries and start 3 the
  // order is 4, 0, 1, 2, 3. An invalid start, -1 included, begins at 0.
  int from = valid(s, start) ? static_cast<int>(start) + 1 : 0;
  for (int k = 0; k < n; ++k) {
    const std::wstring& t = s->entries[static_cast<size_t>((from + k) % n)].text;
    if (exact ? equals_nocase(t, text) : starts_with_nocase(t, text)) return (from + k) % n;
  }
  return LB_ERR;
}

// Whole rows that fit in the client area.
int page_of(HWND h, const listbox_state* s) {
  // Both lower bounds of 1 matter: the inner one prevents a division by zero, the outer one keeps
  // paging and clamping working in a view lower than one row. A height of 100 with rows of 16
  // gives 6.
  return std::max(1, static_cast<int>(client_rect(h).bottom) / std::max(1, s->item_height));
}

RECT bar_rect(HWND h, const listbox_state* s) {
  // An empty rectangle stands for no bar; item_rect tests for it, and PtInRect never finds a point
  // in it.
  if (!(style_of(h) & WS_VSCROLL)) return RECT{};
  return vertical_bar::place(h, 0, page_of(h, s), count(s));
}

// Rows are placed relative to top and end where the bar begins. With top 3 and rows 16 high, entry
// 5 lies at y 32 to 48; entries above top get negative positions.
RECT item_rect(HWND h, const listbox_state* s, int i) {
  RECT bar = bar_rect(h, s);
  int right = IsRectEmpty(&bar) ? static_cast<int>(client_rect(h).right) : static_cast<int>(bar.left);
  int y = (i - s->top) * s->item_height;
  return RECT{0, y, right, y + s->item_height};
}

// The first row shown stays where the last page ends on the last entry: no blank rows below it.
int clamp_top(HWND h, const listbox_state* s, int top) {
  // With 20 entries and 6 rows the largest top is 14. With fewer entries than rows the upper bound
  // becomes 0.
  return std::clamp(top, 0, std::max(0, count(s) - page_of(h, s)));
}

// Scrolls no further than needed: with 6 rows and top 0, entry 8 moves top to 3 and so becomes the
// last row shown. For -1 the view stays where it is.
void make_visible(HWND h, listbox_state* s, int i) {
  if (i < 0) return;
  int rows = page_of(h, s);
  if (i < s->top) s->top = i;
  if (i >= s->top + rows) s->top = i - rows + 1;
  s->top = clamp_top(h, s, s->top);
  sync_vertical_bar(h, s->top, rows, count(s));
}

// Sends no notification, so program messages and hot-tracking can use it directly; choose adds the
// report for user actions. The index must be valid or -1.
void select(HWND h, listbox_state* s, int i) {
  s->selected = i;
  make_visible(h, s, i);
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT insert(HWND h, listbox_state* s, INT_PTR at, LPCWSTR text, bool sorted) {
  entry e{text ? text : L"", 0};
  if (sorted) {
    // upper_bound puts a new text behind those that compare equal, so equal entries keep the order
    // they were added in. It relies on the entries already being in less_nocase order.
    auto pos = std::upper_bound(s->entries.begin(), s->entries.end(), e,
                                [](const entry& a, const entry& b) { return less_nocase(a.text, b.text); });
    at = pos - s->entries.begin();
  } else if (at < 0 || at > count(s)) {
    // Any position outside the list appends; LB_ADDSTRING without LBS_SORT passes -1 to get this.
    at = count(s);
  }
  s->entries.insert(s->entries.begin() + at, e);
  // Keeps the selection on the same entry: inserting at 2 while 2 is selected makes it 3. With no
  // selection, -1 is below any position and stays.
  if (s->selected >= at) ++s->selected;
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

void paint(HWND h, listbox_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  // The parent is asked for the background brush through WM_CTLCOLORLISTBOX, and the whole client
  // area is filled before any row is drawn.
  FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORLISTBOX));
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  bool owner_drawn = (style_of(h) & LBS_OWNERDRAWFIXED) != 0;
  for (int i = s->top; i < count(s); ++i) {
    RECT ir = item_rect(h, s, i);
    // Stops at the first row that begins below the view, so a row cut off by the bottom edge is
    // still drawn.
    if (ir.top >= r.bottom) break;
    const entry& e = s->entries[static_cast<size_t>(i)];
    bool sel = i == s->selected;
    if (owner_drawn) {
      DRAWITEMSTRUCT di{ODT_LISTBOX,
                        static_cast<UINT>(GetDlgCtrlID(h)),
                        static_cast<UINT>(i),
                        ODA_DRAWENTIRE,
                        sel ? ODS_SELECTED : 0u,
                        h,
                        dc,
                        ir,
                        static_cast<ULONG_PTR>(e.data)};
      // The receiver draws the whole row, highlight included, going by itemState and the entry's
      // data. The default drawing below is skipped.
      SendMessageW(owner_of(h, s), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      continue;
    }
    if (sel) FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT tr{ir.left + 2, ir.top, ir.right, ir.bottom};
    DrawTextW(dc, e.text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  s->bar.paint(dc, bar_rect(h, s), s->top, page_of(h, s), count(s));
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

// Packs the nearest entry into the low word and 1 into the high word when the point is on no
// entry. Callers must test the high word first, because the low word holds an index in either
// case, 0 for an empty list.
LRESULT item_from_point(HWND h, const listbox_state* s, POINT p) {
  RECT r = client_rect(h);
  RECT bar = bar_rect(h, s);
  bool outside = !PtInRect(&r, p) || PtInRect(&bar, p);
  // A point above the view needs its own case, since -5 / 16 would round to 0 and look like the
  // first row. With top 2 and rows of 16, y 40 gives 2 + 2 = 4.
  int i = s->top + (p.y < 0 ? -1 : p.y / std::max(1, s->item_height));
  i = std::clamp(i, 0, std::max(0, count(s) - 1));
  // Blank space below the last entry counts as outside, although the clamp has just named that
  // entry.
  if (count(s) == 0 || p.y >= (count(s) - s->top) * s->item_height) outside = true;
  return MAKELONG(i, outside ? 1 : 0);
}

void choose(HWND h, listbox_state* s, int i, bool from_user) {
  // Has to be read before select overwrites the selection. In a combo it doesn't count:
  // hot-tracking has usually selected the entry before the button is released, so waiting for a
  // change would lose the choice.
  bool changed = i != s->selected;
  select(h, s, i);
  bool in_combo = (style_of(h) & LBS_COMBOBOX) != 0;
  if (from_user && (in_combo || (changed && (style_of(h) & LBS_NOTIFY)))) notify(h, s, LBN_SELCHANGE);
}

LRESULT CALLBACK listbox_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  listbox_state* s = state_hook<listbox_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  DWORD style = style_of(h);
  switch (msg) {
    case WM_CREATE:
      // Must precede measure, which sends WM_MEASUREITEM to the owner that this field determines.
      if (style & LBS_COMBOBOX) s->combo = reinterpret_cast<const CREATESTRUCTW*>(lParam)->hwndParent;
      measure(h, s);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // An owner-drawn list keeps the height its parent gave; a new font doesn't replace it.
      if (!(style & LBS_OWNERDRAWFIXED)) s->item_height = font_height(h, s->font);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Inside a dialog these codes bring arrow keys and characters to the list; otherwise the
    // dialog would use them for moving between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: return insert(h, s, -1, reinterpret_cast<LPCWSTR>(lParam), (style & LBS_SORT) != 0);
    // The given position is used even under LBS_SORT.
    case LB_INSERTSTRING: return insert(h, s, static_cast<INT_PTR>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
    case LB_DELETESTRING: {
      if (!valid(s, wParam)) return LB_ERR;
      int i = static_cast<int>(wParam);
      s->entries.erase(s->entries.begin() + i);
      // Deleting the selected entry leaves no selection. Deleting one before it shifts the index
      // down: with 5 selected, removing 2 makes it 4.
      if (s->selected == i)
        s->selected = -1;
      else if (s->selected > i)
        --s->selected;
      s->top = clamp_top(h, s, s->top);
      sync_vertical_bar(h, s->top, page_of(h, s), count(s));
      InvalidateRect(h, nullptr, TRUE);
      return count(s);
    }
    case LB_RESETCONTENT:
      s->entries.clear();
      s->selected = -1;
      s->top = 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT: return count(s);
    case LB_SETCURSEL:
      if (!valid(s, wParam)) {
        // Any invalid index clears the selection, but only -1, the request to clear it, counts as
        // success.
        select(h, s, -1);
        return static_cast<INT_PTR>(wParam) == -1 ? 0 : LB_ERR;
      }
      select(h, s, static_cast<int>(wParam));
      return static_cast<LRESULT>(wParam);
    case LB_GETCURSEL: return s->selected;
    case LB_GETTEXT:
      if (!valid(s, wParam)) return LB_ERR;
      // Copies the terminator too, so the caller's buffer must hold LB_GETTEXTLEN + 1 characters.
      // The returned length leaves the terminator out.
      std::copy_n(s->entries[wParam].text.c_str(), s->entries[wParam].text.size() + 1,
                  reinterpret_cast<LPWSTR>(lParam));
      return static_cast<LRESULT>(s->entries[wParam].text.size());
    case LB_GETTEXTLEN: return valid(s, wParam) ? static_cast<LRESULT>(s->entries[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA: return valid(s, wParam) ? s->entries[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(s, wParam)) return LB_ERR;
      s->entries[wParam].data = lParam;
      return 0;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      // A null text is answered here because find takes a std::wstring, which can't be built from
      // a null pointer.
      return lParam ? find(s, wParam, reinterpret_cast<LPCWSTR>(lParam), msg == LB_FINDSTRINGEXACT) : LB_ERR;
    case LB_SELECTSTRING: {
      // Matches the start of an entry and selects it without notifying; when nothing matches, the
      // old selection stays.
      LRESULT i = lParam ? find(s, wParam, reinterpret_cast<LPCWSTR>(lParam), false) : LB_ERR;
      if (i != LB_ERR) select(h, s, static_cast<int>(i));
      return i;
    }
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
      if (!valid(s, wParam)) return LB_ERR;
      s->top = clamp_top(h, s, static_cast<int>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case LB_GETITEMHEIGHT: return s->item_height;
    case LB_SETITEMHEIGHT:
      // A height of at least 1 keeps rows from collapsing onto one another.
      s->item_height = std::max(1, static_cast<int>(LOWORD(lParam)));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case LB_GETITEMRECT:
      if (!valid(s, wParam) || !lParam) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = item_rect(h, s, static_cast<int>(wParam));
      return 1;
    case LB_ITEMFROMPOINT: return item_from_point(h, s, point_of(lParam));
    case WM_MOUSEMOVE:
      // A move that the bar takes as part of a drag must not hot-track entries as well.
      if (s->bar.drag(h, bar_rect(h, s), point_of(lParam), page_of(h, s), count(s))) return 0;
      if (style & LBS_COMBOBOX) {
        LRESULT at = item_from_point(h, s, point_of(lParam));
        // Selects without a report, and leaves the last entry selected when the mouse is outside
        // the entries.
        if (!HIWORD(at)) select(h, s, LOWORD(at));
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!(style & LBS_COMBOBOX)) SetFocus(h);
      // In a combo the combo holds the capture and passes the mouse on.
      if (s->bar.press(h, bar_rect(h, s), point_of(lParam), s->top, page_of(h, s), count(s), s->combo != nullptr))
        return 0;
      LRESULT at = item_from_point(h, s, point_of(lParam));
      if (HIWORD(at) || (style & LBS_COMBOBOX)) return 0;  // in a combo the release chooses
      choose(h, s, LOWORD(at), true);
      // Comes after choose, so a double click on a new entry reports LBN_SELCHANGE before
      // LBN_DBLCLK.
      if (msg == WM_LBUTTONDBLCLK && (style & LBS_NOTIFY)) notify(h, s, LBN_DBLCLK);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->bar.release(h)) return 0;  // the end of a drag chooses nothing
      if (style & LBS_COMBOBOX) {
        LRESULT at = item_from_point(h, s, point_of(lParam));
        if (!HIWORD(at)) choose(h, s, LOWORD(at), true);
      }
      return 0;
    case WM_KEYDOWN: {
      // With no selection i is -1, and the bounds below bring it into the list: down and up both
      // land on entry 0, page down on entry rows - 1 or the last one.
      int i = s->selected, last = count(s) - 1;
      if (last < 0) return 0;
      int rows = std::max(1, static_cast<int>(client_rect(h).bottom) / std::max(1, s->item_height));
      switch (wParam) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(last, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = last; break;
        case VK_PRIOR: i = std::max(0, i - rows); break;
        case VK_NEXT: i = std::min(last, i + rows); break;
        default: return 0;
      }
      choose(h, s, i, true);
      return 0;
    }
    case WM_CHAR: {
      // Control characters such as Enter, Escape and Backspace are not search text.
      if (wParam < 0x20) return 0;
      // The search sees the list through a count and a lookup by index; a negative result selects
      // nothing.
      const int i = s->search.next(static_cast<wchar_t>(wParam), GetTickCount(), s->selected, count(s),
                                   [s](int k) { return s->entries[static_cast<size_t>(k)].text; });
      if (i >= 0) choose(h, s, i, true);
      return 0;
    }
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      s->top = scrolled_top(h, msg, wParam, s->top, page_of(h, s), count(s));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_CAPTURECHANGED:
      // In a combo the capture belongs to the combo, so a change of capture here doesn't end a
      // drag of the bar.
      if (!s->combo) s->bar.cancel();
      return 0;
    // A taller view may fit more rows than remain below top: with 20 entries, growing from 6 to 10
    // rows moves top from 14 to 10.
    case WM_SIZE: s->top = clamp_top(h, s, s->top); return 0;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

// CS_DBLCLKS is needed for the window to receive WM_LBUTTONDBLCLK at all.
void register_listbox_class() { register_control_class(L"LISTBOX", listbox_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
