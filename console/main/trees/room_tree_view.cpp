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
// Both ends of the kind and status areas count as inside: 13 to 37 and 39 to 55. Columns 38, 56
// and 57 belong to no area.
constexpr int kind_left = 13, kind_right = 37;
constexpr int status_left = 39, status_right = 55;
constexpr int name_left = 58;
// Added to status_left this gives 58, which is name_left, so the text is painted exactly where its
// hit area starts.
constexpr int status_to_text = 19;
constexpr UINT text_flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF placeholder_grey = RGB(128, 128, 128);
}  // namespace

void CTreeRoomsTS::OnWindowMade() {
  header_font_ = GetSkinFont(L"Tahoma", 0, 0x100);
  row_font_ = GetSkinFont(L"Tahoma", 0, 0);
  bold_font_ = GetSkinFont(L"Tahoma", 0, 0x100);
  underline_font_ = GetSkinFont(L"Tahoma", 0, 0x200);
  // Combines the flags of the bold and the underlined font, 0x100 and 0x200.
  measure_font_ = GetSkinFont(L"Tahoma", 0, 0x300);
  InitRootItems();
  InvalidateAll();
}

HTREEITEM CTreeRoomsTS::HitTest(POINT client_point) const {
  if (!m_hWnd) return nullptr;
  TVHITTESTINFO info{client_point, 0, nullptr};
  return reinterpret_cast<HTREEITEM>(Tree().SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
}

// Measures the name without its user count, on a temporary device context whose own font is put
// back before it is deleted. Without a context the result is 0, which leaves the name area empty.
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

// Rows are looked up first, so a header or placeholder has no areas whatever x is. The kind and
// status ranges are fixed; the name range ends with the measured name or at the line's right edge,
// and its end is exclusive.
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
  // Zeroed, so a missing window or item gives an empty string.
  wchar_t buffer[tree_info_tip_chars] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = buffer;
  data.cchTextMax = tree_info_tip_chars;
  if (m_hWnd && item) Tree().GetItem(&data);
  return buffer;
}

void CTreeRoomsTS::PaintRow(HDC dc, HTREEITEM item, const RECT& line, const RECT& text_rect) {
  const CTreeRoomsItem* found = RowOf(item);
  // Stands in for a header or placeholder, so the tests on row below need no null check.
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

  // x is the left edge of the next part. For a row it goes from 2 to 39 and then, past the status
  // picture, to 58; for a placeholder from 2 to 21; for a header it stays at 2.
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
    // A connecting row shows the animation frame in place of the state picture, so its lock and
    // error marks are not drawn either; for other rows they go on top of the state picture, which
    // must therefore come first.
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
  // The text's own width, cut at the line's right edge, where DT_END_ELLIPSIS then shortens it.
  // The highlight of a selected row is the opaque text background and so covers no more than this.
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
}

void CTreeRoomsTS::UpdateHover(POINT p) {
  const HTREEITEM item = HitTest(p);
  if (!item) return;
  const line_area area = AreaAt(item, p.x);
  // The old item is invalidated before its handle is replaced, or it would stay painted as
  // hovered; the same order holds for the kind mark below.
  InvalidateRow(name_hover_);
  name_hover_ = nullptr;
  if (area == line_area::status || area == line_area::name) {
    name_hover_ = item;
    InvalidateRow(item);
  }
  InvalidateRow(kind_hover_);
  kind_hover_ = nullptr;
  if (area == line_area::kind) {
    kind_hover_ = item;
    InvalidateRow(item);
  }
}

void CTreeRoomsTS::AnimationStep() {
  // This order puts connecting rows side by side, so the walk starts at the first one and ends at
  // the first row in another state. The frame runs from 1 to 6 and back to 1, and holds its value
  // while no row is connecting.
  const auto& by_state = rows_.get<room_items::ByStateName>();
  bool any = false;
  for (auto it = by_state.lower_bound(std::make_tuple(room_state_connecting));
       it != by_state.end() && it->IsConnecting(); ++it) {
    InvalidateRow(reinterpret_cast<HTREEITEM>(it->tree_item));
    any = true;
  }
  if (any) animation_frame_ = animation_frame_ >= 6 ? 1 : animation_frame_ + 1;
}

void CTreeRoomsTS::ForgetHover() {
  InvalidateRow(name_hover_);
  InvalidateRow(kind_hover_);
  name_hover_ = nullptr;
  kind_hover_ = nullptr;
}

void CTreeRoomsTS::OnTreeDestroy() {
  ::KillTimer(m_hWnd, room_tree_animation_timer);
  animating_ = false;
  // The parent is going too: the control dropping its items moves no selection it hears of.
  destroying_ = true;
}

LPCWSTR CTreeRoomsTS::CursorAt(POINT p) {
  const line_area area = AreaAt(HitTest(p), p.x);
  return area == line_area::status || area == line_area::name ? IDC_HAND : IDC_ARROW;
}

HTREEITEM CTreeRoomsTS::MenuRowAt(POINT p) {
  const HTREEITEM item = HitTest(p);
  if (!item) return nullptr;
  const line_area area = AreaAt(item, p.x);
  return area == line_area::status || area == line_area::name ? item : nullptr;
}

void CTreeRoomsTS::OpenMenu(HTREEITEM item, POINT screen_point, BOOL&) {
  if (!RowOf(item)) return;
  Select(item);
  // The parent refused the selection: no menu for the room it keeps.
  if (Selected() != item) return;
  SendMenuRequest(TRM_ROOM_CONTEXTMENU, screen_point);
}

bool CTreeRoomsTS::OnTreeTimer(UINT_PTR id) {
  if (id != room_tree_animation_timer) return false;
  AnimationStep();
  return true;
}

void CTreeRoomsTS::OnPress(POINT p, BOOL&) {
  const HTREEITEM item = HitTest(p);
  if (!item || !RowOf(item)) return;
  const line_area area = AreaAt(item, p.x);
  // Only status and name select; a press on the gift or kind part leaves the selection alone.
  if (area == line_area::status || area == line_area::name) Select(item);
}

std::optional<std::wstring> CTreeRoomsTS::InfoTipOf(HTREEITEM item) {
  // No value leaves the tip text the control supplied, as for headers.
  if (!RowOf(item)) return std::nullopt;
  std::wstring name;
  GetItemName(item, name);
  return name;
}

// Returning TRUE for TVN_SELCHANGINGW cancels the change. Where handled is set to FALSE, the
// notification counts as not dealt with here and goes on to default handling.
LRESULT CTreeRoomsTS::OnOtherNotify(NMHDR* hdr, WPARAM wParam, BOOL& handled) {
  switch (hdr->code) {
    case TVN_ITEMEXPANDEDW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
      SetItemImage(nm->itemNew.hItem, nm->action == TVE_EXPAND ? 1 : 0);
      return 0;
    }
    case TVN_SELCHANGINGW: {
      const HTREEITEM to = reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem;
      if (destroying_) {
        handled = FALSE;
        return 0;
      }
      // Refused without a message, so the parent is not asked about a line that is no room.
      if (IsHeader(to) || IsPlaceholder(to)) return TRUE;
      if (::SendMessageW(::GetParent(m_hWnd), TRM_ROOM_SELCHANGING, wParam, reinterpret_cast<LPARAM>(to)) != 0)
        return TRUE;
      handled = FALSE;
      return 0;
    }
    case TVN_SELCHANGEDW:
      // While notify_selection_ is false, the selection can move without a report to the parent.
      if (notify_selection_ && !destroying_)
        ::SendMessageW(::GetParent(m_hWnd), TRM_ROOM_SELCHANGED, wParam,
                       reinterpret_cast<LPARAM>(reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem));
      handled = FALSE;
      return 0;
    default: handled = FALSE; return 0;
  }
}

}  // namespace pls
