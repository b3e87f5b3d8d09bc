#pragma once
#include <cstdint>
#include <string>

namespace pls {

// A growable byte buffer with a read cursor, the toolkit of the Central Server wire format.
// Big-endian by default; the byte-order flag switches u16/u32 fields to little-endian. Every `*_le` call,
// write_string16 and read_string16 set the flag for their own field and leave it OFF afterwards, even when
// the caller had set it: after one of them, plain u16/u32 fields are big-endian again until the caller sets
// the flag anew. Reads past the end never fail: numbers read as 0 and texts come out shorter. A plain value;
// one thread at a time.
class binary_stream {
 public:
  binary_stream() = default;
  explicit binary_stream(std::string data) : bytes(std::move(data)) {}

  void reset();
  void erase();
  void set_little_endian(bool on) { little_endian = on; }

  void write_u8(uint8_t value);
  void write_u16(uint16_t value);
  void write_u32(uint32_t value);
  void write_u16_le(uint16_t value);
  void write_u32_le(uint32_t value);
  void write_bytes(const std::string& data) { bytes += data; }
  void write_bytes(const void* data, size_t length);
  // The length prefix is always LE and carries only 16 bits; callers check fits_u16 before. Leaves the
  // byte-order flag off.
  void write_string16(const std::string& text);

  uint8_t read_u8();
  uint16_t read_u16();
  uint32_t read_u32();
  uint16_t read_u16_le();
  uint32_t read_u32_le();
  std::string read_string16();
  std::string read_rest();
  std::string remaining() const;
  // Bytes still unread (0 once the cursor is past the end).
  size_t available() const { return read_pos < bytes.size() ? bytes.size() - read_pos : 0; }

  std::string bytes;
  uint32_t read_pos = 0;
  bool little_endian = false;

 private:
  bool has(size_t width) const { return static_cast<uint64_t>(read_pos) + width <= bytes.size(); }
};

// Appends every byte of the source's content (read or not) to `destination`, in order.
inline void append_stream_bytes(std::string& destination, const binary_stream& source) { destination += source.bytes; }

// Every length of the protocol is 16 bits wide.
constexpr size_t max_wire_length = 0xFFFF;
inline bool fits_u16(size_t length) { return length <= max_wire_length; }

// Appends a str16; false when the text cannot be carried by a 16-bit length.
inline bool put_string16(binary_stream& s, const std::string& text) {
  if (!fits_u16(text.size())) return false;
  s.write_string16(text);
  return true;
}

// One number as its little-endian bytes, the form TLV values carry.
inline std::string u16_le(uint16_t value) {
  binary_stream s;
  s.write_u16_le(value);
  return s.bytes;
}
inline std::string u32_le(uint32_t value) {
  binary_stream s;
  s.write_u32_le(value);
  return s.bytes;
}

}  // namespace pls
