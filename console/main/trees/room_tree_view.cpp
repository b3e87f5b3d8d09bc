// The window side of the room tree: creation, painting of every line, hover, clicks, the cursor, the
// context menu, info tips and the selection reports.
#include <algorithm>
#include <cwchar>
#include <string>

#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_skin.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {
constexpr int gift_x = 2;
constexpr int kind_left = 13, kind_right = 37;
constexpr int status_left = 39, status_right = 55;
constexpr int name_left = 58;
constexpr int status_to_text = 19;
constexpr UINT text_flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF placeholder_grey = RGB(128, 128, 128);

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }
}  // namespace

void CTreeRoomsTS::Create(const CParamBag& description, BOOL init_base) { CTreeViewTS::Create(description, init_base); }

HWND CTreeRoomsTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                    void* param) {
  HWND h = CTreeViewTS::CreateCtrlWindow(
      parent, rect, title, style | WS_CHILD | WS_TABSTOP | TVS_NOHSCROLL | TVS_INFOTIP, ex_style, id, param);
  if (!h) return nullptr;
  header_font_ = GetSkinFont(L"Tahoma", 0, 0x100);
  row_font_ = GetSkinFont(L"Tahoma", 0, 0);
  bold_font_ = GetSkinFont(L"Tahoma", 0, 0x100);
  underline_font_ = GetSkinFont(L"Tahoma", 0, 0x200);
  measure_font_ = GetSkinFont(L"Tahoma", 0, 0x300);
  InitRootItems();
  InvalidateAll();
  return h;
}

bool CTreeRoomsTS::ItemRect(HTREEITEM item, RECT& out, bool text_only) const {
  return TreeItemRect(m_hWnd, item, out, text_only);
}

void CTreeRoomsTS::InvalidateLine(HTREEITEM item) { InvalidateTreeLine(m_hWnd, item); }

HTREEITEM CTreeRoomsTS::HitTest(POINT client_point) const {
  if (!m_hWnd) return nullptr;
  TVHITTESTINFO info{client_point, 0, nullptr};
  return reinterpret_cast<HTREEITEM>(Tree().SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
}

int CTreeRoomsTS::NameWidth(const std::wstring& name) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old = ::SelectObject(dc, measure_font_);
  RECT r{0, 0, 0, 0};
  ::DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return r.right - r.left;
}

CTreeRoomsTS::line_area CTreeRoomsTS::AreaAt(HTREEITEM item, int x) {
  const CTreeRoomsItem* row = RowOf(item);
  if (!row) return line_area::none;
  if (x >= kind_left && x <= kind_right) return line_area::kind;
  if (x >= status_left && x <= status_right) return line_area::status;
  RECT line{};
  if (x >= name_left && ItemRect(item, line, false)) {
    const int right = std::min<int>(name_left + NameWidth(row->name), line.right);
    if (x < right) return line_area::name;
  }
  return line_area::none;
}

std::wstring CTreeRoomsTS::LineText(HTREEITEM item) {
  if (const CTreeRoomsItem* row = RowOf(item))
    return row->IsOnline() ? row->name + L" (" + std::to_wstring(row->user_count) + L")" : row->name;
  wchar_t buffer[tree_info_tip_chars] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = buffer;
  data.cchTextMax = tree_info_tip_chars;
  if (m_hWnd && item) Tree().GetItem(&data);
  return buffer;
}

DWORD CTreeRoomsTS::OnItemPostPaint(NMCUSTOMDRAW* cd) {
  const auto item = reinterpret_cast<HTREEITEM>(cd->dwItemSpec);
  RECT line{}, text_rect{};
  if (!ItemRect(item, line, false) || !ItemRect(item, text_rect, true)) return CDRF_SKIPDEFAULT;
  HDC dc = cd->hdc;
  const int saved = ::SaveDC(dc);
  const CTreeRoomsItem* found = RowOf(item);
  const CTreeRoomsItem empty_row;
  const CTreeRoomsItem& row = found ? *found : empty_row;
  const bool header = IsHeader(item);
  const bool placeholder = IsPlaceholder(item);
  const bool is_row = !header && !placeholder;
  const bool kind_hover = item == kind_hover_ && !row.IsRemoteRoom();
  const bool name_hover = item == name_hover_;
  const bool selected = (Tree().GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0;

  ::SetBkColor(dc, Tree().GetBkColor());
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);

  int x = gift_x;
  if (is_row) {
    DrawSkinPictureCentred(this, dc, RoomGiftPicture(static_cast<uint32_t>(row.gift_value)), gift_x, line.top,
                           line.bottom);
    if (!row.IsRemoteRoom() || row.IsOnline())
      DrawSkinPictureCentred(this, dc, kind_hover ? L"room_pro_on" : L"room_pro", kind_left, line.top, line.bottom);
    x = status_left;
  }
  if (!header) {
    const int y = line.top + 1;
    if (is_row && row.IsConnecting()) {
      DrawSkinPicture(this, dc, SkinText(this, L"prephix_animation_stap") + std::to_wstring(animation_frame_), x, y);
    } else if (placeholder) {
      DrawSkinPicture(this, dc, L"server_empty_16", x, y);
    } else {
      DrawSkinPicture(this, dc, row.IsOnline() ? L"server_on_16" : L"server_off_16", x, y);
      if (row.IsLocked()) DrawSkinPicture(this, dc, L"server_lock", x, y);
      if (row.HasError()) DrawSkinPicture(this, dc, L"server_error", x, y);
    }
    x += status_to_text;
  }

  const std::wstring text = LineText(item);
  ::SelectObject(dc, header ? header_font_ : row_font_);
  RECT measured = line;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
  RECT r{x, text_rect.top, std::min<LONG>(x + (measured.right - measured.left), line.right), text_rect.bottom};

  if (is_row) {
    ::SetTextColor(dc, selected ? white : name_hover ? hover_colour() : text_colour());
    if (selected) {
      ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
      ::SetBkMode(dc, OPAQUE);
    } else {
      ::SetBkMode(dc, TRANSPARENT);
    }
  } else if (placeholder) {
    ::SetTextColor(dc, placeholder_grey);
    ::SetBkMode(dc, TRANSPARENT);
  } else {
    if (selected) {
      RECT wide{r.left - 1, r.top, r.right + 1, r.bottom};
      ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
      ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &wide, nullptr, 0, nullptr);
      ::SetTextColor(dc, white);
    } else {
      ::SetTextColor(dc, text_colour());
    }
    ::SetBkMode(dc, TRANSPARENT);
  }
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, text_flags);
  ::RestoreDC(dc, saved);
  return CDRF_NEWFONT;
}

void CTreeRoomsTS::UpdateHover(POINT p) {
  const HTREEITEM item = HitTest(p);
  if (!item) return;
  const line_area area = AreaAt(item, p.x);
  InvalidateLine(name_hover_);
  name_hover_ = nullptr;
  if (area == line_area::status || area == line_area::name) {
    name_hover_ = item;
    InvalidateLine(item);
  }
  InvalidateLine(kind_hover_);
  kind_hover_ = nullptr;
  if (area == line_area::kind) {
    kind_hover_ = item;
    InvalidateLine(item);
  }
}

void CTreeRoomsTS::AnimationStep() {
  const auto& by_state = rows_.get<room_items::ByStateName>();
  bool any = false;
  for (auto it = by_state.lower_bound(std::make_tuple(room_state_connecting));
       it != by_state.end() && it->IsConnecting(); ++it) {
    InvalidateLine(reinterpret_cast<HTREEITEM>(it->tree_item));
    any = true;
  }
  if (any) animation_frame_ = animation_frame_ >= 6 ? 1 : animation_frame_ + 1;
}

LRESULT CTreeRoomsTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::KillTimer(m_hWnd, room_tree_animation_timer);
  animating_ = false;
  // The parent is going too: the control dropping its items moves no selection it hears of.
  destroying_ = true;
  handled = FALSE;
  return 0;
}

LRESULT CTreeRoomsTS::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  const line_area area = AreaAt(HitTest(p), p.x);
  const bool hand = area == line_area::status || area == line_area::name;
  ::SetCursor(::LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

LRESULT CTreeRoomsTS::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT p = PointOf(lParam);
  HTREEITEM item = nullptr;
  if (p.x == -1 || p.y == -1) {
    item = Selected();
    RECT text_rect{};
    if (!item || !ItemRect(item, text_rect, true)) return 0;
    p = POINT{text_rect.left, text_rect.top};
  } else {
    ::ScreenToClient(m_hWnd, &p);
    item = HitTest(p);
    if (!item) return 0;
    const line_area area = AreaAt(item, p.x);
    if (area != line_area::status && area != line_area::name) return 0;
  }
  ::ClientToScreen(m_hWnd, &p);
  if (!RowOf(item)) return 0;
  CParamBag bag;
  bag.Set(CParamValue(1, GetName()));
  bag.Set(CParamValue(2, point32{p.x, p.y}));
  Select(item);
  // The parent refused the selection: no menu for the room it keeps.
  if (Selected() != item) return 0;
  ::SendMessageW(::GetParent(m_hWnd), TRM_ROOM_CONTEXTMENU, reinterpret_cast<WPARAM>(&bag), 0);
  return 0;
}

LRESULT CTreeRoomsTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != room_tree_animation_timer) {
    handled = FALSE;
    return 0;
  }
  AnimationStep();
  return 0;
}

LRESULT CTreeRoomsTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  UpdateHover(PointOf(lParam));
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  return 0;
}

LRESULT CTreeRoomsTS::OnLeftButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT p = PointOf(lParam);
  const HTREEITEM item = HitTest(p);
  if (!item || !RowOf(item)) return 0;
  const line_area area = AreaAt(item, p.x);
  if (area == line_area::status || area == line_area::name) Select(item);
  return 0;
}

LRESULT CTreeRoomsTS::OnMouseWheel(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  POINT p = PointOf(lParam);
  ::ScreenToClient(m_hWnd, &p);
  UpdateHover(p);
  handled = FALSE;
  return 0;
}

LRESULT CTreeRoomsTS::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  InvalidateLine(name_hover_);
  InvalidateLine(kind_hover_);
  name_hover_ = nullptr;
  kind_hover_ = nullptr;
  return 0;
}

void CTreeRoomsTS::OnInfoTip(NMTVGETINFOTIPW* tip) {
  if (!RowOf(tip->hItem) || !tip->pszText || tip->cchTextMax <= 0) return;
  std::wstring name;
  GetItemName(tip->hItem, name);
  const size_t n = std::min(name.size(), static_cast<size_t>(tip->cchTextMax - 1));
  std::wmemcpy(tip->pszText, name.c_str(), n);
  tip->pszText[n] = L'\0';
}

LRESULT CTreeRoomsTS::OnReflectedNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) {
    handled = FALSE;
    return 0;
  }
  switch (hdr->code) {
    case TVN_ITEMEXPANDEDW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
      SetItemImage(nm->itemNew.hItem, nm->action == TVE_EXPAND ? 1 : 0);
      return 0;
    }
    case TVN_GETINFOTIPW: OnInfoTip(reinterpret_cast<NMTVGETINFOTIPW*>(hdr)); return 0;
    case TVN_SELCHANGINGW: {
      const HTREEITEM to = reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem;
      if (destroying_) {
        handled = FALSE;
        return 0;
      }
      if (IsHeader(to) || IsPlaceholder(to)) return TRUE;
      if (::SendMessageW(::GetParent(m_hWnd), TRM_ROOM_SELCHANGING, wParam, reinterpret_cast<LPARAM>(to)) != 0)
        return TRUE;
      handled = FALSE;
      return 0;
    }
    case TVN_SELCHANGEDW:
      if (notify_selection_ && !destroying_)
        ::SendMessageW(::GetParent(m_hWnd), TRM_ROOM_SELCHANGED, wParam,
                       reinterpret_cast<LPARAM>(reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem));
      handled = FALSE;
      return 0;
    default: handled = FALSE; return 0;
  }
}

}  // namespace pls
