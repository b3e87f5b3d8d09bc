#pragma once
// CGroupBoxTS: a windowless captioned frame with rounded corners, drawn with line segments in the frame
// colour into its container's back buffer; the caption interrupts the top line, and a disabled look draws
// it embossed in the system's grey. The caption, colours and font are fixed at creation. GUI thread only.
#include <string>

#include "console/toolkit/core/object.h"

namespace pls {

class CGroupBoxTS : public CObjectTS {
 public:
  CGroupBoxTS(IContainerTS* parent, const CParamBag& description);
  ~CGroupBoxTS() override = default;

  void Create(const CParamBag& description, BOOL init_base) override;
  void Draw(HDC dc, int dx, int dy) override;

  const std::wstring& caption() const { return caption_; }
  BOOL disabled_look() const { return disabled_look_; }

 private:
  std::wstring caption_;
  DWORD text_flags_ = 0;
  COLORREF text_colour_ = 0;
  COLORREF frame_colour_ = 0;
  DWORD font_flags_ = 0;
  HFONT font_ = nullptr;
  BOOL disabled_look_ = FALSE;
};

}  // namespace pls
