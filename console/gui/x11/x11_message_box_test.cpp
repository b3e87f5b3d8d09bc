// The layer's message box on a private Xvfb: MessageBoxW shows it on the display with its text, buttons
// and title, a click through the X server answers it, and a picture of it stays in the build folder
// (message_box_on_xvfb.png).
#include <gtest/gtest.h>

#include <functional>

#include "console/gui/dialogs/message_box.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

TEST(x11_message_box, message_box_w_shows_a_box_that_draws_on_the_display_and_answers_a_real_click) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x11::start(server.display()));
  set_message_box_look(
      message_box_look{L"Pelorin test", RGB(242, 244, 247), RGB(0, 0, 0), RGB(255, 255, 255), RGB(145, 146, 148)});
  set_message_box_window(&run_message_box);

  HWND helper = create_test_window(WS_POPUP, 0, 0, 1, 1);
  ASSERT_TRUE(helper);
  // Looks at the box from inside its loop, once it is up.
  std::function<void()> inside = [&] {
    run_display_for(400);
    HWND box = GetActiveWindow();
    ASSERT_TRUE(box && x11::window_of(box));
    wchar_t title[64]{};
    GetWindowTextW(box, title, 64);
    EXPECT_STREQ(title, L"Pelorin test");
    RECT r;
    GetWindowRect(box, &r);
    EXPECT_GT(server.save_root_png("message_box_on_xvfb.png", r.left, r.top, r.right - r.left, r.bottom - r.top), 4u);
    // The display shows the box's background, its text and its buttons, not an empty window.
    POINT client{0, 0};
    ClientToScreen(box, &client);
    EXPECT_EQ(server.root_pixel(client.x + 2, client.y + 2), 0xF2F4F7u);
    HWND no = GetDlgItem(box, IDNO);
    ASSERT_TRUE(no);
    RECT b;
    GetWindowRect(no, &b);
    int dark = 0;
    for (uint32_t p : server.root_pixels(client.x, client.y, r.right - client.x, b.top - client.y))
      dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 200;
    EXPECT_GT(dark, 60) << "no text on the display";
    dark = 0;
    for (uint32_t p : server.root_pixels(b.left + 3, b.top + 3, b.right - b.left - 6, b.bottom - b.top - 6))
      dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 200;
    EXPECT_GT(dark, 10) << "no caption on the button";
    ASSERT_TRUE(server.xdotool(
        {"mousemove", std::to_string((b.left + b.right) / 2), std::to_string((b.top + b.bottom) / 2), "click", "1"}));
    run_display_for(200);
  };
  set_behaviour(helper, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_USER) return std::nullopt;
    inside();
    return 0;
  });
  PostMessageW(helper, WM_USER, 0, 0);
  EXPECT_EQ(MessageBoxW(nullptr, L"Remove the room \"Lobby\" from the server?", L"", MB_YESNO), IDNO);

  DestroyWindow(helper);
  set_message_box_window(nullptr);
  set_message_box_look(plain_message_box_look());
  x11::stop();
}

}  // namespace
