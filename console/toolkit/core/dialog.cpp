/*
 * Builds a child dialog that takes its root context and child creator from its parent.
 */
#include "console/toolkit/core/dialog.h"

namespace pls {

IObjectTS* MakeChildDialog(IContainerTS* parent, const CParamBag& description) {
  if (!parent) return nullptr;
  auto* dialog = new CChildDlgTS(parent, parent->GetRootContext(), description, parent->GetCreator());
  HWND owner = parent->GetHwnd();
  // The dialog is returned even when no window could be made.
  if (HWND h = dialog->Create(owner, 0)) ::SetParent(h, owner);
  return dialog;
}

}  // namespace pls
