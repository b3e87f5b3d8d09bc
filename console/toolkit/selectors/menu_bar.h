#pragma once
// CMenuBarTS: a child dialog acting as a menu bar. Its children are skinned buttons, each opening a
// skinned popup menu when clicked. Left and Right move the focus between the buttons (wrapping at the
// ends) and, when a menu was open, open the neighbour's menu at once; Up and Down click the focused
// button. Commands chosen in the menus go to the bar's parent window. The bar is a message filter of the
// loop only when its owner adds it. GUI thread only.
#include <vector>

#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/dialog.h"

namespace pls {

class CMenuBarTS : public CChildDlgTS {
 public:
  CMenuBarTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator);
  ~CMenuBarTS() override = default;

  using CChildDlgTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The menu (as the buttons report it with 1532) of the button whose menu is open; 0 when none is.
  WPARAM open_menu() const { return open_menu_; }

  BEGIN_MSG_MAP(CMenuBarTS)
  if (uMsg == WM_BTN_MENU) {
    open_menu_ = wParam;
    lResult = 0;
    return TRUE;
  }
  if (uMsg == WM_COMMAND && lParam == 0 && HIWORD(wParam) == 0) {
    lResult = ::SendMessageW(::GetParent(hWnd), WM_COMMAND, wParam, 0);
    return TRUE;
  }
  CHAIN_MSG_MAP(CChildDlgTS)
  END_MSG_MAP()

 private:
  std::vector<CButtonTS*> Buttons();
  void FocusNextButton(HWND focus);
  void FocusPreviousButton(HWND focus);
  void MoveFocus(HWND focus, int step);

  WPARAM open_menu_ = 0;
  WPARAM menu_open_at_key_ = 0;
};

// Makes a menu bar for a container, with its window inside the container's window.
IObjectTS* MakeMenuBar(IContainerTS* parent, const CParamBag& description);

}  // namespace pls
