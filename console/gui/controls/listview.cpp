// "SysListView32" in report mode: columns, rows of cells, selection and focus states, check boxes as
// state images 1 (clear) and 2 (checked), full-row selection. An owner-data list holds no texts: it
// asks its parent with LVN_GETDISPINFOW for each cell it draws, so only shown rows are asked for, and
// keeps only the states. Painting goes through custom draw down to the cell stage when asked. A list with
// more rows than its view shows a scroll bar below the header, and one with columns wider than its view a
// scroll bar along its bottom that moves the columns and their header.
#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/scroll_bar.h"
#include "console/gui/controls/text_match.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

constexpr int check_size = 13;
constexpr int cell_padding = 4;
constexpr int text_max = 260;  // characters asked for per owner-data cell

struct column {
  std::wstring title;
  int width;
};

// cells may be shorter than the column list, and a missing cell reads as empty text. state holds
// the LVIS_ flags together with the state image number that serves as the check mark.
struct row {
  std::vector<std::wstring> cells;
  LPARAM param = 0;
  UINT state = 0;
};

// One per window. rows.size() is the item count for both kinds of list. top counts rows while left
// counts pixels, and both are brought back into range when the content or the view changes or is
// drawn.
struct listview_state {
  std::vector<column> columns;
  std::vector<row> rows;  // for owner data: states only, texts come from the parent
  DWORD ex_style = 0;
  int top = 0;
  int left = 0;  // pixels of the columns scrolled out on the left
  int row_height = 0;
  COLORREF background = CLR_DEFAULT;
  HFONT font = nullptr;
  vertical_bar bar;
  horizontal_bar columns_bar;
};

bool owner_data(HWND h) { return (style_of(h) & LVS_OWNERDATA) != 0; }
int count(const listview_state* s) { return static_cast<int>(s->rows.size()); }
bool valid(const listview_state* s, int i) { return i >= 0 && i < count(s); }
bool has_header(HWND h) { return !(style_of(h) & LVS_NOCOLUMNHEADER); }
// Gives 0 without a header, so positions and hit tests can add it without a case of their own.
int header_height(HWND h, const listview_state* s) { return has_header(h) ? s->row_height + 4 : 0; }
bool checks(const listview_state* s) { return (s->ex_style & LVS_EX_CHECKBOXES) != 0; }

// The second bound lets a check box fit even beside a small font: rows are never lower than 13 + 3
// = 16 pixels.
void measure(HWND h, listview_state* s) { s->row_height = std::max(font_height(h, s->font) + 3, check_size + 3); }

int columns_width(const listview_state* s) {
  int width = 0;
  for (const column& c : s->columns) width += c.width;
  return width;
}

// Where rows and bars lie: each bar takes room from the other's side, so one bar can call for the other.
struct view_layout {
  int right;   // the rows' area ends here: the vertical bar's left or the client's right
  int bottom;  // and here: the horizontal bar's top or the client's bottom
  int page;    // rows that fit
  RECT rows_bar;
  RECT columns_bar;
};

// Computed afresh on each call from the client size, columns and rows, so nothing has to be
// updated when one of them changes. Drawing, hit testing and scrolling share it and therefore
// agree on where the rows end.
view_layout layout(HWND h, const listview_state* s) {
  RECT c = client_rect(h);
  int head = header_height(h, s);
  int width = columns_width(s);
  // Counts whole rows between the header and the given bottom, and at least 1, so that paging
  // still moves in a tiny view.
  auto page_above = [&](int bottom) { return std::max(1, (bottom - head) / std::max(1, s->row_height)); };
  int bar_height = GetSystemMetrics(SM_CYHSCROLL);
  bool wide = width > c.right;
  bool tall = count(s) > page_above(c.bottom - (wide ? bar_height : 0));
  // The rows' bar may push the columns over the edge. Say the client is 200 by 100, the header 20,
  // rows 16 and both bars 17: 190 pixels of columns fit at first, but 10 rows exceed a page of 5,
  // and 190 is more than 200 - 17. The bottom bar then appears too and the page shrinks to 63 / 16
  // = 3.
  if (tall && !wide) wide = width > c.right - GetSystemMetrics(SM_CXVSCROLL);
  view_layout v{};
  // The bar's height is limited to the client's, so bottom can't become negative in a very low
  // window.
  v.bottom = static_cast<int>(c.bottom) - (wide ? std::min(bar_height, static_cast<int>(c.bottom)) : 0);
  v.page = page_above(v.bottom);
  // Needs the final page, which already allows for the bottom bar; its last argument is the height
  // that bar takes.
  v.rows_bar = vertical_bar::place(h, head, v.page, count(s), static_cast<int>(c.bottom) - v.bottom);
  v.right = IsRectEmpty(&v.rows_bar) ? static_cast<int>(c.right) : static_cast<int>(v.rows_bar.left);
  // Placed last because its width ends at v.right, which depends on whether the rows have a bar.
  v.columns_bar = wide ? horizontal_bar::place(h, v.right, width) : RECT{};
  return v;
}

int rows_per_page(HWND h, const listview_state* s) { return layout(h, s).page; }

// The furthest scroll to the right, where the last column ends at the view's edge: columns of 500
// in a view of 183 give 317. Columns that fit give 0.
int last_left(HWND h, const listview_state* s) { return std::max(0, columns_width(s) - layout(h, s).right); }

// Spans all columns, not just the view, so it can begin left of the window and end beyond it.
RECT row_rect(HWND h, const listview_state* s, int i) {
  int y = header_height(h, s) + (i - s->top) * s->row_height;
  return RECT{-s->left, y, columns_width(s) - s->left, y + s->row_height};
}

// Adds up the widths of the columns before sub: with widths 50, 80 and 60, column 2 begins 130
// pixels after the row's left edge. A sub past the last column gives a rectangle of width 0.
RECT cell_rect(HWND h, const listview_state* s, int i, int sub) {
  RECT r = row_rect(h, s, i);
  int x = r.left;
  for (int c = 0; c < sub; ++c) x += s->columns[static_cast<size_t>(c)].width;
  int width = sub < static_cast<int>(s->columns.size()) ? s->columns[static_cast<size_t>(sub)].width : 0;
  return RECT{x, r.top, x + width, r.bottom};
}

RECT check_rect(HWND h, const listview_state* s, int i) {
  RECT r = row_rect(h, s, i);
  // Centres the box in the row: a row height of 20 leaves (20 - 13) / 2 = 3 pixels above it.
  int y = r.top + (s->row_height - check_size) / 2;
  return RECT{r.left + 2, y, r.left + 2 + check_size, y + check_size};
}

std::wstring cell_text(HWND h, listview_state* s, int i, int sub) {
  if (!owner_data(h)) {
    const auto& cells = s->rows[static_cast<size_t>(i)].cells;
    // Rows grow their cells as texts are set, so a column without a stored text is normal and
    // reads as empty.
    return sub < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(sub)] : L"";
  }
  // Zero-filled, so a parent that writes nothing yields an empty text. It is lent to the parent
  // for the one call through pszText and cchTextMax.
  std::wstring buffer(text_max, L'\0');
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  di.item.pszText = buffer.data();
  di.item.cchTextMax = text_max;
  notify_parent(h, &di.hdr, LVN_GETDISPINFOW);
  // The parent may point at text of its own instead of filling the buffer.
  if (di.item.pszText && di.item.pszText != buffer.data()) return di.item.pszText;
  // Cuts the unused rest of the 260 characters off, leaving the length at the terminator.
  buffer.resize(std::wcslen(buffer.c_str()));
  return buffer;
}

// Changes the states under `mask`; asks first and reports after. False when refused.
bool change_state(HWND h, listview_state* s, int i, UINT state, UINT mask) {
  row& r = s->rows[static_cast<size_t>(i)];
  // Bits outside mask keep their value, so setting the check mark doesn't touch selection or
  // focus.
  UINT now = (r.state & ~mask) | (state & mask);
  // Setting a state that is already there succeeds silently, which lets callers clear whole lists
  // without a flood of notifications.
  if (now == r.state) return true;
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = now;
  nm.uOldState = r.state;
  nm.uChanged = LVIF_STATE;
  nm.lParam = r.param;
  // A nonzero answer refuses the change and leaves the row as it was. Owner-data lists skip the
  // question, so there the change always goes through.
  if (!owner_data(h) && notify_parent(h, &nm.hdr, LVN_ITEMCHANGING)) return false;
  r.state = now;
  InvalidateRect(h, nullptr, TRUE);
  notify_parent(h, &nm.hdr, LVN_ITEMCHANGED);
  return true;
}

void set_state(HWND h, listview_state* s, int i, UINT state, UINT mask) {
  // An index of -1 addresses all rows.
  if (i == -1) {
    for (int k = 0; k < count(s); ++k) change_state(h, s, k, state, mask);
    return;
  }
  if (!valid(s, i)) return;
  // One focused row; in a single-selection list one selected row.
  if (state & mask & LVIS_FOCUSED)
    for (int k = 0; k < count(s); ++k)
      if (k != i) change_state(h, s, k, 0, LVIS_FOCUSED);
  // state & mask is nonzero only when the flag is being turned on, so taking the selection from
  // one row leaves the others alone.
  if ((state & mask & LVIS_SELECTED) && (style_of(h) & LVS_SINGLESEL))
    for (int k = 0; k < count(s); ++k)
      if (k != i) change_state(h, s, k, 0, LVIS_SELECTED);
  // Comes after the other rows were cleared, so the parent hears of the old row's loss before the
  // new row's gain.
  change_state(h, s, i, state, mask);
}

int insert(HWND h, listview_state* s, const LVITEMW* it) {
  if (!it) return -1;
  // A position past the end appends and a negative one goes to the front; the clamped position is
  // what the caller gets back.
  int at = std::clamp(it->iItem, 0, count(s));
  row r;
  // A text pointer of -1 is the Windows marker for texts supplied by callback, not an address, and
  // must not be read. Such a row starts without a cell.
  if ((it->mask & LVIF_TEXT) && it->pszText && reinterpret_cast<INT_PTR>(it->pszText) != -1)
    r.cells.push_back(it->pszText);
  if (it->mask & LVIF_PARAM) r.param = it->lParam;
  if (it->mask & LVIF_STATE) r.state = it->state & it->stateMask;
  // With check boxes on, a row needs a state image. One inserted without it starts as clear, and
  // an image the caller gave is kept.
  if (checks(s) && !(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
  s->rows.insert(s->rows.begin() + at, r);
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

RECT bar_rect(HWND h, const listview_state* s) { return layout(h, s).rows_bar; }
RECT columns_bar_rect(HWND h, const listview_state* s) { return layout(h, s).columns_bar; }

// Fills the result for a miss first, so each early return reports iItem -1. The point is taken
// from info->pt in client coordinates.
void hit_test(HWND h, listview_state* s, LVHITTESTINFO* info) {
  info->iItem = -1;
  info->iSubItem = 0;
  info->flags = LVHT_NOWHERE;
  POINT p = info->pt;
  if (p.y < header_height(h, s)) return;
  view_layout v = layout(h, s);
  if (p.x >= v.right || p.y >= v.bottom) return;  // on a bar or the corner between them
  // With a header of 20, rows of 16 and top 3, y 60 gives 3 + 40 / 16 = 5. Points in the header
  // have already returned, so the difference isn't negative.
  int i = s->top + (p.y - header_height(h, s)) / std::max(1, s->row_height);
  if (!valid(s, i)) return;
  RECT rr = row_rect(h, s, i);
  // The blank space right of the last column belongs to no row.
  if (p.x < rr.left || p.x >= rr.right) return;
  info->iItem = i;
  for (int c = 0; c < static_cast<int>(s->columns.size()); ++c) {
    RECT cr = cell_rect(h, s, i, c);
    // The right edge is exclusive, so neighbouring columns don't both match and a column of width
    // 0 is never hit.
    if (p.x >= cr.left && p.x < cr.right) info->iSubItem = c;
  }
  RECT cb = check_rect(h, s, i);
  if (checks(s) && PtInRect(&cb, p))
    info->flags = LVHT_ONITEMSTATEICON;
  else
    info->flags = LVHT_ONITEMLABEL;
}

// The parent's answer is a set of CDRF_ flags that decides which further stages it is asked about.
// It may also change the colours in cd, which the caller reads afterwards.
LRESULT custom_draw(HWND h, NMLVCUSTOMDRAW* cd, DWORD stage) {
  cd->nmcd.dwDrawStage = stage;
  return notify_parent(h, &cd->nmcd.hdr, NM_CUSTOMDRAW);
}

// whole is the answer to the list's CDDS_PREPAINT. Stages are asked for from the outside in: the
// row if whole wants it, the cells if the row's answer does, and post-paint where it was
// requested.
void draw_row(HWND h, listview_state* s, HDC dc, int i, LRESULT whole) {
  const row& r = s->rows[static_cast<size_t>(i)];
  bool focused = GetFocus() == h;
  // Without the focus a selection is hidden unless the list has LVS_SHOWSELALWAYS; the row's
  // stored state is unaffected.
  bool selected = (r.state & LVIS_SELECTED) && (focused || (style_of(h) & LVS_SHOWSELALWAYS));
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = row_rect(h, s, i);
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | ((r.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
  cd.nmcd.lItemlParam = r.param;
  // Default colours go in before the first stage so that the parent can replace them. The same
  // structure serves all cells of the row, so a colour set for one cell lasts until the parent
  // sets another.
  cd.clrText = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  cd.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : CLR_NONE;
  LRESULT item = (whole & CDRF_NOTIFYITEMDRAW) ? custom_draw(h, &cd, CDDS_ITEMPREPAINT) : CDRF_DODEFAULT;
  if (!(item & CDRF_SKIPDEFAULT)) {
    for (int c = 0; c < static_cast<int>(s->columns.size()); ++c) {
      RECT cell = cell_rect(h, s, i, c);
      cd.iSubItem = c;
      cd.nmcd.rc = cell;
      LRESULT sub =
          (item & CDRF_NOTIFYSUBITEMDRAW) ? custom_draw(h, &cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM) : CDRF_DODEFAULT;
      // The parent has drawn this cell itself. Its text isn't asked for, and no post-paint stage
      // follows for it.
      if (sub & CDRF_SKIPDEFAULT) continue;
      bool fill = selected && (c == 0 || (s->ex_style & LVS_EX_FULLROWSELECT));
      if (fill || cd.clrTextBk != CLR_NONE) {
        HBRUSH b = CreateSolidBrush(cd.clrTextBk == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : cd.clrTextBk);
        FillRect(dc, &cell, b);
        DeleteObject(b);
      }
      RECT text{cell.left + cell_padding, cell.top, cell.right - cell_padding, cell.bottom};
      if (c == 0 && checks(s)) {
        RECT cb = check_rect(h, s, i);
        // State image 2 draws a tick; any other image draws the empty box.
        bool on = (r.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
        DrawFrameControl(dc, &cb, DFC_BUTTON, DFCS_BUTTONCHECK | (on ? DFCS_CHECKED : 0));
        // Moves the text behind the box: 2 + 13 + 4 = 19 pixels from the cell's left edge.
        text.left = cb.right + cell_padding;
      }
      SetTextColor(dc, cd.clrText);
      // Fetched after the prepaint stage, so an owner-data parent gets the custom draw call for a
      // cell before the request for its text.
      std::wstring t = cell_text(h, s, i, c);
      DrawTextW(dc, t.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      if (sub & CDRF_NOTIFYPOSTPAINT) custom_draw(h, &cd, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM);
    }
  }
  // The loop left a single cell's rectangle here; the row's post-paint stage needs the whole row
  // again. That stage is sent even when the parent skipped the default drawing.
  cd.nmcd.rc = row_rect(h, s, i);
  if (item & CDRF_NOTIFYPOSTPAINT) custom_draw(h, &cd, CDDS_ITEMPOSTPAINT);
}

void draw(HWND h, listview_state* s, HDC dc) {
  RECT c = client_rect(h);
  // A null brush marks the system colour: the brush from GetSysColorBrush belongs to the system
  // and must not be deleted, while one created here has to be.
  HBRUSH back = s->background == CLR_DEFAULT ? nullptr : CreateSolidBrush(s->background);
  FillRect(dc, &c, back ? back : GetSysColorBrush(COLOR_WINDOW));
  if (back) DeleteObject(back);
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  s->left = std::clamp(s->left, 0, last_left(h, s));  // columns or the view may have narrowed
  if (has_header(h)) {
    // The header begins at the same offset as the rows, so titles stay above their cells when
    // scrolled sideways.
    int x = -s->left;
    for (const column& col : s->columns) {
      RECT hr{x, 0, x + col.width, header_height(h, s)};
      DrawFrameControl(dc, &hr, DFC_BUTTON, DFCS_BUTTONPUSH);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      RECT tr{hr.left + cell_padding, hr.top, hr.right - cell_padding, hr.bottom};
      DrawTextW(dc, col.title.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      x += col.width;
    }
  }
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = c;
  LRESULT whole = custom_draw(h, &cd, CDDS_PREPAINT);
  // One row more than a page covers the row cut off at the bottom edge; the count limits it at the
  // end of the list.
  int last = std::min(count(s), s->top + rows_per_page(h, s) + 1);
  sync_vertical_bar(h, s->top, rows_per_page(h, s), count(s));
  for (int i = s->top; i < last; ++i) draw_row(h, s, dc, i, whole);
  if (whole & CDRF_NOTIFYPOSTPAINT) custom_draw(h, &cd, CDDS_POSTPAINT);
  // Bars are painted after the rows and the parent's last stage, covering whatever cells reach
  // beneath them.
  view_layout v = layout(h, s);
  s->bar.paint(dc, v.rows_bar, s->top, v.page, count(s));
  s->columns_bar.paint(dc, v.columns_bar, s->left, v.right, columns_width(s));
  // With both bars shown, neither covers the square where they would meet, and row parts drawn
  // there would remain visible.
  if (!IsRectEmpty(&v.rows_bar) && !IsRectEmpty(&v.columns_bar)) {
    RECT corner{v.right, v.bottom, c.right, c.bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  SelectObject(dc, old);
}

// The pixels scrolled out on the left after WM_HSCROLL: a line is a row's height, a page the view.
int scrolled_left(HWND h, const listview_state* s, WPARAM wParam) {
  int page = layout(h, s).right;
  int to = s->left;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: to -= s->row_height; break;
    case SB_LINEDOWN: to += s->row_height; break;
    case SB_PAGEUP: to -= page; break;
    case SB_PAGEDOWN: to += page; break;
    case SB_THUMBPOSITION:
    // The thumb's position comes in the high word of wParam and is used directly as pixels.
    case SB_THUMBTRACK: to = HIWORD(wParam); break;
    case SB_TOP: to = 0; break;
    // Deliberately too far; the clamp below turns the full width into the last valid offset.
    case SB_BOTTOM: to = columns_width(s); break;
  }
  // A page down from 300 in a view of 183 would reach 483; with columns of 500 it stops at 317.
  return std::clamp(to, 0, last_left(h, s));
}

void ensure_visible(HWND h, listview_state* s, int i) {
  if (!valid(s, i)) return;
  if (i < s->top) s->top = i;
  // Brings a row below the view to the bottom: with 5 rows to a page, row 12 sets top to 12 - 5 +
  // 1 = 8. A row already in view leaves top alone unless the clamp has to correct it.
  if (i >= s->top + rows_per_page(h, s)) s->top = i - rows_per_page(h, s) + 1;
  s->top = std::clamp(s->top, 0, std::max(0, count(s) - rows_per_page(h, s)));
  InvalidateRect(h, nullptr, TRUE);
}

void click(HWND h, listview_state* s, POINT p, bool twice) {
  SetFocus(h);
  LVHITTESTINFO info{p, 0, -1, 0};
  hit_test(h, s, &info);
  NMHDR nm{};
  // Sent before any state changes and also for a click on empty space, where the function then
  // ends with the selection as it was. The header carries no item index.
  notify_parent(h, &nm, twice ? NM_DBLCLK : NM_CLICK);
  if (info.iItem < 0) return;
  if (info.flags == LVHT_ONITEMSTATEICON) {
    UINT now = s->rows[static_cast<size_t>(info.iItem)].state & LVIS_STATEIMAGEMASK;
    // Image 2 goes to 1 and anything else to 2. The row's selection and focus stay, because a
    // click on the box changes only the mark.
    change_state(h, s, info.iItem, INDEXTOSTATEIMAGEMASK(now == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
    return;
  }
  // Without full-row selection only the first column's cell takes the click.
  if (!(s->ex_style & LVS_EX_FULLROWSELECT) && info.iSubItem != 0) return;
  // A click leaves one row selected in any style of list. The others are cleared first, and rows
  // that had neither flag send nothing.
  for (int k = 0; k < count(s); ++k)
    if (k != info.iItem) change_state(h, s, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
  change_state(h, s, info.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void key(HWND h, listview_state* s, WPARAM vk) {
  if (count(s) == 0) return;
  // Stays -1 when no row has the focus. Each movement key then still lands on a valid row: down
  // and up go to row 0.
  int focus = -1;
  for (int k = 0; k < count(s); ++k)
    if (s->rows[static_cast<size_t>(k)].state & LVIS_FOCUSED) focus = k;
  // Space toggles the focused row's box and moves nothing. Without check boxes or a focused row it
  // falls through to the switch, which ignores it.
  if (vk == VK_SPACE && checks(s) && focus >= 0) {
    UINT now = s->rows[static_cast<size_t>(focus)].state & LVIS_STATEIMAGEMASK;
    change_state(h, s, focus, INDEXTOSTATEIMAGEMASK(now == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
    return;
  }
  int to = focus;
  switch (vk) {
    case VK_UP: to = std::max(0, focus - 1); break;
    case VK_DOWN: to = std::min(count(s) - 1, focus + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count(s) - 1; break;
    // Page keys move by the rows that fit now: with 5 to a page, page up from row 3 stops at row
    // 0.
    case VK_PRIOR: to = std::max(0, focus - rows_per_page(h, s)); break;
    case VK_NEXT: to = std::min(count(s) - 1, focus + rows_per_page(h, s)); break;
    default: return;
  }
  for (int k = 0; k < count(s); ++k)
    if (k != to) change_state(h, s, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
  // Selection and focus travel together, and only then is the new row scrolled into view.
  change_state(h, s, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ensure_visible(h, s, to);
}

// Looks strictly after from, so -1 begins at row 0 and a caller can pass the last result to
// continue. When both flags are given a row must have both states; with neither, the next row is
// returned. -1 ends the walk.
int next_item(const listview_state* s, int from, LPARAM flags) {
  for (int k = std::max(0, from + 1); k < static_cast<int>(s->rows.size()); ++k) {
    UINT st = s->rows[static_cast<size_t>(k)].state;
    if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
    return k;
  }
  return -1;
}

int find(HWND h, listview_state* s, int from, const LVFINDINFOW* fi) {
  if (!fi) return -1;
  int n = count(s);
  int start = from + 1;
  // With LVFI_WRAP each row is looked at once, from itself last: 5 rows and from 3 give 4, 0, 1,
  // 2, 3. Without it the search ends at the last row, here after one step.
  int steps = (fi->flags & LVFI_WRAP) ? n : n - std::max(0, start);
  for (int k = 0; k < steps; ++k) {
    int i = (std::max(0, start) + k) % std::max(1, n);
    // A search by param takes precedence and ignores texts.
    if (fi->flags & LVFI_PARAM) {
      if (s->rows[static_cast<size_t>(i)].param == fi->lParam) return i;
      continue;
    }
    if (!(fi->flags & LVFI_STRING) || !fi->psz) continue;
    // Compares the first column's text. In an owner-data list this asks the parent once for each
    // row looked at.
    std::wstring t = cell_text(h, s, i, 0);
    if ((fi->flags & LVFI_PARTIAL) ? starts_with_nocase(t, fi->psz) : equals_nocase(t, fi->psz)) return i;
  }
  return -1;
}

BOOL get_item(HWND h, listview_state* s, LVITEMW* it) {
  if (!it || !valid(s, it->iItem)) return FALSE;
  const row& r = s->rows[static_cast<size_t>(it->iItem)];
  if ((it->mask & LVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
    std::wstring t = cell_text(h, s, it->iItem, it->iSubItem);
    // Leaves room for the terminator: a cchTextMax of 5 turns "Windows" into "Wind". The test
    // above keeps the subtraction from going below 0.
    size_t n = std::min(t.size(), static_cast<size_t>(it->cchTextMax - 1));
    std::copy_n(t.c_str(), n, it->pszText);
    it->pszText[n] = 0;
  }
  if (it->mask & LVIF_PARAM) it->lParam = r.param;
  if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
  return TRUE;
}

BOOL set_text(HWND h, listview_state* s, int i, int sub, LPCWSTR text) {
  // Owner-data texts belong to the parent, so there is nothing to store here.
  if (!valid(s, i) || owner_data(h) || sub < 0) return FALSE;
  auto& cells = s->rows[static_cast<size_t>(i)].cells;
  // Fills the gap with empty texts: setting column 3 of a row with one cell makes four cells.
  if (cells.size() <= static_cast<size_t>(sub)) cells.resize(static_cast<size_t>(sub) + 1);
  cells[static_cast<size_t>(sub)] = text ? text : L"";
  InvalidateRect(h, nullptr, TRUE);
  return TRUE;
}

LRESULT CALLBACK listview_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  listview_state* s = state_hook<listview_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: measure(h, s); return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // The parameter alone needs no redraw, since the default drawing doesn't show it; it is
      // handed to the parent in notifications.
      measure(h, s);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_SETBKCOLOR:
      s->background = static_cast<COLORREF>(lParam);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_INSERTCOLUMNW: {
      const auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!col) return -1;
      int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->columns.size()));
      // A column given without a width gets 50 pixels, and one without a text an empty title.
      column c{(col->mask & LVCF_TEXT) && col->pszText ? col->pszText : L"", (col->mask & LVCF_WIDTH) ? col->cx : 50};
      s->columns.insert(s->columns.begin() + at, c);
      if (!owner_data(h))
        for (row& r : s->rows)
          if (r.cells.size() > static_cast<size_t>(at) && at > 0) r.cells.insert(r.cells.begin() + at, L"");
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_GETCOLUMNW: {
      auto* col = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!col || wParam >= s->columns.size()) return FALSE;
      const column& c = s->columns[wParam];
      if (col->mask & LVCF_WIDTH) col->cx = c.width;
      if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) {
        const size_t n = std::min(c.title.size(), static_cast<size_t>(col->cchTextMax - 1));
        c.title.copy(col->pszText, n);
        col->pszText[n] = L'\0';
      }
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (wParam >= s->columns.size()) return FALSE;
      s->columns.erase(s->columns.begin() + static_cast<long>(wParam));
      // Cells are matched to columns by position, so each row drops the cell of the deleted column
      // to keep the later ones under their titles. Rows too short to have it are left alone.
      for (row& r : s->rows)
        if (r.cells.size() > wParam) r.cells.erase(r.cells.begin() + static_cast<long>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH: return wParam < s->columns.size() ? s->columns[wParam].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wParam >= s->columns.size()) return FALSE;
      // The width is read as a signed 16-bit number, and a negative one becomes 0.
      s->columns[wParam].width = std::max(0, static_cast<int>(static_cast<short>(LOWORD(lParam))));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_INSERTITEMW:
      // Rows of an owner-data list come from LVM_SETITEMCOUNT.
      if (owner_data(h)) return -1;
      return insert(h, s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_SETITEMCOUNT: {
      if (!owner_data(h)) return TRUE;
      size_t n = wParam;
      // Rows that remain keep their states; added ones start unselected, with a clear check box if
      // boxes are on.
      s->rows.resize(n, row{{}, 0, checks(s) ? INDEXTOSTATEIMAGEMASK(1) : 0u});
      s->top = std::min(s->top, std::max(0, count(s) - 1));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMCOUNT: return count(s);
    case LVM_DELETEITEM: {
      int i = static_cast<int>(wParam);
      if (!valid(s, i)) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = i;
      nm.lParam = s->rows[static_cast<size_t>(i)].param;
      // Sent while the row still exists, with its param, so the parent can release what the param
      // refers to.
      notify_parent(h, &nm.hdr, LVN_DELETEITEM);
      s->rows.erase(s->rows.begin() + i);
      s->top = std::min(s->top, std::max(0, count(s) - 1));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      // One notification with index -1 stands for the whole list; rows are not reported one by
      // one.
      nm.iItem = -1;
      notify_parent(h, &nm.hdr, LVN_DELETEALLITEMS);
      s->rows.clear();
      s->top = 0;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETNEXTITEM: return next_item(s, static_cast<int>(static_cast<INT_PTR>(wParam)), lParam);
    case LVM_GETSELECTEDCOUNT: {
      int n = 0;
      for (const row& r : s->rows) n += (r.state & LVIS_SELECTED) != 0;
      return n;
    }
    case LVM_SETITEMSTATE: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
      if (!it) return FALSE;
      set_state(h, s, static_cast<int>(static_cast<INT_PTR>(wParam)), it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return valid(s, static_cast<int>(wParam))
                 ? static_cast<LRESULT>(s->rows[wParam].state & static_cast<UINT>(lParam))
                 : 0;
    case LVM_GETITEMW: return get_item(h, s, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || !valid(s, it->iItem)) return FALSE;
      if (it->mask & LVIF_TEXT) set_text(h, s, it->iItem, it->iSubItem, it->pszText);
      if (it->mask & LVIF_PARAM) s->rows[static_cast<size_t>(it->iItem)].param = it->lParam;
      // Goes through set_state, so the rules for a single focused or selected row and the parent's
      // right to refuse apply here too. A refusal isn't visible in the result.
      if (it->mask & LVIF_STATE) set_state(h, s, it->iItem, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
      return it ? set_text(h, s, static_cast<int>(wParam), it->iSubItem, it->pszText) : FALSE;
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lParam);
      if (!it || !valid(s, static_cast<int>(wParam))) return 0;
      // The row comes from wParam and replaces iItem. The caller supplies the column, the buffer
      // and its size, and gets back the length that fitted.
      it->iItem = static_cast<int>(wParam);
      it->mask = LVIF_TEXT;
      get_item(h, s, it);
      return it->pszText ? static_cast<LRESULT>(std::wcslen(it->pszText)) : 0;
    }
    case LVM_FINDITEMW:
      return find(h, s, static_cast<int>(static_cast<INT_PTR>(wParam)), reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_ENSUREVISIBLE: ensure_visible(h, s, static_cast<int>(wParam)); return valid(s, static_cast<int>(wParam));
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: return rows_per_page(h, s);
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || !valid(s, static_cast<int>(wParam))) return FALSE;
      // The caller passes the wanted part in left, which the result then overwrites, so it has to
      // be read first.
      int code = r->left;
      *r = code == LVIR_LABEL ? cell_rect(h, s, static_cast<int>(wParam), 0) : row_rect(h, s, static_cast<int>(wParam));
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (!info) return -1;
      hit_test(h, s, info);
      return info->iItem;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 means that all bits are replaced. A mask of just LVS_EX_CHECKBOXES with lParam
      // 0 turns the boxes off and keeps the other styles.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      DWORD old = s->ex_style;
      s->ex_style = (s->ex_style & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // Rows that existed before the boxes were turned on have no state image yet and get the
      // clear one. This happens without notifications, and rows with an image keep it.
      if ((s->ex_style & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (row& r : s->rows)
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->ex_style;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The bars get the press first; one they take must not reach click, which would set the
      // focus and send NM_CLICK.
      if (s->bar.press(h, bar_rect(h, s), point_of(lParam), s->top, rows_per_page(h, s), count(s))) return 0;
      if (s->columns_bar.press(h, columns_bar_rect(h, s), point_of(lParam), s->left, layout(h, s).right,
                               columns_width(s)))
        return 0;
      click(h, s, point_of(lParam), msg == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      if (s->bar.drag(h, bar_rect(h, s), point_of(lParam), rows_per_page(h, s), count(s))) return 0;
      if (s->columns_bar.drag(h, columns_bar_rect(h, s), point_of(lParam), layout(h, s).right, columns_width(s)))
        return 0;
      return DefWindowProcW(h, msg, wParam, lParam);
    case WM_LBUTTONUP:
      // A release that ends a bar's drag goes no further; others get the default handling.
      if (s->bar.release(h) || s->columns_bar.release(h)) return 0;
      return DefWindowProcW(h, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      // Losing the capture ends a drag on either bar, since the release of the button may then go
      // to another window.
      s->bar.cancel();
      s->columns_bar.cancel();
      return 0;
    case WM_KEYDOWN: key(h, s, wParam); return 0;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      s->top = scrolled_top(h, msg, wParam, s->top, rows_per_page(h, s), count(s));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_HSCROLL:
      // Nothing else moves: the header and the cells both take their position from left at the
      // next draw.
      s->left = scrolled_left(h, s, wParam);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
    // The highlight and the focus state depend on GetFocus, so rows look different after either
    // message.
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    // Reports the background as erased because draw fills the whole client area itself; erasing
    // first would add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PRINTCLIENT:
    case WM_PAINT: return paint_message(h, msg, wParam, [&](HDC dc) { draw(h, s, dc); });
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_listview_class() { register_control_class(WC_LISTVIEWW, listview_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
