#include "console/toolkit/core/tooltip.h"

#include "console/gui/base/resources.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

namespace keys = toolkit_keys;

CToolTipTS::CToolTipTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CToolTipTS::Create(description, FALSE);
}

CToolTipTS::~CToolTipTS() { DestroyTooltipWindow(); }

void CToolTipTS::DestroyTooltipWindow() {
  // The window goes with the element: a tip left behind would keep watching its owner.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void CToolTipTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CObjectTS::Create(d, TRUE);
  title_icon_ = d.Get(keys::tooltip_title_icon).GetInt();
  title_ = d.Get(keys::tooltip_title).GetWString();
  text_ = d.Get(keys::tooltip_text).GetWString();
  tool_flags_ = d.Get(keys::tooltip_flags).GetUInt();
}

void CToolTipTS::CreateTooltipWindow(HWND owner, BOOL active) {
  if (m_hWnd && ::IsWindow(m_hWnd)) return;
  m_hWnd = nullptr;
  gui::register_common_controls();
  const DWORD style = state_ | WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP;
  RECT r{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  HWND tip = CWindowImpl::Create(owner, r, text_.c_str(), style, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  owner_ = owner;
  if (!tip) return;
  tool_info_ = TOOLINFOW{};
  tool_info_.cbSize = sizeof(TOOLINFOW);
  tool_info_.uFlags = tool_flags_;
  tool_info_.hwnd = owner;
  tool_info_.uId = reinterpret_cast<UINT_PTR>(tip);
  tool_info_.rect = placed_;
  tool_info_.hinst = ::GetModuleHandleW(nullptr);
  tool_info_.lpszText = text_.data();
  ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool_info_));
  if (!title_.empty())
    ::SendMessageW(tip, TTM_SETTITLEW, static_cast<WPARAM>(title_icon_), reinterpret_cast<LPARAM>(title_.c_str()));
  ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, tooltip_max_width);
  ::SendMessageW(tip, TTM_ACTIVATE, active, 0);
}

void CToolTipTS::SetText(const std::wstring& text) {
  if (text == text_) return;
  text_ = text;
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  const HWND owner = owner_;
  DestroyTooltipWindow();
  shown_ = FALSE;
  CreateTooltipWindow(owner, TRUE);
}

void CToolTipTS::ShowAt(int x, int y, int elapse) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  ::SendMessageW(m_hWnd, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  ::SendMessageW(m_hWnd, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool_info_));
  if (elapse != -1) ::SetTimer(m_hWnd, tooltip_hide_timer, static_cast<UINT>(elapse), nullptr);
  shown_ = TRUE;
}

void CToolTipTS::Hide() {
  shown_ = FALSE;
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  ::KillTimer(m_hWnd, tooltip_hide_timer);
  ::SendMessageW(m_hWnd, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool_info_));
}

void CToolTipTS::Place(const RECT& parent_rect, BOOL force) {
  CObjectTS::Place(parent_rect, force);
  if (!m_hWnd || !::IsWindow(m_hWnd) || !::IsWindow(owner_)) return;
  tool_info_.rect = placed_;
  ::SendMessageW(m_hWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool_info_));
}

LRESULT CToolTipTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The tooltip control runs delay timers of its own on this window: the number is ours only while a
  // tracking tip is up.
  if (wParam == tooltip_hide_timer && shown_) Hide();
  handled = FALSE;
  return 0;
}

LRESULT CToolTipTS::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!(tool_flags_ & TTF_SUBCLASS)) Hide();
  handled = FALSE;
  return 0;
}

}  // namespace pls
