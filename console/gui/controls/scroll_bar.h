#pragma once
// The scroll bars of the lists (list box, list view, tree view): drawn inside the control's client area
// at its right edge (rows) or bottom edge (a list view's columns) while there is more than a page, with
// arrows, a page track and a thumb that the mouse drags. Every move of a bar reaches the control as
// WM_VSCROLL or WM_HSCROLL, so keys, the wheel and the bar share one path. Owned by its control's state;
// GUI thread only.
#include "console/gui/controls/win_controls.h"

namespace pls::gui::controls {

class line_bar {
 public:
  explicit line_bar(bool horizontal) : horizontal_(horizontal) {}

  // `top` is the first unit shown of `rows`, `page` the units that fit the view (rows or pixels).
  void paint(HDC dc, const RECT& bar, int top, int page, int rows) const;
  // A press at `p`: true when it was on the bar (the control then takes nothing else from it). Arrows
  // step a line, the track a page, the thumb starts a drag; the control gets the mouse capture unless
  // `keep_capture` (a combo's list, whose combo holds it and passes the mouse on).
  bool press(HWND h, const RECT& bar, POINT p, int top, int page, int rows, bool keep_capture = false);
  // A move or release while dragging: true when the bar took it.
  bool drag(HWND h, const RECT& bar, POINT p, int page, int rows);
  bool release(HWND h);
  bool dragging() const { return dragging_; }
  void cancel() { dragging_ = false; }

 private:
  void scroll(HWND h, WORD code, int position = 0) const;

  bool horizontal_;
  bool dragging_ = false;
  bool captured_ = false;
  int grab_ = 0;  // pixels between the thumb's start and the point that took it
};

class vertical_bar : public line_bar {
 public:
  vertical_bar() : line_bar(false) {}
  // Where the bar lies in `h`'s client area below `top_inset` pixels (a list view's header) and above
  // `bottom_inset` (a horizontal bar); empty when `rows` fit in a `page`.
  static RECT place(HWND h, int top_inset, int page, int rows, int bottom_inset = 0);
  // The client width left to the rows beside the bar.
  static int content_right(HWND h, int top_inset, int page, int rows);
};

class horizontal_bar : public line_bar {
 public:
  horizontal_bar() : line_bar(true) {}
  // Where the bar lies along the bottom of `h`'s client area, left of `right`: empty when `width` pixels
  // of content fit in `right`.
  static RECT place(HWND h, int right, int width);
};

}  // namespace pls::gui::controls
