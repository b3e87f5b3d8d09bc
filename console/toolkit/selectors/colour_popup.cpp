/*
 * Shows a modeless popup grid of colour swatches, with optional text cells for the default and for
 * a custom colour, and reports to its owner window. The constructor creates the window, lays it
 * out, keeps it on screen and captures the mouse. Mouse and arrow keys pass through CellAt() or
 * ArrowTarget() to ChangeHot(), which repaints two cells and sends a preview. Return, Space, a
 * button release, Escape or loss of activation lead to End(), which may run the system colour
 * dialog, then sends one accept or cancel and destroys the window. Painting and hit testing share
 * the rectangles that Layout() computes.
 */
#include "console/toolkit/selectors/colour_popup.h"

#include <algorithm>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/selectors/colour_table.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

namespace {

constexpr int popup_columns = 8;
constexpr int popup_box = 18;

// True for 5.1 and later: 5.0 gives false, 5.1 and 6.0 give true. A failed query counts as old.
bool version_from_5_1() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!::GetVersionExW(&info)) return false;
  return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion != 0);
}

// The version is tested first, so a system that does not know these settings is never asked for
// them and the answer is simply false.
bool system_flag(UINT what) {
  BOOL on = FALSE;
  return version_from_5_1() && ::SystemParametersInfoW(what, 0, &on, 0) && on;
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

// A rectangle outlined with a pen of `line` and filled with `inside`.
void framed(HDC dc, const RECT& r, COLORREF line, COLORREF inside) {
  // Rectangle() draws the outline with the selected pen and the inside with the selected brush.
  // Both must be deselected again before deletion, as GDI objects may not be deleted while
  // selected into a DC.
  HPEN pen = ::CreatePen(PS_SOLID, 1, line);
  HBRUSH brush = ::CreateSolidBrush(inside);
  HGDIOBJ old_pen = ::SelectObject(dc, pen), old_brush = ::SelectObject(dc, brush);
  ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
  ::SelectObject(dc, old_pen);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(pen);
  ::DeleteObject(brush);
}

// Draws a one-pixel bevel. The top and left strips stop one pixel short, so the top-right and
// bottom-left corners take the bottom_right colour. Swapping the two colours turns a raised look
// into a sunken one.
void frame_3d(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
  RECT edge{r.left, r.top, r.right - 1, r.top + 1};
  fill(dc, edge, top_left);
  edge = RECT{r.left, r.top, r.left + 1, r.bottom - 1};
  fill(dc, edge, top_left);
  edge = RECT{r.left, r.bottom - 1, r.right, r.bottom};
  fill(dc, edge, bottom_right);
  edge = RECT{r.right - 1, r.top, r.right, r.bottom};
  fill(dc, edge, bottom_right);
}

// Multi-monitor functions looked up at run time; either may stay null, and the caller must then
// use the primary screen's size.
struct monitor_api {
  HMONITOR(WINAPI* from_window)(HWND, DWORD) = nullptr;
  BOOL(WINAPI* info)(HMONITOR, MONITORINFO*) = nullptr;
};

monitor_api monitor_functions() {
  monitor_api api;
  if (HMODULE user = ::LoadLibraryW(L"USER32.DLL")) {
    api.from_window = reinterpret_cast<decltype(api.from_window)>(
        reinterpret_cast<void*>(::GetProcAddress(user, "MonitorFromWindow")));
    // MONITORINFO holds no text, so the A entry point fills it just as the W one would.
    api.info = reinterpret_cast<decltype(api.info)>(reinterpret_cast<void*>(::GetProcAddress(user, "GetMonitorInfoA")));
  }
  return api;
}

}  // namespace

// Asked once and remembered for the life of the process, so a later change of the setting is not
// noticed.
bool FlatMenusOn() {
  static const bool flat = system_flag(SPI_GETFLATMENU);
  return flat;
}

// The object's own address goes into lCustData for the hook, so the object has to stay where it
// was built. CC_ENABLEHOOK is what makes the system call the hook at all.
ColourDialog::ColourDialog(HWND owner) : owner_(owner) {
  cc_.lStructSize = sizeof(cc_);
  cc_.hwndOwner = owner;
  cc_.lpCustColors = CustomColours();
  cc_.Flags = CC_FULLOPEN | CC_ENABLEHOOK | CC_ANYCOLOR;
  cc_.lpfnHook = &ColourDialog::Hook;
  cc_.lCustData = reinterpret_cast<LPARAM>(this);
}

// Learns the dialog's window handle, which ChooseColorW does not give its caller. On WM_INITDIALOG
// lParam points to the CHOOSECOLORW passed in, and its lCustData leads back to the object.
// Returning 0 leaves each message to the dialog's own handling.
UINT_PTR CALLBACK ColourDialog::Hook(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG && lParam) {
    auto* cc = reinterpret_cast<CHOOSECOLORW*>(lParam);
    if (auto* self = reinterpret_cast<ColourDialog*>(cc->lCustData)) self->window_ = hwnd;
  }
  return 0;
}

// Blocks in the system dialog's modal loop until the user is done, so other messages are handled
// meanwhile and callers must expect their surroundings to change. On cancel or failure chosen is
// left untouched.
bool ColourDialog::Run(HWND owner, COLORREF initial, COLORREF& chosen) {
  cc_.hwndOwner = owner ? owner : ::GetActiveWindow();
  cc_.rgbResult = initial;
  // Without this flag the dialog ignores rgbResult as its starting colour.
  cc_.Flags |= CC_RGBINIT;
  const BOOL ok = ::ChooseColorW(&cc_);
  window_ = nullptr;
  if (!ok) return false;
  chosen = cc_.rgbResult;
  return true;
}

// IDABORT makes the common dialog end as if cancelled, so a Run() in progress returns false. The
// window is checked first, as it is known only between the hook's WM_INITDIALOG and the end of
// Run().
void ColourDialog::Close() {
  if (window_ && ::IsWindow(window_) && ::IsWindowVisible(window_)) ::SendMessageW(window_, WM_COMMAND, IDABORT, 0);
}

// The class is described once, on first use, so the drop shadow setting read then holds for later
// popups too. With CS_CLASSDC the windows share one DC whose state lasts between uses, which is
// why painting puts the old font back.
CWndClassInfo& CColourPopupTS::GetWndClassInfo() {
  static CWndClassInfo wc{L"CColourPopupTS", nullptr,
                          CS_SAVEBITS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW |
                              (system_flag(SPI_GETDROPSHADOW) ? static_cast<UINT>(CS_DROPSHADOW) : 0u),
                          reinterpret_cast<HBRUSH>(COLOR_MENU + 1)};
  return wc;
}

// Creates the window at once with a provisional size, because Layout() needs a window DC to
// measure text. If creation fails m_hWnd stays null, and the caller has to check it.
CColourPopupTS::CColourPopupTS(int x, int y, std::shared_ptr<ColourDialog> dialog, COLORREF initial, HWND owner,
                               const std::wstring& default_text, const std::wstring& custom_text,
                               const std::wstring& extra_text)
    : dialog_(std::move(dialog)),
      default_text_(default_text),
      custom_text_(custom_text),
      extra_text_(extra_text),
      initial_(initial),
      current_(initial),
      owner_(owner) {
  margin_ = ::GetSystemMetrics(SM_CXEDGE);
  // Keeps at least 5 pixels of colour in a swatch. With a margin of 2, 18 - 4 - 2 = 12 and the box
  // is left alone; with 6 only 4 would remain, so the box becomes 19, which leaves 5.
  if (popup_box - 2 * margin_ - 2 < 5) box_ = 2 * margin_ + 7;
  count_ = ColourTableCount();
  flat_ = FlatMenusOn();
  menu_ = ::GetSysColor(COLOR_MENU);
  highlight_ = ::GetSysColor(COLOR_HIGHLIGHT);
  hot_fill_ = ::GetSysColor(flat_ ? COLOR_MENUHILIGHT : COLOR_HIGHLIGHT);
  highlight_text_ = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
  menu_text_ = ::GetSysColor(COLOR_MENUTEXT);
  // Blends one 8-bit channel, about four fifths menu colour and one fifth highlight. The weights
  // add up to 255, so the result cannot pass 254 and spill into the next channel: 240 and 0 give
  // 49680 / 256 = 194.
  auto mix = [&](int shift) {
    const int m = (menu_ >> shift) & 0xFF, h = (highlight_ >> shift) & 0xFF;
    return static_cast<COLORREF>(((m * 207 + h * 48) / 256) << shift);
  };
  initial_fill_ = mix(0) | mix(8) | mix(16);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  // If this fails font_ stays null, and the text is measured and drawn with whatever font the DC
  // has.
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);

  HWND top = owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
  // Redrawing of the owner's top window is held back while the popup takes activation, to hide the
  // caption's flicker. It is switched on again before the check of h, so a failed creation does
  // not leave that window frozen.
  if (top) ::SendMessageW(top, WM_SETREDRAW, FALSE, 0);
  const HWND h = Create(owner, RECT{x, y, x + 100, y + 100}, L"", WS_POPUP | WS_VISIBLE);
  if (top) {
    ::SendMessageW(top, WM_NCACTIVATE, TRUE, 0);  // the owner's window keeps its active caption
    ::SendMessageW(top, WM_SETREDRAW, TRUE, 0);
  }
  if (!h) return;
  window_rect_ = RECT{x, y, x + 100, y + 100};
  Layout();
  RECT owner_rect{};
  if (owner) ::GetWindowRect(owner, &owner_rect);
  KeepOnScreen(owner_rect.bottom - owner_rect.top);
  // Finds the cell to mark as the current choice. A colour outside the table, such as RGB(86, 52,
  // 18), marks the custom cell if there is one and otherwise nothing.
  if (initial == colour_default && !default_text_.empty())
    initial_cell_ = cell_default;
  else if (int i = FindTableColour(initial); i >= 0)
    initial_cell_ = i;
  else
    initial_cell_ = custom_text_.empty() ? cell_none : cell_custom;
  ::SetCapture(m_hWnd);
}

CColourPopupTS::~CColourPopupTS() {
  if (font_) ::DeleteObject(font_);
}

// Sizes the window around the grid and the text cells, in client coordinates. With margin 2, box
// 18, 40 cells and texts of at most 60 by 13, the text size becomes 64 by 23 and the grid 144 by
// 90. The default cell then spans y 2 to 27, the custom cell y 123 to 148, and the window ends up
// 148 by 150.
void CColourPopupTS::Layout() {
  const int m = margin_, b = box_;
  text_size_ = SIZE{0, 0};
  if (!default_text_.empty() || !custom_text_.empty()) {
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = font_ ? ::SelectObject(dc, font_) : nullptr;
    for (const std::wstring* text : {&default_text_, &custom_text_}) {
      SIZE s{};
      if (!text->empty() && ::GetTextExtentPoint32W(dc, text->c_str(), static_cast<int>(text->size()), &s)) {
        text_size_.cx = std::max(text_size_.cx, s.cx);
        text_size_.cy = std::max(text_size_.cy, s.cy);
      }
    }
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    text_size_.cx += 2 * m;
    text_size_.cy += 4 * m + 2;
  }
  // Rounds up so that a partly filled last row counts: 40 cells give 5 rows, 41 give 6.
  rows_ = count_ / columns_ + (count_ % columns_ ? 1 : 0);
  RECT& w = window_rect_;
  w.right = w.left + 2 * m + columns_ * b;
  w.bottom = w.top + rows_ * b + 2 * m;
  default_rect_ = custom_rect_ = RECT{};
  if (!default_text_.empty()) {
    if (w.right - w.left < text_size_.cx) w.right = w.left + text_size_.cx;
    const int width = w.right - w.left - 2 * m;
    default_rect_ = RECT{m, m, m + width, text_size_.cy + 2 * m};
    w.bottom += 2 * m + (default_rect_.bottom - default_rect_.top);
  }
  if (!custom_text_.empty()) {
    if (w.right - w.left < text_size_.cx) w.right = w.left + text_size_.cx;
    const int width = w.right - w.left - 2 * m;
    const int top = w.bottom - w.top;
    custom_rect_ = RECT{m, top, m + width, top + m + text_size_.cy};
    w.bottom += (custom_rect_.bottom - custom_rect_.top) + m;
  }
  // The cells are painted from the left margin whatever the texts' width; hits are taken where they are painted.
  grid_rect_ = RECT{0, default_rect_.bottom, columns_ * b, default_rect_.bottom + rows_ * b};
}

// Moves the laid-out rectangle into the work area of the nearest monitor and only then applies it
// to the window, so Layout() must have run. The left edge is corrected after the right one, so it
// wins when the popup is wider than the work area.
void CColourPopupTS::KeepOnScreen(int owner_height) {
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  const monitor_api api = monitor_functions();
  if (api.from_window && api.info) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // The work area in screen coordinates: a monitor need not start at the origin.
    if (api.info(api.from_window(m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
  }
  RECT& w = window_rect_;
  if (w.right > work.right) ::OffsetRect(&w, work.right - w.right, 0);
  if (w.left < work.left) ::OffsetRect(&w, work.left - w.left, 0);
  // Flips the popup above its owner. For a button from 600 to 622 and a popup 150 high starting at
  // 622, the shift is 172 and the popup covers 450 to 600.
  if (w.bottom > work.bottom) ::OffsetRect(&w, 0, -((w.bottom - w.top) + owner_height));
  ::MoveWindow(m_hWnd, w.left, w.top, w.right - w.left, w.bottom - w.top, TRUE);
}

bool CColourPopupTS::Exists(int cell) const {
  if (cell == cell_default) return !default_text_.empty();
  if (cell == cell_custom) return !custom_text_.empty();
  return cell >= 0 && cell < count_;
}

// Gives the cell in client coordinates, or an empty rectangle for a cell the popup lacks, which
// PaintCell() takes as nothing to draw. With the sizes worked out at Layout(), cell 39 is row 4,
// column 7: left 7 * 18 + 2 = 128, top 4 * 18 + 2 + 27 = 101.
RECT CColourPopupTS::CellRect(int cell) const {
  if (!Exists(cell)) return RECT{};
  if (cell == cell_default) return default_rect_;
  if (cell == cell_custom) return custom_rect_;
  const int m = margin_, b = box_;
  int top = (cell / columns_) * b + m;
  if (!default_text_.empty()) top += (default_rect_.bottom - default_rect_.top) + m;
  const int left = (cell % columns_) * b + m;
  return RECT{left, top, left + b, top + b};
}

// Inverse of CellRect() for the swatches, so the two must change together. With the same sizes the
// point (20, 29) becomes (18, 27) without the margin, which is row 0, column 1: cell 1, whose left
// edge is indeed 20.
int CColourPopupTS::CellAt(POINT client) const {
  const POINT p{client.x - margin_, client.y - margin_};
  if (!custom_text_.empty() && ::PtInRect(&custom_rect_, p)) return cell_custom;
  if (!default_text_.empty() && ::PtInRect(&default_rect_, p)) return cell_default;
  if (!::PtInRect(&grid_rect_, p)) return cell_none;
  // The swatches start where they are painted: below the default cell and the margin under it.
  const int dy = grid_rect_.top;
  const int row = (p.y - dy) / box_, column = p.x / box_;
  if (p.y - dy < 0 || row >= rows_ || column >= columns_) return cell_none;
  const int cell = row * columns_ + column;
  // The last row may be partly filled; a point past its final swatch is on no cell.
  return cell < count_ ? cell : cell_none;
}

// Works out where an arrow key leads without moving there. The cells form a ring of default,
// swatches and custom, in which absent text cells are skipped. Left and Right run on across row
// ends, while Up and Down keep the column until they leave the grid.
int CColourPopupTS::ArrowTarget(int from, int vk) const {
  const bool has_default = Exists(cell_default), has_custom = Exists(cell_custom);
  const int last = count_ - 1;
  const int row = from >= 0 ? from / columns_ : from, column = from >= 0 ? from % columns_ : from;
  auto custom_or_last = [&] { return has_custom ? cell_custom : last; };
  auto default_or_first = [&] { return has_default ? cell_default : 0; };
  auto beyond = [&] { return has_custom ? cell_custom : has_default ? cell_default : 0; };
  switch (vk) {
    case VK_LEFT:
      if (from == cell_none || from == cell_default) return custom_or_last();
      if (from == cell_custom) return last;
      if (column == 0 && row == 0) return has_default ? cell_default : custom_or_last();
      // The last column of the row above: from cell 8 this is 0 * 8 + 7 = 7.
      if (column == 0) return (row - 1) * columns_ + columns_ - 1;
      return from - 1;
    case VK_UP:
      if (from == cell_none || from == cell_default) return custom_or_last();
      if (from == cell_custom) return last;
      if (row == 0) return has_default ? cell_default : custom_or_last();
      return from - columns_;
    case VK_RIGHT: {
      if (from == cell_none || from == cell_custom) return default_or_first();
      if (from == cell_default) return 0;
      const int next = column == columns_ - 1 ? (row + 1) * columns_ : from + 1;
      return Exists(next) ? next : beyond();
    }
    case VK_DOWN: {
      if (from == cell_default) return 0;
      if (from == cell_none || from == cell_custom) return default_or_first();
      const int next = from + columns_;
      // Covers a step past the end of the table, also from a short last row: 35 + 8 = 43 does not
      // exist among 40 cells, so the ring continues with the custom cell, the default cell or cell
      // 0.
      return Exists(next) ? next : beyond();
    }
    default: return from;
  }
}

// The single place where the hot cell changes. An unchanged cell returns early, so the owner gets
// one preview per change and not one per mouse move.
void CColourPopupTS::ChangeHot(int cell) {
  if (cell >= count_) cell = cell_custom;
  if (cell == hot_) return;
  const int old = hot_;
  // Set before painting, because PaintCell() compares with hot_: the old cell must already be
  // drawn as ordinary.
  hot_ = cell;
  if (HDC dc = ::GetDC(m_hWnd)) {
    if (old != cell_none) PaintCell(dc, old);
    if (cell != cell_none) PaintCell(dc, cell);
    ::ReleaseDC(m_hWnd, dc);
  }
  // The custom cell and no cell have no colour, so they report the initial one. current_ then
  // still holds the last swatch, which does no harm as End() does not use it in those two cases.
  COLORREF report = initial_;
  if (cell == cell_default) {
    report = current_ = colour_default;
  } else if (cell >= 0) {
    report = current_ = ColourTable()[cell].colour;
  }
  ::SendMessageW(owner_, WM_SELECTOR_CHANGED, report, 0);
}

// The hot state is tested before the initial one, so a cell that is both looks hot. Each branch
// shrinks r by its border, and the swatch or text goes into what is left.
void CColourPopupTS::PaintCell(HDC dc, int cell) {
  RECT r = CellRect(cell);
  if (::IsRectEmpty(&r)) return;
  const bool text_cell = cell == cell_default || cell == cell_custom;
  COLORREF text = menu_text_;
  if (cell == hot_) {
    if (flat_) {
      text = highlight_text_;
      framed(dc, r, highlight_, hot_fill_);
      ::InflateRect(&r, -1, -1);
    } else {
      fill(dc, r, menu_);
      frame_3d(dc, r, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
      ::InflateRect(&r, -2, -2);
    }
  } else if (cell == initial_cell_) {
    if (flat_) {
      framed(dc, r, highlight_, initial_fill_);
      ::InflateRect(&r, -1, -1);
    } else {
      fill(dc, r, menu_);
      // Same bevel as the hot cell with the colours swapped: the initial choice looks pressed in.
      frame_3d(dc, r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
      ::InflateRect(&r, -2, -2);
    }
  } else {
    fill(dc, r, menu_);
    ::InflateRect(&r, -2, -2);
  }
  if (text_cell) {
    const std::wstring& words = cell == cell_default ? default_text_ : custom_text_;
    HGDIOBJ old = font_ ? ::SelectObject(dc, font_) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, text);
    RECT t = r;
    ::DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) ::SelectObject(dc, old);
    // The separator starts from the full cell again and reaches one pixel beyond it, so it lies in
    // the gap between text cell and swatches, and is redrawn with its cell.
    RECT line = CellRect(cell);
    ::InflateRect(&line, -2, 1);
    if (flat_) {
      RECT one = cell == cell_default ? RECT{line.left, line.bottom - 1, line.right, line.bottom}
                                      : RECT{line.left, line.top, line.right, line.top + 1};
      fill(dc, one, ::GetSysColor(COLOR_GRAYTEXT));
    } else {
      ::DrawEdge(dc, &line, EDGE_ETCHED, cell == cell_default ? BF_BOTTOM : BF_TOP);
    }
    return;
  }
  ::InflateRect(&r, -1, -1);
  framed(dc, r, ::GetSysColor(COLOR_BTNSHADOW), ColourTable()[cell].colour);
}

// Ends the choice once. Calls that arrive after the end, or while the colour dialog runs and takes
// activation from the popup, are ignored.
void CColourPopupTS::End(bool accept) {
  if (ended_ || in_dialog_) return;
  // The mouse has to be free before the colour dialog opens or the owner reacts.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  COLORREF result = initial_;
  // Accepting with the pointer on no cell chooses nothing: it is a cancel, never a colour of its own.
  if (accept && hot_ == cell_none) accept = false;
  if (accept && hot_ == cell_custom) {
    in_dialog_ = true;
    COLORREF chosen = initial_;
    // Held for the length of the run: the picker that owns it may be deleted from inside the dialog's loop.
    const std::shared_ptr<ColourDialog> dialog = dialog_;
    // A missing dialog counts as cancelled, just like a false return from Run().
    const bool ok = dialog && dialog->Run(owner_, initial_, chosen);
    in_dialog_ = false;
    if (ok)
      result = chosen;
    else
      accept = false;
  } else if (accept) {
    result = current_;
  }
  // Set before the message and the destruction below, since both can bring further messages that
  // would call End() again.
  ended_ = true;
  // The owner may destroy the popup while handling the message, so the check afterwards uses a
  // copy of the handle instead of the member.
  HWND self = m_hWnd;
  ::SendMessageW(owner_, accept ? WM_SELECTOR_ACCEPT : WM_SELECTOR_CANCEL, result, 0);
  if (::IsWindow(self)) ::DestroyWindow(self);
}

LRESULT CColourPopupTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) {
    if (Exists(cell_default)) PaintCell(dc, cell_default);
    for (int i = 0; i < count_; ++i) PaintCell(dc, i);
    if (Exists(cell_custom)) PaintCell(dc, cell_custom);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The frame is drawn last so that no cell covers it.
    if (flat_) {
      HBRUSH grey = ::CreateSolidBrush(::GetSysColor(COLOR_GRAYTEXT));
      ::FrameRect(dc, &client, grey);
      ::DeleteObject(grey);
    } else {
      ::DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
    }
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CColourPopupTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (ended_) return 0;
  // The coordinates are signed: with the mouse captured, positions left of or above the window
  // arrive as negative values, for example 0xFFFB for -5, and CellAt() turns them into no cell.
  ChangeHot(CellAt(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}));
  return 0;
}

// A release inside the window accepts and one outside cancels. Inside but on no cell is turned
// into a cancel by End().
LRESULT CColourPopupTS::OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  HWND self = m_hWnd;
  DefWindowProc(msg, wParam, lParam);
  // Default handling may have ended or destroyed the popup already.
  if (!::IsWindow(self) || ended_) return 0;
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ::ClientToScreen(self, &p);
  RECT r{};
  ::GetWindowRect(self, &r);
  End(::PtInRect(&r, p) != FALSE);
  return 0;
}

LRESULT CColourPopupTS::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (ended_) return 0;
  switch (wParam) {
    case VK_RETURN:
    case VK_SPACE: End(true); break;
    case VK_ESCAPE:
      current_ = initial_;
      End(false);
      break;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      const int target = ArrowTarget(hot_, static_cast<int>(wParam));
      // An empty table can yield the target 0, which no cell has; the popup then has no hot cell.
      ChangeHot(Exists(target) ? target : cell_none);
      break;
    }
    default: break;
  }
  return 0;
}

LRESULT CColourPopupTS::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // A zero wParam means another program is being activated, which counts as a cancel; End()
  // ignores it while the colour dialog is up.
  if (!wParam) End(false);
  handled = FALSE;
  return 0;
}

LRESULT CColourPopupTS::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Losing focus gives up the mouse but does not close the popup.
  if (::GetCapture() == m_hWnd && !in_dialog_) ::ReleaseCapture();
  handled = FALSE;
  return 0;
}

LRESULT CColourPopupTS::OnPaletteChanged(UINT msg, WPARAM wParam, LPARAM, BOOL& handled) {
  // WM_PALETTECHANGED names the window that caused it in wParam; reacting to its own change could
  // make the popup repaint without end. WM_QUERYNEWPALETTE names none, so it always repaints.
  if (msg == WM_QUERYNEWPALETTE || reinterpret_cast<HWND>(wParam) != m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  handled = FALSE;
  return 0;
}

}  // namespace pls
