#include "platform/profile_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

namespace pls {

// Open-file-description locks: they belong to the open file, not the process, so two holders inside one
// process exclude each other too, and F_OFD_GETLK can test for a holder without taking the lock (a probe
// that took it, even briefly, could make a starting server fail).

namespace {

std::string lock_path(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + profile_lock::lock_file_name;
}

struct flock whole_file(short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

}  // namespace

profile_lock::~profile_lock() { release(); }

profile_lock::result profile_lock::acquire(const std::string& folder) {
  release();
  if (folder.empty()) return result::failed;
  const std::string path = lock_path(folder);
  // The file is made once and kept, so it is not opened exclusively; it is never followed as a link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == ELOOP ? result::link : result::failed;
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    ::close(fd);
    return (err == EAGAIN || err == EACCES) ? result::held_elsewhere : result::failed;
  }
  fd_ = fd;
  path_ = path;
  // Whoever is refused next can name this process (the lock stays whether or not this is written).
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size()))
    (void)::ftruncate(fd, static_cast<off_t>(pid.size()));
  return result::acquired;
}

void profile_lock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the description drops the lock
  fd_ = -1;
  path_.clear();
}

bool profile_lock::in_place() const {
  if (fd_ < 0) return true;
  struct stat held = {};
  struct stat at_path = {};
  if (::fstat(fd_, &held) != 0) return true;  // cannot tell: not reported as gone
  if (held.st_nlink == 0) return false;       // deleted, alone or with its folder
  // Only a path that no longer leads anywhere is gone; a folder the server may not read now (EACCES) or
  // any other failure cannot tell.
  if (::stat(path_.c_str(), &at_path) != 0) return errno != ENOENT && errno != ENOTDIR;
  return held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino;
}

namespace {

// The lock file opened for reading while some holder has the folder; -1 otherwise.
int open_held(const std::string& folder) {
  if (folder.empty()) return -1;
  int fd = ::open(lock_path(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;  // no lock file (or a link in its place, which no server holds)
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

bool profile_lock::is_held(const std::string& folder) {
  int fd = open_held(folder);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int64_t profile_lock::holder_pid(const std::string& folder) {
  int fd = open_held(folder);
  if (fd < 0) return 0;
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  int64_t pid = 0;
  for (ssize_t i = 0; i < n && text[i] != '\n'; ++i) {
    if (text[i] < '0' || text[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (text[i] - '0');
  }
  return pid;
}

}  // namespace pls
