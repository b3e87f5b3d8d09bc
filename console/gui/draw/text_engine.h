#pragma once
// A font resolved through pango: its description, its pixel metrics, measuring and drawing one line.
// Shared by all DCs that select an equal LOGFONTW; thread-safe.
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/gui/base/win_gdi.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace pls::gui {

struct font_face {
  explicit font_face(const LOGFONTW& lf);
  ~font_face();
  font_face(const font_face&) = delete;
  font_face& operator=(const font_face&) = delete;

  int height() const { return ascent + descent; }
  // Width of one line in pixels. Kept per text: a page's labels are measured again at every layout and
  // paint, and each measure lays the text out anew.
  int width_of(std::wstring_view text) const;
  // Texts whose widths are kept; never more than `kept_widths_limit` (then the oldest half goes).
  size_t kept_widths() const;
  static constexpr size_t kept_widths_limit = 4096;
  // How many characters of the text no font of the configuration has a glyph for.
  int unknown_glyphs(std::wstring_view text) const;
  // Draws one line with the top of its cell at `top`, the prefixed character (if any) underlined.
  void draw(cairo_t* cr, double x, double top, std::wstring_view text, COLORREF colour, int underline_char) const;

  LOGFONTW logfont{};
  PangoFontDescription* desc = nullptr;
  int ascent = 0;
  int descent = 0;
  int average_width = 0;
  int em_pixels = 0;

 private:
  int measure(std::wstring_view text) const;
  // Guarded by the text engine's lock. Insertion order beside the map, so that the older half can go.
  struct text_hash {
    using is_transparent = void;
    size_t operator()(std::wstring_view t) const { return std::hash<std::wstring_view>{}(t); }
  };
  mutable std::unordered_map<std::wstring, int, text_hash, std::equal_to<>> widths_;
  mutable std::vector<std::wstring> width_order_;
};

// The face of the font selected into a DC (the system font when none is).
std::shared_ptr<font_face> face_of(HDC hdc);

}  // namespace pls::gui
