#pragma once
// The colours the colour picker offers, with their names, and the process-wide state the picker and its
// popup share: the colour dialog's custom colours and the extra text. GUI thread only.
#include <string>

#include "console/gui/base/win_types.h"

namespace pls {

struct NamedColour {
  COLORREF colour;
  const wchar_t* name;
};

// "Automatic": the picker shows its default colour.
inline constexpr COLORREF colour_default = 0xFF000000;
inline constexpr int colour_table_count = 40;
// The popup reads no more entries than this.
inline constexpr int colour_table_limit = 100;

const NamedColour* ColourTable();
int ColourTableCount();
// The table index of the colour, or -1.
int FindTableColour(COLORREF colour);

// The colour dialog's 16 custom colours, white at start.
COLORREF* CustomColours();
// Handed to a popup when a picker has no extra text of its own.
std::wstring& SharedExtraText();

}  // namespace pls
