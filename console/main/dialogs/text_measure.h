#pragma once
// How a simple dialog measures text: one line's extent and the rectangle a multi-line text takes. The
// dialog measures through this interface so that tests can lay boxes out with a fixed-width measurer.
// The GDI measurer works on the DC it is given (with the element's font selected). GUI thread only.
#include <string>

#include "console/gui/base/win_types.h"

namespace pls {

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Width and height of one line (no line feeds).
  virtual SIZE LineExtent(HDC dc, const std::wstring& line) const = 0;
  // DrawText with DT_CALCRECT in (0, 0, max_width, max_height): the rectangle the text needs.
  virtual RECT TextRect(HDC dc, const std::wstring& text, int max_width, int max_height) const = 0;
};

// GetTextExtentPoint32W and DrawTextW on the DC.
const ITextMeasurer& GdiTextMeasurer();

}  // namespace pls
