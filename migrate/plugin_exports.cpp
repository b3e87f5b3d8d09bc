/*
 * Entry points that the installer calls to stop running programs, decide on migration and write
 * the new installation's files. Each one only fetches arguments and folders and passes them to the
 * migration, identity or service code. Exports that use the string stack call save_plugin_state
 * first, because pop_argument and pushstring are given no stack themselves.
 */
#include "migrate/plugin_exports.h"

#include "migrate/room_migration.h"
#include "migrate/root_config.h"
#include "migrate/stop_programs.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/service_layer.h"
#include "platform/service_manager.h"
#include "server/identity/installation_identity.h"
#include "server/rooms/profile_files.h"

namespace pls {

void kill_server(void*, int, char*, plugin_stack_entry**, void*) {
  auto services = machine_service_manager();
  // The server paths come first because the console paths are derived from them.
  std::vector<std::string> servers = server_program_paths(services.get());
  stop_programs(console_program_paths(servers), servers, services.get());
}

void check_if_migrate_needed(void*, int string_size, char* variables, plugin_stack_entry** stack, void*) {
  save_plugin_state(string_size, variables, stack);
  std::string folder = user_data_folder();
  // Without this check the path below would be a bare file name, looked up in the current
  // directory.
  if (folder.empty()) {
    pushstring("0");
    return;
  }
  pushstring(path_exists(folder + server_config_file_name) ? "0" : "1");
}

void create_root_config(void*, int string_size, char* variables, plugin_stack_entry** stack, void*) {
  save_plugin_state(string_size, variables, stack);
  std::string install_folder = pop_argument();
  create_root_config_in(install_folder, user_data_folder());
}

void migrate_room_config(void*, int string_size, char* variables, plugin_stack_entry** stack, void*) {
  save_plugin_state(string_size, variables, stack);
  // Separate statements fix the pop order; as arguments of one call, the two pops could run in
  // either order.
  std::string old_folder = pop_argument();
  std::string new_folder = pop_argument();
  migrate_room(old_folder, new_folder, user_data_folder());
}

// Pops nothing and writes the installation identity to the common data folder, not the per-user
// one.
void update_root_config(void*, int string_size, char* variables, plugin_stack_entry** stack, void*) {
  save_plugin_state(string_size, variables, stack);
  write_installation_identity(common_data_folder(), identity_private_key_der());
}

}  // namespace pls
