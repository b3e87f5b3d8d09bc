#include "console/skin/png_loader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace pls {
namespace {

// libpng recovers from errors with longjmp. Everything between setjmp and the jumps lives in this
// plain struct and in functions that own no C++ objects, so no destructor is ever skipped.
struct png_session {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

void read_data(png_structp png, png_bytep destination, png_size_t length) {
  auto* loader = static_cast<CPNGLoader*>(png_get_io_ptr(png));
  if (length == 0) return;
  if (!loader || !loader->Take(destination, length)) png_error(png, "Read Error");
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

enum class read_result { done, failed, too_large };

// The header: transforms to 8-bit B, G, R, A and the size checks. Called under the recovery point.
read_result read_header(png_session& s, uint32_t& width, uint32_t& height, bool& has_alpha, int& passes) {
  png_read_info(s.png, s.info);
  width = png_get_image_width(s.png, s.info);
  height = png_get_image_height(s.png, s.info);
  if (width == 0 || height == 0 || width > png_max_side || height > png_max_side) return read_result::too_large;
  const int colour_type = png_get_color_type(s.png, s.info);
  const bool transparency = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  png_set_expand(s.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(s.png);
  if (!(colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
  if (!has_alpha) png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(s.png);
  passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(width) * 4) return read_result::failed;
  return read_result::done;
}

read_result read_rows(png_session& s, ImageBuffer& out, int passes) {
  for (int pass = 0; pass < passes; ++pass)
    for (int32_t y = 0; y < out.height; ++y) png_read_row(s.png, out.row(y), nullptr);
  png_read_end(s.png, nullptr);
  return read_result::done;
}

// The two halves run under their own recovery points; the buffer is recreated between them, outside
// any jump's reach.
read_result decode_header(png_session& s, uint32_t& width, uint32_t& height, bool& has_alpha, int& passes) {
  if (setjmp(png_jmpbuf(s.png))) return read_result::failed;
  return read_header(s, width, height, has_alpha, passes);
}

read_result decode_rows(png_session& s, ImageBuffer& out, int passes) {
  if (setjmp(png_jmpbuf(s.png))) return read_result::failed;
  return read_rows(s, out, passes);
}

}  // namespace

bool CPNGLoader::Take(uint8_t* destination, size_t n) {
  if (!data_ || remaining_ < n) return false;
  std::memcpy(destination, data_, n);
  data_ += n;
  remaining_ -= n;
  return true;
}

bool CPNGLoader::Decode(ImageBuffer& out, bool& has_alpha) {
  png_session s;
  // The installed library's own version: an older version text makes libpng refuse every picture.
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!s.png) throw image_decode_error("Failed to create PNG structure");
  s.info = png_create_info_struct(s.png);
  if (!s.info) {
    png_destroy_read_struct(&s.png, nullptr, nullptr);
    throw image_decode_error("Failed to initialize PNG info structure");
  }
  png_set_read_fn(s.png, this, read_data);
  png_set_user_limits(s.png, png_max_side, png_max_side);

  uint32_t width = 0, height = 0;
  bool alpha = false;
  int passes = 1;
  read_result r = decode_header(s, width, height, alpha, passes);
  if (r == read_result::done) {
    has_alpha = alpha;
    out.recreate(static_cast<int32_t>(width), static_cast<int32_t>(height), 0);
    r = decode_rows(s, out, passes);
  }
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (r != read_result::done) throw image_decode_error("");
  return true;
}

}  // namespace pls
