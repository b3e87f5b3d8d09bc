#pragma once
#include <cstddef>
#include <cstdint>

namespace pls {

// The UDP media datagrams shared with the chat client: a 32-bit little-endian type first; audio also
// carries a 64-bit little-endian sequence number at bytes 12 to 19. Nothing else is read by the relay.
// Pure functions and a plain value type; no thread of their own.

enum media_datagram_type : uint32_t {
  datagram_probe = 0,
  datagram_probe_reply = 1,
  datagram_connect = 2,
  datagram_connect_reply = 3,
  datagram_keepalive = 4,
  datagram_audio = 5,
  datagram_video = 6,
};

constexpr size_t datagram_type_size = 4;
// Longest audio or video datagram that is relayed; the receive buffer itself is larger.
constexpr size_t max_relayed_datagram = 2048;
// Audio shorter than this cannot hold the sequence number and the client's header after it.
constexpr size_t min_audio_datagram = 45;
constexpr size_t audio_sequence_at = 12;
constexpr size_t audio_sequence_size = 8;

// The type of a datagram; false when it is shorter than the 4 type bytes.
bool datagram_type(const uint8_t* data, size_t length, uint32_t& type);
// The 4-byte datagram that carries only a type (replies and keep-alives).
void make_type_datagram(uint32_t type, uint8_t out[datagram_type_size]);

uint64_t read_audio_sequence(const uint8_t* datagram);
void write_audio_sequence(uint8_t* datagram, uint64_t sequence);
// The 8 bytes of a sequence number as they stand at bytes 12 to 19.
void encode_audio_sequence(uint64_t sequence, uint8_t out[8]);

// Per-listener renumbering of the relayed audio, so that each listener sees one rising sequence
// across changes of talker. Owned by an audio-out port; used under the relay's ports mutex.
struct audio_sequence {
  uint64_t seq_rebase = 0;  // pending rebase point, 0 = none
  uint64_t seq_offset = 0;
  uint64_t seq_floor = 0;
  uint64_t seq_highest = 0;

  // The number to send for the talker's number `s`; false when the datagram must be dropped for this
  // listener (it would go below what the listener has already been given since the last rebase).
  bool rewrite(uint64_t s, uint64_t& out);
  // A new talker starts: its first datagram continues above the highest number sent so far.
  void rebase() { seq_rebase = seq_highest; }
};

}  // namespace pls
