#pragma once
#include <cstdint>

namespace pls {

// The engine's two clocks:
//  - clock_ms(): monotonic milliseconds since clock_init(); every deadline, period and timer runs on it.
//  - calendar_now(): 64-bit seconds since 1970, for what users and files see.
// Tests switch both to manual mode and move them by hand, so no test sleeps through a long period.
// Thread-safe: every function may be called from any thread.

// Stores the current monotonic time as the base; called once at start, before any thread.
void clock_init();

// Milliseconds since clock_init() (or the manual value in manual mode).
uint64_t clock_ms();

// Seconds since 1970 (or the manual value in manual mode).
int64_t calendar_now();

// Suspends the calling thread; in manual mode it only yields, so loops that pace themselves never stall a test.
void sleep_ms(uint32_t ms);

// --- manual mode, for tests ---
// Freezes clock_ms() at `ms` and calendar_now() at `seconds` until they are moved by hand.
void clock_set_manual(uint64_t ms, int64_t seconds = 1700000000);
// Moves both manual clocks forward: `ms` milliseconds (calendar by whole seconds of the same span).
void clock_advance(uint64_t ms);
void clock_set_calendar(int64_t seconds);
// Back to the real clocks.
void clock_set_real();
bool clock_is_manual();

}  // namespace pls
