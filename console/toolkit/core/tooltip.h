#pragma once
// CToolTipTS: a skinned tooltip, an element that owns one window of the tooltip control with one tool for
// its owner window. Hover tips (TTF_SUBCLASS) show when the mouse rests on the owner; tracking tips are
// shown by code at a screen point, for a time or until hidden or clicked. The window exists only once the
// owner asks for it; the element destroys it when deleted. GUI thread only.
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/framework/atl_window.h"
#include "console/toolkit/core/object.h"

namespace pls {

// The hide timer of a tracking tip.
inline constexpr UINT_PTR tooltip_hide_timer = 1;
// Long tip texts wrap at this width (pixels).
inline constexpr int tooltip_max_width = 400;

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
  void Hide();
  void DestroyTooltipWindow();
  BOOL IsShown() const { return shown_; }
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
