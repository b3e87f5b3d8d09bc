/*
 * Moves the keyboard focus along a row of buttons and opens their menus by key.
 * PreTranslateMessage sees key presses before they are dispatched: Left and Right go through
 * MoveFocus, while Up and Down post the focused button's click to the bar. The message map keeps
 * open_menu_ current from the buttons' reports, and MoveFocus decides by a copy of it taken when
 * the key arrived.
 */
#include "console/toolkit/selectors/menu_bar.h"

namespace pls {

CMenuBarTS::CMenuBarTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator)
    : CChildDlgTS(parent, parent ? parent->GetRootContext() : nullptr, description, creator) {}

void CMenuBarTS::Create(const CParamBag& description, BOOL init_base) {
  CChildDlgTS::Create(description, init_base);
  // Tab passes over the bar into the rest of the dialog: the buttons are reached by the arrow keys.
  for (CButtonTS* button : Buttons()) {
    HWND h = button->m_hWnd;
    if (h) ::SetWindowLongW(h, GWL_STYLE, ::GetWindowLongW(h, GWL_STYLE) & ~static_cast<LONG>(WS_TABSTOP));
  }
  if (m_hWnd) ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
}

std::vector<CButtonTS*> CMenuBarTS::Buttons() {
  std::vector<CButtonTS*> buttons;
  // The order of the children is the order the arrow keys follow; children of other kinds are
  // skipped.
  for (IObjectTS* child : children_.sequence())
    if (auto* button = dynamic_cast<CButtonTS*>(child)) buttons.push_back(button);
  return buttons;
}

BOOL CMenuBarTS::PreTranslateMessage(MSG* msg) {
  HWND self = m_hWnd;
  if (!msg || msg->message != WM_KEYDOWN || !self || (msg->hwnd != self && !::IsChild(self, msg->hwnd))) return FALSE;
  switch (msg->wParam) {
    case VK_LEFT:
      // Copied before the move: a closing menu is reported with 0, which clears open_menu_.
      menu_open_at_key_ = open_menu_;
      FocusPreviousButton(::GetFocus());
      return TRUE;
    case VK_RIGHT:
      menu_open_at_key_ = open_menu_;
      FocusNextButton(::GetFocus());
      return TRUE;
    case VK_UP:
    case VK_DOWN: {
      if (open_menu_) return FALSE;  // the open menu moves its own highlight
      HWND focus = ::GetFocus();
      if (!focus || (focus != self && !::IsChild(self, focus))) return FALSE;
      ::PostMessageW(self, WM_COMMAND, MAKEWPARAM(LOWORD(::GetDlgCtrlID(focus)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(focus));
      return TRUE;
    }
    default: return FALSE;
  }
}

void CMenuBarTS::FocusNextButton(HWND focus) {
  ::EndMenu();
  MoveFocus(focus, 1);
}

void CMenuBarTS::FocusPreviousButton(HWND focus) { MoveFocus(focus, -1); }

void CMenuBarTS::MoveFocus(HWND focus, int step) {
  const std::vector<CButtonTS*> buttons = Buttons();
  const int n = static_cast<int>(buttons.size());
  for (int i = 0; i < n; ++i) {
    // A null focus matches nothing, not even a button without a window.
    if (buttons[i]->m_hWnd != focus || !focus) continue;
    // Adding n keeps the index from going negative: with 4 buttons, step -1 from 0 gives 3, and
    // step 1 from 3 gives 0.
    CButtonTS* next = buttons[(i + step + n) % n];
    ::SetFocus(next->m_hWnd);
    // Posted rather than sent, so that the closing menu can finish first. The non-null lParam
    // keeps the message map from forwarding it to the parent as a menu command.
    if (menu_open_at_key_)
      ::PostMessageW(m_hWnd, WM_COMMAND, static_cast<WPARAM>(next->GetCtrlId()),
                     reinterpret_cast<LPARAM>(next->m_hWnd));
    return;
  }
}

IObjectTS* MakeMenuBar(IContainerTS* parent, const CParamBag& description) {
  if (!parent) return nullptr;
  auto* bar = new CMenuBarTS(parent, description, nullptr);
  HWND owner = parent->GetHwnd();
  if (HWND h = bar->CChildDlgTS::Create(owner, 0)) ::SetParent(h, owner);
  return bar;
}

}  // namespace pls
