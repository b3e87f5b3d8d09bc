#pragma once
// Gives the heap's free pages back to the system once a burst of logins or quits has passed. Each login
// leaves its temporaries (user lists, key exchange, parser buffers) freed between records that stay, and
// each quit frees a record among others; the allocator keeps such pages for reuse until it is asked to
// return them, so a room that filled up once holds that memory for good. One close can free as much as
// many (a connection closed over its bound, with its queued requests and answers), so the freed bytes
// count too. Trimming walks the free lists of every arena under their locks (about 20 ms with 2,000
// users), so it runs once per burst, after a quiet spell, not per event, and outside the caller's own
// locks. Owned by a server; used under its lock.
#include <cstddef>
#include <cstdint>

namespace pls {

class heap_trim {
 public:
  // A burst is at least this many logins and quits, or closes that freed this many bytes together (what
  // a burst of guessers' sessions leaves); it has passed after this long without one.
  static constexpr uint32_t burst_events = 64;
  static constexpr size_t burst_bytes = 4 * 1024 * 1024;
  static constexpr uint64_t quiet_ms = 500;

  // A login completed or a connection went (clock_ms).
  void note(uint64_t now_ms);
  // A close freed `bytes` (clock_ms).
  void note_freed(uint64_t now_ms, size_t bytes);
  // True once per burst, when it has passed: the caller then calls return_free_pages.
  bool due(uint64_t now_ms);
  // Whether a burst waits for its quiet spell; then the milliseconds until it has passed.
  bool pending() const { return events_ >= burst_events || bytes_ >= burst_bytes; }
  uint64_t quiet_left(uint64_t now_ms) const {
    return now_ms - last_event_ms_ >= quiet_ms ? 0 : quiet_ms - (now_ms - last_event_ms_);
  }

  static void return_free_pages();

 private:
  uint32_t events_ = 0;
  size_t bytes_ = 0;
  uint64_t last_event_ms_ = 0;
};

}  // namespace pls
