// PNG output of any DC or bitmap (8-bit RGB, fixed settings so equal pixels give equal bytes) and PNG
// input into 32 bpp DIB sections.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "console/gui/draw/draw_target.h"

namespace pls::gui {
namespace {

// Runs whenever libpng has bytes ready. The io pointer is the string that encode registers, so the
// whole file grows in memory.
void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// A string has nothing to flush. A null callback would make libpng use its own flush, which treats
// the io pointer as a stdio file.
void no_flush(png_structp) {}

// Bad images are an answer (nothing), not something to print.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

// A cursor over the caller's bytes. It only points at the string, which must outlive the read.
struct reader_state {
  const std::string* bytes;
  size_t pos;
};
// libpng expects exactly the length it asks for. With 100 bytes in all, a read of 8 at position 96
// needs 104, so png_error jumps to the reader's setjmp and nothing is copied.
void read_from(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<reader_state*>(png_get_io_ptr(png));
  if (r->pos + length > r->bytes->size()) png_error(png, "truncated");
  std::memcpy(out, r->bytes->data() + r->pos, length);
  r->pos += length;
}

std::optional<std::string> encode(bitmap_object& b) {
  if (b.width == 0 || b.height == 0) return std::nullopt;
  b.pull();
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  // A failed first call leaves info null too, so the single test below covers both failures.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  // Built before setjmp, like the output string, so that a jump skips no destructor.
  std::vector<png_byte> row(static_cast<size_t>(b.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The filter and the level shape the compressed bytes: changing either breaks the byte
  // comparison with the checked-in image, though the pixels stay equal.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // A pixel is 0x00RRGGBB, so 0x00FF8C00 is written as FF 8C 00. The top byte is dropped.
      uint32_t p = b.at(x, y);
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::optional<std::string> png_of_bitmap(HBITMAP bitmap) {
  auto b = bitmap_of(bitmap);
  if (!b) return std::nullopt;
  return encode(*b);
}

std::optional<std::string> png_of_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return std::nullopt;
  // A memory DC gives its selected bitmap, any other DC the whole surface it draws on, not cut to
  // its clip.
  auto b = dc->memory ? bitmap_of(dc->state.bitmap) : dc_surface(*dc);
  if (!b) return std::nullopt;
  return encode(*b);
}

HBITMAP bitmap_from_png(const std::string& bytes) {
  // The length is tested first because png_sig_cmp reads eight bytes.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  reader_state state{&bytes, 0};
  HBITMAP volatile result = nullptr;  // set after the jump point and read after a jump
  // Everything with a destructor exists before the jump point: a failed read jumps back over the code
  // below without unwinding it.
  std::vector<png_bytep> rows;
  // Every png_error below lands here, so the section is deleted if it had been made by then.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (result) DeleteObject(result);
    return nullptr;
  }
  png_set_read_fn(png, &state, read_from);
  // Refuse images whose pixel buffer would be absurd before anything is allocated.
  png_set_user_limits(png, 16384, 16384);
  png_read_info(png, info);
  // The transformations must be set between png_read_info and png_read_update_info. Together they
  // turn palette, grey, 16-bit and transparent images alike into four bytes per pixel, in the
  // order blue, green, red, alpha. Images without alpha get 0xFF.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  int width = static_cast<int>(png_get_image_width(png, info));
  int height = static_cast<int>(png_get_image_height(png, info));
  BITMAPINFO bi{};
  // The negative height puts the top row first. Rows of four-byte pixels need no padding, so at
  // width 64 row 2 starts at byte 512.
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  result = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Raised as a libpng error so that the jump path frees the read structures.
  if (!result) png_error(png, "too large");
  rows.resize(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = static_cast<png_bytep>(bits) + static_cast<size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  // Reads the chunks after the pixels, so a file cut off there fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace pls::gui
