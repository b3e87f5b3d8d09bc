#pragma once
// The server program's "-o<file,room>": merges an op list kept in a text file into an existing room's
// "oplist.adv" while no server runs on the profile. Main thread of the server program.
#include <string>

namespace pls {

// The "-o" action: the exit code (0 imported, -1 refused or failed). The success text goes to stdout,
// each failure's one line to stderr.
// `profile_folder` ends in "/"; `argument` is the text after "-o".
int run_oplist_import(const std::string& profile_folder, const std::string& argument);

}  // namespace pls
