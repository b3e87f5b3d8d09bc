// plctl: see tools/plctl/plctl.h.
#include <unistd.h>

#include <cstdio>

#include "tools/plctl/plctl.h"

int main(int argc, char** argv) {
  // The logger prints its lines on standard output; a command-line tool keeps that for its answers,
  // so log lines go to standard error instead.
  std::fflush(stdout);
  const int answer_fd = ::dup(STDOUT_FILENO);
  FILE* answers = answer_fd >= 0 ? ::fdopen(answer_fd, "w") : nullptr;
  if (answers == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "plctl: cannot set up its output\n");
    return 1;
  }
  const int result = pls::run_plctl(std::vector<std::string>(argv + 1, argv + argc), answers, stderr);
  std::fclose(answers);
  return result;
}
