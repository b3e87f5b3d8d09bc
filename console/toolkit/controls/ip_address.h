#pragma once
// CIPAddressTS: the four-field IPv4 address control of the settings pages, as the system draws it. Its
// owner reads and writes the address with the control's own messages; it has no value text of its own.
// It is created in its described size (or a fixed one when it stretches with its parent) and owns a copy
// of the skin's default font, which it frees once its window is gone. GUI thread only.
#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

inline constexpr int element_ip_address = desc::code_ipaddress;

// The creation size of an address control that stretches with its parent.
inline constexpr int ip_address_stretched_width = 150;
inline constexpr int ip_address_stretched_height = 20;

class CIPAddressTS : public CControlWndTS<CIPAddressTS, CIPAddressCtrlT<>> {
 public:
  CIPAddressTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {}
  ~CIPAddressTS() override;

  using CControlWndTS::Create;
  // The rectangle the caller passes is not used: see the class comment.
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  HFONT own_font() const { return font_; }

  BEGIN_MSG_MAP(CIPAddressTS)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  HFONT font_ = nullptr;
};

}  // namespace pls
