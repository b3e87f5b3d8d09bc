#pragma once
// The drawing objects behind the handles. Every bitmap keeps its pixels as top-down 32-bit words
// 0x00RRGGBB (bytes B, G, R, X in memory); DIB sections whose own memory has another layout (bottom-up
// rows, 1 bpp) are copied in before and out after every drawing call. The table is guarded by one lock;
// an object is used by one thread at a time.
#include <cairo.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "console/gui/draw/win_draw.h"

namespace pls::gui {

struct bitmap_object {
  bitmap_object() = default;
  // A large store goes back to the pixel pool (DIB sections' stores excepted, see make_bitmap).
  ~bitmap_object();
  bitmap_object(const bitmap_object&) = delete;
  bitmap_object& operator=(const bitmap_object&) = delete;

  int width = 0;
  int height = 0;
  int bpp = 32;  // 1 or 32, what GetObject reports
  bool dib = false;
  bool top_down = true;
  std::unique_ptr<uint32_t[]> storage;
  uint32_t* px = nullptr;  // width * height words, top-down
  // A DIB section's own memory when it is not the pixel store itself.
  std::vector<uint8_t> user_storage;
  uint8_t* user_bits = nullptr;
  int user_stride = 0;
  RGBQUAD palette[2]{};  // for 1 bpp DIB sections
  // The DC the bitmap is selected into. The default bitmap every new memory DC starts with is in all of
  // them at once and is never marked: a DC must always be able to take it back.
  HDC selected_in = nullptr;
  bool shared_default = false;

  uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  void pull();  // user memory -> pixels
  void push();  // pixels -> user memory; monochrome bitmaps keep only black and white
};

struct brush_object {
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  int hatch = 0;
  std::shared_ptr<bitmap_object> pattern;  // a copy taken when the brush was made
  bool pattern_mono = false;
};

struct pen_object {
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};

struct font_object {
  LOGFONTW logfont{};
};

struct region_object {
  cairo_region_t* region = nullptr;
  ~region_object() {
    if (region) cairo_region_destroy(region);
  }
};

struct dc_object;

using gdi_payload = std::variant<std::shared_ptr<bitmap_object>, brush_object, pen_object, font_object,
                                 std::shared_ptr<region_object>, std::shared_ptr<dc_object>>;

struct gdi_entry {
  gdi_payload payload;
  bool stock = false;
};

struct gdi_store {
  std::mutex lock;
  std::unordered_map<uint32_t, gdi_entry> objects;
};

gdi_store& gdi();

// Adds an object and returns its new handle.
HANDLE add_object(gdi_payload payload, bool stock = false);
// The object of a handle if it is of that kind; copies of the shared pointers or values.
std::shared_ptr<bitmap_object> bitmap_of(HGDIOBJ h);
std::optional<brush_object> brush_of(HGDIOBJ h);
std::optional<pen_object> pen_of(HGDIOBJ h);
std::optional<font_object> font_of(HGDIOBJ h);
std::shared_ptr<region_object> region_of(HGDIOBJ h);
std::shared_ptr<dc_object> dc_of(HDC h);

// Pixels start black unless `cleared` is false: then they hold whatever the memory held, for a caller
// that writes every one before any is read (clearing a screen-sized bitmap costs as much as filling it).
// A large store may be one a deleted bitmap of the same pixel count left in the pixel pool.
std::shared_ptr<bitmap_object> make_bitmap(int width, int height, int bpp, bool cleared = true);

inline uint32_t pixel_of(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF colour_of(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

}  // namespace pls::gui
