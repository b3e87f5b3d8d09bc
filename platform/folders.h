#pragma once
#include <string>

namespace pls {

// Where the programs keep their data, and where the running program itself lives.
// Every folder returned ends in "/". Stateless apart from reading the environment; any thread.
//
// The two application-data bases stand where the desktop shell's special folders would:
//   per-user:     $PLS_LOCAL_APPDATA, else $XDG_DATA_HOME (when absolute), else ~/.local/share
//   machine-wide: $PLS_COMMON_APPDATA, else /var/lib
// The overrides let tests and demos keep everything inside a folder of their own.

// The name of the programs' own folder under either base.
inline constexpr const char* product_folder_name = "Pelorin Server";

// The per-user base, created when missing; empty when it cannot be had.
std::string local_app_data_base();
// The machine-wide base, created when missing; empty when it cannot be had.
std::string common_app_data_base();

// `base` + `name` + "/", created with its parents with `mode` when missing. Empty when `base` is empty,
// when a file of that name is in the way, or when it cannot be created.
std::string app_data_folder(const std::string& base, const std::string& name, unsigned mode = 0700);

// local_app_data_base() + "Pelorin Server/": the per-user profile (global configuration, room folders),
// made for this account alone (0700, as the per-user base itself when it has to be made).
std::string user_data_folder();
// common_app_data_base() + "Pelorin Server/": machine-wide data (the installation identity), which every
// account's server reads (0755).
std::string common_data_folder();

// Full path of the running program, from /proc/self/exe; empty on failure.
std::string program_path();
// The home folder of this process's effective account from its password entry (never $HOME, which the
// caller's environment sets), ending in "/"; empty when there is none or it is not absolute. For folders
// that must be the account's own.
std::string account_home_folder();
// Folder of the running program, ending in "/"; empty on failure.
std::string program_folder();

// Small pieces the platform layers share when they turn settings into paths.
// The value of environment variable `name`; empty when it is unset.
std::string env_value(const char* name);
// `path` with a "/" added when it does not end in one; an empty path stays empty.
std::string with_slash(std::string path);

}  // namespace pls
