#include "platform/ipc_name.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace pls {

namespace {

constexpr const char* global_prefix = "Global\\";

// Keeps the object inside /dev/shm: a name holds no path separator of its own.
std::string plain_characters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  return out;
}

}  // namespace

std::string ipc_object_name(const std::string& name) {
  std::string out = "/pls.";
  const char* tag = std::getenv("PLS_IPC_NAMESPACE");
  if (tag && *tag) out += plain_characters(tag) + ".";
  std::string rest = name;
  if (rest.rfind(global_prefix, 0) == 0) {
    rest.erase(0, std::char_traits<char>::length(global_prefix));
    out += "global.";
  } else {
    out += "u" + std::to_string(::getuid()) + ".";
  }
  return out + plain_characters(rest);
}

std::string ipc_object_path(const std::string& name) { return "/dev/shm" + ipc_object_name(name); }

bool ipc_object_remove(const std::string& name) {
  return ::shm_unlink(ipc_object_name(name).c_str()) == 0 || errno == ENOENT;
}

}  // namespace pls
