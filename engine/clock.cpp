#include "engine/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pls {

namespace {

std::atomic<int64_t> g_base_ns{0};
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manual_ms{0};
// Calendar in manual mode is kept in milliseconds so that advancing by less than a second accumulates.
std::atomic<int64_t> g_manual_calendar_ms{0};

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void clock_init() { g_base_ns.store(steady_ns()); }

uint64_t clock_ms() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_ms.load();
  int64_t d = steady_ns() - g_base_ns.load();
  return d > 0 ? static_cast<uint64_t>(d / 1000000) : 0;
}

int64_t calendar_now() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_calendar_ms.load() / 1000;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void sleep_ms(uint32_t ms) {
  if (g_manual.load(std::memory_order_acquire)) {
    // Still give up the processor a little, so polling threads do not spin a core at 100 %.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 2 ? ms : 2));
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void clock_set_manual(uint64_t ms, int64_t seconds) {
  g_manual_ms.store(ms);
  g_manual_calendar_ms.store(seconds * 1000);
  g_manual.store(true, std::memory_order_release);
}

void clock_advance(uint64_t ms) {
  g_manual_ms.fetch_add(ms);
  g_manual_calendar_ms.fetch_add(static_cast<int64_t>(ms));
}

void clock_set_calendar(int64_t seconds) { g_manual_calendar_ms.store(seconds * 1000); }

void clock_set_real() { g_manual.store(false, std::memory_order_release); }

bool clock_is_manual() { return g_manual.load(std::memory_order_acquire); }

}  // namespace pls
