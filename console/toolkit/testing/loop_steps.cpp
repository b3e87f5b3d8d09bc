/*
 * Steps a message loop from tests; press_key drains the queue after the key goes down and again
 * after it comes up.
 */
#include "console/toolkit/testing/loop_steps.h"

#include "console/gui/window/gui_layer.h"

namespace pls::testing {

void pump_loop(CMessageLoop& loop) {
  MSG m;
  // The cap ends the drain even if handlers keep posting messages.
  for (int n = 0; n < 10000 && ::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (loop.PreTranslateMessage(&m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

void press_key(CMessageLoop& loop, int vk) {
  gui::input_key(vk, true);
  pump_loop(loop);
  gui::input_key(vk, false);
  pump_loop(loop);
}

}  // namespace pls::testing
