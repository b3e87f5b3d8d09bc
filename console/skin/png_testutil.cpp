/*
 * Turns straight RGBA pixels into the bytes of a PNG file by driving libpng's writer into a
 * string. The kind is first mapped to a colour type, depth and interlacing; the palette and
 * transparency data are derived from the pixels, the rows are packed in full, and then they are
 * handed over once per interlace pass. The shorter overload and solid_png both end in the same
 * encoder. Pixels are read row by row from the top left, so the caller must supply at least width
 * * height of them.
 */
#include "console/skin/png_testutil.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

namespace pls {
namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Given to libpng because a null flush callback would select its default one, which treats the io
// pointer as a FILE.
void no_flush(png_structp) {}

struct layout {
  int colour_type;
  int depth;
  int interlace = PNG_INTERLACE_NONE;
};

layout layout_of(png_kind kind) {
  switch (kind) {
    case png_kind::rgba8: return {PNG_COLOR_TYPE_RGBA, 8};
    case png_kind::rgb8: return {PNG_COLOR_TYPE_RGB, 8};
    case png_kind::grey8: return {PNG_COLOR_TYPE_GRAY, 8};
    case png_kind::grey_alpha8: return {PNG_COLOR_TYPE_GRAY_ALPHA, 8};
    case png_kind::grey2: return {PNG_COLOR_TYPE_GRAY, 2};
    case png_kind::palette:
    case png_kind::palette_trns: return {PNG_COLOR_TYPE_PALETTE, 8};
    case png_kind::rgb16: return {PNG_COLOR_TYPE_RGB, 16};
    case png_kind::rgba16: return {PNG_COLOR_TYPE_RGBA, 16};
    case png_kind::rgb_trns: return {PNG_COLOR_TYPE_RGB, 8};
    case png_kind::rgba8_interlaced: return {PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7};
  }
  return {PNG_COLOR_TYPE_RGBA, 8};
}

// At 16 bits 0x80 becomes 0x8080, so a reader that drops the low byte gets the same value back.
void put(std::vector<png_byte>& row, int depth, uint8_t value) {
  if (depth == 16)
    row.push_back(value), row.push_back(value);  // v * 257
  else
    row.push_back(value);
}

}  // namespace

std::string encode_png(png_kind kind, int width, int height, const std::vector<rgba>& pixels) {
  const layout l = layout_of(kind);
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png write failed");
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, width, height, l.depth, l.colour_type, l.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Entries stand in order of first appearance. Alpha counts in the comparison, so one RGB colour
  // with two alphas takes two entries, even for the kind that writes no alphas.
  std::vector<rgba> palette;
  if (l.colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (const rgba& p : pixels)
      if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (const rgba& p : palette) colours.push_back({p.r, p.g, p.b}), alphas.push_back(p.a);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (kind == png_kind::palette_trns)
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  if (kind == png_kind::rgb_trns) {
    // The last pixel with alpha 0 sets the key, and with none it stays black. The key matches by
    // colour alone, so an opaque pixel of that colour would also decode as transparent.
    png_color_16 key{};
    for (const rgba& p : pixels)
      if (p.a == 0) key.red = p.r, key.green = p.g, key.blue = p.b;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the palette and transparency chunks too, so both must be set before this call.
  png_write_info(png, info);
  // Seven for Adam7, otherwise one. libpng picks each pass's pixels itself and expects the full
  // rows every time, so they are kept in memory.
  const int passes = png_set_interlace_handling(png);
  std::vector<std::vector<png_byte>> rows(height);
  for (int y = 0; y < height; ++y) {
    auto& row = rows[y];
    int bits = 0, acc = 0;
    for (int x = 0; x < width; ++x) {
      const rgba& p = pixels[static_cast<size_t>(y) * width + x];
      switch (l.colour_type) {
        case PNG_COLOR_TYPE_RGBA:
          put(row, l.depth, p.r), put(row, l.depth, p.g), put(row, l.depth, p.b), put(row, l.depth, p.a);
          break;
        case PNG_COLOR_TYPE_RGB: put(row, l.depth, p.r), put(row, l.depth, p.g), put(row, l.depth, p.b); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: put(row, l.depth, p.r), put(row, l.depth, p.a); break;
        case PNG_COLOR_TYPE_GRAY:
          if (l.depth == 2) {
            // Division by 85 maps 0, 85, 170, 255 to 0 to 3. The leftmost pixel ends in the high
            // bits: those four in a row pack to 0x1B.
            acc = (acc << 2) | (p.r / 85);
            bits += 2;
            if (bits == 8) row.push_back(static_cast<png_byte>(acc)), bits = acc = 0;
          } else {
            put(row, l.depth, p.r);
          }
          break;
        case PNG_COLOR_TYPE_PALETTE:
          // The search succeeds for every pixel, since the palette was collected from the same
          // list.
          row.push_back(static_cast<png_byte>(std::find(palette.begin(), palette.end(), p) - palette.begin()));
          break;
      }
    }
    // PNG rows start on a byte boundary. In a row of 9 two-bit pixels the last one is left over
    // and moves up 6 bits, with zeros below it.
    if (bits) row.push_back(static_cast<png_byte>(acc << (8 - bits)));
  }
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) png_write_row(png, rows[y].data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string encode_png(int width, int height, const std::vector<rgba>& pixels, bool alpha) {
  return encode_png(alpha ? png_kind::rgba8 : png_kind::rgb8, width, height, pixels);
}

std::string solid_png(int width, int height, rgba colour, bool alpha) {
  return encode_png(width, height, std::vector<rgba>(static_cast<size_t>(width) * height, colour), alpha);
}

}  // namespace pls
