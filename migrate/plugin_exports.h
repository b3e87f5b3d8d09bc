#pragma once
// The installer plug-in's five exports, in the installer's plug-in convention: parent window (unused),
// string size, variables block (kept, unused), address of the string stack's head, extra parameters
// (unused). Arguments come from the top of the stack; results go on top. Nothing is reported except
// the answer of check_if_migrate_needed; failures end an export silently.
#include "migrate/plugin_stack.h"

namespace pls {

#define PLS_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

PLS_PLUGIN_EXPORT void kill_server(void* parent, int string_size, char* variables, plugin_stack_entry** stack,
                                   void* extra);
// Pushes "1" when the per-user data folder is there and holds no "pl_server.conf", else "0".
PLS_PLUGIN_EXPORT void check_if_migrate_needed(void* parent, int string_size, char* variables,
                                               plugin_stack_entry** stack, void* extra);
// Pops the install folder.
PLS_PLUGIN_EXPORT void create_root_config(void* parent, int string_size, char* variables, plugin_stack_entry** stack,
                                          void* extra);
// Pops the older install folder, then the new install folder.
PLS_PLUGIN_EXPORT void migrate_room_config(void* parent, int string_size, char* variables, plugin_stack_entry** stack,
                                           void* extra);
PLS_PLUGIN_EXPORT void update_root_config(void* parent, int string_size, char* variables, plugin_stack_entry** stack,
                                          void* extra);

// The signature every export shares (for hosts that look them up by name).
using plugin_function = void (*)(void*, int, char*, plugin_stack_entry**, void*);

}  // namespace pls
