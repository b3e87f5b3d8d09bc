// The test helpers' look at the screen, which the desktop tests click by.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// After the test framework: Xlib's macros clash with its names.
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui::testing;

namespace {

// Another program moves a mapped window into a frame and back again and again, as a window manager takes
// and drops windows. Each listing shows the window at its place on the screen or not at all; never at its
// place inside the frame, as though that were on the screen.
TEST(x11_viewable_windows, a_window_moving_into_a_frame_is_never_listed_at_its_place_inside_it) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  Display* other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  // Windows below it, so that a listing reads theirs before the moving window's attributes.
  for (int i = 0; i < 50; ++i) XCreateSimpleWindow(other, root, 0, 0, 10, 10, 0, 0, 0);
  const Window frame = XCreateSimpleWindow(other, root, 300, 200, 200, 200, 0, 0, 0);
  const Window client = XCreateSimpleWindow(other, root, 50, 60, 100, 100, 0, 0, 0);
  XMapWindow(other, frame);
  XMapWindow(other, client);
  XSync(other, False);

  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop) {
      XReparentWindow(other, client, frame, 5, 7);
      XSync(other, False);
      XReparentWindow(other, client, root, 50, 60);
      XSync(other, False);
    }
  });
  int on_screen = 0;
  for (int look = 0; look < 100; ++look) {
    for (const top_window& w : server.viewable_windows()) {
      if (w.id != client) continue;
      ++on_screen;
      EXPECT_EQ(std::to_string(w.x) + "," + std::to_string(w.y), "50,60") << "look " << look;
    }
    if (HasFailure()) break;
  }
  stop = true;
  mover.join();
  XCloseDisplay(other);
  EXPECT_GT(on_screen, 0) << "the window was never seen as a child of the root";
}

}  // namespace
