// The classic 3-D edges, frame controls and the dotted focus rectangle, in the system colours.
#include <cmath>

#include "console/gui/draw/draw_target.h"
#include "console/gui/window/win_window.h"

using namespace pls::gui;

namespace {

// Right and bottom are exclusive, and an empty or inverted rectangle draws nothing. The brush
// belongs to the system and must not be deleted.
void fill(HDC hdc, int l, int t, int r, int b, int colour_index) {
  RECT rc{l, t, r, b};
  if (!IsRectEmpty(&rc)) FillRect(hdc, &rc, GetSysColorBrush(colour_index));
}

// One ring of an edge: top and left in one colour, bottom and right (which take the corners) in another.
void ring(HDC hdc, RECT& r, UINT flags, int top_left, int bottom_right) {
  // Bottom and right are drawn last, which is how they win the shared corners.
  if (flags & BF_TOP) fill(hdc, r.left, r.top, r.right, r.top + 1, top_left);
  if (flags & BF_LEFT) fill(hdc, r.left, r.top, r.left + 1, r.bottom, top_left);
  if (flags & BF_BOTTOM) fill(hdc, r.left, r.bottom - 1, r.right, r.bottom, bottom_right);
  if (flags & BF_RIGHT) fill(hdc, r.right - 1, r.top, r.right, r.bottom, bottom_right);
  // Only sides that were drawn move inwards, so the next ring fits inside this one: (0, 0, 10, 10)
  // becomes (1, 1, 9, 9) with BF_RECT but (0, 1, 10, 10) with BF_TOP alone.
  if (flags & BF_TOP) r.top++;
  if (flags & BF_LEFT) r.left++;
  if (flags & BF_BOTTOM) r.bottom--;
  if (flags & BF_RIGHT) r.right--;
}

void arrow(HDC hdc, const RECT& r, int direction, int colour_index) {
  // A small filled triangle centred in the rectangle: 0 up, 1 down, 2 left, 3 right.
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // A 12 x 12 rectangle gives size 3: pointing up, rows 1, 3 and 5 pixels wide. Smaller ones still
  // get two rows.
  int size = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  for (int i = 0; i < size; ++i) {
    // Up and left grow from the tip with i; down and right start at the widest line and shrink
    // with half.
    int half = size - 1 - i;
    switch (direction) {
      case 0: fill(hdc, cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1, colour_index); break;
      case 1: fill(hdc, cx - half, cy - size / 2 + i, cx + half + 1, cy - size / 2 + i + 1, colour_index); break;
      case 2: fill(hdc, cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1, colour_index); break;
      default: fill(hdc, cx - size / 2 + i, cy - half, cx - size / 2 + i + 1, cy + half + 1, colour_index); break;
    }
  }
}

}  // namespace

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  RECT r = *rect;
  // BF_MONO implies flat, so it is tested together with BF_FLAT and then only picks other colours.
  bool mono = flags & BF_MONO, flat = flags & (BF_FLAT | BF_MONO);
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  if (flat) {
    int c = mono ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW;
    if (outer) ring(hdc, r, flags, c, c);
    if (inner) ring(hdc, r, flags, mono ? COLOR_WINDOW : COLOR_BTNFACE, mono ? COLOR_WINDOW : COLOR_BTNFACE);
  } else {
    // BF_SOFT swaps the top-left colours of the outer and inner rings; the bottom-right colours
    // stay the same.
    bool soft = flags & BF_SOFT;
    if (outer & BDR_RAISEDOUTER)
      ring(hdc, r, flags, soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (outer & BDR_SUNKENOUTER)
      ring(hdc, r, flags, soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (inner & BDR_RAISEDINNER)
      ring(hdc, r, flags, soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else if (inner & BDR_SUNKENINNER)
      ring(hdc, r, flags, soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  // The rings have already shrunk r, so this fills only what lies inside them.
  if (flags & BF_MIDDLE) fill(hdc, r.left, r.top, r.right, r.bottom, mono ? COLOR_WINDOW : COLOR_BTNFACE);
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

// A radio button: a round, sunken 13 x 13 well, shadowed above and to the left, lit below and to the
// right, white inside (grey when disabled or pressed), a dot when checked. Pixels outside the circle
// keep what was there.
static void round_radio(HDC hdc, const RECT& r, UINT state) {
  int size = GetSystemMetrics(SM_CXMENUCHECK);
  int left = r.left, top = r.top + (r.bottom - r.top - size) / 2;
  // Distances run from the centre of the middle pixel. For size 13, c is 6 and outer 6.5: along
  // the middle row x = 0 (d = 6) is the outer ring, x = 1 (d = 5) the inner ring and x = 2 (d = 4)
  // the inside, while the corner (d about 8.5) is skipped.
  double c = (size - 1) / 2.0, outer = size / 2.0;
  int inside = (state & (DFCS_INACTIVE | DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW;
  int mark = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
      if (d > outer) continue;
      // The light splits along the diagonal from bottom left to top right; pixels exactly on it
      // count as lit.
      bool upper_left = dx + dy < 0;
      int colour = inside;
      if (d > outer - 1)
        colour = upper_left ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
      else if (d > outer - 2)
        colour = upper_left ? COLOR_3DDKSHADOW : COLOR_3DLIGHT;
      else if ((state & DFCS_CHECKED) && d <= 2.0)
        colour = mark;
      fill(hdc, left + x, top + y, left + x + 1, top + y + 1, colour);
    }
}

BOOL DrawFrameControl(HDC hdc, RECT* rect, UINT type, UINT state) {
  if (!rect) return FALSE;
  RECT r = *rect;
  // A checked push button is drawn as if held down.
  bool pushed = state & (DFCS_PUSHED | DFCS_CHECKED);
  bool flat = state & (DFCS_FLAT | DFCS_MONO);
  int face_colour = COLOR_BTNFACE;
  // The low byte holds the kind of control and the flags sit above it, so the kind is compared
  // after masking. This path leaves the caller's rectangle alone, even with DFCS_ADJUSTRECT.
  if (type == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONRADIO) {
    round_radio(hdc, r, state);
    return TRUE;
  }
  if (type == DFC_BUTTON && (state & 0xFF) != DFCS_BUTTONPUSH) {
    // Check boxes and radio buttons: a sunken 13 x 13 box, white inside, a mark when checked.
    int size = GetSystemMetrics(SM_CXMENUCHECK);
    // Left-aligned and centred vertically: in a rectangle 21 high, a 13-pixel box starts 4 rows
    // down.
    RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size,
             r.top + (r.bottom - r.top - size) / 2 + size};
    // BF_ADJUST leaves box as the area inside the edge: 9 x 9 from a 13-pixel box with the
    // two-ring edge, 11 x 11 when flat.
    DrawEdge(hdc, &box, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT | BF_ADJUST | (flat ? BF_FLAT : 0));
    fill(hdc, box.left, box.top, box.right, box.bottom,
         (state & (DFCS_INACTIVE | DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW);
    if (state & DFCS_CHECKED) {
      int mark = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
      if ((state & 0xFF) == DFCS_BUTTONRADIO) {
        fill(hdc, box.left + 2, box.top + 2, box.right - 2, box.bottom - 2, mark);
      } else {
        // A tick: down three pixels, then up.
        int x = box.left + 1, y = box.top + (box.bottom - box.top) / 2 - 1;
        for (int i = 0; i < 7; ++i) {
          // The offsets run 0, 1, 2, 1, 0, -1, -2, and each column is three pixels tall.
          int dy = i < 3 ? i : 4 - i;
          fill(hdc, x + i, y + dy, x + i + 1, y + dy + 3, mark);
        }
      }
    }
    if (state & DFCS_ADJUSTRECT) *rect = box;
    return TRUE;
  }
  // Changes only the caller's rectangle; the drawing below works on the copy taken earlier and
  // still covers the full control.
  if (state & DFCS_ADJUSTRECT) InflateRect(rect, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
  if (flat)
    DrawEdge(hdc, &r, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST | BF_FLAT);
  else
    DrawEdge(hdc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST | (pushed ? BF_SOFT : 0));
  fill(hdc, r.left, r.top, r.right, r.bottom, face_colour);
  if (type == DFC_SCROLL) {
    // The arrow moves with the pressed face, one pixel right and down.
    if (pushed) OffsetRect(&r, 1, 1);
    // Down is the default for any kind not listed in the switch.
    int direction = 1;
    switch (state & 0xFF) {
      case DFCS_SCROLLUP: direction = 0; break;
      case DFCS_SCROLLLEFT: direction = 2; break;
      case DFCS_SCROLLRIGHT: direction = 3; break;
    }
    arrow(hdc, r, direction, (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  }
  return TRUE;
}

// Every other pixel of the border inverted, so a second call with the same rectangle takes it away.
BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return FALSE;
  draw_target t(hdc);
  if (!t.ok()) return FALSE;
  // The pixels are written straight into the bitmap, so the rectangle is converted to its
  // coordinates and flip has to test visibility itself.
  RECT r = t.to_surface(*rect);
  auto flip = [&](int x, int y) {
    // The pattern counts from the rectangle's own corner, so the same rectangle hits the same
    // pixels again. The XOR leaves the top byte alone.
    if (((x - r.left) + (y - r.top)) % 2 == 0 && t.visible(x, y)) t.bmp().at(x, y) ^= 0x00FFFFFFu;
  };
  for (int x = r.left; x < r.right; ++x) {
    flip(x, r.top);
    // In a rectangle one pixel high, top and bottom are the same row, and a second flip would undo
    // the first.
    if (r.bottom - 1 != r.top) flip(x, r.bottom - 1);
  }
  // The corners were done with the rows above; flipping them again would restore them.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    flip(r.left, y);
    if (r.right - 1 != r.left) flip(r.right - 1, y);
  }
  return TRUE;
}
