/*
 * Checks window-backed elements against real windows: when a placement moves the window, how
 * visibility and enabling are read back from it, what is cut from the clip region, and how the
 * window's life ends with its element. The elements are children of a test container, described in
 * each test and looked up by name. The lifetime tests compare counters with a copy taken at the
 * start, so earlier counts do not matter.
 */
#include "console/toolkit/core/object_wnd.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using testing::desc;
using testing::test_top_container;
using testing::test_window_element;

struct window_element_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  void SetUp() override { testing::use_test_factory(); }
  CParamBag top_with(const std::vector<CParamBag>& children) {
    return desc(element_child_dialog, L"top").offsets(0, 0, 200, 100).state(0x8).children(children);
  }
};

TEST_F(window_element_fixture, moves_only_when_changed_or_forced) {
  test_top_container top(
      nullptr,
      top_with({desc(testing::element_test_window, L"w").align(0x3).offsets(10, 10, 50, 20).state(0x8).id(42)}));
  auto* w = dynamic_cast<test_window_element*>(top.FindChild(L"w"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetCtrlId(), 42);
  ASSERT_NE(w->GetHwnd(), nullptr);
  w->moves.clear();
  w->Place({0, 0, 200, 100}, FALSE);  // placed there by the first layout pass: unchanged, no call
  EXPECT_TRUE(w->moves.empty());
  // The offered rectangle shifts by 5 but keeps its size, so the placed one goes from (10, 10, 60,
  // 30) to (15, 10, 65, 30) and SWP_NOSIZE is set.
  w->Place({5, 0, 205, 100}, FALSE);  // a move only
  ASSERT_EQ(w->moves.size(), 1u);
  EXPECT_NE(w->moves[0] & SWP_NOSIZE, 0u);
  EXPECT_EQ(w->moves[0] & (SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE),
            static_cast<UINT>(SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE));
  w->Place({5, 0, 205, 100}, TRUE);  // forced
  EXPECT_EQ(w->moves.size(), 2u);
  // The offsets themselves do not change, but the next comparison is 50 x 20 against 0 x 0, so
  // SWP_NOSIZE must be absent.
  w->SetOffsets({10, 10, 50, 20});  // empties the placed rectangle: the next placement is a size change
  w->Place({5, 0, 205, 100}, FALSE);
  ASSERT_EQ(w->moves.size(), 3u);
  EXPECT_EQ(w->moves[2] & SWP_NOSIZE, 0u);
  const RECT r = w->GetPlacedRect();  // from the window itself
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 65);
  EXPECT_EQ(r.bottom, 30);
}

TEST_F(window_element_fixture, visibility_and_enabling_follow_the_window) {
  test_top_container top(nullptr,
                         top_with({desc(testing::element_test_window, L"w").offsets(0, 0, 10, 10).state(0x9)}));
  ShowWindow(top.m_hWnd, SW_SHOW);
  IObjectTS* w = top.FindChild(L"w");
  EXPECT_TRUE(w->IsVisible());
  EXPECT_TRUE(w->IsEnabled());  // the window answers, and it was never disabled
  w->Enable(FALSE);
  EXPECT_FALSE(IsWindowEnabled(w->GetHwnd()));
  EXPECT_EQ(w->GetState() & 0x1, 0x1u);
  // The item lacks the disabled bit, which clears it in the state and enables the window again;
  // item_nomove leaves align and offsets as they were.
  w->ApplyState(desc(202, L"w").state(0x8).set(toolkit_keys::item_nomove, 1u), FALSE);
  EXPECT_TRUE(IsWindowEnabled(w->GetHwnd()));
  EXPECT_TRUE(w->IsEnabled());
  w->Show(FALSE);
  EXPECT_FALSE(IsWindowVisible(w->GetHwnd()));
  EXPECT_FALSE(w->IsVisible());
  // ApplyDescription rereads the common keys but not the identifier, so 99 is ignored and the id
  // stays at the 0 it got from a description without one.
  w->ApplyDescription(desc(testing::element_test_window, L"w").state(0x8).id(99));
  EXPECT_EQ(w->GetCtrlId(), 0);  // key 7 is read once, at creation
}

TEST_F(window_element_fixture, a_hidden_window_or_an_empty_rectangle_excludes_nothing) {
  test_top_container top(nullptr, top_with({desc(testing::element_test_window, L"w").offsets(2, 2, 6, 6).state(0x8)}));
  ShowWindow(top.m_hWnd, SW_SHOW);
  IObjectTS* w = top.FindChild(L"w");
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 20);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT box{};
  w->Draw(dc, 0, 0);  // not placed yet: an empty rectangle
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right - box.left, 20);
  // Offsets 2, 2, 6, 6 with no align bits give (2, 2, 8, 8), so (3, 3) falls inside the area cut
  // out at the end and (1, 1) outside it.
  w->Place({0, 0, 20, 20}, FALSE);
  w->Show(FALSE);
  w->Draw(dc, 0, 0);
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right - box.left, 20);
  w->Show(TRUE);
  w->Draw(dc, 0, 0);
  EXPECT_FALSE(PtVisible(dc, 3, 3));
  EXPECT_TRUE(PtVisible(dc, 1, 1));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(window_element_fixture, deleting_with_a_live_window_cleans_up_once_and_detaches_first) {
  const auto before = testing::counts();
  gui::testing::message_spy spy;
  HWND h = nullptr;
  {
    test_top_container top(nullptr, top_with({desc(testing::element_test_window, L"w").state(0x8)}));
    h = top.FindChild(L"w")->GetHwnd();
    // The element goes while its window is alive. Its cleanup runs once, then the window is
    // detached and destroyed, so the spy still sees WM_DESTROY but the element no longer does.
    top.RemoveChild(L"w", TRUE);
    EXPECT_FALSE(IsWindow(h));
  }
  EXPECT_EQ(testing::counts().window_cleanups - before.window_cleanups, 1);
  EXPECT_EQ(testing::counts().messages_after_detach, before.messages_after_detach);
  EXPECT_EQ(testing::counts().windows_destroyed - before.windows_destroyed, 1);
  EXPECT_EQ(spy.messages_of(h, {WM_DESTROY}).size(), 1u);  // the window still got its own destruction
}

TEST_F(window_element_fixture, no_destroy_for_a_window_already_gone) {
  const auto before = testing::counts();
  gui::testing::message_spy spy;
  HWND h = nullptr;
  {
    test_top_container top(nullptr, top_with({desc(testing::element_test_window, L"w").state(0x8)}));
    IObjectTS* w = top.FindChild(L"w");
    h = w->GetHwnd();
    DestroyWindow(h);  // the window goes first; the element stays
    EXPECT_EQ(testing::counts().window_cleanups - before.window_cleanups, 1);
    // IsVisible asks the window and fails once that is gone; GetShowFlag returns the stored flag,
    // which nothing has cleared.
    EXPECT_FALSE(w->IsVisible());
    EXPECT_TRUE(w->GetShowFlag());
    // Forgets the destruction just made, so messages found after the block can come just from the
    // container and the element going away.
    spy.clear();
  }
  EXPECT_TRUE(spy.messages_of(h, {WM_DESTROY, WM_NCDESTROY}).empty());
  EXPECT_EQ(testing::counts().window_cleanups - before.window_cleanups, 1);
}

TEST_F(window_element_fixture, inside_a_windowless_pane_rectangles_are_relative_to_its_host) {
  test_top_container top(
      nullptr, top_with({desc(element_pane, L"pane")
                             .align(0x3)
                             .offsets(30, 20, 100, 60)
                             .state(0x8)
                             .children({desc(testing::element_test_window, L"w").offsets(5, 6, 10, 10).state(0x8)})}));
  ShowWindow(top.m_hWnd, SW_SHOW);
  gui.pump();
  IObjectTS* pane = top.FindChild(L"pane");
  IObjectTS* w = top.FindChild(L"w");
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetHwnd() != nullptr, true);
  EXPECT_EQ(GetParent(w->GetHwnd()), top.m_hWnd);
  RECT in_window{};
  GetWindowRect(w->GetHwnd(), &in_window);
  // The pane starts at (30, 20) and has no window of its own, so the child window sits in the top
  // window at 30 + 5 and 20 + 6. GetPlacedRect takes the pane's host origin off again and gives
  // (5, 6).
  EXPECT_EQ(in_window.left, 35);
  EXPECT_EQ(in_window.top, 26);
  const RECT r = w->GetPlacedRect();
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(pane->GetHwnd(), top.m_hWnd);  // a pane answers its ancestor's window
}

}  // namespace
}  // namespace pls
