/*
 * Runs CImageSetTS and CAnimateTS in a top container whose fake engine hands out a recording image
 * engine. The image set tests advance the clock in 40 ms steps and compare the frame index with
 * the recorded draws. The animation test writes a small clip to disk and watches which control
 * messages each Show sends.
 */
#include "console/toolkit/views/image_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "console/gui/controls/avi_clip_testutil.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/animate.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

std::wstring frame_name(int i) { return L"skin:spin" + std::to_wstring(i) + L".png"; }

// With 0 frames the frames key is left out altogether, so Create takes its branch for a missing
// key. A negative period travels as an unsigned bit pattern and is read back as a signed int.
CParamBag image_set(const std::wstring& name, int frames, int period, uint32_t state = 0x8) {
  std::vector<CParamBag> list;
  for (int i = 0; i < frames; ++i) list.push_back(desc(element_picture, L"f" + std::to_wstring(i)).path(frame_name(i)));
  desc d(element_image_set, name);
  d.align(0x3).offsets(10, 10, 16, 16).state(state).id(600);
  if (frames > 0) d.set(toolkit_keys::image_set_frames, testing::list_of(list));
  d.set(toolkit_keys::image_set_period, static_cast<uint32_t>(period));
  return d;
}

struct moving_fixture : ::testing::Test {
  moving_fixture() {
    testing::use_test_factory();
    // Registers the same names that image_set puts into its descriptions, enough for 17 frames,
    // each with its own shade of red.
    for (int i = 0; i < 17; ++i) images.add(frame_name(i), 16, 16, RGB(10 * i, 0, 0));
  }
  void make(const std::vector<CParamBag>& children) {
    top = std::make_unique<testing::test_top_container>(
        &engine, desc(element_child_dialog, L"top").offsets(0, 0, 200, 100).state(0x8).children(children));
    ShowWindow(top->m_hWnd, SW_SHOW);
    // Handles the messages that showing the window has queued, so a test starts from a painted
    // state.
    gui.pump();
  }
  template <class T>
  T* find(const std::wstring& name) {
    // An element of another type gives null, which the ASSERT_TRUE in each test turns into a
    // failure.
    return dynamic_cast<T*>(top->FindChild(name));
  }
  // The pictures drawn since the last call.
  std::vector<std::wstring> drawn() {
    std::vector<std::wstring> names;
    for (const auto& d : images.draws()) names.push_back(d.name);
    // Clearing here is what limits the next call to newer draws.
    images.clear_records();
    return names;
  }
  // The order matters: engine takes the address of images, and top, declared last, is destroyed
  // first while both still exist.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  std::unique_ptr<testing::test_top_container> top;
};

TEST_F(moving_fixture, seventeen_frames_at_40_ms_wrap_from_the_last_to_the_first_while_visible) {
  make({image_set(L"spin", 17, 40)});
  auto* spin = find<CImageSetTS>(L"spin");
  ASSERT_TRUE(spin && spin->m_hWnd);
  EXPECT_EQ(spin->pictures().size(), 17u);
  EXPECT_EQ(spin->GetControlTooltip(), nullptr) << "the frames under key 16 are no tooltip";
  EXPECT_EQ(spin->GetIndex(), 0u);
  // Discards the draws of the first showing, so that the lists below hold only what the timer
  // caused.
  drawn();
  // Sixteen ticks lead from frame 0 to frame 16, the last of 17; the one after them must wrap.
  for (int tick = 0; tick < 16; ++tick) gui.advance(40);
  EXPECT_EQ(spin->GetIndex(), 16u);
  EXPECT_EQ(drawn().back(), frame_name(16));
  gui.advance(40);
  EXPECT_EQ(spin->GetIndex(), 0u);
  EXPECT_EQ(drawn(), (std::vector<std::wstring>{frame_name(0)}));

  spin->Show(FALSE);
  // The timer goes on while the window is hidden, but OnTimer skips the step. One tick after
  // showing gives 1, so hidden ticks are not made up for.
  for (int tick = 0; tick < 5; ++tick) gui.advance(40);
  EXPECT_EQ(spin->GetIndex(), 0u) << "a hidden image set keeps its frame";
  spin->Show(TRUE);
  gui.advance(40);
  EXPECT_EQ(spin->GetIndex(), 1u);
  spin->SetIndex(99);
  EXPECT_EQ(spin->GetIndex(), 16u);
}

TEST_F(moving_fixture, no_timer_for_a_zero_or_negative_period_and_no_frames_paint_only_the_background) {
  // The first two sets have frames but no timer; the third has a timer but no frames, so its index
  // must survive wrapping in an empty list.
  make({image_set(L"still", 17, 0), image_set(L"negative", 17, -40), image_set(L"empty", 0, 40)});
  auto* still = find<CImageSetTS>(L"still");
  auto* negative = find<CImageSetTS>(L"negative");
  auto* empty = find<CImageSetTS>(L"empty");
  ASSERT_TRUE(still && negative && empty && empty->m_hWnd);
  for (int tick = 0; tick < 5; ++tick) gui.advance(40);
  EXPECT_EQ(still->GetIndex(), 0u);
  EXPECT_EQ(negative->GetIndex(), 0u);
  EXPECT_EQ(empty->GetIndex(), 0u);
  // From here on the records can only come from the repaint of the empty set, which UpdateWindow
  // carries out before it returns.
  images.clear_records();
  InvalidateRect(empty->m_hWnd, nullptr, TRUE);
  UpdateWindow(empty->m_hWnd);
  EXPECT_TRUE(images.requests().empty());
  EXPECT_TRUE(images.draws().empty());
  // There is no last frame to clamp to, so the index falls back to 0.
  empty->SetIndex(3);
  EXPECT_EQ(empty->GetIndex(), 0u);
}

CParamBag animation(const std::wstring& name, const std::wstring& clip) {
  return desc(element_animate, name)
      .align(0x3)
      .offsets(40, 10, 32, 32)
      .state(0)
      .id(610)
      .set(toolkit_keys::animate_clip, clip);
}

TEST_F(moving_fixture, the_clip_opens_at_the_first_show_plays_and_stops_and_mouse_messages_reach_the_parent) {
  const std::string file = ::testing::TempDir() + "/toolkit_views_clip.avi";
  {
    gui::testing::clip_spec spec;
    spec.width = 1;
    spec.height = 1;
    spec.frames = {gui::testing::rgb24_frame(1, {{0xFF0000}})};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the control opens it.
    std::ofstream(file, std::ios::binary) << gui::testing::make_avi(spec);
  }
  // Only this name is mapped to the file; the second animation's name has no clip behind it and
  // exercises the failing open.
  images.resolve(L"skin:busy.avi", std::wstring(file.begin(), file.end()));
  make({animation(L"busy", L"skin:busy.avi"), animation(L"never", L"skin:missing.avi")});
  auto* busy = find<CAnimateTS>(L"busy");
  auto* never = find<CAnimateTS>(L"never");
  ASSERT_TRUE(busy && busy->m_hWnd && never && never->m_hWnd);
  EXPECT_EQ(busy->clip_path(), std::wstring(file.begin(), file.end()));
  EXPECT_EQ(busy->GetControlTooltip(), nullptr);

  message_spy spy;
  busy->Show(FALSE);
  EXPECT_EQ(spy.messages_of(busy->m_hWnd, {ACM_OPENW, ACM_PLAY, ACM_STOP}), (std::vector<UINT>{ACM_STOP}))
      << "hiding a never opened clip only stops it";
  EXPECT_FALSE(busy->IsOpened());
  spy.clear();
  busy->Show(TRUE);
  EXPECT_EQ(spy.messages_of(busy->m_hWnd, {ACM_OPENW, ACM_PLAY, ACM_STOP}), (std::vector<UINT>{ACM_OPENW, ACM_PLAY}));
  EXPECT_TRUE(busy->IsOpened());
  EXPECT_TRUE(SendMessageW(busy->m_hWnd, ACM_ISPLAYING, 0, 0));
  EXPECT_TRUE(IsWindowVisible(busy->m_hWnd));
  spy.clear();
  // opened_ is already set, so this call plays the clip again without a second open.
  busy->Show(TRUE);
  EXPECT_EQ(spy.messages_of(busy->m_hWnd, {ACM_OPENW, ACM_PLAY}), (std::vector<UINT>{ACM_PLAY}));

  never->Show(TRUE);
  EXPECT_FALSE(never->IsOpened());
  EXPECT_TRUE(IsWindowVisible(never->m_hWnd)) << "a clip that cannot be opened leaves an empty shown window";

  spy.clear();
  // OnMouse hands lParam on unchanged, so the point to look for at the parent is exactly the one
  // given here.
  gui.move(busy->m_hWnd, 5, 7);
  bool reached = false;
  for (const auto& m : spy.only({WM_MOUSEMOVE}))
    if (m.hwnd == top->m_hWnd && m.lParam == MAKELPARAM(5, 7)) reached = true;
  EXPECT_TRUE(reached) << "the parent sees the move in the animation's own coordinates";
  std::remove(file.c_str());
}

}  // namespace
}  // namespace pls
