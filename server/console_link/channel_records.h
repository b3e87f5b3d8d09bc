#pragma once
// The record list inside one direction's buffer of the local console link: records lie back to back from
// offset 0, each [u32 1987][u32 record length = 8 + payload length][payload]; the first position that
// does not start a whole record ends the list. Plain functions over bytes, so the buffer's readers and
// writers and the fuzz target share them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pls {

inline constexpr uint32_t channel_record_marker = 1987;
inline constexpr size_t channel_record_header = 8;

struct channel_walk {
  size_t end = 0;        // just past the last whole record (0: the buffer is empty)
  bool corrupt = false;  // a header at `end` claims a length below 8 or past the buffer's end
};

// Walks the records of `buffer` (`size` bytes), never reading outside it.
channel_walk walk_channel_records(const unsigned char* buffer, size_t size);

// Appends the payloads of the records in [0, end) of `buffer` to `dest`, at most `capacity` bytes in all;
// returns the bytes copied. `end` comes from walk_channel_records.
size_t copy_channel_payloads(const unsigned char* buffer, size_t end, unsigned char* dest, size_t capacity);

// One record around `payload`.
std::string make_channel_record(const std::string& payload);

}  // namespace pls
