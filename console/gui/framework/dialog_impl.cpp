#include "console/gui/framework/dialog_impl.h"

namespace pls::gui::framework {

INT_PTR CALLBACK object_dialog_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The dialog's first messages arrive before the creating call returns: they claim the object.
  window_object* o = object_of(hwnd);
  if (!o) {
    o = take_creating_object();
    if (!o) return FALSE;
    attach_object(hwnd, o);
  }
  return static_cast<INT_PTR>(o->route(hwnd, msg, wParam, lParam));
}

}  // namespace pls::gui::framework
