#pragma once
// What /proc says of a process the bench started: its memory figures.
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pls {

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
inline long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

}  // namespace pls
