#pragma once
// Stopping the running programs before files are replaced: our console program (matched by its exact
// executable path, never by a bare name) and the server that owns the named quit window. Called on the
// installer's thread; blocks until done or the wait bound has passed.
#include <string>
#include <vector>

namespace pls {

inline constexpr const char* server_window_class = "xplsServerCl";
inline constexpr const char* server_window_title = "xplsServerWn";
inline constexpr const char* console_program_name = "console";

// How long the server is given to quit on its own after the quit message, and how often to look.
inline constexpr int server_quit_wait_ms = 30000;
inline constexpr int server_poll_ms = 200;

struct stop_outcome {
  int consoles_ended = 0;
  bool server_found = false;
  bool server_quit = false;    // its window went away after the quit message
  bool server_ended = false;   // it had to be ended after the wait
};

// Ends every process running one of `console_paths`, then asks the server's window to quit and waits
// up to `wait_ms` for the window to go; a server still there afterwards is ended, but only while it
// is the same program (exact executable path) of this user that owned the window.
stop_outcome stop_programs(const std::vector<std::string>& console_paths, int wait_ms = server_quit_wait_ms);

// Where our console program lives: beside the plug-in itself and beside the running server's program.
std::vector<std::string> console_program_paths();

}  // namespace pls
