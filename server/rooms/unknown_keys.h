#pragma once
// Keys of a settings file (pl_server.conf, a room's pl_room.conf) that nothing in the server reads: a misspelt
// key is kept and has no effect, so the log names it at start, with the known key it was probably meant to be.
#include <string>
#include <vector>

namespace pls {

class config_file;

// Every key the server reads from or writes to pl_server.conf: the schema's global keys and those only the
// file, the installer and the scripts set.
const std::vector<std::string>& known_global_keys();

// Every key the server reads from or writes to a room's pl_room.conf: the schema's room keys and the
// room's Central Server logon and cache keys.
const std::vector<std::string>& known_room_keys();

// One line per key of the store that `known` lacks, naming the store's file and the nearest known key,
// for the first log_line_cap::default_lines of them; one more line counts the rest. Keys a known one is
// near come first, so that a misspelt key is named with its hint however many keys of no likeness the
// file holds. The store is not changed.
void log_unknown_keys(const config_file& store, const std::vector<std::string>& known);

}  // namespace pls
