#pragma once
// CTabButtonTS: the button of one tab. A skinned button whose face is painted into a face rectangle the
// tab control sets (it may start left of the window, so a tab scrolled partly out of view shows its right
// part) and which carries a small close button drawn from a second description; a click on the close
// button asks the tab control to close the tab (1594). Owns its close sides. GUI thread only.
#include "console/toolkit/controls/button.h"

namespace pls {

class CTabButtonTS : public CButtonTS {
 public:
  CTabButtonTS(IContainerTS* parent, const CParamBag& description, const CParamBag& close_description);
  ~CTabButtonTS() override;

  void Create(const CParamBag& description, BOOL init_base) override;
  void Place(const RECT& parent_rect, BOOL force) override;
  void Draw(HDC dc, int dx, int dy) override;
  BOOL IsPressed() override { return drawing_close_ ? close_pressed_ : CButtonTS::IsPressed(); }
  BOOL IsHover() override { return drawing_close_ ? close_hover_ : CButtonTS::IsHover(); }

  void SetFaceRect(const RECT& rect) { face_ = rect; }
  RECT GetFaceRect() const { return face_; }
  RECT GetCloseRect() const;
  bool close_pressed() const { return close_pressed_; }
  bool close_hover() const { return close_hover_; }

  // Paints the tab into `target`, at its placed rectangle or at (0, 0).
  void DrawTab(HDC target, BOOL at_placed_rect);

  BEGIN_MSG_MAP(CTabButtonTS)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  CHAIN_MSG_MAP(CButtonTS)
  END_MSG_MAP()

 private:
  // The face rectangle as drawn: one that starts right of the window's left edge is moved to (0, 0).
  RECT NormalizedFace() const;
  void Refresh();

  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled);

  CBtnCheckState close_uncheck_{FALSE};
  CBtnCheckState close_check_{TRUE};
  CParamBag close_description_;
  bool close_pressed_ = false;
  bool close_hover_ = false;
  bool drawing_close_ = false;
  RECT close_offsets_{};
  DWORD close_align_ = 0;
  RECT face_{};
};

}  // namespace pls
