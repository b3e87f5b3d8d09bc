// The gallery on real X11 windows: an Xvfb of the test's own, a root-window screenshot, and a click
// sent with xdotool. Both programs come from the project's packages; missing ones fail the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/x11/x11_presenter.h"
#include "tools/gallery/controls_page.h"
#include "tools/gallery/gallery.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace pls::gallery {
namespace {

// An Xvfb on a free display number, which it reports through -displayfd.
class xvfb {
 public:
  xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Runs a program with DISPLAY set and waits for it; its exit status.
int run_with_display(const std::string& display, std::initializer_list<const char*> args) {
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  std::vector<std::string> env_strings{"DISPLAY=" + display};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env_strings.push_back(*e);
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), env.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(gallery_x11, the_dialog_shows_on_the_root_window_and_a_click_reaches_the_right_window) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (package xvfb)";
  gui::testing::gui_driver gui;
  ASSERT_TRUE(gui::x11::start(server.display()));
  gallery_dialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(SW_SHOW);
  gui.pump();
  gui::x11::sync();

  // The root window shows what the layer composed for the dialog, pixel for pixel.
  RECT r;
  dialog.GetWindowRect(&r);
  Display* look = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(look);
  XImage* root = XGetImage(look, DefaultRootWindow(look), 0, 0, 1280, 1024, AllPlanes, ZPixmap);
  ASSERT_TRUE(root);
  HDC screen = GetDC(nullptr);
  int compared = 0, differing = 0;
  for (int y = r.top; y < r.bottom; y += 3)
    for (int x = r.left; x < r.right; x += 3) {
      COLORREF want = GetPixel(screen, x, y);
      unsigned long got = XGetPixel(root, x, y);
      ++compared;
      if (RGB((got >> 16) & 0xFF, (got >> 8) & 0xFF, got & 0xFF) != want) ++differing;
    }
  ReleaseDC(nullptr, screen);
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(differing, 0);
  // The colour bands of the swatch are there, in their places.
  HWND swatch = dialog.GetDlgItem(swatch_id);
  RECT sr;
  GetWindowRect(swatch, &sr);
  unsigned long first_band = XGetPixel(root, sr.left + 3, (sr.top + sr.bottom) / 2);
  EXPECT_EQ(first_band & 0xFFFFFF, 0xC81E1Eu);
  XDestroyImage(root);
  XCloseDisplay(look);

  // A click sent through the X server arrives as WM_LBUTTONDOWN on the swatch, in its client coordinates.
  gui::testing::message_spy spy;
  POINT at{(sr.left + sr.right) / 2, (sr.top + sr.bottom) / 2};
  std::string x = std::to_string(at.x), y = std::to_string(at.y);
  ASSERT_EQ(run_with_display(server.display(), {"xdotool", "mousemove", "--sync", x.c_str(), y.c_str(), "click", "1"}),
            0)
      << "xdotool failed (package xdotool)";
  // xdotool has returned, so the server holds the events; reading them is all that is left.
  std::vector<gui::testing::spied_message> downs;
  for (int tries = 0; tries < 200 && downs.empty(); ++tries) {
    gui::x11::sync();
    gui.pump();
    downs = spy.only({WM_LBUTTONDOWN});
    if (downs.empty()) usleep(10000);
  }
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, swatch);
  POINT client = at;
  ScreenToClient(swatch, &client);
  EXPECT_EQ(downs[0].lParam, MAKELPARAM(client.x, client.y));
  dialog.DestroyWindow();
  gui.pump();
  gui::x11::stop();
}

TEST(gallery_x11, the_controls_page_shows_on_the_root_window_and_is_kept_as_a_screenshot) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (package xvfb)";
  gui::testing::gui_driver gui;
  ASSERT_TRUE(gui::x11::start(server.display()));
  HWND page = create_controls_page(30, 30);
  ASSERT_TRUE(page);
  gui.pump();
  gui::x11::sync();
  RECT r;
  GetWindowRect(page, &r);
  Display* look = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(look);
  XImage* root = XGetImage(look, DefaultRootWindow(look), 0, 0, 1280, 1024, AllPlanes, ZPixmap);
  ASSERT_TRUE(root);
  // The screenshot, copied out of the X server, for a person to look at.
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC shot = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(shot, bitmap);
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned long got = XGetPixel(root, r.left + x, r.top + y);
      COLORREF c = RGB((got >> 16) & 0xFF, (got >> 8) & 0xFF, got & 0xFF);
      SetPixel(shot, x, y, c);
      if (c != GetPixel(screen, r.left + x, r.top + y)) ++differing;
    }
  EXPECT_EQ(differing, 0);
  // The progress bar's filled part is in the highlight colour.
  RECT pr;
  GetWindowRect(GetDlgItem(page, 14), &pr);
  EXPECT_EQ(GetPixel(shot, pr.left - r.left + 5, (pr.top + pr.bottom) / 2 - r.top), GetSysColor(COLOR_HIGHLIGHT));
  auto png = gui::png_of_dc(shot);
  ASSERT_TRUE(png);
  std::ofstream("controls_gallery.png", std::ios::binary) << *png;
  EXPECT_GT(std::filesystem::file_size("controls_gallery.png"), 1000u);
  SelectObject(shot, old);
  DeleteObject(bitmap);
  DeleteDC(shot);
  ReleaseDC(nullptr, screen);
  XDestroyImage(root);
  XCloseDisplay(look);
  DestroyWindow(page);
  gui.pump();
  gui::x11::stop();
}

TEST(gallery_x11, a_post_from_another_thread_wakes_the_loop_waiting_on_the_display) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (package xvfb)";
  gui::testing::gui_driver gui;
  ASSERT_TRUE(gui::x11::start(server.display()));
  HWND w = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 10, 10, 40, 40);
  gui.pump();
  // The post comes once this thread sleeps, so only the wake-up descriptor can end the wait.
  pid_t gui_thread = gettid();
  std::thread poster([w, gui_thread] {
    std::string stat_path = "/proc/self/task/" + std::to_string(gui_thread) + "/stat";
    for (;;) {
      std::ifstream stat(stat_path);
      std::string line;
      std::getline(stat, line);
      size_t close_paren = line.rfind(')');
      if (close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'S') break;
      std::this_thread::yield();
    }
    PostMessageW(w, WM_USER + 5, 7, 0);
  });
  MSG m{};
  // Blocks in the display's wait until the other thread's post wakes it.
  while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_USER + 5) DispatchMessageW(&m);
  poster.join();
  EXPECT_EQ(m.message, WM_USER + 5);
  EXPECT_EQ(m.wParam, 7u);
  DestroyWindow(w);
  gui::x11::stop();
}

}  // namespace
}  // namespace pls::gallery
