#pragma once
// Device contexts: the selected objects, colours, modes, origins and clip of one drawing target, with
// the SaveDC stack. A memory DC draws into its selected bitmap; a surface DC (screen, window) draws into
// a bitmap the window layer owns, at an offset and within the area the window may paint.
#include "console/gui/draw/gdi_store.h"
#include "console/gui/window/region_ptr.h"

namespace pls::gui {

struct dc_state {
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int fill_mode = ALTERNATE;
  UINT align = TA_LEFT | TA_TOP;
  POINT pos{0, 0};
  POINT brush_origin{0, 0};
  POINT viewport{0, 0};
  POINT window{0, 0};
  COLORREF dc_brush = RGB(255, 255, 255);
  COLORREF dc_pen = RGB(0, 0, 0);
  region_ptr clip;  // device coordinates; none means the whole target
};

struct dc_object {
  HDC handle = nullptr;
  bool memory = true;
  dc_state state;
  std::vector<dc_state> saved;
  // Surface DCs only. A display DC makes the screen's surface when it is first drawn on or read.
  std::shared_ptr<bitmap_object> surface;
  bool display = false;
  POINT offset{0, 0};
  region_ptr visible;
};

// A DC that draws into `surface` with its origin at `offset` and drawing kept inside `visible`
// (surface coordinates; none means the whole surface), which the DC keeps. Used for the screen and for
// window DCs.
HDC create_surface_dc(std::shared_ptr<bitmap_object> surface, POINT offset, region_ptr visible);

// The surface a surface DC draws into (made now for a display DC); null for a memory DC.
std::shared_ptr<bitmap_object> dc_surface(dc_object& dc);

}  // namespace pls::gui
