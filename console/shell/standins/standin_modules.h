#pragma once
// The console's four GUI modules as stand-ins: what the shell needs of them to run, and no more.
// The main one shows an empty window titled "main_caption", answers the main-window and selection queries
// and destroys the window on quit; the simple dialogs one answers a dialog request with a message box;
// the core and popup dialogs ones listen and do nothing. Made by the shell; GUI thread only.
#include <memory>

#include "console/shell/engine.h"
#include "console/shell/gui_module.h"

namespace pls {

std::unique_ptr<IGUIModule> CreateMainModuleStandin(IPLSEngine* engine);
std::unique_ptr<IGUIModule> CreateSimpleDialogsModuleStandin(IPLSEngine* engine);
std::unique_ptr<IGUIModule> CreateCoreModuleStandin(IPLSEngine* engine);
std::unique_ptr<IGUIModule> CreatePopupDialogsModuleStandin(IPLSEngine* engine);

// The main stand-in's window title.
inline constexpr const wchar_t* main_standin_title = L"main_caption";

}  // namespace pls
