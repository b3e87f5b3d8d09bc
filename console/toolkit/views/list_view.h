#pragma once
// CListViewTS: the skinned list, a superclass of the common list control in report mode. Its state bits
// choose an owner-data list (0x100), multiple selection (0x200) and check boxes (0x400); a left click is
// told to the outermost window (WM_LIST_LCLICK) before the control sees it. CListViewParamTS is the
// settings variant: its value is the texts of column 0, one item per white-space separated word (split and
// joined as a list box's value).
// GUI thread only.
#include <string>
#include <vector>

#include "console/toolkit/controls/control_wnd.h"

namespace pls {

// Sent to the outermost window on a left click: wParam the list's name (const wchar_t*, valid during the
// call), lParam the click point in the list's client coordinates.
inline constexpr UINT WM_LIST_LCLICK = 1579;

inline constexpr DWORD list_owner_data = 0x100;
inline constexpr DWORD list_multiple_selection = 0x200;
inline constexpr DWORD list_check_boxes = 0x400;

class CListViewTS : public CControlWndTS<CListViewTS, CListViewCtrlT<>> {
 public:
  CListViewTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {}
  ~CListViewTS() override = default;

  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  virtual DWORD OnItemPrePaint(NMCUSTOMDRAW*) { return CDRF_NOTIFYPOSTPAINT; }
  virtual DWORD OnItemPostPaint(NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  virtual DWORD OnSubItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  // Paints the list into `dc` through an off-screen bitmap (the list paints itself the ordinary way).
  virtual void PaintTo(HDC dc);

  CListViewCtrl List() const { return CListViewCtrl(m_hWnd); }
  // The column that takes what the others leave of the list's width, kept clear of the vertical scroll bar
  // while the rows need one, whenever the list is sized or its rows come and go; never narrower than
  // `least`.
  void SetFillColumn(int column, int least);

  BEGIN_MSG_MAP(CListViewTS)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(LVM_INSERTITEMW, OnRowCountChange)
  MESSAGE_HANDLER(LVM_DELETEITEM, OnRowCountChange)
  MESSAGE_HANDLER(LVM_DELETEALLITEMS, OnRowCountChange)
  MESSAGE_HANDLER(LVM_SETITEMCOUNT, OnRowCountChange)
  MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnRowCountChange(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  void FitFillColumn();

  int fill_column_ = -1;
  int fill_least_ = 0;
};

class CListViewParamTS : public CListViewTS, public ISettingsParamTS {
 public:
  CListViewParamTS(IContainerTS* parent, const CParamBag& description) : CListViewTS(parent, description) {}
  ~CListViewParamTS() override = default;

  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

}  // namespace pls
