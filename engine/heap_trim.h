#pragma once
// Gives the heap's free pages back to the system once a burst of logins or quits has passed. Each login
// leaves its temporaries (user lists, key exchange, parser buffers) freed between records that stay, and
// each quit frees a record among others; the allocator keeps such pages for reuse until it is asked to
// return them, so a room that filled up once holds that memory for good. Trimming walks the free lists
// of every arena under their locks (about 20 ms with 2,000 users), so it runs once per burst, after a
// quiet spell, not per event, and outside the caller's own locks. Owned by a server; used under its lock.
#include <cstdint>

namespace pls {

class heap_trim {
 public:
  // A burst is at least this many logins and quits; it has passed after this long without one.
  static constexpr uint32_t burst_events = 64;
  static constexpr uint64_t quiet_ms = 500;

  // A login completed or a connection went (clock_ms).
  void note(uint64_t now_ms);
  // True once per burst, when it has passed: the caller then calls return_free_pages.
  bool due(uint64_t now_ms);

  static void return_free_pages();

 private:
  uint32_t events_ = 0;
  uint64_t last_event_ms_ = 0;
};

}  // namespace pls
