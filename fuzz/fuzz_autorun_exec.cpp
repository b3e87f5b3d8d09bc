// The console's own path goes into the start-with-the-session entry's Exec line: any path is either
// refused (it holds a control character) or written so that it reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/engine/autorun.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> exec = AutorunExecValue(path);
  bool has_control = false;
  for (unsigned char c : path) has_control |= c < 0x20 || c == 0x7f;
  if (!exec) {
    if (!path.empty() && !has_control) std::abort();
    return 0;
  }
  if (has_control || exec->find('\n') != std::string::npos) std::abort();
  std::optional<std::string> back = ParseAutorunExec(*exec);
  if (!back || *back != path) std::abort();
  // Reading never fails hard on any value either.
  (void)ParseAutorunExec(path);
  return 0;
}

}  // namespace pls
