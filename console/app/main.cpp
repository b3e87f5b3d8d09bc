// The program `console`: real windows under X11 when DISPLAY is set, headless otherwise; PLS_GUI
// ("x11" or "headless") chooses instead.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "console/engine/startup.h"
#include "console/gui/draw/surface_heap.h"
#include "console/gui/draw/text_engine.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/popups/popup_module.h"
#include "console/main/window/main_module.h"

int main(int argc, char** argv) {
  // Before anything is drawn: building the main window makes and drops many screen-sized surfaces.
  const pls::gui::surface_heap heap = pls::gui::PrepareSurfaceHeap();
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const char* chosen = std::getenv(pls::gui::x11::backend_variable);
  const char* display = std::getenv("DISPLAY");
  bool x11 = chosen && *chosen ? std::string(chosen) == "x11" : display && *display;
  pls::gui_parts parts;
  if (x11 && !pls::gui::x11::start())
    parts.start_notice = "console: the display cannot be opened; running without windows";
  // Without windows it still holds the local link: whoever started it (over ssh, say) must hear why.
  if (!x11 && !(chosen && *chosen))
    parts.start_notice =
        "console: DISPLAY is not set; running without windows (it holds the local console link until it ends: set "
        "DISPLAY to see its windows)";
  // Every skinned window is built by the console's own element creators.
  pls::UseSkinControls();
  parts.main_module = pls::CreateMainModule;
  parts.popup_module = pls::CreatePopupDialogsModule;
  parts.simple_module = pls::CreateSimpleDialogsModule;
  // Made beside the skin's reading instead of on the way to the first window: the text engine's start and
  // the controls' default face (the toolkit's "Tahoma" at 9 points, which the shipped font configuration
  // resolves to DejaVu Sans), and the cleared large pages of the surface heap, of which building the main
  // window touches more than these 16 MB.
  if (x11) {
    parts.warm_ups.push_back([] {
      LOGFONTW lf{};
      lf.lfHeight = -11;
      lf.lfWeight = 400;
      std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
      pls::gui::WarmTextEngine(lf);
    });
    parts.warm_ups.push_back([heap] { pls::gui::PrefaultSurfaceHeap(heap, size_t{16} << 20); });
  }
  int code = pls::ConsoleMain(command_line, std::move(parts));
  if (x11) pls::gui::x11::stop();
  return code;
}
