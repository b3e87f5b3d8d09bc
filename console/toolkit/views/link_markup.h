#pragma once
// The one link a text may hold: the characters between the first "<a>" and the first "</a>" (any letter
// case, "<a>" first), of which an underlined section "<u>...</u>" is the link's tooltip. Both tags, and
// the tooltip section with its tags, are taken out of the shown text; nothing else is markup.
#include <string>

#include "console/gui/draw/win_draw.h"

namespace pls {

struct link_markup {
  bool found = false;
  std::wstring shown;    // the text without the removed markup
  int position = -1;     // where the link's characters start in `shown`
  std::wstring link;     // the link's characters
  std::wstring tooltip;  // the underlined section's characters; empty when there is none
};

link_markup ParseLinkMarkup(const std::wstring& text);

// Where a link's button goes inside a text laid out with word breaks in `area` (R, already centred for
// a multi-line text) and `placed` (the text's own rectangle): the box is (x, y, width, height). A link
// that would start a new line gets one '\n' inserted before it in `shown`; `newline_inserted` says so.
// `dc` holds the text's font.
struct link_box {
  int x = 0, y = 0, width = 0, height = 0;
  bool newline_inserted = false;
};
link_box LayoutLink(HDC dc, std::wstring& shown, int position, const std::wstring& link, const RECT& area,
                    const RECT& placed);

}  // namespace pls
