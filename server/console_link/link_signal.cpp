#include "server/console_link/link_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace pls {

uint32_t link_signal_value(uint32_t* word) { return std::atomic_ref<uint32_t>(*word).load(); }

void link_signal_raise(uint32_t* word) {
  std::atomic_ref<uint32_t>(*word).fetch_add(1);
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void link_signal_wait(uint32_t* word, uint32_t seen, int32_t timeout_ms) {
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  // EAGAIN (changed already), EINTR and ETIMEDOUT all end the wait the same way.
  ::syscall(SYS_futex, word, FUTEX_WAIT, seen, timeout_ms < 0 ? nullptr : &limit, nullptr, 0);
}

}  // namespace pls
