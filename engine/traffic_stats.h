#pragma once
// Byte totals, counts of open media streams with their peak, and the generator of connection ids.
// Thread-safe: four independently locked groups; no operation holds two locks at once.
#include <cstdint>
#include <map>
#include <mutex>
#include "platform/ranked_mutex.h"

namespace pls {

// The four kinds of media stream: each port of the media relay carries one, and the statistics count
// the open streams by kind.
enum class stream_kind : int32_t {
  audio_in = 0,   // the client sends its microphone audio here
  audio_out = 1,  // the relay sends the room's audio here
  video_in = 2,   // the client sends its camera video here
  video_out = 3,  // the relay sends one watched user's video here
};

class traffic_stats {
 public:
  // A connection id that names no connection.
  static constexpr uint64_t no_cid = ~uint64_t{0};

  void add_bytes(uint64_t received, uint64_t sent);
  void get_bytes(uint64_t& received, uint64_t& sent) const;
  // Zeroes the byte totals, then the stream counts and peak; the id generator is kept.
  void reset();

  void stream_opened(stream_kind kind);
  // The kind's count never goes below 0; the overall count has no lower bound.
  void stream_closed(stream_kind kind);
  int32_t stream_count(stream_kind kind) const;
  void stream_totals(int32_t& overall, int32_t& peak) const;

  // Returns the next id and advances; a fresh object's first id is 0.
  uint64_t next_cid();
  // The id next_cid will hand out next, without advancing.
  uint64_t peek_cid();

  // A second id counter of its own, starting at 0: returns its value and advances.
  uint64_t next_aux_id();
  // That counter's value, without advancing.
  uint64_t peek_aux_id();

 private:
  mutable ranked_mutex bytes_mutex_{lock_rank::traffic_bytes};
  uint64_t bytes_in_ = 0;
  uint64_t bytes_out_ = 0;

  mutable ranked_mutex streams_mutex_{lock_rank::traffic_streams};
  std::map<stream_kind, int32_t> kinds_;
  int32_t overall_ = 0;
  int32_t peak_ = 0;

  ranked_mutex ids_mutex_{lock_rank::traffic_ids};
  uint64_t next_cid_ = 0;

  ranked_mutex aux_mutex_{lock_rank::traffic_aux};
  uint64_t next_aux_id_ = 0;
};

// The standard FNV-1a 64-bit offset basis, the usual start value.
constexpr uint64_t fnv1a64_offset_basis = 14695981039346656037ull;

// FNV-1a 64-bit hash of a NUL-terminated text from `start`; an empty text returns `start`.
uint64_t fnv1a64(const char* text, uint64_t start = fnv1a64_offset_basis);

}  // namespace pls
