/*
 * Converts the little-endian fields of media datagrams one byte at a time, so host byte order and
 * alignment do not matter, and renumbers relayed audio for one listener. The audio sequence
 * functions check no length: the caller must pass at least 20 bytes.
 */
#include "server/relay/media_datagram.h"

namespace pls {

static uint64_t read_le(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

static void write_le(uint8_t* p, size_t bytes, uint64_t v) {
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool datagram_type(const uint8_t* data, size_t length, uint32_t& type) {
  if (length < datagram_type_size) return false;
  type = static_cast<uint32_t>(read_le(data, datagram_type_size));
  return true;
}

void make_type_datagram(uint32_t type, uint8_t out[datagram_type_size]) { write_le(out, datagram_type_size, type); }

uint64_t read_audio_sequence(const uint8_t* datagram) {
  return read_le(datagram + audio_sequence_at, audio_sequence_size);
}

void write_audio_sequence(uint8_t* datagram, uint64_t sequence) {
  write_le(datagram + audio_sequence_at, audio_sequence_size, sequence);
}

void encode_audio_sequence(uint64_t sequence, uint8_t out[8]) { write_le(out, audio_sequence_size, sequence); }

// A pending rebase is settled by the new talker's first number. With 50 as the highest sent, a
// talker starting at 50 gets offset 1 and floor 51, so 50 goes out as 51, while a late 49 becomes
// 50 and is dropped.
bool audio_sequence::rewrite(uint64_t s, uint64_t& out) {
  if (seq_rebase != 0) {
    // Only a talker whose numbers lie at or below what the listener already got needs a new offset.
    if (static_cast<int64_t>(seq_rebase - s) >= 0) seq_offset = seq_rebase - s + 1;
    seq_floor = seq_offset + s;
    seq_rebase = 0;
  }
  uint64_t n = seq_offset + s;
  if (n < seq_floor) return false;
  if (n > seq_highest) seq_highest = n;
  out = n;
  return true;
}

}  // namespace pls
