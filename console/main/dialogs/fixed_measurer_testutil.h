#pragma once
// A text measurer for layout tests: 7 pixels a character and 13 pixels a line, whatever the font.
// Any thread.
#include <algorithm>
#include <string>

#include "console/main/dialogs/text_measure.h"

namespace pls::testing {

class fixed_measurer : public ITextMeasurer {
 public:
  static constexpr int char_width = 7;
  static constexpr int line_height = 13;

  SIZE LineExtent(HDC, const std::wstring& line) const override {
    return SIZE{static_cast<LONG>(line.size()) * char_width, line_height};
  }
  RECT TextRect(HDC, const std::wstring& text, int, int) const override {
    size_t widest = 0, lines = 1, run = 0;
    for (wchar_t c : text) {
      if (c == L'\n') {
        ++lines;
        run = 0;
      } else {
        widest = std::max(widest, ++run);
      }
    }
    return RECT{0, 0, static_cast<LONG>(widest) * char_width, static_cast<LONG>(lines) * line_height};
  }
};

}  // namespace pls::testing
