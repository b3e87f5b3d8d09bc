#include "console/toolkit/selectors/tab_button.h"

#include "console/toolkit/core/drawing.h"
#include "console/toolkit/selectors/tab_control.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/testing/tab_fixture_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using namespace testing;
using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

TEST_F(tab_fixture, the_close_rectangle_comes_from_the_face_moved_to_the_origin_when_it_starts_inside) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 1);
  CTabButtonTS* b = tabs->button_of(L"t1");
  const struct {
    RECT face;
    RECT close;
  } cases[] = {
      {{0, 0, 100, 24}, {80, 4, 96, 20}},
      {{20, 0, 120, 24}, {80, 4, 96, 20}},  // starts right of the window: moved to (0, 0)
      {{-30, 0, 70, 24}, {50, 4, 66, 20}},  // scrolled partly out: the close button moves with the face
      {{0, 0, 0, 0}, {80, 4, 96, 20}},      // no face yet: still a rectangle from the offsets
  };
  for (const auto& c : cases) {
    b->SetFaceRect(c.face);
    const RECT r = b->GetCloseRect();
    EXPECT_TRUE(EqualRect(&r, &c.close)) << c.face.left << ": " << r.left << "," << r.top << "," << r.right << ","
                                         << r.bottom;
  }
}

TEST_F(tab_fixture, a_close_click_needs_press_and_release_inside_and_leaves_no_capture_or_press) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 2);
  CTabButtonTS* b = tabs->button_of(L"t2");
  HWND h = b->m_hWnd;
  std::vector<std::wstring> closes;
  const int observer = gui::add_message_observer([&](HWND to, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    if (to == dialog->m_hWnd && msg == WM_TAB_CLOSE) closes.push_back(reinterpret_cast<const wchar_t*>(lParam));
  });
  gui.move(h, 85, 10);
  EXPECT_TRUE(b->close_hover());
  EXPECT_TRUE(b->IsHover());  // outside of drawing the close button, the tab's own hover
  gui.press(h, 85, 10);
  EXPECT_TRUE(b->close_pressed());
  gui.release(h, 40, 10);
  EXPECT_TRUE(closes.empty());
  EXPECT_TRUE(b->close_pressed());  // until the next release inside
  // A later press on the tab itself disarms it: releasing that press over the close button closes nothing.
  gui.press(h, 40, 10);
  EXPECT_FALSE(b->close_pressed());
  gui.release(h, 85, 10);
  EXPECT_TRUE(closes.empty());
  gui.press(h, 85, 10);
  gui.release(h, 86, 12);
  gui::remove_message_observer(observer);
  EXPECT_EQ(closes, (std::vector<std::wstring>{L"t2"}));
  EXPECT_FALSE(b->close_pressed());
  EXPECT_FALSE(b->IsPressed());
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(tabs->tabs().size(), 2u);  // closing is the parent's decision
}

TEST_F(tab_fixture, a_release_in_the_close_rectangle_without_a_press_there_is_the_buttons_click) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 2);
  CTabButtonTS* b = tabs->button_of(L"t1");
  message_spy spy;
  gui.press(b->m_hWnd, 20, 10);
  gui.move(b->m_hWnd, 85, 10);
  gui.release(b->m_hWnd, 85, 10);
  EXPECT_TRUE(spy.messages_of(dialog->m_hWnd, {WM_TAB_CLOSE}).empty());
  size_t clicks = 0;
  for (const auto& m : spy.only({WM_COMMAND}))
    // The window identifier is 0: the tab selection the button posts carries its control identifier.
    if (m.hwnd == tabs->m_hWnd && m.lParam == reinterpret_cast<LPARAM>(b->m_hWnd) &&
        m.wParam == MAKEWPARAM(0, BN_CLICKED))
      ++clicks;
  EXPECT_EQ(clicks, 1u);
}

TEST_F(tab_fixture, golden_strip_scrolled_by_150_a_partly_shown_tab_and_a_hot_close_button) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 5);
  tabs->SelectTab(L"t5");
  gui.pump();
  ASSERT_EQ(tabs->scroll(), 150);
  gui.move(tabs->button_of(L"t5")->m_hWnd, 88, 12);
  ASSERT_TRUE(tabs->button_of(L"t5")->close_hover());
  CMemoryDC canvas(SIZE{420, 66});
  ASSERT_NE(canvas.dc(), nullptr);
  RECT all{0, 0, 420, 66};
  HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
  ::FillRect(canvas.dc(), &all, white);
  ::DeleteObject(white);
  tabs->PaintRegion(canvas.dc(), 5, 5, FALSE);
  // One tab alone, 70 pixels of its 100 shown: the face starts 30 pixels left of its window.
  CTabButtonTS* partial = tabs->button_of(L"t3");
  partial->SetFaceRect(RECT{-30, 0, 70, 24});
  ::SetWindowPos(partial->m_hWnd, nullptr, 0, 0, 70, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetViewportOrgEx(canvas.dc(), 5, 37, nullptr);
  partial->DrawTab(canvas.dc(), FALSE);
  ::SetViewportOrgEx(canvas.dc(), 0, 0, nullptr);
  testing::expect_golden(gui::png_of_dc(canvas.dc()), "tabs.png");
}

}  // namespace
}  // namespace pls
