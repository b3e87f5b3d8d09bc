#pragma once
// Running the real programs from tests, one process per command, with the output in files.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace pls {

struct run_result {
  int code = -1;  // -1: no normal exit within the time
  std::string out;
  std::string err;
};

// Forks and runs `path` with `args`: stdin from `in_path`, stdout and stderr into the given files (made
// anew). `in_child` runs in the child first (its environment, its folder); false ends the child with 126.
pid_t start_program(const std::string& path, const std::vector<std::string>& args, const std::string& in_path,
                    const std::string& out_path, const std::string& err_path, const std::function<bool()>& in_child);

// Waits up to `timeout_ms` for the child (killed after that), then reads its exit code and output files.
run_result finish_program(pid_t pid, int timeout_ms, const std::string& out_path, const std::string& err_path);

}  // namespace pls
