#pragma once
// CTreeViewTS: the skinned tree, a superclass of the common tree control that paints itself through an
// off-screen bitmap (no erase, one copy of the clip box), lets its parent window rewrite info tips
// (WM_TREE_GETINFOTIP) and offers hooks through which derived trees insert items and draw over their
// rows. Keys 16-18 are the background, text and hover colours. GUI thread only.
#include <string>

#include "console/toolkit/controls/control_wnd.h"

namespace pls {

// Sent to the tree's parent window for an item's info tip: wParam the text buffer (the item's text,
// rewritable in place), lParam its size in characters (1024).
inline constexpr UINT WM_TREE_GETINFOTIP = 1574;
inline constexpr int tree_info_tip_chars = 1024;

namespace toolkit_keys {
inline constexpr int tree_background = 16;
inline constexpr int tree_text_colour = 17;
inline constexpr int tree_hover_colour = 18;
}  // namespace toolkit_keys

class CTreeViewTS : public CControlWndTS<CTreeViewTS, CTreeViewCtrlT<>> {
 public:
  CTreeViewTS(IContainerTS* parent, const CParamBag& description);
  ~CTreeViewTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  void Draw(HDC dc, int dx, int dy) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  virtual HTREEITEM InsertItem(const wchar_t* text, int image, HTREEITEM insert_after, HTREEITEM parent);
  virtual HTREEITEM InsertItem(const std::wstring& text, int image, HTREEITEM insert_after, HTREEITEM parent);
  // Paints the whole tree into `dc`: the control paints into a bitmap, of which the clip box is copied.
  virtual void PaintTo(HDC dc);
  virtual DWORD OnItemPrePaint(NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  virtual DWORD OnItemPostPaint(NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }

  COLORREF background() const { return background_; }
  COLORREF text_colour() const { return text_colour_; }
  COLORREF hover_colour() const { return hover_colour_; }
  CTreeViewCtrl Tree() const { return CTreeViewCtrl(m_hWnd); }

  BEGIN_MSG_MAP(CTreeViewTS)
  MESSAGE_HANDLER(WM_SIZE, OnInvalidate)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_HSCROLL, OnInvalidate)
  MESSAGE_HANDLER(WM_VSCROLL, OnInvalidate)
  MESSAGE_HANDLER(WM_MOUSEWHEEL, OnInvalidate)
  MESSAGE_HANDLER(TVM_DELETEITEM, OnInvalidate)
  MESSAGE_HANDLER(TVM_INSERTITEMW, OnInvalidate)
  MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 protected:
  // The answer for one custom-draw stage; `handled` turns FALSE for stages left to the control.
  LRESULT OnCustomDraw(NMCUSTOMDRAW* cd, BOOL& handled);
  void InvalidateAll() { ::InvalidateRect(m_hWnd, nullptr, FALSE); }

 private:
  void ReadColours(const CParamBag& description);
  LRESULT OnInvalidate(UINT, WPARAM, LPARAM, BOOL& handled) {
    InvalidateAll();
    handled = FALSE;
    return 0;
  }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  void OnInfoTip(NMTVGETINFOTIPW* tip);

  COLORREF background_ = RGB(255, 255, 255);
  COLORREF text_colour_ = 0;
  COLORREF hover_colour_ = 0;
};

}  // namespace pls
