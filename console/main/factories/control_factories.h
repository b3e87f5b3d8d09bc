#pragma once
// The console's element creators: what a window description's child node becomes. CreateSkinControl is
// every container's default; the settings bars make their value controls as settings variants; the main
// window knows its two trees, its settings bars and the range bar. The caller owns the element returned
// (its container deletes it). GUI thread only.
#include "console/toolkit/core/interfaces.h"

namespace pls {

IObjectTS* CreateSkinControl(IContainerTS* parent, const CParamBag& description);
IObjectTS* CreateSettingsControl(IContainerTS* parent, const CParamBag& description);
IObjectTS* CreateMainDialogControl(IContainerTS* parent, const CParamBag& description);

// Makes CreateSkinControl the containers' default creator; the program does this before any window.
void UseSkinControls();

}  // namespace pls
