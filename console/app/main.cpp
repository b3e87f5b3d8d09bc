// The program `console`: real windows under X11 when DISPLAY is set, headless otherwise; PLS_GUI
// ("x11" or "headless") chooses instead.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "console/engine/startup.h"
#include "console/gui/draw/surface_heap.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/popups/popup_module.h"
#include "console/main/window/main_module.h"

int main(int argc, char** argv) {
  // Before anything is drawn: building the main window makes and drops many screen-sized surfaces.
  pls::gui::PrepareSurfaceHeap();
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const char* chosen = std::getenv(pls::gui::x11::backend_variable);
  const char* display = std::getenv("DISPLAY");
  bool x11 = chosen && *chosen ? std::string(chosen) == "x11" : display && *display;
  if (x11 && !pls::gui::x11::start())
    std::fprintf(stderr, "console: the display cannot be opened; running without windows\n");
  // Every skinned window is built by the console's own element creators.
  pls::UseSkinControls();
  pls::gui_parts parts;
  parts.main_module = pls::CreateMainModule;
  parts.popup_module = pls::CreatePopupDialogsModule;
  parts.simple_module = pls::CreateSimpleDialogsModule;
  int code = pls::ConsoleMain(command_line, std::move(parts));
  if (x11) pls::gui::x11::stop();
  return code;
}
