#include "platform/named_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/ipc_name.h"

namespace pls {

namespace {

// A holder removes the file as it lets go, so a taker may lock a file that is no longer under the name:
// the hold only counts when the locked file is still the one the name shows.
bool still_named(int fd, const std::string& path) {
  struct stat held = {};
  struct stat named = {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

named_marker::result named_marker::create(const std::string& name) {
  close();
  refusal_.clear();
  std::string object;
  if (!ipc_object_place(name, object, refusal_)) return result::untrusted;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Another account's private file of that name: refused for what it is, not as a plain failure.
      if (errno == EACCES || errno == EPERM) refusal_ = ipc_object_denied(object);
      return refusal_.empty() ? result::failed : result::untrusted;
    }
    // Made now or left by an earlier holder, it must be this account's own; one that another account made
    // first is never taken over.
    refusal_ = ipc_object_distrust(fd, name);
    if (!refusal_.empty()) {
      ::close(fd);
      return result::untrusted;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      return err == EWOULDBLOCK ? result::exists : result::failed;
    }
    if (still_named(fd, object)) {
      ::fchmod(fd, 0600);
      // A dead holder's note names nobody now.
      (void)::ftruncate(fd, 0);
      fd_ = fd;
      object_ = object;
      return result::created;
    }
    ::close(fd);
  }
  return result::failed;
}

namespace {

// The marker's file opened for reading when a holder of this account has it now; -1 otherwise.
int open_held(const std::string& name) {
  const std::string path = ipc_object_path(name);
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only a holder of this account counts: another account's lock on a file it made says nothing.
  // A holder keeps an exclusive lock: a shared one is refused while it lives.
  if (!ipc_object_distrust(fd, name).empty() || ::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    ::close(fd);  // also drops the shared lock, if it was granted
    return -1;
  }
  return fd;
}

}  // namespace

bool named_marker::is_held(const std::string& name) {
  int fd = open_held(name);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool named_marker::write_note(const std::string& note) {
  if (fd_ < 0) return false;
  // Written over the old note, then cut to its length: a reader meanwhile sees one or the other, at worst
  // with an old tail, never a file emptied first.
  if (::pwrite(fd_, note.data(), note.size(), 0) != static_cast<ssize_t>(note.size())) return false;
  return ::ftruncate(fd_, static_cast<off_t>(note.size())) == 0;
}

bool named_marker::read_note(const std::string& name, std::string& note) {
  note.clear();
  int fd = open_held(name);
  if (fd < 0) return false;
  // A note is a few lines; more than this is not one of ours.
  char buffer[4096];
  ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (n > 0) note.assign(buffer, static_cast<size_t>(n));
  return true;
}

void named_marker::close() {
  if (fd_ < 0) return;
  ::unlink(object_.c_str());  // while still holding, so nobody locks the file on its way out
  ::close(fd_);
  fd_ = -1;
  object_.clear();
}

}  // namespace pls
