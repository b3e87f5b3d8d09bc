// gui_gallery: shows the layer's test dialog and the controls page on the X display ($DISPLAY) until the
// dialog is closed.
#include <cstdio>

#include "console/gui/framework/message_loop.h"
#include "console/gui/x11/x11_presenter.h"
#include "tools/gallery/controls_page.h"
#include "tools/gallery/gallery.h"

int main() {
  if (!pls::gui::x11::start()) {
    std::fprintf(stderr, "gui_gallery: cannot open the X display (is DISPLAY set?)\n");
    return 1;
  }
  CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  pls::gallery::gallery_dialog dialog;
  dialog.quit_on_destroy = true;
  if (!dialog.Create(nullptr)) return 1;
  dialog.ShowWindow(SW_SHOW);
  HWND page = pls::gallery::create_controls_page(420, 20);
  int code = loop.Run();
  if (IsWindow(page)) DestroyWindow(page);
  _Module.RemoveMessageLoop();
  pls::gui::x11::stop();
  return code;
}
