/*
 * Turns the name of a shared-memory object into a file path and judges whether the folder and the
 * object found there belong to this account alone. Names starting with "Global\" go directly into
 * /dev/shm, others into the first private folder that can be had; ipc_object_name spells the last
 * part in both cases. Objections are returned as text, where an empty string means none. Places
 * are looked up afresh on each call, so processes sharing a non-global name meet only while they
 * settle on the same folder.
 */
#include "platform/ipc_name.h"
#include "platform/folders.h"

#include <pwd.h>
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
  // Different names can end up the same: "a/b" and "a\b" both become "a_b".
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  return out;
}

bool is_global(const std::string& name) { return name.rfind(global_prefix, 0) == 0; }

// Why `folder` is not a private folder of this account; "" when it is.
std::string folder_distrust(const std::string& folder) {
  struct stat st = {};
  if (::lstat(folder.c_str(), &st) != 0) return "'" + folder + "' cannot be made: " + std::strerror(errno);
  char why[512];
  if (!S_ISDIR(st.st_mode)) {
    std::snprintf(why, sizeof why, "'%s' is not a folder", folder.c_str());
  } else if (st.st_uid != ::geteuid()) {
    std::snprintf(why, sizeof why, "'%s' is owned by uid %u, not by uid %u", folder.c_str(),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(::geteuid()));
  } else if ((st.st_mode & 077) != 0) {
    // Any group or other bit is enough for a refusal, even one that only allows entering: 0710 is
    // refused, 0700 passes.
    std::snprintf(why, sizeof why, "'%s' has mode %04o, open to other accounts", folder.c_str(),
                  static_cast<unsigned>(st.st_mode & 07777));
  } else {
    return std::string();
  }
  return why;
}

}  // namespace

bool is_private_folder(const std::string& folder) { return folder_distrust(folder).empty(); }

std::string first_private_folder(const std::vector<std::string>& candidates, std::string& why) {
  why.clear();
  for (const std::string& folder : candidates) {
    ::mkdir(folder.c_str(), 0700);  // the umask may only narrow it; a folder found is checked as it is
    // The result of mkdir is not looked at: a folder that was there already and one that could not
    // be made are both settled by this check, which reports the second as missing.
    std::string not_ours = folder_distrust(folder);
    if (not_ours.empty()) {
      why.clear();
      return folder;
    }
    // Reasons pile up over the candidates, so when all fail the caller learns what was wrong with
    // each; a success clears them.
    why += (why.empty() ? "" : "; ") + not_ours;
  }
  // Reached with no reason only when there were no candidates; an empty result thus comes with an
  // explanation in `why`.
  if (why.empty()) why = "no folder for the objects of this account";
  return std::string();
}

// The third place, for an account kept off the first two (no home folder, a squatted name in /dev/shm):
// the session's runtime folder when it is set and private, else a folder in the account's data folder.
std::string last_resort_folder() {
  std::string runtime = env_value("XDG_RUNTIME_DIR");
  // The base directory rules ignore a relative value.
  if (!runtime.empty() && runtime.front() == '/' && is_private_folder(with_slash(runtime)))
    return with_slash(runtime) + "pls-ipc/";
  // This call creates the data folder when it is missing, one more reason to come here only after
  // the usual places failed.
  std::string data = user_data_folder();
  return data.empty() ? std::string() : data + "ipc/";
}

std::string ipc_user_folder(std::string& why) {
  std::vector<std::string> candidates = {"/dev/shm/pls-" + std::to_string(::geteuid()) + "/"};
  std::string home = account_home_folder();
  if (!home.empty()) candidates.push_back(home + ".pls-ipc/");
  // Tried only when the usual places fail, so that processes that find those keep meeting there.
  std::string first = first_private_folder(candidates, why);
  if (!first.empty()) return first;
  std::string last = last_resort_folder();
  if (last.empty()) return std::string();
  // first_private_folder clears the string it is given, so passing `why` here would lose the
  // reasons collected for the first two places.
  std::string why_not_last;
  std::string found = first_private_folder({last}, why_not_last);
  if (found.empty())
    why += "; " + why_not_last;
  else
    why.clear();
  return found;
}

bool ipc_object_place(const std::string& name, std::string& path, std::string& why) {
  why.clear();
  if (is_global(name)) {
    // /dev/shm is shared by all accounts, so no folder is checked here; for a global name the
    // protection lies in checking the object itself with ipc_object_distrust.
    path = "/dev/shm" + ipc_object_name(name);
    return true;
  }
  std::string folder = ipc_user_folder(why);
  if (folder.empty()) {
    path.clear();
    return false;
  }
  // For example "/dev/shm/pls-1000/" loses its slash and gains "/pls.u1000.x", giving
  // "/dev/shm/pls-1000/pls.u1000.x".
  folder.pop_back();  // the name starts with its own "/"
  path = folder + ipc_object_name(name);
  return true;
}

std::string ipc_object_denied(const std::string& path) {
  struct stat st = {};
  // An object that is missing or cannot be looked at gives an empty string too, so an empty result
  // does not prove that the object can be used.
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return std::string();
  char why[512];
  std::snprintf(why, sizeof why, "'%s' is owned by uid %u, not by uid %u", path.c_str(),
                static_cast<unsigned>(st.st_uid), static_cast<unsigned>(::geteuid()));
  return why;
}

// With the tag "t1" and real uid 1000, "Global\a/b" becomes "/pls.t1.global.a_b" and "a/b" becomes
// "/pls.t1.u1000.a_b". The prefix is cut off before plain_characters runs, which would otherwise
// turn its backslash into "_".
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

std::string ipc_namespace_refusal() {
  const char* tag = std::getenv("PLS_IPC_NAMESPACE");
  const size_t length = tag ? std::strlen(tag) : 0;
  // An unset variable counts as length 0, and a tag of exactly the maximum length is still
  // accepted.
  if (length <= max_ipc_namespace_length) return std::string();
  return "PLS_IPC_NAMESPACE is " + std::to_string(length) + " characters long; the local console link's names take " +
         "at most " + std::to_string(max_ipc_namespace_length) +
         " (they are file names, of at most 255 bytes): choose a shorter one";
}

std::string ipc_object_path(const std::string& name) {
  std::string path, why;
  // The reason for a failure is dropped here; callers see only an empty path.
  ipc_object_place(name, path, why);
  return path;
}

bool ipc_object_remove(const std::string& name) {
  std::string path = ipc_object_path(name);
  if (path.empty()) return true;  // no folder, so nothing in it
  // An object that is already gone counts as removed. After a false result ipc_object_remove_stale
  // reads errno, so nothing that may change it should come after the unlink.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string ipc_object_distrust(const struct stat& st, const std::string& name) {
  // The path serves the messages only; the verdict rests on `st` and on whether the name is
  // global.
  std::string object = ipc_object_path(name);
  if (object.empty()) object = ipc_object_name(name);
  char why[512];
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(why, sizeof why, "'%s' is not a plain shared-memory object", object.c_str());
    return why;
  }
  const uid_t self = ::geteuid();
  // Root as owner is accepted for global names alone: an object of uid 0 passes as "Global\x" but
  // is refused as "x", unless this process runs as root itself.
  if (st.st_uid != self && !(is_global(name) && st.st_uid == 0)) {
    std::snprintf(why, sizeof why, "'%s' is owned by uid %u, not by uid %u%s", object.c_str(),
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
  // Examining the descriptor rather than the path judges the very object that was opened, even if
  // its name has since come to mean another.
  if (::fstat(fd, &st) != 0) return "'" + ipc_object_name(name) + "' cannot be examined: " + std::strerror(errno);
  return ipc_object_distrust(st, name);
}

bool ipc_object_remove_stale(const std::string& name, std::string& why) {
  std::string path;
  if (!ipc_object_place(name, path, why)) return false;
  struct stat st = {};
  // lstat does not follow a link in the object's place, so the check below sees the link itself
  // and refuses it as no regular file.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    why = "'" + path + "' cannot be examined: " + std::strerror(errno);
    return false;
  }
  why = ipc_object_distrust(st, name);
  if (!why.empty()) return false;
  if (ipc_object_remove(name)) return true;
  why = "'" + path + "' cannot be removed: " + std::strerror(errno);
  return false;
}

}  // namespace pls
