/*
 * Makes an up-down control from a description: Create stores range and position, and
 * CreateCtrlWindow applies them once a window exists.
 */
#include "console/toolkit/controls/up_down.h"

namespace pls {

namespace keys = toolkit_keys;

CUpDownTS::CUpDownTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  CUpDownTS::Create(description, FALSE);
}

void CUpDownTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CControlWndTS::Create(description, TRUE);
  lower_ = description.Get(keys::up_down_lower).GetInt();
  upper_ = description.Get(keys::up_down_upper).GetInt();
  position_ = description.Get(keys::up_down_position).GetInt();
}

HWND CUpDownTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                 void* param) {
  // UDS_AUTOBUDDY picks the previous window in z-order as buddy, and UDS_SETBUDDYINT writes the
  // position into it.
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style | UDS_SETBUDDYINT | UDS_AUTOBUDDY, ex_style, id,
                                           param);
  if (!h) return nullptr;
  CUpDownCtrl control(h);
  // The range goes first, because the control forces a position into its current range.
  control.SetRange(lower_, upper_);
  control.SetPos(position_);
  return h;
}

}  // namespace pls
