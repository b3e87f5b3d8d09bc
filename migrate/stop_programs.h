#pragma once
// Stopping the running programs before files are replaced: our console program and the server, whether it
// runs under its quit window (console or daemon mode) or as the installed service. Programs are matched by
// their exact executable path, never by a bare name or by the window's name alone. Called on the
// installer's thread; blocks until done or the wait bound has passed.
#include <string>
#include <vector>

namespace pls {

class service_manager;

inline constexpr const char* server_window_class = "xplsServerCl";
inline constexpr const char* server_window_title = "xplsServerWn";
inline constexpr const char* server_service_name = "pelorin_server";
inline constexpr const char* server_program_name = "plserver";
inline constexpr const char* console_program_name = "console";

// How long the server is given to quit on its own after the quit message or stop request, and how often
// to look.
inline constexpr int server_quit_wait_ms = 30000;
inline constexpr int server_poll_ms = 200;

struct stop_outcome {
  int consoles_ended = 0;
  bool server_found = false;     // a window of the server's name (this user's)
  bool window_foreign = false;   // ...held by a program that is not the installed server: left alone
  bool server_quit = false;      // its window went away after the quit message
  bool server_ended = false;     // it had to be ended after the wait
  bool service_found = false;    // the installed service was running
  bool service_stopped = false;  // ...and has stopped (on request, or ended after the wait)
};

// Ends every process running one of `console_paths`. Then, when the server's window is held by a program
// at one of `server_paths`, asks it to quit and waits up to `wait_ms` for the window to go, ending that
// process after the bound. Then, when `services` has the server's service running, sends it the stop
// request and waits the same way; a service still there afterwards is ended only while it runs one of
// `server_paths`.
stop_outcome stop_programs(const std::vector<std::string>& console_paths, const std::vector<std::string>& server_paths,
                           service_manager* services, int wait_ms = server_quit_wait_ms);

// The installed server program: beside the plug-in, and the program recorded in the service's record.
std::vector<std::string> server_program_paths(service_manager* services);

// Where our console program lives: beside the plug-in itself and beside the installed server programs.
std::vector<std::string> console_program_paths(const std::vector<std::string>& server_paths);

}  // namespace pls
