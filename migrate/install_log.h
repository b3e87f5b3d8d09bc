#pragma once
// The installer plug-in's notes for whoever runs the installer: why a file was not made, what a migrated
// value became. Each line is appended with its local time to "migrate_pl50.log" in the per-user data
// folder (mode 0600). Called on the installer's thread.
#include <string>

namespace pls {

inline constexpr const char* install_log_name = "migrate_pl50.log";

// Appends `line` to `data_folder` + "migrate_pl50.log"; nothing when the folder is empty or unwritable
// (the installer goes on either way).
void install_log(const std::string& data_folder, const std::string& line);

}  // namespace pls
