#pragma once
// CTabCtrlExTS: a window holding a horizontal strip of tab buttons, one per tab its owner inserts. When the
// tabs are wider than the strip, two scroll buttons show and the strip scrolls by whole tabs; a third
// button opens a menu listing every tab. A click on a tab selects it (1595 to the parent), a click on a
// tab's close button asks the parent to close it (1594). What a tab stands for is the owner's business,
// known by the tab's key. The tab buttons' template and close template are taken out of the children
// of the description. Owns its tab buttons (as children) and the open tab list menu. GUI thread only.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "console/skin/menu/skin_popup_menu.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/selectors/tab_button.h"

namespace pls {

// Control identifiers of the tab control: tab buttons take 200 to 296, the scroll and list buttons the rest.
inline constexpr int tab_first_id = 200;
inline constexpr int tab_last_id = 296;
inline constexpr int tab_left_id = 297;
inline constexpr int tab_right_id = 298;
inline constexpr int tab_list_id = 299;
inline constexpr int tab_default_width = 100;

class CTabCtrlExTS : public CContainerWndTS<CTabCtrlExTS>,
                     public CWindowImpl<CTabCtrlExTS, CWindow, CWinTraits<0x56000000>> {
 public:
  DECLARE_WND_SUPERCLASS(L"CTabCtrlExTS", L"STATIC")

  struct TabItem {
    std::wstring text;
    std::wstring icon;
    CTabButtonTS* button = nullptr;
    int width = tab_default_width;
  };

  CTabCtrlExTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator);
  ~CTabCtrlExTS() override;

  using CContainerWndTS::GetHwnd;
  using CContainerWndTS::GetParent;
  // The window, a child of `parent`; its WM_CREATE makes the children.
  HWND CreateTabWindow(HWND parent);

  // IObjectTS, IPlacementTS
  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  void Enable(BOOL enable) override;
  void Place(const RECT& parent_rect, BOOL force) override;

  // The tab's position in display order; -1 when its button's window could not be made or no control
  // identifier is free.
  int InsertTab(const std::wstring& key, const std::wstring& text, const std::wstring& icon, int index);
  int AppendTab(const std::wstring& key, const std::wstring& text, const std::wstring& icon);
  void RemoveTab(const std::wstring& key);
  void SetTabText(const std::wstring& key, const std::wstring& text);
  void SetTabIcon(const std::wstring& key, const std::wstring& icon);
  void SelectTab(const std::wstring& key);
  void UpdateTabFaces();

  const std::map<std::wstring, TabItem>& tabs() const { return tabs_; }
  const std::deque<std::wstring>& order() const { return order_; }
  const std::wstring& selected() const { return selected_; }
  int scroll() const { return scroll_; }
  int visible_width() const { return visible_width_; }
  int strip_left() const { return strip_left_; }
  const CParamBag& tab_template() const { return tab_template_; }
  const CParamBag& close_template() const { return close_template_; }
  CTabButtonTS* button_of(const std::wstring& key) const;
  // The tab list menu while it is shown.
  CSkinPopupMenu* list_menu() const { return list_menu_.get(); }

  BEGIN_MSG_MAP(CTabCtrlExTS)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_TAB_CLOSE, OnCloseRequest)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  MESSAGE_HANDLER(tab_selected_notice, OnSelectedNotice)
  if (list_menu_ && list_menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  END_MSG_MAP()

 private:
  // Lays the strip out again inside the parent's host rectangle.
  void LayoutAgain();
  // The generic re-application would delete the tab buttons the tab records point at.
  bool KeptThroughReapply(IObjectTS* child) const override;
  void RedrawStrip();
  int TotalWidth() const;
  void ScrollLeft();
  void ScrollRight();
  void ShowTabList();
  bool TakeControlId(int& id);

  static constexpr UINT tab_selected_notice = WM_APP + 0x1595;
  LRESULT OnSelectedNotice(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCloseRequest(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  std::map<std::wstring, TabItem> tabs_;
  std::deque<std::wstring> order_;
  CParamBag tab_template_;
  CParamBag close_template_;
  int name_counter_ = 1;
  int default_width_ = tab_default_width;
  int strip_left_ = 0;
  int visible_width_ = 100;
  int next_id_ = tab_first_id;
  std::deque<int> free_ids_;
  std::wstring selected_;
  int scroll_ = 0;
  bool anchored_right_ = false;
  std::unique_ptr<CSkinPopupMenu> list_menu_;
};

// Makes a tab control for a container, with its window inside the container's window.
IObjectTS* MakeTabControl(IContainerTS* parent, const CParamBag& description);

}  // namespace pls
