// The animation control: clips that open and those that do not, frames shown at the clip's rate on the
// layer's clock, the transparent background colour, repeats and stopping.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "console/gui/controls/avi_clip_testutil.h"
#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

constexpr uint32_t red = 0xFF0000, green = 0x00FF00, white = 0xFFFFFF;

// A file in the test's folder, removed at the end. The name carries the process id: the tests run as
// processes side by side, and one's removal must not take another's clip away.
struct clip_file {
  explicit clip_file(const std::string& bytes, const char* name = "clip.avi")
      : path(::testing::TempDir() + std::to_string(::getpid()) + "_" + name) {
    std::ofstream(path, std::ios::binary) << bytes;
    wide.assign(path.begin(), path.end());
  }
  ~clip_file() { std::remove(path.c_str()); }
  std::string path;
  std::wstring wide;
};

// Two frames of 2x2 at 10 a second: white with a red pixel, then white with a green one (bottom right).
std::string two_frames() {
  clip_spec spec;
  spec.width = 2;
  spec.height = 2;
  spec.frames = {rgb24_frame(2, {{white, white}, {white, red}}), rgb24_frame(2, {{white, white}, {white, green}})};
  return make_avi(spec);
}

COLORREF pixel_at(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

BOOL open(HWND anim, const std::wstring& path) {
  return static_cast<BOOL>(SendMessageW(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(path.c_str())));
}

TEST(animate, opens_only_clips_that_read_whole_and_plays_until_stopped) {
  control_host f;
  HWND anim = f.make(ANIMATE_CLASSW, 0, 1, 10, 10, 32, 32, L"");
  clip_file good(two_frames()), cut(two_frames().substr(0, 100), "cut.avi"), other("not a clip at all", "other.bin");
  EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF)));  // nothing open
  EXPECT_FALSE(open(anim, other.wide));
  EXPECT_FALSE(open(anim, cut.wide));
  EXPECT_FALSE(open(anim, L"/no/such/clip.avi"));
  EXPECT_TRUE(open(anim, good.wide));
  EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 2)));  // no frame 2
  EXPECT_TRUE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF)));
  EXPECT_TRUE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  SendMessageW(anim, ACM_STOP, 0, 0);
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  SendMessageW(anim, ACM_OPENW, 0, 0);  // closed
  EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF)));
}

TEST(animate, frames_follow_the_clips_rate_and_the_background_colour_shows_the_parents) {
  control_host f;
  HWND plain = f.make(ANIMATE_CLASSW, 0, 1, 10, 10, 2, 2, L"");
  HWND clear = f.make(ANIMATE_CLASSW, ACS_TRANSPARENT, 2, 40, 10, 2, 2, L"");
  clip_file clip(two_frames());
  ASSERT_TRUE(open(plain, clip.wide));
  ASSERT_TRUE(open(clear, clip.wide));
  for (HWND h : {plain, clear}) SendMessageW(h, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  f.gui.pump();
  EXPECT_EQ(pixel_at(plain, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(pixel_at(plain, 0, 0), RGB(255, 255, 255));
  // The clip's background (its first pixel's colour) is the parent's colour in the transparent one.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(pixel_at(clear, 0, 0), face);
  EXPECT_EQ(pixel_at(clear, 1, 1), RGB(255, 0, 0));

  f.gui.advance(60);
  EXPECT_EQ(pixel_at(plain, 1, 1), RGB(255, 0, 0));  // not yet a tenth of a second
  f.gui.advance(50);
  EXPECT_EQ(pixel_at(plain, 1, 1), RGB(0, 255, 0));
  f.gui.advance(100);
  EXPECT_EQ(pixel_at(plain, 1, 1), RGB(255, 0, 0));  // round again

  SendMessageW(plain, ACM_STOP, 0, 0);
  f.gui.advance(300);
  EXPECT_EQ(pixel_at(plain, 1, 1), RGB(255, 0, 0));
}

TEST(animate, a_counted_play_stops_after_its_rounds) {
  control_host f;
  HWND anim = f.make(ANIMATE_CLASSW, 0, 1, 10, 10, 2, 2, L"");
  clip_file clip(two_frames());
  ASSERT_TRUE(open(anim, clip.wide));
  SendMessageW(anim, ACM_PLAY, 2, MAKELPARAM(0, 0xFFFF));
  for (int i = 0; i < 3; ++i) f.gui.advance(100);
  EXPECT_TRUE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  f.gui.advance(100);
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
}

TEST(animate, a_hidden_clip_lets_its_timer_go_and_goes_on_from_its_frame_when_shown) {
  control_host f;
  HWND anim = f.make(ANIMATE_CLASSW, 0, 1, 10, 10, 2, 2, L"");
  clip_file clip(two_frames());
  ASSERT_TRUE(open(anim, clip.wide));
  SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  f.gui.pump();
  ShowWindow(anim, SW_HIDE);
  message_spy spy;
  f.gui.advance(100);  // the first tick finds it hidden
  f.gui.advance(1000);
  EXPECT_EQ(spy.messages_of(anim, {WM_TIMER}).size(), 1u);
  EXPECT_TRUE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));

  ShowWindow(anim, SW_SHOW);
  f.gui.pump();
  EXPECT_EQ(pixel_at(anim, 1, 1), RGB(255, 0, 0));  // where it paused
  f.gui.advance(100);
  EXPECT_EQ(pixel_at(anim, 1, 1), RGB(0, 255, 0));
  SendMessageW(anim, ACM_STOP, 0, 0);
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
}

}  // namespace
}  // namespace pls::gui::testing
