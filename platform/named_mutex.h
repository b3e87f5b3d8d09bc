#pragma once
#include <string>

#include "platform/shm_region.h"

namespace pls {

// A mutex that processes find by name: a robust, process-shared mutex inside its own shared-memory
// object (mode 0600). When its holder dies the next taker is told (`abandoned`) instead of waiting
// forever. Nobody ever blocks on it: try_lock answers at once. Owned by one thread of each process.
class named_mutex {
 public:
  // abandoned: the holder died while holding it; the caller now holds it (repaired) and must unlock it.
  enum class lock_result { acquired, busy, abandoned, failed };

  named_mutex() = default;
  ~named_mutex() { close(); }
  named_mutex(const named_mutex&) = delete;
  named_mutex& operator=(const named_mutex&) = delete;

  // Creates a new, unowned mutex; false when the name is taken or the object cannot be made.
  bool create(const std::string& name);
  // Opens a mutex that another process created; false when there is none, it is not yet ready, or it
  // fails the owner check (refusal() then says why).
  bool open(const std::string& name);
  void close() { region_.close(); }
  bool is_open() const { return region_.is_open(); }
  const std::string& refusal() const { return region_.refusal(); }

  lock_result try_lock();
  bool unlock();

 private:
  struct shared_block;
  shared_block* block() const;

  shm_region region_;
};

}  // namespace pls
