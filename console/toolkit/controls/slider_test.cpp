/*
 * Checks the skinned slider on a real trackbar window: number parsing, thumb length, description
 * keys, value exchange and the painted pixels. The fixture registers single-colour pictures and
 * shows a container with a one-colour background under the slider. For the pixel tests the window
 * is repainted, copied into a canvas and compared with a picture worked out from the trackbar's
 * geometry. The settings variant is built by hand, since the test needs it with a range of its own
 * choosing.
 */
#include "console/toolkit/controls/slider.h"

#include <gtest/gtest.h>

#include <climits>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using gui::testing::canvas;
using gui::testing::pixel;
using testing::desc;

// The three colours differ, so a pixel's colour tells which layer it came from.
constexpr COLORREF parent_colour = RGB(30, 140, 60);
constexpr COLORREF channel_colour = RGB(200, 40, 40);
constexpr COLORREF thumb_colour = RGB(40, 60, 220);

// An empty path leaves its key out of the description altogether, which gives a slider without
// that picture.
desc slider(const std::wstring& name, const std::wstring& channel, const std::wstring& thumb) {
  desc d(element_slider, name);
  d.align(0x3).offsets(10, 10, 100, 30).state(0x8).id(41);
  if (!channel.empty()) d.set(toolkit_keys::slider_channel, channel);
  if (!thumb.empty()) d.set(toolkit_keys::slider_thumb, thumb);
  return d;
}

// The container is declared last and is destroyed first, before the engine and the images its
// elements draw from.
struct slider_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  std::unique_ptr<testing::test_top_container> top;

  slider_fixture() {
    testing::use_test_factory();
    images.add(L"skin:bg.png", 8, 8, parent_colour);
    images.add(L"skin:channel.png", 100, 4, channel_colour);
    images.add(L"skin:thumb.png", 7, 12, thumb_colour);
  }
  // A slider over a tiled picture of one colour, in a shown top-level container.
  CSliderTS* make(const CParamBag& d) {
    // One uniform colour means the expected parent pixel is the same wherever the slider lies.
    const CParamBag background =
        desc(element_picture, L"bg").align(0x30).offsets(0, 0, 0, 0).state(0x108).path(L"skin:bg.png");
    top = std::make_unique<testing::test_top_container>(
        &root, desc(element_child_dialog, L"top").offsets(0, 0, 200, 80).state(0x8).children({background, d}));
    ::ShowWindow(top->m_hWnd, SW_SHOW);
    gui.pump();
    return dynamic_cast<CSliderTS*>(top->FindChild(d.Get(toolkit_keys::name).GetWString()));
  }
  // The slider's pixels as its window shows them, after every pending paint.
  std::unique_ptr<canvas> shot(CSliderTS* s) {
    ::InvalidateRect(s->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(s->m_hWnd);
    // Pending messages are handled before the copy, so the pixels read are those of a finished
    // paint.
    gui.pump();
    RECT r{};
    ::GetClientRect(s->m_hWnd, &r);
    auto c = std::make_unique<canvas>(r.right, r.bottom, RGB(255, 255, 255));
    HDC window = ::GetDC(s->m_hWnd);
    ::BitBlt(c->dc, 0, 0, r.right, r.bottom, window, 0, 0, SRCCOPY);
    ::ReleaseDC(s->m_hWnd, window);
    return c;
  }
};

// Drops the top byte, which is not part of the colour, so that only the colour is compared.
uint32_t rgb_at(const canvas& c, int x, int y) { return c.at(x, y) & 0xFFFFFF; }

// For messages: the text with every character beyond ASCII as "?".
std::string ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t ch : text) out += ch < 128 ? static_cast<char>(ch) : '?';
  return out;
}

// "2147483647" and "-2147483648" are the limits themselves and must come through exactly, while
// the longer numbers are cut to them. "12abc" keeps the digits before the first letter, and "- 3"
// has no digit directly after its sign.
TEST(decimal_prefix, reads_numbers_as_the_c_library_does) {
  struct row {
    const wchar_t* text;
    int value;
  } rows[] = {{L"2", 2},
              {L"abc", 0},
              {L"", 0},
              {L"  42", 42},
              {L"\t-7", -7},
              {L"+13", 13},
              {L"12abc", 12},
              {L"- 3", 0},
              {L"99999999999", INT_MAX},
              {L"-99999999999999999999", INT_MIN},
              {L"2147483647", INT_MAX},
              {L"-2147483648", INT_MIN},
              {L"\u0663", 0}};  // digits of other scripts are not read
  for (const row& r : rows) EXPECT_EQ(DecimalPrefix(r.text), r.value) << ascii(r.text);
}

// The lengths are 2 * 7 = 14 and 2 * 11 = 22. With an empty or unknown path no length is set, so
// the trackbar's own 20 remains.
TEST_F(slider_fixture, a_thumb_picture_sets_twice_its_width_as_thumb_length) {
  images.add(L"skin:wide.png", 11, 5, thumb_colour);
  struct row {
    const wchar_t* thumb;
    int length;
  } rows[] = {{L"skin:thumb.png", 14}, {L"skin:wide.png", 22}, {L"", 20}, {L"skin:missing.png", 20}};
  for (const row& r : rows) {
    CSliderTS* s = make(slider(L"s", L"skin:channel.png", r.thumb));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(::SendMessageW(s->m_hWnd, TBM_GETTHUMBLENGTH, 0, 0), r.length) << ascii(r.thumb);
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(s->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & (TBS_FIXEDLENGTH | TBS_DOWNISLEFT), TBS_FIXEDLENGTH | TBS_DOWNISLEFT);
    EXPECT_EQ(s->GetCtrlId(), 41);
  }
}

TEST_F(slider_fixture, key_16_is_the_channel_picture_and_never_a_tooltip) {
  desc tip(element_tooltip, L"tip");
  tip.set(toolkit_keys::tooltip_text, std::wstring(L"Help"));
  desc d = slider(L"s", L"", L"skin:thumb.png");
  // Key 16 could be taken for a tooltip description, so a real one is stored there to show that
  // the slider still makes no tooltip.
  d.set(toolkit_keys::slider_channel, tip.bag());  // even a nested description makes none
  CSliderTS* s = make(d);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetControlTooltip(), nullptr);
  // Creating again with TRUE runs the base step as well and replaces both picture paths, and still
  // no tooltip may appear.
  s->Create(slider(L"s", L"skin:channel.png", L"skin:thumb.png"), TRUE);
  EXPECT_EQ(s->GetControlTooltip(), nullptr);
  EXPECT_EQ(s->channel_picture(), L"skin:channel.png");
  EXPECT_EQ(s->thumb_picture(), L"skin:thumb.png");
}

TEST_F(slider_fixture, the_settings_slider_takes_its_position_as_text_and_the_access_mask) {
  make(slider(L"other", L"", L""));
  // A local object, so it is destroyed at the end of the test, before the fixture's container that
  // serves as its parent.
  CSliderParamTS s(top.get(), slider(L"s", L"", L"skin:thumb.png"));
  ASSERT_TRUE(s.CreateCtrlWindow(top->m_hWnd, nullptr, nullptr, 0, 0, 41, nullptr));
  ::SendMessageW(s.m_hWnd, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  ISettingsParamTS* settings = &s;
  // The range is 0 to 10, so "-3" ends at 0 and the huge number at 10. Masks 1, 2 and 3 disable
  // the window, while 4 and 8 leave it enabled: only the two low bits lock it.
  struct row {
    const wchar_t* value;
    DWORD access;
    const wchar_t* shown;
    bool enabled;
  } rows[] = {
      {L"2", 0, L"2", true},    {L"abc", 0, L"0", true}, {L"7", 1, L"7", false}, {L"3", 2, L"3", false},
      {L"4", 3, L"4", false},   {L"5", 4, L"5", true},   {L"-3", 0, L"0", true}, {L"99999999999", 0, L"10", true},
      {L" 6 x", 8, L"6", true}, {L"", 0, L"0", true},
  };
  for (const row& r : rows) {
    settings->SetValue(r.value, r.access);
    EXPECT_EQ(settings->GetValue(), r.shown) << ascii(r.value) << " " << r.access;
    // Reading through the parameter interface must give the same text as the settings interface.
    EXPECT_EQ(static_cast<IParamTS*>(&s)->GetValue(), r.shown);
    EXPECT_EQ(::IsWindowEnabled(s.m_hWnd) != 0, r.enabled) << ascii(r.value) << " " << r.access;
  }
  // The plain slider keeps the template's value: the access mask only.
  auto* plain = dynamic_cast<CSliderTS*>(top->FindChild(L"other"));
  ASSERT_NE(plain, nullptr);
  // The plain slider does not offer the settings interface, so a caller that looks for it by cast
  // gets null.
  EXPECT_EQ(dynamic_cast<ISettingsParamTS*>(static_cast<IObjectTS*>(plain)), nullptr);
  ::SendMessageW(plain->m_hWnd, TBM_SETPOS, TRUE, 9);
  static_cast<IParamTS*>(plain)->SetValue(L"3", 0);
  // The text "3" must leave the position at 9, and the value reads back empty whatever the
  // position is.
  EXPECT_EQ(plain->GetPosition(), 9);
  EXPECT_EQ(static_cast<IParamTS*>(plain)->GetValue(), L"");
}

TEST_F(slider_fixture, paints_parent_pixels_the_channel_and_the_thumb_centred_on_the_trackbar_thumb) {
  CSliderTS* s = make(slider(L"s", L"skin:channel.png", L"skin:thumb.png"));
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(::IsWindowVisible(s->m_hWnd));
  // A thumb rectangle wider than the picture: the picture is centred on it, rounding toward the left.
  ::SendMessageW(s->m_hWnd, TBM_SETTHUMBLENGTH, 20, 0);
  ::SendMessageW(s->m_hWnd, TBM_SETPOS, TRUE, 50);
  RECT thumb{};
  ::SendMessageW(s->m_hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // A length of 20 gives a rectangle 10 wide; the expected shift below depends on that, so the
  // test stops here if it differs.
  ASSERT_EQ(thumb.right - thumb.left, 10);
  const int thumb_x = thumb.left + 1;  // (10 - 7) / 2

  auto c = shot(s);
  ASSERT_EQ(c->width, 100);
  ASSERT_EQ(c->height, 30);
  for (int y = 0; y < c->height; ++y)
    for (int x = 0; x < c->width; ++x) {
      // The checks follow the paint order: a later match overrides an earlier one, so the thumb
      // wins where it overlaps the channel.
      COLORREF want = parent_colour;
      if (y < 4) want = channel_colour;  // its own size at the top-left corner
      if (x >= thumb_x && x < thumb_x + 7 && y >= thumb.top && y < thumb.top + 12) want = thumb_colour;
      ASSERT_EQ(rgb_at(*c, x, y), pixel(want)) << x << "," << y;
    }

  // Disabled: the thumb is gone, the channel stays.
  s->Enable(FALSE);
  // With the thumb gone, the four channel rows and the parent's colour must show where it was,
  // which also proves that the old frame is not kept.
  c = shot(s);
  for (int y = 0; y < c->height; ++y)
    for (int x = 0; x < c->width; ++x)
      ASSERT_EQ(rgb_at(*c, x, y), pixel(y < 4 ? channel_colour : parent_colour)) << x << "," << y;
}

TEST_F(slider_fixture, the_focus_rectangle_marks_the_client_edge_only) {
  CSliderTS* s = make(slider(L"s", L"", L"skin:thumb.png"));
  ASSERT_NE(s, nullptr);
  ::SetFocus(top->m_hWnd);
  // The focus is on the container here, so this shot is the same slider without the frame and
  // serves as the base for the comparison.
  auto without = shot(s);
  ::SetFocus(s->m_hWnd);
  ASSERT_EQ(::GetFocus(), s->m_hWnd);
  auto with = shot(s);
  // A dotted frame: every other pixel of the edge inverted, starting at the top-left corner.
  for (int y = 0; y < with->height; ++y)
    for (int x = 0; x < with->width; ++x) {
      const bool edge = x == 0 || y == 0 || x == with->width - 1 || y == with->height - 1;
      // Drawing the focus frame inverts pixels, so the expected value is the earlier pixel XORed
      // with white. On the top edge (0,0) and (2,0) change and (1,0) does not; inside the edge
      // nothing may differ.
      const uint32_t want = edge && (x + y) % 2 == 0 ? (without->at(x, y) ^ 0xFFFFFFu) : without->at(x, y);
      ASSERT_EQ(rgb_at(*with, x, y), want & 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(slider_fixture, keeps_a_back_buffer_of_its_window_size_through_resizes) {
  CSliderTS* s = make(slider(L"s", L"skin:channel.png", L""));
  ASSERT_NE(s, nullptr);
  // The widths lie on both sides of the channel's 100: at 40 and 70 it reaches the last column, at
  // 160 that column shows the parent. The zero size comes before the last one to show that the
  // slider recovers from having no buffer.
  for (SIZE size : {SIZE{40, 12}, SIZE{160, 40}, SIZE{0, 0}, SIZE{70, 24}}) {
    s->SetWidth(size.cx);
    s->SetHeight(size.cy);
    top->Relayout();
    // An empty window has no pixels to read; the step matters for the size that follows it.
    if (size.cx == 0) continue;
    auto c = shot(s);
    ASSERT_EQ(c->width, size.cx);
    // The channel picture's own width, cut by the window.
    EXPECT_EQ(rgb_at(*c, size.cx - 1, 0), pixel(size.cx <= 100 ? channel_colour : parent_colour)) << size.cx;
    // The window's last row (the canvas is its client area).
    EXPECT_EQ(rgb_at(*c, size.cx - 1, c->height - 1), pixel(parent_colour)) << size.cx;
  }
}

}  // namespace
}  // namespace pls
