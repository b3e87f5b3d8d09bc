#pragma once
// What every control class shares: its state object behind the window's first extra bytes (made on
// WM_NCCREATE, freed on WM_NCDESTROY), parent notifications, colours from the parent's WM_CTLCOLOR*
// answer, the control's font and class registration. GUI thread only.
#include <functional>
#include <optional>
#include <string>

#include "console/gui/controls/win_controls.h"

namespace pls::gui::controls {

constexpr int state_bytes = static_cast<int>(sizeof(LONG_PTR));

// The state object of `h`, made on WM_NCCREATE and deleted on WM_NCDESTROY by `state_hook`.
template <class State>
State* state_of(HWND h) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(h, 0));
}

// Keeps the state's life; returns the state (null before WM_NCCREATE and after WM_NCDESTROY).
template <class State>
State* state_hook(HWND h, UINT msg) {
  if (msg == WM_NCCREATE) SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new State{}));
  State* s = state_of<State>(h);
  if (msg == WM_NCDESTROY && s) {
    SetWindowLongPtrW(h, 0, 0);
    delete s;
    return nullptr;
  }
  return s;
}

void notify_parent(HWND h, WORD code);
// Fills in the header and sends WM_NOTIFY to the parent; returns its answer.
LRESULT notify_parent(HWND h, NMHDR* hdr, UINT code);
// The height of a line of text in `font` (the default GUI font when null).
int font_height(HWND h, HFONT font);
int text_width(HWND h, HFONT font, const std::wstring& text);
std::wstring text_of(HWND h);
DWORD style_of(HWND h);
// The parent's brush for `msg` (WM_CTLCOLOR*), or its default procedure's when it answers none.
HBRUSH parent_brush(HWND h, HDC dc, UINT msg);
// Selects `font` or the default GUI font; returns the old one.
HGDIOBJ select_font(HDC dc, HFONT font);
RECT client_rect(HWND h);
POINT point_of(LPARAM lParam);
// The answers every text control gives alike: its font (kept in `font`), new text and enabling
// repaint it. Nothing for other messages.
std::optional<LRESULT> text_control_message(HWND h, HFONT& font, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_PAINT and WM_PRINTCLIENT: `draw` into the DC they give, or between BeginPaint and EndPaint.
LRESULT paint_message(HWND h, UINT msg, WPARAM wParam, const std::function<void(HDC)>& draw);
// Row scrolling shared by the lists: the first row shown after WM_VSCROLL or WM_MOUSEWHEEL (three rows a
// notch), kept within `rows` and a `page` of rows; the vertical scroll-bar state follows.
int scrolled_top(HWND h, UINT msg, WPARAM wParam, int top, int page, int rows);
void sync_vertical_bar(HWND h, int top, int page, int rows);
void register_control_class(LPCWSTR name, WNDPROC proc, UINT style, LPCWSTR cursor);

}  // namespace pls::gui::controls
