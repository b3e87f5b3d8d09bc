#pragma once
// The arithmetic of a simple dialog's layout, apart from its windows: word wrapping of a text to a width,
// and where the icon, text, label, input box, check box and buttons go and how large and where the box
// is, from the sizes its elements measured. Pure functions; any thread.
#include <functional>
#include <string>
#include <vector>

#include "console/gui/base/win_types.h"

namespace pls {

// Splits at line feeds and wraps each line alone to `max_width`: words move from the end of a line that
// is too wide to the front of the line below it, keeping their order; a word wider than the limit stays
// whole on its line. `width` measures one line. Lines are joined with "\n" again.
std::wstring WrapLines(const std::wstring& text, int max_width, const std::function<int(const std::wstring&)>& width);

// Sizes the elements that take part gave; an absent element is {false, {0, 0}}.
struct simple_layout_element {
  bool present = false;
  SIZE size{0, 0};
};

struct simple_layout_input {
  simple_layout_element icon;   // its offsets' width and height
  simple_layout_element text;   // the wrapped text's extent
  simple_layout_element label;  // the wrapped label's extent
  simple_layout_element input;  // the edit or combo box's offsets
  simple_layout_element check;  // the check box caption's measured extent (before the box's room)
  std::vector<SIZE> buttons;    // the buttons that take part, in order, at their fitted sizes
  SIZE frame{0, 0};             // window size less client size
  bool has_owner = false;
  RECT owner{};  // the owner's normal rectangle on the screen
  RECT work{};   // the screen's work area
  // A part of the screen the box must not cover (the field a message is about), when there is one.
  bool has_keep_clear = false;
  RECT keep_clear{};
};

// Rectangles as (left, top, width, height) in client coordinates, except `window`, which is (x, y, width,
// height) on the screen.
struct simple_layout_result {
  RECT icon{}, text{}, label{}, input{}, check{};
  std::vector<RECT> buttons;
  int client_width = 0;
  int client_height = 0;
  RECT window{};
};

simple_layout_result LayOutSimpleDialog(const simple_layout_input& in);

// The wrap limits from the dialog's maximum track size: (width, height).
SIZE SimpleDialogWrapLimits(SIZE max_track, SIZE frame, int icon_width);

}  // namespace pls
