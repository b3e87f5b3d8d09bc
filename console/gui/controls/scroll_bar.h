#pragma once
// The vertical scroll bar of the lists (list box, list view, tree view): drawn inside the control's client
// area at its right edge while there are more rows than a page, with arrows, a page track and a thumb
// that the mouse drags. Every move of the bar reaches the control as WM_VSCROLL, so keys, the wheel and
// the bar share one path. Owned by its control's state; GUI thread only.
#include "console/gui/controls/win_controls.h"

namespace pls::gui::controls {

class vertical_bar {
 public:
  // Where the bar lies in `h`'s client area below `top_inset` pixels (a list view's header); empty when
  // `rows` fit in a `page`.
  static RECT place(HWND h, int top_inset, int page, int rows);
  // The client width left to the rows beside the bar.
  static int content_right(HWND h, int top_inset, int page, int rows);

  void paint(HDC dc, const RECT& bar, int top, int page, int rows) const;
  // A press at `p`: true when it was on the bar (the control then takes nothing else from it). Arrows
  // step a row, the track a page, the thumb starts a drag; the control gets the mouse capture unless
  // `keep_capture` (a combo's list, whose combo holds it and passes the mouse on).
  bool press(HWND h, const RECT& bar, POINT p, int top, int page, int rows, bool keep_capture = false);
  // A move or release while dragging: true when the bar took it.
  bool drag(HWND h, const RECT& bar, POINT p, int page, int rows);
  bool release(HWND h);
  bool dragging() const { return dragging_; }
  void cancel() { dragging_ = false; }

 private:
  bool dragging_ = false;
  bool captured_ = false;
  int grab_ = 0;  // pixels between the thumb's top and the point that took it
};

}  // namespace pls::gui::controls
