/*
 * Shows a colour as a button or combo box and opens a popup to choose another. A click, Down or F4
 * leads to OpenPopup; the popup answers with messages whose wParam is a colour, and OnPreview,
 * OnAccept and OnCancel store it and report to the parent window. The popup frees itself along
 * with its window, so accept and cancel just forget the pointers. Painting arrives through
 * OnDrawItem and is done whole in DrawPicker. The message filter, popup and colour dialog are tied
 * to the window's life and are released both when the window is destroyed and in the destructor.
 */
#include "console/toolkit/selectors/colour_picker.h"

#include "console/toolkit/core/drawing.h"
#include "console/toolkit/selectors/colour_table.h"

namespace pls {

namespace {

void fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

// FrameRect draws a line one pixel wide inside the rectangle, so an outline covers the edge of a
// fill of the same rectangle.
void outline(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FrameRect(dc, &r, brush);
  ::DeleteObject(brush);
}

}  // namespace

// colour_default is a marker for "no colour chosen". Where a real colour is needed, GetColour and
// DrawPicker put default_colour_ in its place.
CColourPickerTS::CColourPickerTS(IContainerTS* parent, const CParamBag& description)
    : CControlWndTS(parent, description),
      colour_(colour_default),
      default_colour_(::GetSysColor(COLOR_APPWORKSPACE)),
      flat_(FlatMenusOn() ? TRUE : FALSE) {}

CColourPickerTS::~CColourPickerTS() {
  // Deleted while its window lives: the loop must not offer messages to a filter that is gone.
  Withdraw();
  if (popup()) ::DestroyWindow(popup_window_);
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    // The window goes while the members of this class still exist, since destroying it can call
    // back into handlers such as OnDestroy that use them.
    DestroyElementWindow();
  }
  // Closed before the pointer is dropped: it is shared, so reset alone need not end the dialog.
  if (dialog_) dialog_->Close();
  dialog_.reset();
}

// Can be called repeatedly: OnDestroy and the destructor both do so, and the second call finds
// filter_loop_ null.
void CColourPickerTS::Withdraw() {
  if (filter_loop_) filter_loop_->RemoveMessageFilter(this);
  filter_loop_ = nullptr;
}

HWND CColourPickerTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style,
                                       UINT id, void* param) {
  // BS_OWNERDRAW makes the system ask for each paint with a draw-item message instead of drawing a
  // standard button.
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style | BS_OWNERDRAW, ex_style, id, param);
  if (!h) return nullptr;
  dialog_ = std::make_shared<ColourDialog>(h);
  // The test of filter_loop_ keeps the picker from being registered twice. After Withdraw it is
  // null, so a window created later registers again.
  if (parent_ && !filter_loop_) {
    filter_loop_ = parent_->GetMessageLoop();
    if (filter_loop_) filter_loop_->AddMessageFilter(this);
  }
  return h;
}

// Without resolve_default the caller can get the marker colour_default itself, which is not meant
// for painting.
COLORREF CColourPickerTS::GetColour(BOOL resolve_default) {
  return resolve_default && colour_ == colour_default ? default_colour_ : colour_;
}

// Stores and repaints but tells the parent nothing; the handlers that call it send the reports.
void CColourPickerTS::SetColour(COLORREF colour) {
  colour_ = colour;
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CColourPickerTS::SetDefaultText(const wchar_t* text) {
  default_text_ = text ? text : L"";
  // Repaints just when this text is on show: in combo style with no colour chosen.
  if (combo_style_ && colour_ == colour_default && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Combo style fits the height to the text: a text height of 16 gives a window 24 high, with place
// and width kept. Switching it off repaints and leaves the height as it is.
void CColourPickerTS::SetComboStyle(BOOL on) {
  combo_style_ = on;
  if (!on || !m_hWnd) {
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return;
  }
  HDC dc = ::GetDC(m_hWnd);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::ReleaseDC(m_hWnd, dc);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, tm.tmHeight + 8, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CColourPickerTS::SetChannelLetters(const wchar_t* letters) {
  // DisplayText reads letters 0 to 2 without a check, so shorter text, or null, is filled up with
  // spaces.
  channel_letters_ = letters ? letters : L"";
  while (channel_letters_.size() < 3) channel_letters_ += L' ';
  if (combo_style_ && colour_ != colour_default && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Matters for colours found in the table: on, the channel values follow the name in brackets; off,
// the name stands alone. Other colours show their values either way.
void CColourPickerTS::SetShowName(BOOL on) {
  show_name_ = on;
  if (combo_style_ && colour_ != colour_default && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// With the letters R, G and B, RGB(255, 128, 0) reads "R:255 G:128 B:0" if the table does not hold
// it.
std::wstring CColourPickerTS::DisplayText() const {
  if (colour_ == colour_default) return default_text_;
  const auto channel = [&](int i, int value) {
    return std::wstring(1, channel_letters_[i]) + L":" + std::to_wstring(value);
  };
  const std::wstring values =
      channel(0, GetRValue(colour_)) + L" " + channel(1, GetGValue(colour_)) + L" " + channel(2, GetBValue(colour_));
  const int index = FindTableColour(colour_);
  if (index < 0) return values;
  const std::wstring name = ColourTable()[index].name;
  return show_name_ ? name + L" (" + values + L")" : name;
}

// Sent, not posted: the parent has handled the report before this returns, and may have called
// back into the picker meanwhile. The control's id goes along as lParam.
void CColourPickerTS::Notify(UINT message, WPARAM wParam) {
  ::SendMessageW(::GetParent(m_hWnd), message, wParam, static_cast<LPARAM>(::GetDlgCtrlID(m_hWnd)));
}

void CColourPickerTS::OpenPopup() {
  if (!m_hWnd) return;
  popup_open_ = TRUE;
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  // The picker's own text wins; an empty one falls back to the shared text.
  const std::wstring& extra = extra_text_.empty() ? SharedExtraText() : extra_text_;
  popup_ = new CColourPopupTS(r.left, r.bottom, dialog_, colour_, m_hWnd, default_text_, custom_text_, extra);
  popup_window_ = popup_->m_hWnd;
  if (!popup_window_) {
    delete popup_;  // no window: nothing would ever free it
    popup_ = nullptr;
  }
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  Notify(WM_SELECTOR_OPENED, colour_);
}

BOOL CColourPickerTS::PreTranslateMessage(MSG* msg) {
  HWND self = m_hWnd;
  // The filter is offered messages for other windows of the loop too, so it takes key presses for
  // this window and its children alone. Alt+F4 arrives as WM_SYSKEYDOWN and passes through.
  if (!msg || msg->message != WM_KEYDOWN || !self || (msg->hwnd != self && !::IsChild(self, msg->hwnd))) return FALSE;
  if (msg->wParam == VK_DOWN || msg->wParam == VK_F4) {
    OpenPopup();
    return TRUE;
  }
  // Up is swallowed without any action, so it goes no further.
  return msg->wParam == VK_UP;
}

LRESULT CColourPickerTS::OnAccept(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The popup is forgotten before any report goes out, so a parent that reacts at once finds the
  // picker closed.
  popup_open_ = FALSE;
  popup_ = nullptr;
  popup_window_ = nullptr;
  const COLORREF old = colour_;
  SetColour(static_cast<COLORREF>(wParam));
  Notify(WM_SELECTOR_CLOSING, colour_);
  Notify(WM_SELECTOR_CLOSED, colour_);
  // With track_selection_ on, a preview may have stored this colour already. Then old equals
  // colour_ and nothing is sent here, OnPreview having reported the change.
  if (colour_ != old) Notify(WM_SELECTOR_CHANGED, colour_);
  return 1;
}

LRESULT CColourPickerTS::OnCancel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  popup_open_ = FALSE;
  popup_ = nullptr;
  popup_window_ = nullptr;
  // Takes the colour the popup sends, which can undo a tracked preview. No WM_SELECTOR_CHANGED
  // follows, so the parent learns that colour from the two closing reports.
  SetColour(static_cast<COLORREF>(wParam));
  Notify(WM_SELECTOR_CLOSING, colour_);
  Notify(WM_SELECTOR_CLOSED, colour_);
  return 1;
}

LRESULT CColourPickerTS::OnPreview(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Without tracking, the parent hears of the previewed colour while colour_ stays as it was.
  if (track_selection_) SetColour(static_cast<COLORREF>(wParam));
  Notify(WM_SELECTOR_CHANGED, wParam);
  return 1;
}

LRESULT CColourPickerTS::OnEndDialog(UINT, WPARAM, LPARAM, BOOL&) {
  if (dialog_) dialog_->Close();
  return 0;
}

LRESULT CColourPickerTS::OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (HIWORD(wParam) == BN_CLICKED) {
    OpenPopup();
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CColourPickerTS::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!hover_) {
    hover_ = TRUE;
    // The request gives one WM_MOUSELEAVE and is then used up. OnMouseLeave clears hover_, so the
    // next move asks again, while further moves inside skip this.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&track);
    if (combo_style_)
      OnHoverChanged(TRUE);
    else
      ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  // Left unhandled so that the button's own mouse handling still runs.
  handled = FALSE;
  return 0;
}

LRESULT CColourPickerTS::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (hover_) {
    hover_ = FALSE;
    if (combo_style_)
      OnHoverChanged(FALSE);
    else
      ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  handled = FALSE;
  return 0;
}

LRESULT CColourPickerTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // An open popup holds this picker's colour dialog and window: it goes first.
  if (popup()) ::DestroyWindow(popup_window_);
  popup_ = nullptr;
  popup_window_ = nullptr;
  if (dialog_) dialog_->Close();
  Withdraw();
  handled = FALSE;
  return 0;
}

LRESULT CColourPickerTS::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) DrawPicker(*item);
  return TRUE;
}

// Draws into a memory bitmap that starts at 0,0 and copies it over in one step, so half-drawn
// states do not flicker on screen.
void CColourPickerTS::DrawPicker(const DRAWITEMSTRUCT& item) {
  const RECT whole = item.rcItem;
  const int w = whole.right - whole.left, h = whole.bottom - whole.top;
  CMemoryDC memory(SIZE{w, h});
  HDC dc = memory.dc();
  if (!dc) return;
  ::SendMessageW(m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const UINT s = item.itemState;
  const bool disabled = (s & ODS_DISABLED) != 0;
  // In button style the whole button stays pushed in while the popup is open; in combo style the
  // drop button alone shows that.
  const bool pressed = (s & ODS_SELECTED) || (popup_open_ && !combo_style_);
  const bool focus_look = (s & ODS_FOCUS) && !(s & ODS_SELECTED);
  const int cx = ::GetSystemMetrics(SM_CXEDGE), cy = ::GetSystemMetrics(SM_CYEDGE);
  RECT r{0, 0, w, h};
  if (combo_style_) {
    if (!disabled) fill(dc, r, ::GetSysColor(COLOR_WINDOW));
    ::DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    ::InflateRect(&r, -cx, -cy);
    // The drop button is a square as high as the inside. For 120 by 24 with edges of 2, side is
    // 20, the button covers 98 to 118, and the content is left with 3 to 97.
    const int side = r.bottom - r.top;
    RECT drop{r.right - side, r.top, r.right, r.bottom};
    UINT flags = DFCS_SCROLLCOMBOBOX;
    if (disabled) flags |= DFCS_INACTIVE;
    if (popup_open_) flags |= DFCS_PUSHED | DFCS_FLAT;
    ::DrawFrameControl(dc, &drop, DFC_SCROLL, flags);
    r.right -= side;
    ::InflateRect(&r, -1, -1);
  } else {
    // DFCS_ADJUSTRECT shrinks r to the inside of the button, which the content below is placed in.
    UINT flags = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT;
    if (pressed) flags |= DFCS_PUSHED;
    if (disabled) flags |= DFCS_INACTIVE;
    ::DrawFrameControl(dc, &r, DFC_BUTTON, flags);
    if (pressed) ::OffsetRect(&r, 1, 1);
  }
  if (focus_look) {
    RECT f = r;
    f.right -= 1;
    if (combo_style_) {
      fill(dc, f, ::GetSysColor(COLOR_HIGHLIGHT));
      // The mask clears the top byte that the inversion sets, as a plain RGB value has 0 there:
      // 0x800000 becomes 0x7FFFFF.
      outline(dc, f, ~::GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF);
    }
    ::DrawFocusRect(dc, &f);
  }
  ::InflateRect(&r, -cx, -cy);
  r.right -= 1;
  if (!combo_style_) {
    // The drop-down arrow and its separator at the right.
    const int right = r.right - cx / 2, middle = (r.top + r.bottom) / 2;
    POINT arrow[3] = {{right - 4, middle - 1}, {right, middle - 1}, {right - 2, middle + 1}};
    const COLORREF arrow_colour = disabled ? ::GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
    HBRUSH brush = ::CreateSolidBrush(arrow_colour);
    HPEN pen = ::CreatePen(PS_SOLID, 1, arrow_colour);
    // The old brush and pen are kept to be selected back, because a GDI object must not be deleted
    // while a device context still holds it.
    HGDIOBJ old_brush = ::SelectObject(dc, brush), old_pen = ::SelectObject(dc, pen);
    ::Polygon(dc, arrow, 3);
    ::SelectObject(dc, old_brush);
    ::SelectObject(dc, old_pen);
    ::DeleteObject(brush);
    ::DeleteObject(pen);
    // Worked from the right with cx = 2 and r.right = 90: the arrow spans 85 to 89, the separator
    // starts at 82, and the swatch ends at 77.
    const int line = right - 4 - (cx / 2 + 2);
    RECT separator{line, r.top, line + 2, r.bottom};
    if (flat_)
      fill(dc, RECT{line, r.top, line + 1, r.bottom}, ::GetSysColor(COLOR_BTNSHADOW));
    else
      ::DrawEdge(dc, &separator, EDGE_ETCHED, BF_RIGHT);
    r.right = line - (2 * cx + 1);
  }
  // A disabled picker shows neither swatch nor text.
  if (!disabled) {
    RECT swatch = r;
    // A square in combo style, to leave room for the text; in button style the swatch takes all
    // the space left.
    if (combo_style_) swatch.right = swatch.left + (r.bottom - r.top);
    fill(dc, swatch, colour_ == colour_default ? default_colour_ : colour_);
    outline(dc, swatch, ::GetSysColor(combo_style_ && focus_look ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if (combo_style_) {
      RECT text{swatch.right + 2, r.top, r.right, r.bottom};
      const std::wstring words = DisplayText();
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, ::GetSysColor(focus_look ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
      // A null answer means the system font, and the device context then keeps the font it has.
      HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
      ::DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      if (old) ::SelectObject(dc, old);
    }
  }
  ::BitBlt(item.hDC, whole.left, whole.top, w, h, dc, 0, 0, SRCCOPY);
}

}  // namespace pls
