/*
 * Registers the window classes of the controls in two sets, a standard one and a common one that
 * takes the standard one along. Each set runs inside the initializer of a function-local static,
 * which C++ runs once even when threads race for it, so later calls do nothing. The register
 * functions are declared here by hand, so a new control needs its declaration and its call in one
 * of the sets.
 */
#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
void register_button_class();
void register_static_class();
void register_edit_class();
void register_listbox_class();
void register_combobox_class();
void register_tooltip_class();
void register_trackbar_class();
void register_updown_class();
void register_ipaddress_class();
void register_progress_class();
void register_statusbar_class();
void register_treeview_class();
void register_listview_class();
void register_animate_class();
void register_browser_class();
}  // namespace pls::gui::controls

namespace pls::gui {

void register_standard_controls() {
  static const bool done = [] {
    controls::register_button_class();
    controls::register_static_class();
    controls::register_edit_class();
    controls::register_listbox_class();
    controls::register_combobox_class();
    return true;
  }();
  (void)done;
}

void register_common_controls() {
  static const bool done = [] {
    // Its own static makes this a no-op when the standard set is already registered.
    register_standard_controls();
    controls::register_tooltip_class();
    controls::register_trackbar_class();
    controls::register_updown_class();
    controls::register_ipaddress_class();
    controls::register_progress_class();
    controls::register_statusbar_class();
    controls::register_treeview_class();
    controls::register_listview_class();
    controls::register_animate_class();
    controls::register_browser_class();
    return true;
  }();
  (void)done;
}

}  // namespace pls::gui
