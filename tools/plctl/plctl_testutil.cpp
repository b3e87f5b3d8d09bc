/*
 * Launches a child process with its standard streams redirected to files, then collects its exit
 * code and output; the pid and the two output paths given to the start must be handed on to the
 * finish.
 */
#include "tools/plctl/plctl_testutil.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "platform/testutil.h"

namespace pls {

pid_t start_program(const std::string& path, const std::vector<std::string>& args, const std::string& in_path,
                    const std::string& out_path, const std::string& err_path, const std::function<bool()>& in_child) {
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    if (!in_child()) _exit(126);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return.
    _exit(127);
  }
  return pid;
}

run_result finish_program(pid_t pid, int timeout_ms, const std::string& out_path, const std::string& err_path) {
  run_result r;
  const std::optional<int> status = wait_child(pid, timeout_ms);
  if (!status) kill_child(pid);
  // An exit with 3 gives 3; death by a signal or a timeout gives -1.
  r.code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  r.out = file_bytes(out_path);
  r.err = file_bytes(err_path);
  return r;
}

}  // namespace pls
