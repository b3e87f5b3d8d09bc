/*
 * Keeps running totals as plain integers behind mutexes and hands out copies, so two values read
 * in one call belong to the same moment. Opening a stream raises its kind, the overall count and
 * perhaps the peak; closing one lowers the first two and leaves the peak. The text hash at the end
 * uses none of this state.
 */
#include "engine/traffic_stats.h"
#include "platform/ranked_mutex.h"

#include <algorithm>

namespace pls {

void traffic_stats::add_bytes(uint64_t received, uint64_t sent) {
  std::lock_guard<ranked_mutex> lock(bytes_mutex_);
  bytes_in_ += received;
  bytes_out_ += sent;
}

void traffic_stats::get_bytes(uint64_t& received, uint64_t& sent) const {
  std::lock_guard<ranked_mutex> lock(bytes_mutex_);
  received = bytes_in_;
  sent = bytes_out_;
}

void traffic_stats::reset() {
  {
    // The inner scope frees this lock before the next is taken, so a reader in between can see
    // zero bytes with the old stream counts.
    std::lock_guard<ranked_mutex> lock(bytes_mutex_);
    bytes_in_ = 0;
    bytes_out_ = 0;
  }
  std::lock_guard<ranked_mutex> lock(streams_mutex_);
  kinds_.clear();
  overall_ = 0;
  peak_ = 0;
}

void traffic_stats::stream_opened(stream_kind kind) {
  std::lock_guard<ranked_mutex> lock(streams_mutex_);
  ++kinds_[kind];
  ++overall_;
  peak_ = std::max(peak_, overall_);
}

void traffic_stats::stream_closed(stream_kind kind) {
  std::lock_guard<ranked_mutex> lock(streams_mutex_);
  auto it = kinds_.find(kind);
  // A surplus close leaves the kind at 0 but still lowers the overall count: one open and two
  // closes give 0 and -1.
  if (it != kinds_.end()) it->second = std::max(it->second - 1, 0);
  --overall_;
}

int32_t traffic_stats::stream_count(stream_kind kind) const {
  std::lock_guard<ranked_mutex> lock(streams_mutex_);
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? 0 : it->second;
}

void traffic_stats::stream_totals(int32_t& overall, int32_t& peak) const {
  std::lock_guard<ranked_mutex> lock(streams_mutex_);
  overall = overall_;
  peak = peak_;
}

uint64_t traffic_stats::next_cid() {
  std::lock_guard<ranked_mutex> lock(ids_mutex_);
  return next_cid_++;
}

uint64_t traffic_stats::peek_cid() {
  std::lock_guard<ranked_mutex> lock(ids_mutex_);
  return next_cid_;
}

uint64_t traffic_stats::next_aux_id() {
  std::lock_guard<ranked_mutex> lock(aux_mutex_);
  return next_aux_id_++;
}

uint64_t traffic_stats::peek_aux_id() {
  std::lock_guard<ranked_mutex> lock(aux_mutex_);
  return next_aux_id_;
}

uint64_t fnv1a64(const char* text, uint64_t start) {
  constexpr uint64_t prime = 1099511628211ull;
  uint64_t hash = start;
  if (text == nullptr) return hash;
  // Unsigned bytes keep values above 127 from being sign-extended into the hash's upper bits.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    hash ^= *p;
    hash *= prime;
  }
  return hash;
}

}  // namespace pls
