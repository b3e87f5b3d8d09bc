/*
 * Encodes small pictures in memory, decodes them with CPNGLoader and checks the pixel bytes, the
 * transparency flag or the failure text. The local decode turns the loader's exception into a
 * string alternative, so a test first asserts which alternative it holds and then reads it. Exact
 * byte values are pinned for a few tiny pictures; the other PNG kinds are compared with an 8-bit
 * RGBA encoding of the same pixels.
 */
#include "console/skin/png_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "console/skin/png_testutil.h"

namespace pls {
namespace {

struct decoded {
  ImageBuffer pixels;
  bool has_alpha = false;
};

// The decoded picture, or the failure's text.
std::variant<decoded, std::string> decode(const std::string& bytes) {
  decoded d;
  CPNGLoader loader(bytes.data(), bytes.size());
  try {
    // A plain false becomes the text "false", which keeps it distinct from the empty text of data
    // that libpng rejects.
    if (!loader.Decode(d.pixels, d.has_alpha)) return std::string("false");
  } catch (const image_decode_error& e) {
    return std::string(e.what());
  }
  return d;
}

// Rows are fetched one by one through row(y), top to bottom, so the comparison does not depend on
// how the buffer lays them out.
std::vector<uint8_t> bytes_of(const ImageBuffer& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.height; ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width * 4);
  return out;
}

// Red 255 at alpha 128 must come back as 0xFF beside 0x80, which shows that colour is not
// multiplied by alpha.
TEST(png_loader, rgba_and_rgb_arrive_as_blue_green_red_alpha) {
  auto rgba_result = decode(encode_png(2, 1, {{255, 0, 0, 128}, {0, 255, 0, 255}}));
  ASSERT_TRUE(std::holds_alternative<decoded>(rgba_result));
  auto& a = std::get<decoded>(rgba_result);
  EXPECT_TRUE(a.has_alpha);
  EXPECT_EQ(bytes_of(a.pixels), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x80, 0x00, 0xFF, 0x00, 0xFF}));

  auto rgb_result = decode(encode_png(1, 2, {{0, 0, 255, 255}, {10, 20, 30, 255}}, false));
  ASSERT_TRUE(std::holds_alternative<decoded>(rgb_result));
  auto& b = std::get<decoded>(rgb_result);
  EXPECT_FALSE(b.has_alpha);
  EXPECT_EQ(b.pixels.width, 1);
  EXPECT_EQ(b.pixels.height, 2);
  EXPECT_EQ(bytes_of(b.pixels), (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF, 30, 20, 10, 0xFF}));
}

// A 9 x 7 picture (odd sizes exercise interlacing and packed rows) in values every kind can hold.
std::vector<rgba> sample(bool grey, bool with_alpha, bool levels) {
  std::vector<rgba> px;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      // With levels, v is 0, 85, 170 or 255, the values 2-bit grey can hold. Without, the largest
      // is 8 * 28 + 6 = 230, which still fits a byte.
      uint8_t v = levels ? static_cast<uint8_t>(((x + y) % 4) * 85) : static_cast<uint8_t>(x * 28 + y);
      // With levels and no grey, four values of v and seven of y * 30 make 28 colours, well inside
      // a palette's 256.
      rgba p{v, grey ? v : static_cast<uint8_t>(255 - v), grey ? v : static_cast<uint8_t>(y * 30), 255};
      if (with_alpha) p.a = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      px.push_back(p);
    }
  return px;
}

// The expected flag stands in the table because the RGBA twin reports transparency even when all
// its pixels are opaque.
TEST(png_loader, every_other_kind_equals_its_rgba_twin) {
  struct kind_case {
    const char* name;
    png_kind kind;
    bool grey, alpha, levels;
    bool has_alpha;
  };
  const kind_case cases[] = {
      {"grey 8", png_kind::grey8, true, false, false, false},
      {"grey with alpha", png_kind::grey_alpha8, true, true, false, true},
      {"grey 2 bits", png_kind::grey2, true, false, true, false},
      {"palette", png_kind::palette, false, false, true, false},
      {"palette with tRNS", png_kind::palette_trns, false, true, true, true},
      {"rgb 16 bits", png_kind::rgb16, false, false, false, false},
      {"rgba 16 bits", png_kind::rgba16, false, true, false, true},
      {"interlaced rgba", png_kind::rgba8_interlaced, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<rgba> px = sample(c.grey, c.alpha, c.levels);
    if (c.kind == png_kind::palette_trns)
      for (auto& p : px) p.a = p.r;  // few distinct colours, each with its own alpha
    auto twin = decode(encode_png(png_kind::rgba8, 9, 7, px));
    auto got = decode(encode_png(c.kind, 9, 7, px));
    ASSERT_TRUE(std::holds_alternative<decoded>(twin));
    ASSERT_TRUE(std::holds_alternative<decoded>(got));
    EXPECT_EQ(bytes_of(std::get<decoded>(got).pixels), bytes_of(std::get<decoded>(twin).pixels));
    EXPECT_EQ(std::get<decoded>(got).has_alpha, c.has_alpha);
  }
}

// The transparent pixel keeps its colour: 1, 2, 3 arrives as 3, 2, 1 with alpha 0, not as black.
TEST(png_loader, an_rgb_transparency_colour_becomes_alpha_zero) {
  std::vector<rgba> px = {{1, 2, 3, 0}, {200, 100, 50, 255}};
  auto got = decode(encode_png(png_kind::rgb_trns, 2, 1, px));
  ASSERT_TRUE(std::holds_alternative<decoded>(got));
  EXPECT_TRUE(std::get<decoded>(got).has_alpha);
  EXPECT_EQ(bytes_of(std::get<decoded>(got).pixels), (std::vector<uint8_t>{3, 2, 1, 0, 50, 100, 200, 255}));
}

TEST(png_loader, bad_input_fails_with_an_empty_text) {
  const std::string good = solid_png(16, 16, {10, 20, 30, 255});
  // The width is big-endian at bytes 16 to 19, after the 8-byte signature and the chunk's length
  // and type; 0x2001 is 8193.
  std::string wrong_size = good;
  // The header's width raised past the limit (the header CRC no longer matches either way).
  wrong_size[16] = 0, wrong_size[17] = 0, wrong_size[18] = 0x20, wrong_size[19] = 0x01;
  struct bad_case {
    const char* name;
    std::string bytes;
  };
  // Twenty bytes reach the end of the width but not the height. Cutting 20 from the end removes
  // the 12-byte IEND chunk and the last 8 bytes of the image data chunk.
  const bad_case cases[] = {
      {"empty", ""},
      {"not a PNG", "GIF89a this is not a picture at all, just some words"},
      {"signature only", good.substr(0, 8)},
      {"cut in the header", good.substr(0, 20)},
      {"cut in the image data", good.substr(0, good.size() - 20)},
      {"width above the limit", wrong_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), "");
  }
}

TEST(png_loader, sides_above_8192_are_refused_and_8192_is_not) {
  // Wide, one row: small to encode, and exactly at the limit.
  auto at_limit = decode(solid_png(8192, 1, {1, 2, 3, 255}));
  ASSERT_TRUE(std::holds_alternative<decoded>(at_limit));
  EXPECT_EQ(std::get<decoded>(at_limit).pixels.width, 8192);
  // The header CRC is right here, unlike in the patched picture above, so the width alone causes
  // the refusal.
  auto above = decode(solid_png(8193, 1, {1, 2, 3, 255}));
  ASSERT_TRUE(std::holds_alternative<std::string>(above));
}

}  // namespace
}  // namespace pls
