#include "console/toolkit/controls/ip_address.h"

#include <algorithm>

#include "console/toolkit/core/drawing.h"

namespace pls {

CIPAddressTS::~CIPAddressTS() {
  // The font is the window's until the window is gone.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
  if (font_) ::DeleteObject(font_);
  font_ = nullptr;
}

HWND CIPAddressTS::CreateCtrlWindow(HWND parent, const RECT*, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                    void* param) {
  RECT r{0, 0, ip_address_stretched_width, ip_address_stretched_height};
  if (!(GetAlign() & (align_hresize | align_vresize))) {
    // A negative described size (a skin's "own size" mark) makes an empty window until it is placed.
    const RECT o = GetOffsets();
    r = RECT{0, 0, std::max(0, static_cast<int>(o.right)), std::max(0, static_cast<int>(o.bottom))};
  }
  HWND h = CControlWndTS::CreateCtrlWindow(parent, &r, title, style, ex_style, id, param);
  if (!h) return nullptr;
  LOGFONTW lf{};
  HFONT font = nullptr;
  if (::GetObjectW(GetSkinFont(L"Tahoma", 0, 0), sizeof lf, &lf)) font = ::CreateFontIndirectW(&lf);
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_) ::DeleteObject(font_);
  font_ = font;
  return h;
}

}  // namespace pls
