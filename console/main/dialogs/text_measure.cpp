/*
 * Measures text with GDI on the caller's device context, through one stateless object shared by
 * its callers.
 */
#include "console/main/dialogs/text_measure.h"

#include "console/gui/draw/win_draw.h"

namespace pls {

namespace {

class gdi_measurer : public ITextMeasurer {
 public:
  SIZE LineExtent(HDC dc, const std::wstring& line) const override {
    SIZE size{0, 0};
    if (!::GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size)) return SIZE{0, 0};
    return size;
  }
  RECT TextRect(HDC dc, const std::wstring& text, int max_width, int max_height) const override {
    // DT_CALCRECT rewrites this rectangle and draws nothing; without DT_WORDBREAK, long lines are
    // not wrapped to max_width.
    RECT r{0, 0, max_width, max_height};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
    return r;
  }
};

}  // namespace

const ITextMeasurer& GdiTextMeasurer() {
  static const gdi_measurer measurer;
  return measurer;
}

}  // namespace pls
