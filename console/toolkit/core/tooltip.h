#pragma once
// CToolTipTS: a skinned tooltip, an element that owns one window of the tooltip control with one tool for
// its owner window. Hover tips (TTF_SUBCLASS) show when the mouse rests on the owner; tracking tips are
// shown by code at a screen point, for a time or until hidden or clicked. The window exists only once the
// owner asks for it; the element destroys it when deleted. GUI thread only.
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/framework/atl_window.h"
#include "console/toolkit/core/object.h"

namespace pls {

// The hide timer of a tracking tip.
inline constexpr UINT_PTR tooltip_hide_timer = 1;
// Long tip texts wrap at this width (pixels).
inline constexpr int tooltip_max_width = 400;
// The space between a hint and the control it is about (pixels).
inline constexpr int tooltip_hint_gap = 4;
// A hint is wrapped narrower to find a free place, but not below this width; its window is wider than
// its text by at most the margin (pixels).
inline constexpr int tooltip_narrowest = 120;
inline constexpr int tooltip_text_margin = 16;

// Where a hint of `size` goes beside `anchor` (screen rectangles): to its right, above it, below it or to
// its left, each side first at the field's one end and then at its other, the first of these that lies
// inside `bounds` and over none of `others`; else the one inside `bounds` that covers the least of them;
// else to the right, pushed into `bounds` as far as it fits.
RECT PlaceHintBeside(const RECT& anchor, SIZE size, const RECT& bounds, const std::vector<RECT>& others);
// The screen rectangles of the visible controls of `element`'s top-level element, besides `element`:
// those a hint beside it must leave free. Containers give their children, not themselves, and a control
// lying around `element` (a frame, a background) is none of them.
std::vector<RECT> ControlsAround(IObjectTS* element);

class CToolTipTS : public CObjectTS, public CWindowImpl<CToolTipTS, CWindow, CWinTraits<0, 0>> {
 public:
  DECLARE_WND_SUPERCLASS(nullptr, TOOLTIPS_CLASSW)

  CToolTipTS(IContainerTS* parent, const CParamBag& description);
  ~CToolTipTS() override;

  using CObjectTS::GetParent;

  // IObjectTS
  void Create(const CParamBag& description, BOOL init_base) override;
  void Place(const RECT& parent_rect, BOOL force) override;
  void Draw(HDC, int, int) override {}

  // Makes the window for `owner` with its one tool; nothing when the window exists already.
  void CreateTooltipWindow(HWND owner, BOOL active);
  // A changed text re-creates a live window (same owner, active).
  void SetText(const std::wstring& text);
  std::wstring GetText() const { return text_; }
  std::wstring GetTitle() const { return title_; }
  void ShowAt(int x, int y, int elapse);
  // Shows the tip beside `anchor` (an element with a window), inside its top-level window, over none of
  // the other controls there where it can: the click meant for the next field must reach that field.
  void ShowBeside(IObjectTS* anchor, int elapse);
  void Hide();
  void DestroyTooltipWindow();
  // The tip's window is up: a press on another window puts it away without telling the element.
  BOOL IsShown() const { return shown_ && m_hWnd && ::IsWindowVisible(m_hWnd); }
  HWND GetOwnerWindow() const { return owner_; }
  DWORD GetToolFlags() const { return tool_flags_; }

  BEGIN_MSG_MAP(CToolTipTS)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  END_MSG_MAP()

 private:
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled);

  int title_icon_ = 0;
  std::wstring title_;
  std::wstring text_;
  DWORD tool_flags_ = 0;
  TOOLINFOW tool_info_{};
  HWND owner_ = nullptr;
  BOOL shown_ = FALSE;
};

}  // namespace pls
