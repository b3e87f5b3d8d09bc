// Text through pango on the shipped font configuration: fonts from LOGFONTW, metrics, single lines and
// DrawTextW's layout (prefixes, word breaks, ellipses, alignment, measuring).
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/draw_target.h"
#include "console/gui/draw/text_engine.h"
#include "console/gui/draw/text_heads.h"
#include "console/gui/window/win_window.h"

using namespace pls::gui;

namespace pls::gui {
namespace {

constexpr int screen_dpi = 96;
constexpr const char* fallback_family = "DejaVu Sans";
constexpr int default_cell_height = 16;  // a zero height asks for the default size
constexpr int tab_stop_chars = 8;

// One pango context for the whole program; pango is not thread-safe, so every use holds the lock.
struct text_engine {
  std::mutex lock;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  bool ready = false;
};

// Never destroyed: faces held in statics drop their kept lines at exit and need the lock then.
text_engine& engine() {
  static text_engine* e = new text_engine;
  return *e;
}

void start_engine(text_engine& e) {
  if (e.ready) return;
  e.ready = true;
  FcConfig* config = FcConfigCreate();
  HMODULE module = GetModuleHandleW(L"pls_gui");
  HRSRC res = module ? FindResourceW(module, L"fonts", L"FONTCONF") : nullptr;
  if (res) {
    std::string xml(static_cast<const char*>(LockResource(LoadResource(module, res))), SizeofResource(module, res));
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
  }
  FcConfigBuildFonts(config);
  // Made the process's own before the font map: the text library's start-up then finds a configuration
  // in place instead of reading the system's (every font folder of the machine) on a thread that the
  // first text measurement waits for.
  FcConfigSetCurrent(config);
  e.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(e.map), config);
  FcConfigDestroy(config);
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(e.map), screen_dpi);
  e.context = pango_font_map_create_context(e.map);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(e.context, o);
  cairo_font_options_destroy(o);
}

PangoFontDescription* describe(const LOGFONTW& lf, double em_pixels) {
  PangoFontDescription* d = pango_font_description_new();
  std::string family = pls::utf8_from_wide(std::wstring_view(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE)));
  pango_font_description_set_family(d, family.empty() ? fallback_family : family.c_str());
  pango_font_description_set_weight(
      d, static_cast<PangoWeight>(lf.lfWeight ? std::clamp<LONG>(lf.lfWeight, 100, 1000) : 400));
  pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, em_pixels * PANGO_SCALE);
  return d;
}

// Ascent and descent in pango units for a face at an em size.
std::pair<int, int> vertical_metrics(PangoContext* ctx, const LOGFONTW& lf, double em) {
  PangoFontDescription* d = describe(lf, em);
  PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
  std::pair<int, int> r{pango_font_metrics_get_ascent(m), pango_font_metrics_get_descent(m)};
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  return r;
}

}  // namespace

font_face::font_face(const LOGFONTW& lf) {
  auto& e = engine();
  std::lock_guard g(e.lock);
  start_engine(e);
  logfont = lf;
  // A negative height is the em size; a positive one the cell (ascent + descent).
  double em = lf.lfHeight < 0 ? -lf.lfHeight : 0;
  if (lf.lfHeight >= 0) {
    int cell = lf.lfHeight ? lf.lfHeight : default_cell_height;
    auto [a, d] = vertical_metrics(e.context, lf, 100);
    em = 100.0 * cell * PANGO_SCALE / (a + d);
  }
  desc = describe(lf, em);
  PangoFontMetrics* m = pango_context_get_metrics(e.context, desc, nullptr);
  ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  average_width = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  pango_font_metrics_unref(m);
  // A cell height asked for is the height the font gets, whatever the rounding above gave.
  if (lf.lfHeight > 0) descent = std::max(0, static_cast<int>(lf.lfHeight) - ascent);
  em_pixels = static_cast<int>(std::lround(em));
}

font_face::~font_face() {
  forget_kept();
  if (desc) pango_font_description_free(desc);
}

namespace {

PangoLayout* make_layout(const font_face& f, const std::string& utf8, int underline_at) {
  PangoLayout* layout = pango_layout_new(engine().context);
  pango_layout_set_font_description(layout, f.desc);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoAttrList* attrs = pango_attr_list_new();
  if (f.logfont.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (f.logfont.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  if (underline_at >= 0) {
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = static_cast<guint>(underline_at);
    const char* p = utf8.c_str() + underline_at;
    u->end_index = static_cast<guint>(g_utf8_next_char(p) - utf8.c_str());
    pango_attr_list_insert(attrs, u);
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

}  // namespace

namespace {

// Leaves out, for one drawing, the glyphs of a one-line layout whose origin lies right of `reach` (pango
// units from the layout's left): a long line in a narrow box would otherwise hand every glyph to the
// renderer, which clips them one by one. The glyphs before them keep their places, and no glyph inks more
// than the margin the caller adds to the clip left of its origin, so the pixels are those of the whole line.
// Underlines and strike-throughs of the cut run end at the cut, right of the clip. Restored when it goes.
class line_tail_cut {
 public:
  line_tail_cut(PangoLayout* layout, double reach) {
    if (pango_layout_get_line_count(layout) != 1) return;
    // Measured whole before the cut, so that the extents the renderer asks for are those of the whole line.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    if (logical.x + logical.width <= reach) return;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    pango_layout_iter_free(it);
    double pen = logical.x;
    for (GSList* l = pango_layout_get_line_readonly(layout, 0)->runs; l; l = l->next) {
      PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(l->data)->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        if (pen > reach) {
          glyphs_ = glyphs;
          all_glyphs_ = glyphs->num_glyphs;
          glyphs->num_glyphs = i;
          last_ = l;
          rest_ = l->next;
          l->next = nullptr;
          return;
        }
        pen += glyphs->glyphs[i].geometry.width;
      }
    }
  }
  ~line_tail_cut() {
    if (!glyphs_) return;
    glyphs_->num_glyphs = all_glyphs_;
    last_->next = rest_;
  }
  line_tail_cut(const line_tail_cut&) = delete;
  line_tail_cut& operator=(const line_tail_cut&) = delete;

 private:
  PangoGlyphString* glyphs_ = nullptr;
  int all_glyphs_ = 0;
  GSList* last_ = nullptr;
  GSList* rest_ = nullptr;
};

}  // namespace

int font_face::width_of(std::wstring_view text) const {
  if (text.empty()) return 0;
  auto& e = engine();
  std::lock_guard g(e.lock);
  auto found = widths_.find(text);
  if (found != widths_.end()) return found->second;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(line_of(text, -1), nullptr, &logical);
  const int width = logical.width;
  // A long text's width is asked of its kept line, which holds it: a second copy of the text would cost
  // more than the look-up.
  if (text.size() > kept_width_length_limit) return width;
  if (widths_.size() >= kept_widths_limit) {
    // The older half goes: the texts of the pages shown lately stay.
    const size_t half = width_order_.size() / 2;
    for (size_t i = 0; i < half; ++i) widths_.erase(widths_.find(*width_order_[i]));
    width_order_.erase(width_order_.begin(), width_order_.begin() + static_cast<std::ptrdiff_t>(half));
  }
  width_order_.push_back(&widths_.emplace(std::wstring(text), width).first->first);
  return width;
}

size_t font_face::kept_widths() const {
  std::lock_guard g(engine().lock);
  return widths_.size();
}

size_t font_face::kept_lines() const {
  std::lock_guard g(engine().lock);
  return lines_.size();
}

void font_face::forget_kept() const {
  std::lock_guard g(engine().lock);
  for (auto& [key, layout] : lines_) g_object_unref(layout);
  // Swapped out rather than cleared, so that their tables and buffers go too.
  decltype(lines_)().swap(lines_);
  decltype(line_order_)().swap(line_order_);
  decltype(widths_)().swap(widths_);
  decltype(width_order_)().swap(width_order_);
}

PangoLayout* font_face::line_of(std::wstring_view text, int underline_at) const {
  auto found = lines_.find(std::pair<std::wstring_view, int>(text, underline_at));
  if (found != lines_.end()) return found->second;
  if (lines_.size() >= kept_lines_limit) {
    const size_t half = line_order_.size() / 2;
    for (size_t i = 0; i < half; ++i) {
      auto old = lines_.find(*line_order_[i]);
      g_object_unref(old->second);
      lines_.erase(old);
    }
    line_order_.erase(line_order_.begin(), line_order_.begin() + static_cast<std::ptrdiff_t>(half));
  }
  PangoLayout* layout = make_layout(*this, pls::utf8_from_wide(text), underline_at);
  line_order_.push_back(&lines_.emplace(line_key(text, underline_at), layout).first->first);
  return layout;
}

int font_face::unknown_glyphs(std::wstring_view text) const {
  if (text.empty()) return 0;
  auto& e = engine();
  std::lock_guard g(e.lock);
  PangoLayout* layout = make_layout(*this, pls::utf8_from_wide(text), -1);
  int n = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return n;
}

void font_face::draw(cairo_t* cr, double x, double top, std::wstring_view text, COLORREF colour,
                     int underline_char) const {
  auto& e = engine();
  std::lock_guard g(e.lock);
  int underline_at = -1;
  if (underline_char >= 0 && underline_char < static_cast<int>(text.size()))
    underline_at = static_cast<int>(pls::utf8_from_wide(text.substr(0, static_cast<size_t>(underline_char))).size());
  PangoLayout* layout = line_of(text, underline_at);
  double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
  cairo_move_to(cr, x, top + ascent - baseline);
  double clip_left, clip_top, clip_right, clip_bottom;
  cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
  const line_tail_cut cut(layout, (clip_right + std::max(64, 8 * height()) - x) * PANGO_SCALE);
  pango_cairo_show_layout(cr, layout);
}

namespace {

// Faces are kept by their LOGFONT, since building one asks fontconfig.
struct face_list {
  std::mutex lock;
  std::vector<std::shared_ptr<font_face>> all;
};

face_list& kept_faces() {
  static face_list faces;
  return faces;
}

}  // namespace

std::shared_ptr<font_face> face_of(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  auto f = font_of(dc->state.font);
  if (!f) f = font_of(GetStockObject(SYSTEM_FONT));
  auto& faces = kept_faces();
  std::lock_guard g(faces.lock);
  for (auto& c : faces.all)
    if (std::memcmp(&c->logfont, &f->logfont, sizeof(LOGFONTW)) == 0) return c;
  faces.all.push_back(std::make_shared<font_face>(f->logfont));
  return faces.all.back();
}

void WarmTextEngine(const LOGFONTW& lf) {
  std::wstring sample;
  for (wchar_t c = L' '; c <= L'~'; ++c) sample += c;
  const font_face face(lf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, face.width_of(sample) + 1, face.height());
  cairo_t* cr = cairo_create(surface);
  face.draw(cr, 0, 0, sample, RGB(0, 0, 0), -1);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void forget_kept_texts() {
  auto& faces = kept_faces();
  std::lock_guard g(faces.lock);
  for (auto& c : faces.all) c->forget_kept();
}

}  // namespace pls::gui

namespace {

std::wstring_view view_of(LPCWSTR text, int count) {
  if (!text) return {};
  return std::wstring_view(text, count < 0 ? std::wcslen(text) : static_cast<size_t>(count));
}

// Draws one line with its top-left corner at logical (x, y), the DC's background first when opaque.
// With `align` DT_CENTER or DT_RIGHT, x is the box's left and `box_right` its right, and the line is placed in it.
void draw_line(HDC hdc, const font_face& face, int x, int y, std::wstring_view text, const RECT* clip, bool opaque_rect,
               int underline_char, UINT align = 0, int box_right = 0) {
  draw_target t(hdc);
  if (!t.ok()) return;
  auto& st = t.dc().state;
  // Whether any pixel between `left` and `right` of the line's band is in the clip. Marks stacked on a glyph
  // may ink a line or two above or below its cell, never further in any text a window shows, so a line
  // whose band misses the clip is neither measured nor shaped.
  const auto band_in_clip = [&](int left, int right) {
    const POINT s = t.to_surface(x, y);
    const cairo_rectangle_int_t band{left, s.y - 2 * face.height(), right - left, 5 * face.height()};
    return cairo_region_contains_rectangle(t.clip(), &band) != CAIRO_REGION_OVERLAP_OUT;
  };
  if (!opaque_rect && !text.empty() && !band_in_clip(-(1 << 29), 1 << 29)) return;
  int width = face.width_of(text);
  if (align & DT_CENTER)
    x += (box_right - x - width) / 2;
  else if (align & DT_RIGHT)
    x = box_right - width;
  if (opaque_rect || st.bk_mode == OPAQUE) {
    RECT bg = opaque_rect && clip ? *clip : RECT{x, y, x + width, y + face.height()};
    if (!opaque_rect && clip) IntersectRect(&bg, &bg, clip);
    uint32_t colour = pixel_of(st.bk);
    t.for_each_part(t.to_surface(bg), [&](int x0, int y0, int x1, int y1) {
      for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) t.bmp().at(px, py) = colour;
    });
  }
  if (text.empty()) return;
  POINT s = t.to_surface(x, y);
  RECT touched{s.x - face.height(), s.y, s.x + width + face.height(), s.y + face.height()};
  if (!band_in_clip(touched.left, touched.right)) return;
  cairo_t* cr = t.cairo(touched);
  if (clip) {
    RECT c = t.to_surface(*clip);
    cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
    cairo_clip(cr);
  }
  face.draw(cr, s.x, s.y, text, st.text, underline_char);
  t.release_cairo(cr);
}

// A line of a layout: a view into the caller's text or into a text the layout made (prefixes taken out,
// an ellipsis put in), so that a long text is not copied line by line.
struct text_line {
  std::wstring_view text;
  int underline = -1;  // index of the prefixed character
};

// Texts a layout made; a deque, so that the views into them stay valid as more are added.
using made_texts = std::deque<std::wstring>;

// Removes '&' prefixes: "&x" underlines x, "&&" is one '&'.
text_line strip_prefixes(std::wstring_view in, UINT format, made_texts& made) {
  text_line out;
  if ((format & DT_NOPREFIX) || in.find(L'&') == std::wstring_view::npos) {
    out.text = in;
    return out;
  }
  std::wstring& stripped = made.emplace_back();
  stripped.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != L'&') out.underline = static_cast<int>(stripped.size());
    } else if (in[i] == L'&') {
      continue;
    }
    stripped += in[i];
  }
  out.text = stripped;
  return out;
}

std::wstring expand_tabs(std::wstring_view in) {
  std::wstring out;
  for (wchar_t c : in) {
    if (c == L'\t')
      out.append(static_cast<size_t>(tab_stop_chars - out.size() % tab_stop_chars), L' ');
    else
      out += c;
  }
  return out;
}

// Whether a line is wider than `width`. A head of the line that is too wide already settles it
// (head_end): a long line that cannot fit (a long word, a run of spaces, the next word after one) is not
// shaped whole. A line that fits is measured whole, as are heads of less than a quarter of it, so one that
// fits costs at most a third more.
bool wider_than(const font_face& face, std::wstring_view line, int width) {
  constexpr size_t first_head = 256;
  for (size_t n = first_head; n * 4 <= line.size(); n *= 4) {
    const size_t cut = head_end(line, n);
    if (cut == std::wstring_view::npos) break;
    if (face.width_of(line.substr(0, cut)) > width) return true;
  }
  return face.width_of(line) > width;
}

// Greedy word wrap: words stay whole (a word wider than the box gets a line of its own); the spaces
// where a line breaks are dropped.
std::vector<text_line> wrap(const font_face& face, const text_line& para, int width) {
  std::vector<text_line> lines;
  const std::wstring_view s = para.text;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = start, best = std::wstring::npos;
    while (true) {
      size_t word_end = end;
      while (word_end < s.size() && s[word_end] == L' ') ++word_end;
      while (word_end < s.size() && s[word_end] != L' ') ++word_end;
      // A line's first word is its own whatever its width: only the words after it are measured.
      if (best != std::wstring::npos && wider_than(face, s.substr(start, word_end - start), width)) break;
      best = word_end;
      end = word_end;
      if (word_end >= s.size()) break;
    }
    text_line line{s.substr(start, best - start), -1};
    if (para.underline >= static_cast<int>(start) && para.underline < static_cast<int>(best))
      line.underline = para.underline - static_cast<int>(start);
    lines.push_back(line);
    start = best;
    while (start < s.size() && s[start] == L' ') ++start;
    if (start >= s.size()) break;
  }
  if (lines.empty()) lines.push_back(text_line{});
  return lines;
}

// Cuts a line to `width` with "..." at its end (or, for paths, in the middle before the last part).
void fit_with_ellipsis(const font_face& face, text_line& line, int width, UINT format, made_texts& made) {
  if (face.width_of(line.text) <= width) return;
  const std::wstring dots = L"...";
  if (format & DT_PATH_ELLIPSIS) {
    size_t slash = line.text.find_last_of(L"\\/");
    std::wstring tail(slash == std::wstring::npos ? std::wstring_view() : line.text.substr(slash));
    std::wstring head(line.text.substr(0, line.text.size() - tail.size()));
    while (!head.empty() && face.width_of(head + dots + tail) > width) head.pop_back();
    if (!head.empty() || face.width_of(dots + tail) <= width) {
      line.text = made.emplace_back(head + dots + tail);
      if (line.underline >= static_cast<int>(head.size())) line.underline = -1;
      return;
    }
  }
  // The longest head that fits with the dots, found by halving: measuring one character less each time
  // takes as many measurements as the text has characters, each of the whole text.
  size_t fits = 0, too_long = line.text.size();
  while (too_long - fits > 1) {
    const size_t mid = fits + (too_long - fits) / 2;
    if (face.width_of(std::wstring(line.text.substr(0, mid)) + dots) > width)
      too_long = mid;
    else
      fits = mid;
  }
  line.text = made.emplace_back(std::wstring(line.text.substr(0, fits)) + dots);
  if (line.underline >= static_cast<int>(fits)) line.underline = -1;
}

// The lines' views point into `text` or into `made`, which must outlive them.
std::vector<text_line> lay_out(const font_face& face, std::wstring_view text, UINT format, int width,
                               made_texts& made) {
  std::vector<text_line> lines;
  const std::wstring_view body =
      (format & DT_EXPANDTABS) ? std::wstring_view(made.emplace_back(expand_tabs(text))) : text;
  std::vector<std::wstring_view> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.push_back(body);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= body.size(); ++i) {
      if (i == body.size() || body[i] == L'\n' || body[i] == L'\r') {
        paragraphs.push_back(body.substr(start, i - start));
        if (i + 1 < body.size() && body[i] == L'\r' && body[i + 1] == L'\n') ++i;
        start = i + 1;
      }
    }
  }
  for (const auto& p : paragraphs) {
    text_line para = strip_prefixes(p, format, made);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      for (const auto& l : wrap(face, para, width)) lines.push_back(l);
    } else {
      lines.push_back(para);
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
    for (auto& l : lines) fit_with_ellipsis(face, l, width, format, made);
  return lines;
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* out) {
  auto face = face_of(hdc);
  if (!face || !out || count < 0) return FALSE;
  out->cx = face->width_of(view_of(text, count));
  out->cy = face->height();
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* out) {
  auto face = face_of(hdc);
  if (!face || !out) return FALSE;
  *out = TEXTMETRICW{};
  out->tmAscent = face->ascent;
  out->tmDescent = face->descent;
  out->tmHeight = face->height();
  out->tmInternalLeading = std::max(0, face->height() - face->em_pixels);
  out->tmExternalLeading = 0;
  out->tmAveCharWidth = face->average_width;
  out->tmMaxCharWidth = face->width_of(L"W");
  out->tmWeight = face->logfont.lfWeight ? face->logfont.lfWeight : FW_NORMAL;
  out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
  out->tmFirstChar = 0x20;
  out->tmLastChar = 0xFFFC;
  out->tmDefaultChar = 0x1F;
  out->tmBreakChar = 0x20;
  out->tmItalic = face->logfont.lfItalic;
  out->tmUnderlined = face->logfont.lfUnderline;
  out->tmStruckOut = face->logfont.lfStrikeOut;
  out->tmPitchAndFamily = VARIABLE_PITCH | 0x06;  // TMPF_VECTOR | TMPF_TRUETYPE
  out->tmCharSet = DEFAULT_CHARSET;
  return TRUE;
}

int GetTextFaceW(HDC hdc, int size, LPWSTR out) {
  auto face = face_of(hdc);
  if (!face) return 0;
  std::wstring name(face->logfont.lfFaceName);
  if (name.empty()) name = L"DejaVu Sans";
  if (!out) return static_cast<int>(name.size()) + 1;
  int n = std::min(static_cast<int>(name.size()), size - 1);
  if (n < 0) return 0;
  std::wmemcpy(out, name.data(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT*) {
  auto face = face_of(hdc);
  auto dc = dc_of(hdc);
  if (!face || !dc) return FALSE;
  std::wstring_view s = view_of(text, static_cast<int>(count));
  UINT align = dc->state.align;
  int width = face->width_of(s);
  if ((align & TA_CENTER) == TA_CENTER)
    x -= width / 2;
  else if (align & TA_RIGHT)
    x -= width;
  if ((align & TA_BASELINE) == TA_BASELINE)
    y -= face->ascent;
  else if (align & TA_BOTTOM)
    y -= face->height();
  bool opaque = rect && (options & ETO_OPAQUE);
  const RECT* clip = rect && (options & (ETO_CLIPPED | ETO_OPAQUE)) ? rect : nullptr;
  int saved_mode = dc->state.bk_mode;
  if (opaque) dc->state.bk_mode = TRANSPARENT;  // the rectangle is the background
  draw_line(hdc, *face, x, y, s, (options & ETO_CLIPPED) ? clip : (opaque ? clip : nullptr), opaque, -1);
  dc->state.bk_mode = saved_mode;
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(count, 0)), nullptr);
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
  auto face = face_of(hdc);
  if (!face || !rect || !text) return 0;
  std::wstring_view s = view_of(text, count);
  int line_height = face->height();
  int box_width = rect->right - rect->left;
  made_texts made;
  auto lines = lay_out(*face, s, format, box_width, made);
  int total = line_height * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto& l : lines) widest = std::max(widest, face->width_of(l.text));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - line_height;
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (auto& l : lines) {
    int underline = (format & DT_HIDEPREFIX) ? -1 : l.underline;
    if (format & DT_PREFIXONLY) {
      // Only the underline of the prefixed character.
      if (underline >= 0) {
        int x = rect->left;
        if (format & DT_CENTER)
          x = rect->left + (box_width - face->width_of(l.text)) / 2;
        else if (format & DT_RIGHT)
          x = rect->right - face->width_of(l.text);
        int from = x + face->width_of(l.text.substr(0, static_cast<size_t>(underline)));
        int to = x + face->width_of(l.text.substr(0, static_cast<size_t>(underline) + 1));
        RECT bar{from, y + face->ascent + 1, to, y + face->ascent + 2};
        HBRUSH b = CreateSolidBrush(GetTextColor(hdc));
        FillRect(hdc, &bar, b);
        DeleteObject(b);
      }
    } else {
      draw_line(hdc, *face, rect->left, y, l.text, clip, false, underline, format & (DT_CENTER | DT_RIGHT),
                rect->right);
    }
    y += line_height;
  }
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rect->top : total;
}

int DrawTextExW(HDC hdc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
  if (!rect) return 0;
  if (!params) return DrawTextW(hdc, text, count, rect, format);
  RECT inner{rect->left + params->iLeftMargin, rect->top, rect->right - params->iRightMargin, rect->bottom};
  int h = DrawTextW(hdc, text, count, &inner, format);
  if (format & DT_CALCRECT) {
    rect->right = inner.right + params->iRightMargin;
    rect->bottom = inner.bottom;
  }
  params->uiLengthDrawn = static_cast<UINT>(count < 0 ? std::wcslen(text) : static_cast<size_t>(count));
  return h;
}
