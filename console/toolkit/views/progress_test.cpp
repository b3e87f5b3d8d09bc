/*
 * Checks the picture progress indicator and the bare progress and status bars inside one top
 * container. The indicator's description holds six pictures and three layout states, each listing
 * the pictures it shows. The tests drive it through steps, ranges and positions, then compare the
 * shown pictures, the width of the processing picture and the position kept. The bare bars are
 * driven directly through their window handles.
 */
#include "console/toolkit/views/progress.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// shown reports names in this order, so the expected lists in the tests must follow it.
const wchar_t* const pictures[] = {L"progress_bg", L"progress_begin",    L"progress_processing",
                                   L"progress_do", L"progress_finished", L"progress_end"};

// Serves both for the real child pictures and for the items of a layout state, told apart by the
// code; only a real picture gets an image path. The processing picture starts 10 wide and the
// others 200, which makes a change of its width easy to tell.
desc picture(const std::wstring& name, int code) {
  desc d(code, name);
  d.align(0x3).offsets(0, 0, name == L"progress_processing" ? 10 : 200, 20).state(0x8);
  if (code == element_picture) d.path(L"skin:" + name + L".png");
  return d;
}

// A state's items refer to the child pictures by name; 0x8, set in picture, is what makes them
// shown when the state is applied.
CParamBag state(const std::wstring& name, const std::vector<std::wstring>& shown) {
  std::vector<CParamBag> items;
  for (const auto& p : shown) items.push_back(picture(p, 202));
  return testing::layout_state(name, items);
}

CParamBag progress_ex() {
  std::vector<CParamBag> children;
  for (const wchar_t* p : pictures) children.push_back(picture(p, element_picture));
  return desc(element_progress_bar_ex, L"progress")
      .align(0x3)
      .offsets(10, 10, 200, 20)
      .state(0x8)
      .children(children)
      .states({state(L"init", {L"progress_bg", L"progress_begin"}),
               state(L"process", {L"progress_bg", L"progress_processing", L"progress_do"}),
               state(L"finish", {L"progress_finished", L"progress_end"})});
}

struct progress_fixture : ::testing::Test {
  progress_fixture() {
    testing::use_test_factory();
    // The images are registered under the same paths that picture writes into the descriptions,
    // before any window is made.
    for (const wchar_t* p : pictures) images.add(std::wstring(L"skin:") + p + L".png", 10, 20, RGB(0, 120, 0));
  }
  CProgressBarExTS* make() {
    top = std::make_unique<testing::test_top_container>(
        &engine,
        desc(element_child_dialog, L"top")
            .offsets(0, 0, 300, 100)
            .state(0x8)
            .children({progress_ex(), desc(element_progress_bar, L"bar").align(0x3).offsets(10, 40, 200, 16).state(0xC),
                       desc(element_status_bar, L"status").align(0x3).offsets(0, 80, 300, 20).state(0x8)}));
    // The window is really shown, so a later change of state also goes through the part that
    // suspends drawing.
    ShowWindow(top->m_hWnd, SW_SHOW);
    gui.pump();
    return dynamic_cast<CProgressBarExTS*>(top->FindChild(L"progress"));
  }
  std::vector<std::wstring> shown(CProgressBarExTS* p) {
    std::vector<std::wstring> names;
    for (const wchar_t* name : pictures)
      if (IObjectTS* child = p->CChildDlgTS::FindChild(name); child && child->GetShowFlag()) names.push_back(name);
    return names;
  }
  // Destroyed in reverse order: the container first, then the engine it points to, then the images
  // the engine points to.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  std::unique_ptr<testing::test_top_container> top;
};

// Steps 0, 1 and 2 select init, process and finish. An unknown step or state name must leave both
// the state name and the pictures as they were, since the lookup fails before anything is hidden.
TEST_F(progress_fixture, a_new_indicator_shows_init_and_steps_switch_the_pictures) {
  CProgressBarExTS* p = make();
  ASSERT_TRUE(p && p->m_hWnd);
  EXPECT_EQ(p->GetLayoutState(), L"init");
  EXPECT_EQ(shown(p), (std::vector<std::wstring>{L"progress_bg", L"progress_begin"}));
  p->SetProgressStep(1);
  EXPECT_EQ(p->GetLayoutState(), L"process");
  EXPECT_EQ(shown(p), (std::vector<std::wstring>{L"progress_bg", L"progress_processing", L"progress_do"}));
  p->SetProgressStep(5);
  EXPECT_EQ(p->GetLayoutState(), L"process") << "an unknown step changes nothing";
  p->SetProgressStep(2);
  EXPECT_EQ(shown(p), (std::vector<std::wstring>{L"progress_finished", L"progress_end"}));
  p->SetProgressState(L"no such state");
  EXPECT_EQ(p->GetLayoutState(), L"finish");
  p->SetProgressStep(0);
  EXPECT_EQ(p->GetLayoutState(), L"init");
}

TEST_F(progress_fixture, the_position_sets_the_processing_picture_s_share_of_the_width) {
  CProgressBarExTS* p = make();
  ASSERT_TRUE(p && p->m_hWnd);
  auto* processing = dynamic_cast<CPictureTS*>(p->CChildDlgTS::FindChild(L"progress_processing"));
  ASSERT_NE(processing, nullptr);
  p->SetProgressStep(1);
  // No range is set yet, so it is 0 to 0: the 40 is clamped to 0 and the width keeps the 10 from
  // the description.
  p->SetPos(40);
  EXPECT_EQ(processing->GetOffsets().right, 10) << "minimum and maximum equal: the width stays";
  EXPECT_EQ(p->GetPos(), 0u);
  p->SetRange(0, 100);
  struct row {
    unsigned pos, width, kept;
  };
  // The indicator is 200 wide, so each unit of the range is worth 2: 33 gives 66. The 150 is
  // clamped to 100 and fills the whole width.
  for (const row& r : {row{33, 66, 33}, row{150, 200, 100}, row{0, 0, 0}, row{100, 200, 100}}) {
    p->SetPos(r.pos);
    EXPECT_EQ(processing->GetOffsets().right, static_cast<LONG>(r.width)) << r.pos;
    EXPECT_EQ(p->GetPos(), r.kept) << r.pos;
  }
  // A maximum below the minimum is raised to it, giving 50 to 50; the 100 left by the last row is
  // pulled down to 50.
  p->SetRange(50, 10);
  EXPECT_EQ(p->GetMaximum(), 50u);
  EXPECT_EQ(p->GetPos(), 50u);
}

TEST_F(progress_fixture, bare_progress_and_status_bars_are_the_standard_controls_with_the_template_s_styles) {
  make();
  auto* bar = dynamic_cast<CProgressBarTS*>(top->FindChild(L"bar"));
  auto* status = dynamic_cast<CStatusBarTS*>(top->FindChild(L"status"));
  ASSERT_TRUE(bar && bar->m_hWnd && status && status->m_hWnd);
  // The bar's state is 0xC and the status bar's 0x8; only the bar is expected to have the client
  // edge.
  EXPECT_TRUE(GetWindowLongW(bar->m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_FALSE(GetWindowLongW(status->m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  CProgressBarCtrl(bar->m_hWnd).SetRange32(0, 10);
  CProgressBarCtrl(bar->m_hWnd).SetPos(7);
  EXPECT_EQ(CProgressBarCtrl(bar->m_hWnd).GetPos(), 7);
  EXPECT_TRUE(CStatusBarCtrl(status->m_hWnd).SetText(0, L"Ready"));
  EXPECT_EQ(bar->GetControlTooltip(), nullptr);
}

}  // namespace
}  // namespace pls
