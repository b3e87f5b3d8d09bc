/*
 * Checks read_avi_clip against clips that make_avi builds in memory from a clip_spec. Good clips
 * are compared pixel by pixel, top row first, for the uncompressed depths and for RLE8. Bad ones
 * are made from a good clip by one change, by cutting it short, or by asking for too many pixels,
 * and must give no clip at all. Coded bytes written by hand carry an explicit length, because they
 * contain zero bytes that would otherwise end the string.
 */
#include "console/gui/controls/avi_clip.h"

#include <gtest/gtest.h>

#include "console/gui/controls/avi_clip_testutil.h"

namespace pls::gui::controls {
namespace {

using testing::clip_spec;
using testing::make_avi;
using testing::rgb24_frame;

constexpr uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;

TEST(avi_clip, uncompressed_frames_come_out_top_row_first_at_the_streams_rate) {
  clip_spec spec;
  spec.width = 3;  // rows of 9 bytes padded to 12
  spec.height = 2;
  spec.rate = 25;
  spec.scale = 2;
  spec.frames = {rgb24_frame(3, {{red, green, blue}, {white, red, green}}),
                 rgb24_frame(3, {{blue, blue, blue}, {green, green, green}})};
  auto clip = read_avi_clip(make_avi(spec));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width, 3);
  EXPECT_EQ(clip->height, 2);
  // 25 frames in 2 seconds: 1000000 * 2 / 25.
  EXPECT_EQ(clip->frame_period_us, 80000u);
  ASSERT_EQ(clip->frames.size(), 2u);
  EXPECT_EQ(clip->frames[0], (std::vector<uint32_t>{red, green, blue, white, red, green}));
  EXPECT_EQ(clip->frames[1], (std::vector<uint32_t>{blue, blue, blue, green, green, green}));
}

TEST(avi_clip, eight_and_thirty_two_bit_frames_bottom_up_and_top_down) {
  clip_spec eight;
  eight.width = 2;
  eight.height = 2;
  eight.bits = 8;
  eight.palette = {red, green, blue};
  // Each row is 2 index bytes padded to 4. Index 7 lies past the three palette entries and comes
  // out as 0.
  eight.frames = {std::string("\x02\x01\0\0\x00\x07\0\0", 8)};  // bottom row blue, green; top row red, (7: none)
  auto clip = read_avi_clip(make_avi(eight));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frames[0], (std::vector<uint32_t>{red, 0, blue, green}));

  // The same bytes with a negative height: the row stored first is now the top one.
  eight.top_down = true;
  clip = read_avi_clip(make_avi(eight));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frames[0], (std::vector<uint32_t>{blue, green, red, 0}));

  clip_spec wide;
  wide.width = 1;
  wide.height = 2;
  wide.bits = 32;
  // One pixel of 32 bits fills a 4-byte row, so there is no padding; the bytes are B, G, R and one
  // unused.
  wide.frames = {std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8)};  // bottom red, top blue
  clip = read_avi_clip(make_avi(wide));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frames[0], (std::vector<uint32_t>{blue, red}));
}

TEST(avi_clip, rle8_runs_absolute_runs_skips_and_later_frames_changing_only_part) {
  clip_spec spec;
  spec.width = 4;
  spec.height = 2;
  spec.bits = 8;
  spec.rle8 = true;
  spec.palette = {white, red, green, blue};
  // Bottom row: a run of 4 red. End of line. Top row: absolute 3 pixels (blue, green, blue) + pad, one
  // run of 1 white. End of picture.
  spec.frames.push_back(std::string("\x04\x01\x00\x00\x00\x03\x03\x02\x03\x00\x01\x00\x00\x01", 14));
  // Skip 2 right, 1 up; one green; end: the rest stays as it was.
  spec.frames.push_back(std::string("\x00\x02\x02\x01\x01\x02\x00\x01", 8));
  auto clip = read_avi_clip(make_avi(spec));
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->frames.size(), 2u);
  EXPECT_EQ(clip->frames[0], (std::vector<uint32_t>{blue, green, blue, white, red, red, red, red}));
  // The skip moves from the bottom left to column 2 of the top row, so just the third pixel turns
  // from blue to green.
  EXPECT_EQ(clip->frames[1], (std::vector<uint32_t>{blue, green, green, white, red, red, red, red}));
}

TEST(avi_clip, bad_clips_do_not_open) {
  clip_spec good;
  good.frames = {rgb24_frame(4, {{red, red, red, red}, {blue, blue, blue, blue}})};
  // The unchanged clip must open, or the failures below would prove nothing about their changes.
  ASSERT_TRUE(read_avi_clip(make_avi(good)));

  // Works on a copy, so one case's change does not reach the next.
  auto with = [&](auto change) {
    clip_spec s = good;
    change(s);
    return make_avi(s);
  };
  // The frame cut to 20 bytes lacks 4 of its 24 (two rows of 12). Without a palette the header's
  // colour count is 0, which asks for 256 colours, but no table follows it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"more frames promised than held", with([](clip_spec& s) { s.claimed_frames = 2; })},
      {"a frame shorter than its size", with([](clip_spec& s) { s.frames[0].resize(20); })},
      {"no frames", with([](clip_spec& s) { s.frames.clear(); })},
      {"a width of zero", with([](clip_spec& s) { s.width = 0; })},
      {"a side over the limit", with([](clip_spec& s) { s.width = 5000; })},
      {"16-bit frames", with([](clip_spec& s) { s.bits = 16; })},
      {"8 bits without a palette", with([](clip_spec& s) { s.bits = 8; })},
      {"an RLE8 run past the row", with([](clip_spec& s) {
         s.bits = 8, s.rle8 = true, s.palette = {red};
         // A run of 5 in a row of 4 pixels.
         s.frames = {std::string("\x05\x00", 2)};
       })},
      {"an RLE8 absolute run past the data", with([](clip_spec& s) {
         s.bits = 8, s.rle8 = true, s.palette = {red};
         // The code announces 4 pixels, but 2 bytes follow.
         s.frames = {std::string("\x00\x04\x00\x00", 4)};
       })},
      {"RLE8 rows past the top", with([](clip_spec& s) {
         s.bits = 8, s.rle8 = true, s.palette = {red};
         // Three line ends lead past the 2 rows. They pass by themselves; the run of one pixel
         // after them is what fails.
         s.frames = {std::string("\x00\x00\x00\x00\x00\x00\x01\x00", 8)};
       })},
      {"not a clip", std::string("RIFF\x04\0\0\0WAVE", 12)},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_avi_clip(c.bytes)) << c.name;

  // Cut anywhere, the file claims more than it holds.
  const std::string whole = make_avi(good);
  // Below 12 bytes the RIFF header is incomplete; from there on its size field exceeds what is
  // left.
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(read_avi_clip(whole.substr(0, n))) << n;
}

TEST(avi_clip, frames_over_the_pixel_budget_do_not_open) {
  clip_spec spec;
  spec.width = 2048;
  spec.height = 2048;
  spec.bits = 8;
  spec.rle8 = true;
  spec.palette = {red};
  // 2048 x 2048 is exactly max_clip_pixels, so one frame still fits and two do not. The data is a
  // bare end mark, which shows that the budget goes by decoded pixels and not by file size.
  spec.frames.assign(2, std::string("\x00\x01", 2));  // two tiny frames of 4M pixels each
  EXPECT_FALSE(read_avi_clip(make_avi(spec)));
  spec.frames.resize(1);
  EXPECT_TRUE(read_avi_clip(make_avi(spec)));
}

}  // namespace
}  // namespace pls::gui::controls
