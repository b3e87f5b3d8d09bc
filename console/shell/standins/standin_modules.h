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

// Bus numbers and codes the modules and the shell share.
inline constexpr int bus_init = 1025;
inline constexpr int bus_quit = 1026;
inline constexpr int bus_modal_loop = 1027;
inline constexpr int bus_query = 1028;
inline constexpr int bus_module_message = 1029;
inline constexpr int bus_notification = 1030;
inline constexpr int bus_core_request = 1031;
inline constexpr int bus_presence = 3690;
inline constexpr int bus_tray_event = 5029;

inline constexpr int code_show_dialog = 1125;
inline constexpr int code_dialog_answer = 1126;
inline constexpr int code_destroy_dialogs = 1225;
inline constexpr int code_hide_dialogs = 1226;
inline constexpr int code_selection_notice = 5425;
inline constexpr int query_main_window = 3044;
inline constexpr int query_item_count = 3047;
inline constexpr int query_selection = 3048;
inline constexpr int query_tree_item = 3049;
inline constexpr int request_close_session = 3128;

// The main stand-in's window title.
inline constexpr const wchar_t* main_standin_title = L"main_caption";

}  // namespace pls
