// The pixels of each window pushed to the X server (the layer's surface, with translucent owned windows composed in
// when no compositor runs) and the cursors.
#include "console/gui/x11/x11_presenter_class.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <vector>

#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"

namespace pls::gui::x11 {

namespace {

unsigned cursor_shape(ULONG_PTR id) {
  switch (id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
  }
  return XC_left_ptr;
}

}  // namespace

// A layered, translucent window owned by a shown window: without a compositor its pixels go into
// its owner's image, so it dims the owner instead of covering it with opaque pixels.
bool presenter::composed_into_owner(HWND h) {
  if (layered_alpha(h) == 255) return false;
  HWND owner = GetWindow(h, GW_OWNER);
  return owner && IsWindowVisible(owner);
}

// The owned overlays composed into the owner's image, bottom of the z-order first.
std::vector<HWND> presenter::overlays_of(HWND owner, const std::vector<HWND>& order) {
  std::vector<HWND> out;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (IsWindowVisible(*it) && composed_into_owner(*it) && GetWindow(*it, GW_OWNER) == owner) out.push_back(*it);
  return out;
}

Cursor presenter::x_cursor(ULONG_PTR id) {
  unsigned shape = cursor_shape(id);
  auto it = cursors_.find(shape);
  if (it != cursors_.end()) return it->second;
  return cursors_[shape] = XCreateFontCursor(dpy_, shape);
}

// True when the window's pixels went to the server.
bool presenter::push_surface(HWND h, shown& s, const std::vector<HWND>& overlays) {
  HBITMAP surface = surface_of(h);
  uint64_t gen = surface_generation(h);
  std::vector<uint64_t> overlay_key;
  for (HWND o : overlays) {
    RECT r = rect_of(o);
    surface_of(o);
    overlay_key.insert(overlay_key.end(), {reinterpret_cast<uint64_t>(o), surface_generation(o), layered_alpha(o),
                                           static_cast<uint64_t>(r.left), static_cast<uint64_t>(r.top),
                                           static_cast<uint64_t>(r.right), static_cast<uint64_t>(r.bottom)});
  }
  if (!surface || (s.generation == gen && gen != 0 && overlay_key == s.overlays)) return false;
  auto bmp = bitmap_of(surface);
  if (!bmp) return false;
  // After a push of the whole window, only what was drawn since goes again: a changed text or row is a
  // small part of the window's bytes. A window never pushed, moved, resized or mapped again, or one with
  // overlays composed in, goes whole.
  const RECT dirty = take_surface_dirty(h);
  RECT part{0, 0, bmp->width, bmp->height};
  const bool same_picture = s.generation != 0 && overlays.empty() && s.overlays.empty() && s.pushed.cx == bmp->width &&
                            s.pushed.cy == bmp->height;
  if (same_picture && !IntersectRect(&part, &part, &dirty)) {
    s.generation = gen;
    return false;
  }
  std::vector<uint32_t> mixed;
  uint32_t* pixels = bmp->px;
  if (!overlays.empty()) {
    mixed.assign(bmp->px, bmp->px + static_cast<size_t>(bmp->width) * bmp->height);
    RECT base = rect_of(h);
    for (HWND o : overlays) {
      auto top = bitmap_of(surface_of(o));
      if (!top) continue;
      RECT r = rect_of(o);
      BYTE alpha = layered_alpha(o);
      for (int y = 0; y < top->height; ++y) {
        int by = r.top + y - base.top;
        if (by < 0 || by >= bmp->height) continue;
        for (int x = 0; x < top->width; ++x) {
          int bx = r.left + x - base.left;
          if (bx < 0 || bx >= bmp->width) continue;
          uint32_t& to = mixed[static_cast<size_t>(by) * bmp->width + bx];
          to = blend_pixel(top->at(x, y), to, alpha);
        }
      }
    }
    pixels = mixed.data();
  }
  // The surface's bytes are B, G, R, X: the 24-bit TrueColor layout of a little-endian server.
  XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screen_), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels),
                             static_cast<unsigned>(bmp->width), static_cast<unsigned>(bmp->height), 32, bmp->width * 4);
  if (!img) return false;
  XPutImage(dpy_, s.xid, DefaultGC(dpy_, screen_), img, part.left, part.top, part.left, part.top,
            static_cast<unsigned>(part.right - part.left), static_cast<unsigned>(part.bottom - part.top));
  img->data = nullptr;  // the layer or `mixed` owns the pixels
  XDestroyImage(img);
  s.generation = gen ? gen : 1;
  s.overlays = overlay_key;
  s.pushed = SIZE{bmp->width, bmp->height};
  pushed_pixels_ += static_cast<unsigned long long>(part.right - part.left) * (part.bottom - part.top);
  return true;
}

}  // namespace pls::gui::x11
