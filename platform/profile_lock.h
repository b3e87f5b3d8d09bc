#pragma once
#include <cstdint>
#include <string>

namespace pls {

// An exclusive hold on a profile folder, so two servers never write one profile's files at once.
// The hold is a lock on the file "pl_server.lock" in the folder; it goes with the holder, even when the
// holder dies. The file stays; it holds the pid of its last holder, so a refusal can name the process
// that holds the folder. Owned by one thread.
class profile_lock {
 public:
  static constexpr const char* lock_file_name = "pl_server.lock";

  // `link`: the lock file's name is taken by a symbolic link (another account that may write the folder
  // could have put it there to make the server write its pid into any file): nothing is written.
  enum class result { acquired, held_elsewhere, link, failed };

  profile_lock() = default;
  ~profile_lock();
  profile_lock(const profile_lock&) = delete;
  profile_lock& operator=(const profile_lock&) = delete;

  // Takes the hold on `folder` (which must exist). `held_elsewhere` when another process (or another
  // profile_lock in this one) has it; `link` when a symbolic link has the lock file's name; `failed` when
  // the lock file cannot be opened.
  result acquire(const std::string& folder);
  void release();
  bool held() const { return fd_ >= 0; }
  // False once the held lock file is no longer the one at its path (the folder or the file was deleted,
  // or replaced): the folder the hold was taken on is gone, and a new server may take the new one. True
  // while it is in place, and when nothing is held. Any thread, while the hold is neither taken nor
  // released.
  bool in_place() const;

  // True when some holder has the folder right now. Only looks: never takes the hold, even for a moment.
  static bool is_held(const std::string& folder);
  // The pid of the process that holds the folder right now; 0 when nobody does, or the holder did not
  // say. Only looks, as is_held.
  static int64_t holder_pid(const std::string& folder);

 private:
  int fd_ = -1;
  std::string path_;  // the held lock file's path
};

}  // namespace pls
