/*
 * Appends encoded fields to the end of one byte string and decodes them again from a cursor, so
 * one object can be filled and then parsed. Wider numbers are written through write_u8, which
 * leaves the byte order to the shifts of the caller. Readers check the bytes left before touching
 * the string; the cursor itself may run past the end, and later calls allow for that.
 */
#include "server/central/binary_stream.h"

namespace pls {

void binary_stream::reset() {
  bytes.clear();
  read_pos = 0;
  little_endian = false;
}

// Keeps the byte-order flag, where reset() also goes back to big-endian.
void binary_stream::erase() {
  bytes.clear();
  read_pos = 0;
}

void binary_stream::write_u8(uint8_t value) { bytes.push_back(static_cast<char>(value)); }

void binary_stream::write_u16(uint16_t value) {
  if (little_endian) {
    write_u8(value & 0xFF);
    write_u8(value >> 8);
  } else {
    write_u8(value >> 8);
    write_u8(value & 0xFF);
  }
}

void binary_stream::write_u32(uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // For 0x03040506 the shifts 24, 16, 8, 0 give 03 04 05 06; little-endian uses 0, 8, 16, 24 and
    // gives 06 05 04 03.
    int shift = little_endian ? 8 * i : 8 * (3 - i);
    write_u8(static_cast<uint8_t>(value >> shift));
  }
}

void binary_stream::write_u16_le(uint16_t value) {
  set_little_endian(true);
  write_u16(value);
  set_little_endian(false);
}

void binary_stream::write_u32_le(uint32_t value) {
  set_little_endian(true);
  write_u32(value);
  set_little_endian(false);
}

void binary_stream::write_bytes(const void* data, size_t length) {
  bytes.append(static_cast<const char*>(data), length);
}

void binary_stream::write_string16(const std::string& text) {
  write_u16_le(static_cast<uint16_t>(text.size()));
  bytes += text;
}

uint8_t binary_stream::read_u8() {
  // An empty read leaves the cursor where it is, unlike the wider reads.
  if (!has(1)) return 0;
  return static_cast<uint8_t>(bytes[read_pos++]);
}

uint16_t binary_stream::read_u16() {
  uint16_t value = 0;
  if (has(2)) {
    auto b0 = static_cast<uint8_t>(bytes[read_pos]);
    auto b1 = static_cast<uint8_t>(bytes[read_pos + 1]);
    value = little_endian ? static_cast<uint16_t>(b0 | (b1 << 8)) : static_cast<uint16_t>((b0 << 8) | b1);
  }
  // Moves by the full width even when the value was missing, so the cursor can end up past the
  // last byte.
  read_pos += 2;
  return value;
}

uint32_t binary_stream::read_u32() {
  uint32_t value = 0;
  if (has(4)) {
    for (int i = 0; i < 4; ++i) {
      // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the
      // higher bits.
      uint32_t b = static_cast<uint8_t>(bytes[read_pos + i]);
      value |= little_endian ? b << (8 * i) : b << (8 * (3 - i));
    }
  }
  read_pos += 4;
  return value;
}

uint16_t binary_stream::read_u16_le() {
  set_little_endian(true);
  uint16_t v = read_u16();
  set_little_endian(false);
  return v;
}

uint32_t binary_stream::read_u32_le() {
  set_little_endian(true);
  uint32_t v = read_u32();
  set_little_endian(false);
  return v;
}

std::string binary_stream::read_string16() {
  uint16_t length = read_u16_le();
  size_t take = length < available() ? length : available();
  // substr throws for a start beyond the size, and a short prefix read can leave the cursor there,
  // hence the clamp.
  std::string text = bytes.substr(read_pos < bytes.size() ? read_pos : bytes.size(), take);
  read_pos += static_cast<uint32_t>(take);
  return text;
}

std::string binary_stream::read_rest() {
  std::string rest = remaining();
  // A cursor already past the end stays there and is not pulled back.
  if (read_pos < bytes.size()) read_pos = static_cast<uint32_t>(bytes.size());
  return rest;
}

std::string binary_stream::remaining() const {
  if (read_pos >= bytes.size()) return std::string();
  return bytes.substr(read_pos);
}

}  // namespace pls
