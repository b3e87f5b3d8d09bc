#pragma once
// A font resolved through pango: its description, its pixel metrics, measuring and drawing one line.
// Shared by all DCs that select an equal LOGFONTW; thread-safe.
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/gui/base/win_gdi.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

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
  // Texts whose widths are kept; never more than `kept_widths_limit` (then the oldest half goes). Texts
  // longer than `kept_width_length_limit` characters are measured from their kept lines instead.
  size_t kept_widths() const;
  static constexpr size_t kept_widths_limit = 4096;
  static constexpr size_t kept_width_length_limit = 1024;
  // Lines shaped to measure or draw them, kept for the next draw of the same line: a label is measured at
  // layout and drawn at paint, and shaping is most of what either costs. Never more than
  // `kept_lines_limit` (then the oldest half goes).
  size_t kept_lines() const;
  static constexpr size_t kept_lines_limit = 512;
  // Empties the kept widths and lines and gives back the memory they took; what is measured or drawn next is
  // shaped anew, to the same pixels.
  void forget_kept() const;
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
  // The shaped line, kept or made and kept; `underline_at` is the byte of the underlined character or -1.
  // Owned by the face: valid until the next call that may shape.
  PangoLayout* line_of(std::wstring_view text, int underline_at) const;
  // Guarded by the text engine's lock. Insertion order beside the map, so that the older half can go: the
  // keys of the map's own entries, which stay where they are until erased, so that a long text is held once.
  struct text_hash {
    using is_transparent = void;
    size_t operator()(std::wstring_view t) const { return std::hash<std::wstring_view>{}(t); }
  };
  mutable std::unordered_map<std::wstring, int, text_hash, std::equal_to<>> widths_;
  mutable std::vector<const std::wstring*> width_order_;
  using line_key = std::pair<std::wstring, int>;
  struct line_hash {
    using is_transparent = void;
    size_t operator()(const std::pair<std::wstring_view, int>& k) const {
      return std::hash<std::wstring_view>{}(k.first) ^ (static_cast<size_t>(k.second + 1) * 0x9e3779b97f4a7c15ull);
    }
    size_t operator()(const line_key& k) const { return (*this)(std::pair<std::wstring_view, int>(k.first, k.second)); }
  };
  struct line_equal {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.second == b.second && std::wstring_view(a.first) == std::wstring_view(b.first);
    }
  };
  mutable std::unordered_map<line_key, PangoLayout*, line_hash, line_equal> lines_;
  mutable std::vector<const line_key*> line_order_;
};

// The face of the font selected into a DC (the system font when none is).
std::shared_ptr<font_face> face_of(HDC hdc);

// Empties the kept widths and lines of every face `face_of` handed out. For tests and fuzzing, where an input
// should leave no kept text behind for the next one; drawing gives the same pixels after it.
void forget_kept_texts();

// Starts the text engine and shapes and draws the printable ASCII characters in the face of `lf`, then
// drops the face: the fonts' configuration, files, shaping tables and glyph images it loaded stay cached
// for the first window. A program's start runs it on a helper thread while it reads its skin; any thread.
void WarmTextEngine(const LOGFONTW& lf);

}  // namespace pls::gui
