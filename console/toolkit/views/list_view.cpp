/*
 * Sets up the list control's styles, keeps one column fitted to the free width and converts the
 * rows of column 0 to and from a settings string. OnSize and OnLButtonDown act before the control
 * gets the message, while OnRowCountChange lets the control go first so that FitFillColumn counts
 * the new rows. Custom draw notifications reflected by the parent end in virtual hooks that a
 * derived class can override.
 */
#include "console/toolkit/views/list_view.h"

#include <algorithm>

#include <cwchar>

#include "console/toolkit/controls/list_box.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/views/self_paint.h"

namespace pls {

HWND CListViewTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                   void* param) {
  // These bits must be settled before the window exists, since LVS_OWNERDATA cannot be switched
  // afterwards.
  style |= WS_CLIPCHILDREN | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  if (state_ & list_owner_data) style |= LVS_OWNERDATA;
  if (state_ & list_multiple_selection) style &= ~LVS_SINGLESEL;
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  if (!h) return nullptr;
  DWORD extended = LVS_EX_FULLROWSELECT;
  if (state_ & list_check_boxes) extended |= LVS_EX_CHECKBOXES;
  // The mask of 0 makes this set the whole extended style, not just add bits.
  List().SetExtendedListViewStyle(extended, 0);
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), TRUE);
  return h;
}

void CListViewTS::SetFillColumn(int column, int least) {
  fill_column_ = column;
  fill_least_ = least;
  FitFillColumn();
}

// In a client 300 wide with other columns of 60 and 100, the fill column gets 140, or 123 beside a
// 17 pixel scroll bar. When less than fill_least_ remains, it gets fill_least_.
void CListViewTS::FitFillColumn() {
  if (fill_column_ < 0 || !m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int rest = static_cast<int>(client.right - client.left);
  // The rows' scroll bar takes its room only while there are more rows than the list shows.
  const auto rows = ::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0);
  if (rows > ::SendMessageW(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0)) rest -= ::GetSystemMetrics(SM_CXVSCROLL);
  for (int c = 0;; ++c) {
    LVCOLUMNW lc{};
    lc.mask = LVCF_WIDTH;
    // The control refuses the first index past its last column, which ends the loop.
    if (!::SendMessageW(m_hWnd, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&lc))) break;
    if (c != fill_column_) rest -= lc.cx;
  }
  ::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(fill_column_), std::max(rest, fill_least_));
}

LRESULT CListViewTS::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  FitFillColumn();
  handled = FALSE;
  return 0;
}

LRESULT CListViewTS::OnRowCountChange(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The control must change its rows first. Its result goes back to the sender, which for an
  // insertion is the new row's index.
  const LRESULT result = DefWindowProc(message, wParam, lParam);
  FitFillColumn();
  return result;
}

LRESULT CListViewTS::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  HWND outermost = m_hWnd;
  // GetParent also returns the owner of an owned popup, so the climb can go on past a dialog to
  // its owner.
  for (HWND up = ::GetParent(outermost); up; up = ::GetParent(up)) outermost = up;
  const std::wstring name = GetName();
  ::SendMessageW(outermost, WM_LIST_LCLICK, reinterpret_cast<WPARAM>(name.c_str()), lParam);
  handled = FALSE;
  return 0;
}

LRESULT CListViewTS::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->code != NM_CUSTOMDRAW) {
    handled = FALSE;
    return 0;
  }
  auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
  switch (cd->dwDrawStage) {
    // Without this answer the control would send no item stages. Subitem stages come only if an
    // OnItemPrePaint override asks for them.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return OnItemPrePaint(cd);
    case CDDS_ITEMPOSTPAINT: return OnItemPostPaint(cd);
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: return OnSubItemPrePaint(static_cast<int>(hdr->idFrom), cd);
    case CDDS_POSTPAINT:
    case CDDS_PREERASE:
    case CDDS_POSTERASE:
    case CDDS_ITEMPREERASE:
    case CDDS_ITEMPOSTERASE:
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: return CDRF_DODEFAULT;
    default: handled = FALSE; return 0;
  }
}

void CListViewTS::PaintTo(HDC dc) {
  PaintThroughBitmap(m_hWnd, dc, [this](HDC memory) { DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory), 0); });
}

void CListViewParamTS::SetValue(const std::wstring& value, DWORD access) {
  CListViewCtrl list = List();
  if (m_hWnd) {
    list.DeleteAllItems();
    for (const auto& piece : SplitListValue(value)) {
      // Inserting at the current count appends, which keeps the words in order.
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = list.GetItemCount();
      item.pszText = const_cast<LPWSTR>(piece.c_str());
      list.InsertItem(&item);
    }
  }
  Enable(AccessAllowsChange(access));
}

std::wstring CListViewParamTS::GetValue() {
  if (!m_hWnd) return L"";
  CListViewCtrl list = List();
  std::vector<std::wstring> texts;
  const int count = list.GetItemCount();
  for (int i = 0; i < count; ++i) {
    // Holds 1023 characters and the terminator; a longer text comes back cut.
    std::wstring text(1024, L'\0');
    list.GetItemText(i, 0, text.data(), static_cast<int>(text.size()));
    text.resize(std::wcslen(text.c_str()));
    texts.push_back(text);
  }
  return JoinListValue(texts);
}

}  // namespace pls
