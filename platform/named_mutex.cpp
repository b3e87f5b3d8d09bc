#include "platform/named_mutex.h"

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace pls {

// The creator fills in the mutex and only then sets `ready`, so an opener that comes in between sees an
// unready block and fails instead of using a mutex that is not yet initialised.
struct named_mutex::shared_block {
  std::atomic<uint32_t> ready;
  pthread_mutex_t mutex;
};

namespace {

constexpr uint32_t ready_mark = 0x4D555458;  // "MUTX"

}  // namespace

named_mutex::shared_block* named_mutex::block() const { return reinterpret_cast<shared_block*>(region_.data()); }

bool named_mutex::create(const std::string& name) {
  if (region_.create(name, sizeof(shared_block)) != shm_region::result::ok) return false;
  pthread_mutexattr_t attr;
  bool ok = pthread_mutexattr_init(&attr) == 0;
  ok = ok && pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
       pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(&block()->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) {
    region_.close();
    return false;
  }
  block()->ready.store(ready_mark, std::memory_order_release);
  return true;
}

bool named_mutex::open(const std::string& name) {
  if (region_.open(name) != shm_region::result::ok) return false;
  if (region_.size() < sizeof(shared_block) || block()->ready.load(std::memory_order_acquire) != ready_mark) {
    region_.close();
    return false;
  }
  return true;
}

named_mutex::lock_result named_mutex::try_lock() {
  if (!is_open()) return lock_result::failed;
  int rc = pthread_mutex_trylock(&block()->mutex);
  if (rc == 0) return lock_result::acquired;
  if (rc == EBUSY) return lock_result::busy;
  if (rc == EOWNERDEAD) {
    // Marked usable again, so the mutex is not lost for good once this holder releases it.
    return pthread_mutex_consistent(&block()->mutex) == 0 ? lock_result::abandoned : lock_result::failed;
  }
  return lock_result::failed;
}

bool named_mutex::unlock() { return is_open() && pthread_mutex_unlock(&block()->mutex) == 0; }

}  // namespace pls
