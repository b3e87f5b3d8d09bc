/*
 * The walk finds how far whole records reach, the copy strips their headers up to that end, and
 * the maker writes the header both of them read.
 */
#include "server/console_link/channel_records.h"

#include <cstring>

namespace pls {

namespace {

// Least significant byte first on every host: c3 07 00 00 reads as 1987.
uint32_t u32_at(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void put_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

}  // namespace

channel_walk walk_channel_records(const unsigned char* buffer, size_t size) {
  channel_walk walk;
  // walk.end never passes size, so the subtraction cannot wrap; testing it first keeps u32_at
  // inside the buffer.
  while (size - walk.end >= channel_record_header && u32_at(buffer + walk.end) == channel_record_marker) {
    uint32_t length = u32_at(buffer + walk.end + 4);
    // Another process wrote the buffer: a length that cannot be a record ends the list here.
    if (length < channel_record_header || length > size - walk.end) {
      walk.corrupt = true;
      break;
    }
    walk.end += length;
  }
  return walk;
}

size_t copy_channel_payloads(const unsigned char* buffer, size_t end, unsigned char* dest, size_t capacity) {
  size_t copied = 0;
  for (size_t at = 0; at + channel_record_header <= end;) {
    size_t length = u32_at(buffer + at + 4);
    // A length below 8 would wrap the subtraction that follows.
    if (length < channel_record_header || length > end - at) break;
    size_t payload = length - channel_record_header;
    // Payloads are never split: with 10 bytes left, a 12-byte one ends the copy, even if a shorter
    // one follows.
    if (payload > capacity - copied) break;
    std::memcpy(dest + copied, buffer + at + channel_record_header, payload);
    copied += payload;
    at += length;
  }
  return copied;
}

std::string make_channel_record(const std::string& payload) {
  std::string out;
  out.reserve(channel_record_header + payload.size());
  put_u32(out, channel_record_marker);
  // A 5-byte payload gives 13, the step to the next record.
  put_u32(out, static_cast<uint32_t>(channel_record_header + payload.size()));
  out += payload;
  return out;
}

}  // namespace pls
