#pragma once
// Starts a program detached: in a grandchild of its own session that no one waits for, with the
// arguments as given (never through a shell). Used by the console to open addresses and files and to
// start the server.
namespace pls {

struct spawn_options {
  const char* directory = nullptr;  // working folder of the program; null keeps the caller's
  bool search_path = true;          // look the program up in PATH (execvp) or take it as a path (execv)
  bool quiet_output = false;        // send standard output and error to /dev/null too (stdin always is)
};

// `argv` ends with a null. Answers 0 once the program was executed, else the errno of what failed
// (fork, chdir, exec); the exec's failure comes back through a pipe that closes on a successful exec.
int spawn_detached(const char* const* argv, const spawn_options& options = {});

}  // namespace pls
