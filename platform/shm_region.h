#pragma once
#include <cstddef>
#include <string>

namespace pls {

// One named shared-memory object mapped read-write in whole (POSIX shared memory, mode 0600, so only
// processes of the creator's user can open it). An existing object is mapped only when it passes
// ipc_object_distrust. Owned by one thread; the bytes are shared with the other processes that map the
// same name, which must agree on their own locking.
class shm_region {
 public:
  // untrusted: the object is another account's or open to others, or the account's folder of objects is
  // not its own (refusal() says which); it is not mapped.
  enum class result { ok, exists, missing, untrusted, failed };

  shm_region() = default;
  ~shm_region() { close(); }
  shm_region(const shm_region&) = delete;
  shm_region& operator=(const shm_region&) = delete;

  // Creates a new object of `size` bytes (zero-filled) and maps it; `exists` when the name is taken.
  result create(const std::string& name, size_t size);
  // Maps an existing object whole; `missing` when there is none, `untrusted` when it fails the check.
  result open(const std::string& name);
  // Unmaps; the object stays until it is removed (ipc_object_remove) and the last mapping goes.
  void close();

  bool is_open() const { return data_ != nullptr; }
  unsigned char* data() const { return static_cast<unsigned char*>(data_); }
  size_t size() const { return size_; }
  // Why the last create or open refused the object it found; empty after any other outcome.
  const std::string& refusal() const { return refusal_; }

 private:
  bool map(int fd, size_t size);
  // The result of an open that failed with errno; refusal_ names the owner of another account's object.
  result refused_open(const std::string& object);

  void* data_ = nullptr;
  size_t size_ = 0;
  std::string refusal_;
};

}  // namespace pls
