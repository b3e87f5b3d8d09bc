/*
 * Handles the window messages common to the hover trees and passes the decisions on to hooks.
 * Handlers turn positions into client coordinates, then call hooks such as UpdateHover, MenuRowAt,
 * OnPress or PaintRow for what depends on the tree. The handled flag decides whether the tree
 * control also sees a message: setting it to FALSE lets the message go on. Hover lasts from a
 * mouse move to the leave message that OnMouseMove asks for.
 */
#include "console/main/trees/hover_tree.h"

#include <algorithm>
#include <cwchar>

#include "console/main/trees/tree_skin.h"
#include "console/shell/param_bag.h"

namespace pls {

HWND CHoverTreeTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                    void* param) {
  // TVS_INFOTIP makes the control ask for tip texts, which OnTreeNotify answers; without it no
  // such request comes. OnWindowMade runs only once there is a window.
  HWND h = CTreeViewTS::CreateCtrlWindow(
      parent, rect, title, style | WS_CHILD | WS_TABSTOP | TVS_NOHSCROLL | TVS_INFOTIP, ex_style, id, param);
  if (h) OnWindowMade();
  return h;
}

DWORD CHoverTreeTS::OnItemPostPaint(NMCUSTOMDRAW* cd) {
  const auto item = reinterpret_cast<HTREEITEM>(cd->dwItemSpec);
  RECT line{}, text{};
  if (!ItemRect(item, line, false) || !ItemRect(item, text, true)) return CDRF_SKIPDEFAULT;
  // PaintRow may select fonts and colours freely, because the saved state is put back before the
  // control goes on with this DC.
  const int saved = ::SaveDC(cd->hdc);
  PaintRow(cd->hdc, item, line, text);
  ::RestoreDC(cd->hdc, saved);
  return CDRF_NEWFONT;
}

POINT CHoverTreeTS::PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

bool CHoverTreeTS::ItemRect(HTREEITEM item, RECT& out, bool text_only) const {
  return TreeItemRect(m_hWnd, item, out, text_only);
}

void CHoverTreeTS::InvalidateRow(HTREEITEM item) { InvalidateTreeLine(m_hWnd, item); }

void CHoverTreeTS::SendMenuRequest(UINT message, POINT screen_point) {
  // The bag lives on this stack frame. SendMessageW returns only after the parent has handled it,
  // so the parent must copy whatever it keeps.
  CParamBag bag;
  bag.Set(CParamValue(1, GetName()));
  bag.Set(CParamValue(2, point32{screen_point.x, screen_point.y}));
  ::SendMessageW(::GetParent(m_hWnd), message, reinterpret_cast<WPARAM>(&bag), 0);
}

LRESULT CHoverTreeTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnTreeDestroy();
  // The hook has run, and the message still goes on for the remaining destroy handling.
  handled = FALSE;
  return 0;
}

LRESULT CHoverTreeTS::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  // WM_SETCURSOR carries no position, so the pointer's place is asked for. Returning TRUE ends the
  // processing, which keeps the cursor set here.
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  ::SetCursor(::LoadCursorW(nullptr, CursorAt(p)));
  return TRUE;
}

LRESULT CHoverTreeTS::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  POINT p = PointOf(lParam);
  HTREEITEM item = nullptr;
  if (p.x == -1 || p.y == -1) {
    // From the keyboard: the menu of the selected row, at its text.
    item = Tree().GetSelectedItem();
    RECT text_rect{};
    if (!item || !ItemRect(item, text_rect, true)) return 0;
    p = POINT{text_rect.left, text_rect.top};
  } else {
    ::ScreenToClient(m_hWnd, &p);
    item = MenuRowAt(p);
    if (!item) return 0;
  }
  ::ClientToScreen(m_hWnd, &p);
  // Both paths arrive here with p converted back to screen coordinates; a request that finds no
  // row has already returned without a menu.
  OpenMenu(item, p, handled);
  return 0;
}

LRESULT CHoverTreeTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Timers the hook does not claim go on to the control, which runs timers of its own.
  if (!OnTreeTimer(static_cast<UINT_PTR>(wParam))) handled = FALSE;
  return 0;
}

LRESULT CHoverTreeTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  UpdateHover(PointOf(lParam));
  // A leave request serves once, so each move renews it. Without it no WM_MOUSELEAVE would come
  // and the row would stay highlighted.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  if (ControlFollowsMouse()) handled = FALSE;
  return 0;
}

LRESULT CHoverTreeTS::OnLeftButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Also a press on the row already selected, which changes nothing else.
  if (::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
  OnPress(PointOf(lParam), handled);
  return 0;
}

LRESULT CHoverTreeTS::OnMouseWheel(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Wheel messages give the position in screen coordinates, unlike mouse moves, hence the
  // conversion.
  POINT p = PointOf(lParam);
  ::ScreenToClient(m_hWnd, &p);
  UpdateHover(p);
  handled = FALSE;
  return 0;
}

LRESULT CHoverTreeTS::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  ForgetHover();
  if (ControlFollowsMouse()) handled = FALSE;
  return 0;
}

LRESULT CHoverTreeTS::OnTreeNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) {
    handled = FALSE;
    return 0;
  }
  if (hdr->code != TVN_GETINFOTIPW) return OnOtherNotify(hdr, wParam, handled);
  auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(hdr);
  if (!tip->pszText || tip->cchTextMax <= 0) return 0;
  if (std::optional<std::wstring> text = InfoTipOf(tip->hItem)) {
    // One place is kept for the terminator: with room for 80, a text of 100 is cut to 79
    // characters and the null goes to index 79. The check above keeps the subtraction from going
    // below zero.
    const size_t n = std::min(text->size(), static_cast<size_t>(tip->cchTextMax - 1));
    std::wmemcpy(tip->pszText, text->c_str(), n);
    tip->pszText[n] = L'\0';
  }
  return 0;
}

}  // namespace pls
