// plctl: see tools/plctl/plctl.h.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "tools/plctl/plctl.h"

int main(int argc, char** argv) {
  // The control client's logger prints its lines on standard output as well as into its log file; a
  // command-line tool keeps standard output for its answers and standard error for its failures, so the
  // logger's copy goes nowhere and the lines stay in the log file.
  std::fflush(stdout);
  const int answer_fd = ::dup(STDOUT_FILENO);
  FILE* answers = answer_fd >= 0 ? ::fdopen(answer_fd, "w") : nullptr;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answers == nullptr || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "plctl: cannot set up its output\n");
    return 1;
  }
  ::close(null_fd);
  const int result = pls::run_plctl(std::vector<std::string>(argv + 1, argv + argc), answers, stderr);
  std::fclose(answers);
  return result;
}
