/*
 * Registers the button, static and edit window classes on the first call; the static initialiser
 * keeps later calls from registering them again.
 */
#include "console/platform/controls/control_base.h"

namespace pls::gui::controls {
void register_button_class();
void register_static_class();
void register_edit_class();
}  // namespace pls::gui::controls

namespace pls::gui {

void register_standard_controls() {
  static const bool done = [] {
    controls::register_button_class();
    controls::register_static_class();
    controls::register_edit_class();
    return true;
  }();
  (void)done;
}

}  // namespace pls::gui
