#pragma once
// The layer's message box as a window: the text, the buttons its type names (the default one taking
// the keyboard, the answers' underlined letters pressing them), the caller's caption or the program's
// title, in the colours of the program's look.
// MessageBoxW shows it on a display once `set_message_box_window(&run_message_box)` was called.
// GUI thread only.
#include <string>

#include "console/gui/window/gui_layer.h"

namespace pls::gui {

// What a program gives its boxes; the plain look has no title and the system's colours.
struct message_box_look {
  std::wstring title;  // the caption of a box whose caller gives none
  COLORREF background;
  COLORREF text;
  COLORREF button_face;
  COLORREF button_edge;
};
message_box_look plain_message_box_look();
void set_message_box_look(const message_box_look& look);

// Runs the box modally over `owner` (disabled meanwhile) and returns the id of the button chosen:
// IDOK, IDCANCEL, IDYES, ... Esc and the close box answer IDCANCEL where the box has a Cancel button,
// IDOK for a lone OK; boxes whose answer must be chosen (Yes/No, Abort/Retry/Ignore) have no close box.
int run_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

}  // namespace pls::gui
