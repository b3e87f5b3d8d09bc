// A question box of the built-in skin on real windows: a private Xvfb shows it, the root window's pixels
// are what the layer composed, a click through the X server answers it, and a screenshot is kept in the
// build folder (question_on_xvfb.png). Skipped where Xvfb cannot start.
#include <cairo.h>
#include <gtest/gtest.h>

#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/toolkit/controls/button.h"
// Last: X11's macros (None, DestroyAll) would clash with the names above.
#include <X11/Xutil.h>

#include "console/gui/x11/x11_testutil.h"

namespace pls {
namespace {

using namespace gui::testing;

// The root window's pixels in `r` as a PNG file.
bool save_root(Display* display, const RECT& r, const char* path) {
  XSync(display, False);
  const int w = r.right - r.left, h = r.bottom - r.top;
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return ok;
}

TEST(skin_windows_x11, a_question_box_shows_on_the_display_and_answers_a_real_click) {
  xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  ASSERT_TRUE(gui::x11::start(server.display()));
  UseSkinControls();
  {
    testing::builtin_skin_shell shell;
    CSimpleDialogsModule module(&shell);
    shell.module = &module;
    CParamBag bag(MM_SHOW_SIMPLE_DIALOG);
    bag.Set(CParamValue(1, static_cast<int32_t>(4)));
    bag.Set(CParamValue(2, static_cast<int32_t>(1003)));
    bag.Set(CParamValue(3, static_cast<int32_t>(0)));
    bag.Set(CParamValue(5, L"The settings of the room \"Lobby\" were changed. Save them before you leave the page?"));
    bag.Set(CParamValue(17, static_cast<int32_t>(1)));
    bag.Set(CParamValue(18, L"Do not ask again"));
    shell.SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &bag);
    HWND box = module.FindDialogWindow(1003);
    ASSERT_TRUE(box && ::IsWindowVisible(box));
    run_display_for(400);
    RECT r{};
    ::GetWindowRect(box, &r);
    ASSERT_TRUE(save_root(server.client(), r, "question_on_xvfb.png"));
    // The display shows what the layer composed.
    HBITMAP screen = gui::compose_screen();
    for (POINT p : {POINT{r.left + 30, r.top + 50}, POINT{(r.left + r.right) / 2, r.bottom - 20}})
      EXPECT_EQ(server.root_pixel(p.x, p.y), gui::bitmap_of(screen)->at(p.x, p.y) & 0xFFFFFF) << p.x << "," << p.y;

    // "No", clicked through the X server.
    auto* no = dynamic_cast<CButtonTS*>(module.FindDialog(1003)->FindChild(L"but2_sd"));
    ASSERT_TRUE(no && no->m_hWnd);
    RECT b{};
    ::GetWindowRect(no->m_hWnd, &b);
    ASSERT_TRUE(server.xdotool(
        {"mousemove", std::to_string((b.left + b.right) / 2), std::to_string((b.top + b.bottom) / 2), "click", "1"}));
    run_display_for(300);
    int answer = -1;
    for (const auto& sent : shell.messages())
      if (sent.code == MM_SIMPLE_DIALOG_CLOSED) answer = sent.bag.Get(255).GetInt();
    EXPECT_EQ(answer, 2);
    EXPECT_FALSE(::IsWindow(box));
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    shell.module = nullptr;
    ReleaseWaitingNow();
    for (ISelfDestroyerGUIEngine* closed : shell.actions()) closed->DestroySelf();
  }
  SetDefaultChildCreator(nullptr);
  gui::x11::stop();
}

}  // namespace
}  // namespace pls
