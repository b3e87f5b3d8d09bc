#include "platform/ipc_name.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool is_global(const std::string& name) { return name.rfind(global_prefix, 0) == 0; }

}  // namespace

std::string ipc_object_name(const std::string& name) {
  std::string out = "/pls.";
  const char* tag = std::getenv("PLS_IPC_NAMESPACE");
  if (tag && *tag) out += plain_characters(tag) + ".";
  std::string rest = name;
  if (is_global(rest)) {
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

std::string ipc_object_distrust(const struct stat& st, const std::string& name) {
  const std::string object = ipc_object_name(name);
  char why[256];
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(why, sizeof why, "'%s' is not a plain shared-memory object", object.c_str());
    return why;
  }
  const uid_t self = ::geteuid();
  if (st.st_uid != self && !(is_global(name) && st.st_uid == 0)) {
    std::snprintf(why, sizeof why, "'%s' belongs to uid %u, not to uid %u%s", object.c_str(),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(self), is_global(name) ? " or root" : "");
    return why;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    std::snprintf(why, sizeof why, "'%s' has mode %04o, open to other accounts", object.c_str(),
                  static_cast<unsigned>(st.st_mode & 07777));
    return why;
  }
  return std::string();
}

std::string ipc_object_distrust(int fd, const std::string& name) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return "'" + ipc_object_name(name) + "' cannot be examined: " + std::strerror(errno);
  return ipc_object_distrust(st, name);
}

bool ipc_object_remove_stale(const std::string& name, std::string& why) {
  why.clear();
  struct stat st = {};
  if (::lstat(ipc_object_path(name).c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    why = "'" + ipc_object_name(name) + "' cannot be examined: " + std::strerror(errno);
    return false;
  }
  why = ipc_object_distrust(st, name);
  if (!why.empty()) return false;
  if (ipc_object_remove(name)) return true;
  why = "'" + ipc_object_name(name) + "' cannot be removed: " + std::strerror(errno);
  return false;
}

}  // namespace pls
