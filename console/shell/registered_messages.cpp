#include "console/shell/registered_messages.h"

#include <string>

#include "console/gui/window/win_window.h"

namespace pls {

// One registry for the whole program: the GUI layer's, so numbers the shell registers never clash with
// numbers other parts register by name.
unsigned register_window_message(std::wstring_view name) {
  if (name.empty()) return 0;
  return RegisterWindowMessageW(std::wstring(name).c_str());
}

}  // namespace pls
