#pragma once
// Where the console finds the server program it starts: beside itself, as an installation puts them; in
// the build tree's server folder, where a console run from the build finds the server built with it; then
// on the PATH. Any thread; no state.
#include <string>

namespace pls {

inline constexpr const char* server_program_file = "plserver";

// The first executable file named `server_program_file` in `console_folder` (ending with a separator), in
// `console_folder`../../server/main/, then in each folder of `path_list` (a colon-separated PATH; null or
// empty: none). Empty when there is none.
std::string find_server_program(const std::string& console_folder, const char* path_list);

}  // namespace pls
