/*
 * Turns a description into a common tree control that paints off screen and consults its parent
 * window. The constructor reads the colours, CreateCtrlWindow makes the window and gives it the
 * background, and from then on messages drive the code. WM_PAINT goes through PaintTo into a
 * bitmap; the custom-draw notifications the control sends meanwhile come back reflected and reach
 * the virtual row hooks. The colours have to be read before the window is made, because that is
 * when the background is handed to the control.
 */
#include "console/toolkit/views/tree_view.h"

#include <algorithm>
#include <cwchar>

#include "console/toolkit/views/self_paint.h"

namespace pls {

CTreeViewTS::CTreeViewTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  // FALSE keeps the base Create from running here, as the base constructor has already been given
  // the same description.
  CTreeViewTS::Create(description, FALSE);
}

void CTreeViewTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CControlWndTS::Create(description, TRUE);
  ReadColours(description);
}

void CTreeViewTS::ReadColours(const CParamBag& description) {
  background_ = description.Get(toolkit_keys::tree_background).GetUInt();
  text_colour_ = description.Get(toolkit_keys::tree_text_colour).GetUInt();
  hover_colour_ = description.Get(toolkit_keys::tree_hover_colour).GetUInt();
}

HWND CTreeViewTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                   void* param) {
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style | TVS_HASBUTTONS | TVS_LINESATROOT, ex_style, id,
                                           param);
  if (!h) return nullptr;
  Tree().SetBkColor(background_);
  return h;
}

void CTreeViewTS::Draw(HDC dc, int dx, int dy) {
  CControlWndTS::Draw(dc, dx, dy);
  if (m_hWnd) InvalidateAll();
}

HTREEITEM CTreeViewTS::InsertItem(const wchar_t* text, int image, HTREEITEM insert_after, HTREEITEM parent) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = insert_after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  // Image -1 means no picture: the image fields are still filled below, but without these mask
  // bits the control ignores them.
  if (image != -1) insert.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<LPWSTR>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  // Item data depends on the image: 0 gives 255, while -1 or 3 gives 0.
  insert.item.lParam = image == 0 ? 255 : 0;
  // Before the window exists nothing is inserted, so callers must expect a null item.
  if (!m_hWnd) return nullptr;
  return Tree().InsertItem(&insert);
}

HTREEITEM CTreeViewTS::InsertItem(const std::wstring& text, int image, HTREEITEM insert_after, HTREEITEM parent) {
  return InsertItem(text.c_str(), image, insert_after, parent);
}

LRESULT CTreeViewTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  try {
    PaintTo(dc);
  } catch (...) {
    // A derived tree's painting failed: the paint cycle still ends.
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

void CTreeViewTS::PaintTo(HDC dc) {
  // Common controls given a DC in wParam draw into it instead of calling BeginPaint. The message
  // goes to the superclassed procedure, so OnPaint is not entered again.
  PaintThroughBitmap(m_hWnd, dc, [this](HDC memory) { DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory), 0); });
}

LRESULT CTreeViewTS::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) {
    handled = FALSE;
    return 0;
  }
  switch (hdr->code) {
    case TVN_SELCHANGINGW:
      InvalidateAll();
      handled = FALSE;
      return 0;
    case TVN_GETINFOTIPW: OnInfoTip(reinterpret_cast<NMTVGETINFOTIPW*>(hdr)); return 0;
    case NM_CUSTOMDRAW: return OnCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(hdr), handled);
    default: handled = FALSE; return 0;
  }
}

void CTreeViewTS::OnInfoTip(NMTVGETINFOTIPW* tip) {
  wchar_t buffer[tree_info_tip_chars] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = tip->hItem;
  item.pszText = buffer;
  item.cchTextMax = tree_info_tip_chars;
  // The item's own text is fetched first, so a parent that changes nothing leaves it as the tip.
  Tree().GetItem(&item);
  ::SendMessageW(::GetParent(m_hWnd), WM_TREE_GETINFOTIP, reinterpret_cast<WPARAM>(buffer), tree_info_tip_chars);
  // The parent may have filled the whole buffer: it is ended before it is copied.
  buffer[tree_info_tip_chars - 1] = L'\0';
  if (tip->pszText && tip->cchTextMax > 0) {
    // With cchTextMax 8, room is 8 and at most 7 characters are copied, the null going to index 7.
    // The test above keeps room - 1 from wrapping at zero.
    const size_t room = static_cast<size_t>(std::min(tip->cchTextMax, tree_info_tip_chars));
    const size_t n = std::min(std::wcslen(buffer), room - 1);
    std::wmemcpy(tip->pszText, buffer, n);
    tip->pszText[n] = L'\0';
  }
  tip->cchTextMax = tree_info_tip_chars;
}

LRESULT CTreeViewTS::OnCustomDraw(NMCUSTOMDRAW* cd, BOOL& handled) {
  handled = TRUE;
  switch (cd->dwDrawStage) {
    // Without CDRF_NOTIFYITEMDRAW the control would send no item stages and the row hooks would
    // stay silent. OnItemPostPaint further needs OnItemPrePaint to answer CDRF_NOTIFYPOSTPAINT.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: return OnItemPrePaint(cd);
    case CDDS_ITEMPOSTPAINT: return OnItemPostPaint(cd);
    case CDDS_POSTPAINT:
    case CDDS_PREERASE:
    case CDDS_POSTERASE:
    case CDDS_ITEMPREERASE:
    case CDDS_ITEMPOSTERASE:
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: return CDRF_DODEFAULT;
    default: handled = FALSE; return 0;
  }
}

}  // namespace pls
