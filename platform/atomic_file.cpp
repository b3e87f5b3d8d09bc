#include "platform/atomic_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pls {

namespace {

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What stopped this thread's last write (0: it worked). Thread-local, as errno, but kept past the calls that
// clean up after a failure and past the caller's own undoing.
thread_local int last_write_errno = 0;

// Records the failure of a write in progress, before the clean-up changes errno.
bool write_failed() {
  last_write_errno = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

bool write_file_atomic(const std::string& path, const std::string& data, unsigned mode) {
  last_write_errno = 0;
  if (path.empty()) return false;
  // mkstemp gives a name no other writer uses, so two processes never write into one temporary file; it
  // creates the file exclusively, which never follows a link planted at that name. The rename replaces
  // a link at `path` itself, never the file it points at.
  std::string tmp = path + temp_marker + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return write_failed();
  bool ok = (::fchmod(fd, mode) == 0 && write_all(fd, data) && ::fsync(fd) == 0) || write_failed();
  ok = (::close(fd) == 0 || write_failed()) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0 || write_failed();
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself survives a crash only once the folder is flushed.
  int dir = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

namespace {

// Everything left to read from `fd`, which it closes; nothing on a read error or past `max_bytes` (the file
// may grow while it is read: what is beyond the limit is not taken).
std::optional<std::string> read_and_close(int fd, size_t max_bytes) {
  std::string out;
  // Read straight into the text, sized by what the file holds now (it may still grow or shrink): the
  // guarded lists are read at every replacement.
  struct stat st;
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    expected = std::min(static_cast<size_t>(st.st_size), max_bytes);
  out.resize(expected + 1 < 8192 ? 8192 : expected + 1);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > max_bytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  out.resize(used);
  return out;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return read_and_close(fd, SIZE_MAX);
}

std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  return read_and_close(fd, max_bytes);
}

namespace {

// A change of a hand-edited file shows in its hash; nothing here defends against a forger. The stamps live
// in memory only, so the library's own string hash serves (several times faster than a byte-wise one, and
// the text is hashed at every replacement).
uint64_t text_hash(const std::string& text) { return std::hash<std::string_view>{}(text); }

}  // namespace

file_stamp stamp_file(const std::string& path, const std::string& content) {
  file_stamp stamp;
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.content_hash = text_hash(content);
  return stamp;
}

std::optional<std::string> edited_text_since(const std::string& path, const file_stamp& stamp) {
  // The files guarded are small; reading one costs less than the replacement that follows.
  std::optional<std::string> now = path.empty() ? std::nullopt : read_whole_file(path);
  if (!now || (stamp.exists && text_hash(*now) == stamp.content_hash)) return std::nullopt;
  return now;
}

bool file_changed_since(const std::string& path, const file_stamp& stamp) {
  return edited_text_since(path, stamp).has_value();
}

bool keep_text_as(const std::string& copy, const std::string& text) {
  last_write_errno = 0;
  if (copy.empty()) return false;
  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return write_failed();
  bool ok = (::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0) || write_failed();
  ok = (::close(fd) == 0 || write_failed()) && ok;
  if (!ok) ::unlink(copy.c_str());
  return ok;
}

std::string last_write_error() { return last_write_errno == 0 ? std::string() : std::strerror(last_write_errno); }

std::optional<foreign_access> changeable_by_others(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  bool foreign_owner = st.st_uid != ::geteuid() && st.st_uid != 0;
  if (!foreign_owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::nullopt;
  return foreign_access{static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid)};
}

std::optional<folder_access> folder_writable_by(const std::string& folder) {
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  folder_access out;
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.owner = static_cast<unsigned>(st.st_uid);
  if (st.st_mode & S_IWOTH)
    out.writers = (st.st_mode & S_ISVTX) ? folder_writers::others_add : folder_writers::everyone;
  else if (st.st_mode & S_IWGRP)
    out.writers = folder_writers::group;
  return out;
}

append_file open_private_append(const std::string& path, unsigned mode) {
  append_file out;
  // O_NONBLOCK: a FIFO put in the file's place would hold the opening until someone reads it.
  int fd = path.empty()
               ? -1
               : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    out.error = errno;
    out.refusal = (errno == ELOOP)                       ? append_refusal::link
                  : (errno == EMFILE || errno == ENFILE) ? append_refusal::no_descriptor
                  : (errno == ENXIO)                     ? append_refusal::not_regular  // a FIFO nobody reads
                                                         : append_refusal::failed;
    return out;
  }
  struct stat st {};  // a failed fstat reports mode and owner 0
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    out.refusal = append_refusal::failed;
  } else if (!S_ISREG(st.st_mode)) {
    out.refusal = append_refusal::not_regular;
  } else if (st.st_uid != ::geteuid()) {
    out.refusal = append_refusal::foreign_owner;
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    out.refusal = append_refusal::writable_by_others;
  }
  if (out.refusal != append_refusal::none) {
    out.mode = static_cast<unsigned>(st.st_mode & 07777);
    out.owner = static_cast<unsigned>(st.st_uid);
    ::close(fd);
    return out;
  }
  // The writes go as to any file.
  ::fcntl(fd, F_SETFL, O_APPEND);
  out.fd = fd;
  return out;
}

namespace {

// mkstemp's letters: ASCII letters and digits.
bool temp_suffix(const std::string& name, size_t from) {
  if (name.size() != from + 6) return false;
  for (size_t i = from; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool abandoned_temp_name(const std::string& entry, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string prefix = name + temp_marker;
    if (!name.empty() && entry.rfind(prefix, 0) == 0 && temp_suffix(entry, prefix.size())) return true;
  }
  return false;
}

}  // namespace

temp_sweep sweep_abandoned_temp_files(const std::string& folder, const std::vector<std::string>& names, int64_t now_s,
                                      int64_t min_age_s) {
  temp_sweep out;
  std::string base = folder.empty() ? std::string("./") : folder;
  if (base.back() != '/') base += '/';
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!abandoned_temp_name(name, names)) continue;
    const std::string path = base + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      out.left.push_back(path);
      continue;
    }
    if (now_s - int64_t{st.st_mtim.tv_sec} < min_age_s) continue;
    if (::unlink(path.c_str()) == 0) out.removed.push_back(path);
  }
  ::closedir(dir);
  return out;
}

folder_check check_own_folder(const std::string& folder) {
  folder_check out;
  std::string trimmed = folder.empty() ? std::string(".") : folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  struct stat st;
  if (::lstat(trimmed.c_str(), &st) != 0) {
    out.fault = errno == ENOENT ? folder_fault::missing : folder_fault::not_folder;
    return out;
  }
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.owner = static_cast<unsigned>(st.st_uid);
  if (S_ISLNK(st.st_mode)) {
    out.fault = folder_fault::link;
  } else if (!S_ISDIR(st.st_mode)) {
    out.fault = folder_fault::not_folder;
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    out.fault = folder_fault::foreign_owner;
  } else if (st.st_mode & S_IWOTH) {
    out.fault = (st.st_mode & S_ISVTX) ? folder_fault::others_add : folder_fault::everyone;
  } else if (st.st_mode & S_IWGRP) {
    out.fault = folder_fault::group;
  }
  return out;
}

bool is_symbolic_link(const std::string& path) {
  struct stat st;
  if (path.empty()) return false;
  std::string trimmed = path;
  // "folder/" names the folder a link leads to: the link itself is what is asked about.
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return ::lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool create_private_file(const std::string& path) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST;
  bool ok = ::fchmod(fd, 0600) == 0;
  return (::close(fd) == 0) && ok;
}

bool make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (is_folder(path)) return true;
  // Another process may make the folder between the two looks: only something else in its place fails.
  if (path_exists(path)) return is_folder(path);
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = parent_of(trimmed);
  if (parent != trimmed && !is_folder(parent) && !make_folders(parent, mode)) return false;
  // The umask may have taken bits the caller asked for; the folder is ours, so it gets them back.
  if (::mkdir(trimmed.c_str(), mode) == 0) {
    int fd = ::open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
  }
  // Another process may have created it in the meantime.
  return errno == EEXIST && is_folder(trimmed);
}

}  // namespace pls
