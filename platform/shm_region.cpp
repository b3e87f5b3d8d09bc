/*
 * Creates, opens and maps a named shared object through its file path. create and open first drop
 * the mapping and refusal already held, then have ipc_object_place turn the name into a path; on
 * success both end in map, which sets data_ and size_ together. The descriptor lives only within
 * the call, since a mapping outlasts it.
 */
#include "platform/shm_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/ipc_name.h"

namespace pls {

shm_region::result shm_region::refused_open(const std::string& object) {
  const int err = errno;
  if (err == ENOENT) return result::missing;
  // Another account's private object is not ours to use, whatever else is wrong with it.
  if (err == EACCES || err == EPERM) refusal_ = ipc_object_denied(object);
  // open cleared refusal_, so it is non-empty here only after a denied access; other errors stay a
  // plain failure.
  return refusal_.empty() ? result::failed : result::untrusted;
}

shm_region::result shm_region::create(const std::string& name, size_t size) {
  close();
  refusal_.clear();
  if (size == 0) return result::failed;
  std::string object;
  if (!ipc_object_place(name, object, refusal_)) return result::untrusted;
  int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? result::exists : result::failed;
  // The umask may only take bits away; the mode is set outright so the object is never wider or narrower.
  bool ok = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 && map(fd, size);
  ::close(fd);
  // O_EXCL proves this call made the object, so unlinking it takes nobody else's and frees the
  // name for a retry.
  if (!ok) {
    ::unlink(object.c_str());
    return result::failed;
  }
  return result::ok;
}

shm_region::result shm_region::open(const std::string& name) {
  close();
  refusal_.clear();
  std::string object;
  if (!ipc_object_place(name, object, refusal_)) return result::untrusted;
  int fd = ::open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refused_open(object);
  refusal_ = ipc_object_distrust(fd, name);
  if (!refusal_.empty()) {
    ::close(fd);
    return result::untrusted;
  }
  struct stat st = {};
  // Size 0 is refused: mmap rejects it, and an object whose creator has not reached ftruncate yet
  // shows that size.
  bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0 && map(fd, static_cast<size_t>(st.st_size));
  ::close(fd);
  return ok ? result::ok : result::failed;
}

bool shm_region::map(int fd, size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = p;
  size_ = size;
  return true;
}

void shm_region::close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace pls
