#pragma once
// The console program's own dialog templates: 101 (top-level dialogs), 102 (child dialogs) and 103
// (the web browser's host dialog), registered in the program's resource table.
namespace pls::gui {
void register_console_dialog_templates();
}  // namespace pls::gui
