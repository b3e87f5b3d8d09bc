// gui_gallery: shows the layer's test dialog on the X display ($DISPLAY) until it is closed.
#include <cstdio>

#include "console/platform/framework/message_loop.h"
#include "console/platform/x11/x11_presenter.h"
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
  int code = loop.Run();
  _Module.RemoveMessageLoop();
  pls::gui::x11::stop();
  return code;
}
