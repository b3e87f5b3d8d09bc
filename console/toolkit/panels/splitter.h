#pragma once
// CSplitterCtrlsTS: a window container that divides its client area between two windowless panes (left and
// right, or top and bottom) with a bar the user drags; a third pane stretched over the bar carries the bar's
// pictures. The bar keeps its place across resizes as a proportion of the available length or as the size of
// the right/bottom pane, follows the mouse (or drags a ghost bar and lays out on release), and tells the
// parent window with WM_SPLITTER_MOVED. Controls inside the panes report to the window that holds the
// splitter: their messages are passed on as a child dialog passes them.
//
// Owns its window and, through the child list, the three panes and their children. GUI thread only.
#include <string>

#include "console/gui/framework/atl_window.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/panels/pane.h"

namespace pls {

class CSplitterCtrlsTS : public CWindowImpl<CSplitterCtrlsTS, CWindow,
                                            CWinTraits<WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CONTROLPARENT>>,
                         public CContainerWndTS<CSplitterCtrlsTS> {
  using Container = CContainerImplTS<CSplitterCtrlsTS, CObjectWndTS<CSplitterCtrlsTS>>;

 public:
  DECLARE_WND_SUPERCLASS(nullptr, L"STATIC")

  CSplitterCtrlsTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator);
  ~CSplitterCtrlsTS() override;

  using CContainerWndTS::GetHwnd;
  using CContainerWndTS::GetParent;

  // Makes the window as a child of `parent` with the element's control identifier; WM_CREATE builds the
  // panes. Null when the window could not be made.
  HWND CreateSplitterWindow(HWND parent);

  // IObjectTS, IPlacementTS and IContainerTS operations the splitter does its own way.
  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  void ApplyState(const CParamBag& item, BOOL relayout) override;
  void Place(const RECT& parent_rect, BOOL force) override;
  void Relayout() override;
  void PaintRegion(HDC dc, int dx, int dy, BOOL exclude_windows) override;
  void ExcludeChildWindows(HDC, int, int) override {}
  HWND UpdateZOrder(HWND after) override;
  void SetLayoutState(const std::wstring& name, BOOL relayout, BOOL redraw) override;

  int GetSplitterPos() const { return pos_; }
  bool SetSplitterPos(int pos, bool update);
  bool GetPaneRect(int pane, RECT* out);
  bool GetBarRect(RECT* out);
  bool IsOverSplitterRect(int x, int y) const;
  bool IsOverSplitterBar(int x, int y);
  void SetSplitterRect(const RECT* rect, bool update);
  void GetSplitterRect(RECT* out) const { *out = splitter_rect_; }
  bool SetSinglePaneMode(int pane);
  int GetSinglePaneMode() const { return single_; }
  DWORD SetSplitterExtendedStyle(DWORD style, DWORD mask);
  DWORD GetSplitterExtendedStyle() const { return extended_style_; }
  // Negative sizes count as 0.
  void SetPaneMinSizes(int min_left_top, int min_right_bottom);
  IObjectTS* FindPaneChild(int pane, const std::wstring& name);
  void ShowPaneChild(int pane, const std::wstring& name, BOOL show);
  void GetSystemSettings(bool update);

  CPaneTS* pane(int index) const { return index == 0 || index == 1 ? panes_[index] : nullptr; }
  BOOL full_drag() const { return full_drag_; }
  BOOL ghost_drawn() const { return ghost_drawn_; }
  int proportional_pos() const { return proportional_pos_; }
  int bar_width() const { return bar_width_; }
  int bar_edge() const { return bar_edge_; }
  int min_left_top() const { return min_lt_; }
  int min_right_bottom() const { return min_rb_; }
  // A vertical bar moves across the width, a horizontal one down the height.
  BOOL vertical() const { return vertical_; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD dwMsgMapID = 0);

 private:
  // The length the bar moves along: the splitter rect's extent less the bar; and the extent itself.
  int64_t Available() const;
  int64_t Extent() const;
  void StoreProportionalPos();
  void StoreRightAlignPos();
  void UpdateProportionalPos();
  void UpdateRightAlignPos();
  void BuildPanes(const CParamBag& description);
  CParamBag PaneDescription(const std::wstring& name, const CParamBag& pane_bag) const;
  void DrawGhostBar();
  void NotifyParent();

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(WPARAM wParam, BOOL& handled);
  LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonDown(LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(BOOL& handled);
  LRESULT OnCaptureChanged();
  void RedrawPanes();
  LRESULT OnGhostRedraw();

  CPaneTS* panes_[2] = {nullptr, nullptr};
  RECT splitter_rect_{};
  int pos_ = -1;
  int bar_width_ = 0;
  int bar_edge_ = 0;
  int min_lt_ = 0;
  int min_rb_ = 0;
  BOOL full_drag_ = TRUE;
  int drag_offset_ = 0;
  int proportional_pos_ = 0;
  bool update_proportional_pos_ = true;
  DWORD extended_style_ = 0x1;
  int single_ = -1;
  BOOL vertical_ = TRUE;
  bool first_layout_ = false;
  BOOL ghost_drawn_ = FALSE;
  HCURSOR cursor_ = nullptr;
};

// The factory's step for a splitter: the element with the parent's creator and its window in the parent's.
IObjectTS* MakeSplitter(IContainerTS* parent, const CParamBag& description);

}  // namespace pls
