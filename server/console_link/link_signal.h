#pragma once
// A wake-up word shared by two processes: a counter that the side which changed something bumps, and
// on which the other side's thread sleeps until it changes. It lives in a shared mapping, so the wait
// and the wake are futex calls without the private flag.
#include <cstdint>

namespace pls {

// The counter's current value; read before looking for work, so a change made meanwhile ends the wait.
uint32_t link_signal_value(uint32_t* word);
// Bumps the counter and wakes every thread sleeping on it. Callable from any thread or process.
void link_signal_raise(uint32_t* word);
// Sleeps while the counter still holds `seen`, at most `timeout_ms` (negative: no limit). Returns at once
// when it changed already; a spurious return is possible, so callers look again.
void link_signal_wait(uint32_t* word, uint32_t seen, int32_t timeout_ms);

}  // namespace pls
