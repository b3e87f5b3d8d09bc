/*
 * Creates top-level dialogs from small descriptions and checks what the system reports about them:
 * track sizes, window rectangle, styles and membership in the message loop. Expected frame sizes
 * are computed from the system metrics and the work area, so they follow the desktop the tests run
 * on. A test calls make first, which creates the window and pumps its messages, and then asks the
 * live window, mostly through answered.
 */
#include "console/toolkit/core/base_dialog.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/menu/menu_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

// Records the track sizes the dialog answers while its WM_INITDIALOG starts.
class early_dialog : public CBaseDlgTS {
 public:
  early_dialog(IPLSEngine* root, const CParamBag& d) : CBaseDlgTS(nullptr, root, d, nullptr) {}
  // The line after this one runs ahead of the chained map, so the sizes are recorded before the
  // dialog handles WM_INITDIALOG itself. The nested message is a different one and does not come
  // back here.
  BEGIN_MSG_MAP(early_dialog)
  if (uMsg == WM_INITDIALOG) ::SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&early));
  CHAIN_MSG_MAP(CBaseDlgTS)
  END_MSG_MAP()
  MINMAXINFO early{};
};

RECT work_area() {
  RECT r{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

struct base_dialog_fixture : ::testing::Test {
  base_dialog_fixture() { testing::use_test_factory(); }
  CBaseDlgTS* make(const CParamBag& d) {
    // The new dialog is constructed before the assignment destroys the previous one, so a test
    // that wants them apart resets the pointer first.
    dialog = std::make_unique<early_dialog>(&engine, d);
    dialog->CreateDialogWindow(nullptr, 0);
    gui.pump();
    return dialog.get();
  }
  MINMAXINFO answered() {
    // Zeroed, so a size the dialog did not fill in reads as 0.
    MINMAXINFO info{};
    ::SendMessageW(dialog->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
  }
  gui_driver gui;
  testing::fake_engine engine;
  // Declared last and so destroyed first, while the engine and the driver it was made with still
  // exist.
  std::unique_ptr<early_dialog> dialog;
};

CParamBag a_menu() { return testing::menu_description({{1, L"File"}, {2, L"Help"}}, 50); }

// State 0x800 brings the caption and 0x100 the sizing frame. The maximum width of 0 is unset and
// becomes the work area's width without a frame, while the height of 500 gets menu, caption and
// both frame edges added.
TEST_F(base_dialog_fixture, track_sizes_add_the_frame_and_the_menu) {
  make(desc(element_child_dialog, L"top")
           .state(0x800 | 0x100)
           .size(toolkit_keys::dialog_min_size, 300, 200)
           .size(toolkit_keys::dialog_max_size, 0, 500)
           .set(toolkit_keys::dialog_menu, a_menu()));
  ASSERT_NE(::GetMenu(dialog->m_hWnd), nullptr);
  const int fx = ::GetSystemMetrics(SM_CXSIZEFRAME), fy = ::GetSystemMetrics(SM_CYSIZEFRAME);
  const int extra_y = ::GetSystemMetrics(SM_CYMENU) + ::GetSystemMetrics(SM_CYCAPTION) + 2 * fy;
  const MINMAXINFO info = answered();
  EXPECT_EQ(info.ptMinTrackSize.x, 300 + 2 * fx);
  EXPECT_EQ(info.ptMinTrackSize.y, 200 + extra_y);
  const RECT work = work_area();
  EXPECT_EQ(info.ptMaxTrackSize.x, work.right - work.left);
  EXPECT_EQ(info.ptMaxTrackSize.y, 500 + extra_y);
  // Before its content was built the dialog answered the initial sizes.
  EXPECT_EQ(dialog->early.ptMinTrackSize.x, 100);
  EXPECT_EQ(dialog->early.ptMinTrackSize.y, 100);
  EXPECT_EQ(dialog->early.ptMaxTrackSize.x, 200);
  EXPECT_EQ(dialog->early.ptMaxTrackSize.y, 200);
}

TEST_F(base_dialog_fixture, a_fixed_size_drops_the_maximise_box_and_stays_its_size) {
  // Minimum and maximum equal, as the console's main window asks: nothing to maximise to.
  make(desc(element_child_dialog, L"top")
           .state(0x800 | 0x100)
           .size(toolkit_keys::dialog_min_size, 400, 300)
           .size(toolkit_keys::dialog_max_size, 400, 300)
           .size(toolkit_keys::dialog_default_size, 400, 300));
  EXPECT_EQ(::GetWindowLongW(dialog->m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
  ::ShowWindow(dialog->m_hWnd, SW_SHOW);
  // Maximising is tried through the window menu's command and through ShowWindow; neither may zoom
  // the window or move it.
  RECT before{}, after{};
  ::GetWindowRect(dialog->m_hWnd, &before);
  ::SendMessageW(dialog->m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ::ShowWindow(dialog->m_hWnd, SW_MAXIMIZE);
  ::GetWindowRect(dialog->m_hWnd, &after);
  EXPECT_FALSE(::IsZoomed(dialog->m_hWnd));
  EXPECT_TRUE(::EqualRect(&before, &after));
}

// With no maximum given, the work area takes its place. That differs from the minimum, so the size
// is not fixed and the box stays.
TEST_F(base_dialog_fixture, a_sizable_dialog_keeps_the_maximise_box_of_its_template) {
  make(desc(element_child_dialog, L"top").state(0x800 | 0x100).size(toolkit_keys::dialog_min_size, 300, 200));
  EXPECT_NE(::GetWindowLongW(dialog->m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
}

TEST_F(base_dialog_fixture, frame_extras_per_state) {
  const int cx_fixed = ::GetSystemMetrics(SM_CXFIXEDFRAME), cy_fixed = ::GetSystemMetrics(SM_CYFIXEDFRAME);
  const int cx_size = ::GetSystemMetrics(SM_CXSIZEFRAME), cy_size = ::GetSystemMetrics(SM_CYSIZEFRAME);
  const int caption = ::GetSystemMetrics(SM_CYCAPTION);
  // Bit 0x4 alone gives a fixed border, 0x100 turns it into the sizing one, and 0x800 adds a
  // caption even without 0x4. State 0x200 adds nothing. With a fixed frame 3 wide, the first row
  // expects 10 + 2 * 3 = 16.
  struct row {
    uint32_t state;
    int x, y;
  } rows[] = {
      {0x4, 2 * cx_fixed, 2 * cy_fixed},
      {0x4 | 0x100, 2 * cx_size, 2 * cy_size},
      {0x800, 2 * cx_fixed, caption + 2 * cy_fixed},
      {0x200, 0, 0},
  };
  for (const row& r : rows) {
    make(desc(element_child_dialog, L"top").state(r.state).size(toolkit_keys::dialog_min_size, 10, 20));
    const MINMAXINFO info = answered();
    EXPECT_EQ(info.ptMinTrackSize.x, 10 + r.x) << std::hex << r.state;
    EXPECT_EQ(info.ptMinTrackSize.y, 20 + r.y) << std::hex << r.state;
    // The window of one state is gone before the next is made.
    dialog.reset();
  }
}

// State 0x200 has no frame, so the window is exactly the 200 by 100 of the description.
TEST_F(base_dialog_fixture, the_window_goes_to_the_corner_or_the_centre) {
  make(desc(element_child_dialog, L"top").state(0x200).size(toolkit_keys::dialog_default_size, 200, 100));
  RECT r{};
  ::GetWindowRect(dialog->m_hWnd, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 100);
  dialog.reset();
  // Bit 0x1000 asks for centring: in a work area 1920 wide starting at 0, the left edge is (1920 -
  // 200) / 2 = 860.
  make(desc(element_child_dialog, L"top").state(0x200 | 0x1000).size(toolkit_keys::dialog_default_size, 200, 100));
  ::GetWindowRect(dialog->m_hWnd, &r);
  const RECT work = work_area();
  EXPECT_EQ(r.left, work.left + (work.right - work.left - 200) / 2);
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 100) / 2);
}

// Each side is clamped on its own, so one size can hit both bounds: 1000000 becomes the work
// area's width and -50 becomes 0. Without a frame the clamped values show up unchanged.
TEST_F(base_dialog_fixture, sizes_out_of_range_are_clamped_to_the_work_area) {
  make(desc(element_child_dialog, L"top")
           .state(0x200)
           .size(toolkit_keys::dialog_default_size, 1000000, -50)
           .size(toolkit_keys::dialog_min_size, -7, 2000000000));
  const RECT work = work_area();
  RECT r{};
  ::GetWindowRect(dialog->m_hWnd, &r);
  EXPECT_EQ(r.right - r.left, work.right - work.left);
  EXPECT_EQ(r.bottom - r.top, 0);
  const MINMAXINFO info = answered();
  EXPECT_EQ(info.ptMinTrackSize.x, 0);
  EXPECT_EQ(info.ptMinTrackSize.y, work.bottom - work.top);
}

// The track sizes are worked out in Create, so the 90 of the second description does not replace
// the 50 of the first.
TEST_F(base_dialog_fixture, re_application_keeps_the_track_sizes) {
  make(desc(element_child_dialog, L"top").state(0x200).size(toolkit_keys::dialog_min_size, 50, 60));
  dialog->ApplyDescription(desc(element_child_dialog, L"top").state(0x200).size(toolkit_keys::dialog_min_size, 90, 90));
  EXPECT_EQ(answered().ptMinTrackSize.x, 50);
}

TEST_F(base_dialog_fixture, the_status_bar_and_the_layout_both_see_wm_size) {
  make(desc(element_child_dialog, L"top").state(0x200).size(toolkit_keys::dialog_default_size, 200, 100));
  // A plain child window is enough here, as the dialog just forwards the message to whatever
  // handle it was given.
  HWND status = gui::testing::create_test_window(WS_CHILD, 0, 0, 10, 10, dialog->m_hWnd);
  dialog->SetStatusBarWindow(status);
  message_spy spy;
  ::SetWindowPos(dialog->m_hWnd, nullptr, 0, 0, 300, 150, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(spy.messages_of(status, {WM_SIZE}).size(), 1u);
  RECT client{};
  ::GetClientRect(dialog->m_hWnd, &client);
  // The host rectangle follows the client area only if WM_SIZE also went on past the status bar's
  // handler.
  EXPECT_EQ(dialog->GetHostRect().right, client.right);
}

TEST_F(base_dialog_fixture, the_loop_offers_messages_from_init_dialog_to_destroy) {
  // The loop has to be known to the module before make, because the dialog asks for it in its
  // constructor.
  CMessageLoop loop;
  ASSERT_TRUE(_Module.AddMessageLoop(&loop));
  make(desc(element_child_dialog, L"top").state(0x200));
  // Joined at WM_INITDIALOG: taking it out succeeds (and it is put back as it was).
  EXPECT_TRUE(loop.RemoveMessageFilter(dialog.get()));
  // Put back directly: the dialog still counts itself as attached, so its own AttachToMessageLoop
  // would return at once.
  loop.AddMessageFilter(dialog.get());
  ::DestroyWindow(dialog->m_hWnd);
  EXPECT_FALSE(loop.RemoveMessageFilter(dialog.get()));
  EXPECT_FALSE(loop.RemoveIdleHandler(dialog.get()));
  // The dialog outlives this local loop and still holds its address. WM_DESTROY cleared the
  // attached flag, so the detach in its destructor returns before using it.
  _Module.RemoveMessageLoop();
}

}  // namespace
}  // namespace pls
