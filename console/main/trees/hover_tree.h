#pragma once
// CHoverTreeTS: what the room tree and the user tree share over the toolkit's tree view. One message map
// for both; a hover that follows the mouse and the wheel (the rows move under a mouse that stays); a
// press anywhere in the tree that takes the keyboard, whether or not it changes the selection, so that
// the keys that act on the selected row (Delete) reach the tree; a context menu asked for with the mouse
// or the keyboard; info tips. Each tree says what its rows are and what hovering, pressing and its menu
// do. GUI thread only.
#include <optional>
#include <string>

#include "console/toolkit/views/tree_view.h"

namespace pls {

class CHoverTreeTS : public CTreeViewTS {
 public:
  using CTreeViewTS::CTreeViewTS;

  // The window with the styles both trees have (a tab stop, no horizontal scrolling, info tips), then
  // the tree's own set-up; null when the window cannot be made.
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  // The trees draw their rows themselves, over what the control drew.
  DWORD OnItemPrePaint(NMCUSTOMDRAW*) override { return CDRF_NOTIFYPOSTPAINT; }
  DWORD OnItemPostPaint(NMCUSTOMDRAW* cd) override;

  BEGIN_MSG_MAP(CHoverTreeTS)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLeftButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnIgnore)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnIgnore)
  MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(OCM_NOTIFY, OnTreeNotify)
  CHAIN_MSG_MAP(CTreeViewTS)
  END_MSG_MAP()

 protected:
  static POINT PointOf(LPARAM lParam);
  // TVM_GETITEMRECT: the whole line or its text; false for an item not shown.
  bool ItemRect(HTREEITEM item, RECT& out, bool text_only) const;
  void InvalidateRow(HTREEITEM item);

  // The window was just made: fonts, first items, timers.
  virtual void OnWindowMade() {}
  // Draws a row shown on `line` (its text part `text`); the DC's state is put back afterwards.
  virtual void PaintRow(HDC dc, HTREEITEM item, const RECT& line, const RECT& text) = 0;

  // The hover goes to what is under the point (client coordinates).
  virtual void UpdateHover(POINT client_point) = 0;
  // The mouse left the tree: nothing is hovered.
  virtual void ForgetHover() = 0;
  // Whether the control sees the mouse moving and leaving too (its own info tip follows the mouse).
  virtual bool ControlFollowsMouse() const { return false; }
  // The cursor over a point.
  virtual LPCWSTR CursorAt(POINT) { return IDC_ARROW; }
  // A left button press, after the tree took the keyboard; `handled` FALSE lets the control have it.
  virtual void OnPress(POINT client_point, BOOL& handled) = 0;
  // The row a right click at the point opens a menu for, or null.
  virtual HTREEITEM MenuRowAt(POINT client_point) = 0;
  // Opens the menu of the row at a screen point; `handled` FALSE lets the control see the request too.
  virtual void OpenMenu(HTREEITEM item, POINT screen_point, BOOL& handled) = 0;
  // Sends the parent a menu request {1 element name, 2 screen point} as `message`.
  void SendMenuRequest(UINT message, POINT screen_point);
  // The text of an item's info tip; nothing leaves what the control put there.
  virtual std::optional<std::wstring> InfoTipOf(HTREEITEM item) = 0;
  // A tree timer went off; false when it is none of the tree's (the control's own).
  virtual bool OnTreeTimer(UINT_PTR) { return false; }
  // The window is going: timers stop.
  virtual void OnTreeDestroy() {}
  // Reflected notifications other than info tips; `handled` FALSE passes them on to the control.
  virtual LRESULT OnOtherNotify(NMHDR*, WPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLeftButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnIgnore(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnMouseWheel(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTreeNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
};

}  // namespace pls
