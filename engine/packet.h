#pragma once
// The engine's one message container: a 32-bit id and numbered byte-string fields, with the two wire
// layouts (layout 1 carries each field's index; layout 2 is positional and used only by client frames).
// A packet belongs to one thread at a time; it crosses threads only in serialized form.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace pls {

// One field: an index and an uninterpreted value. Typed views accept only their exact width.
class packet_field {
 public:
  packet_field() = default;
  packet_field(int32_t index, uint8_t v);
  packet_field(int32_t index, uint16_t v);
  packet_field(int32_t index, uint32_t v);
  packet_field(int32_t index, uint64_t v);
  packet_field(int32_t index, const char* text);
  packet_field(int32_t index, const std::string& bytes) : index(index), value(bytes) {}
  packet_field(int32_t index, std::string&& bytes) : index(index), value(std::move(bytes)) {}
  packet_field(int32_t index, const void* bytes, size_t size)
      : index(index), value(static_cast<const char*>(bytes), size) {}
  // A number with a text: the value is a nested packet (id no_id) in layout 1 with field 0 = the number
  // (u32) and field 1 = the text. The number comes first, so that no call meant for the bytes-and-size
  // form above can pick this one.
  packet_field(int32_t index, uint32_t number, const std::string& text);

  // 0 unless the value is exactly 1, 2, 4 or 8 bytes long; little-endian.
  uint8_t get_u8() const;
  uint16_t get_u16() const;
  uint32_t get_u32() const;
  uint64_t get_u64() const;
  const std::string& get_string() const { return value; }
  // The bytes up to the first 0x00, as a reader of C text sees them.
  std::string get_text() const;
  // Reads the value as the nested packet of the text-and-number constructor: the number is field 0
  // when it is exactly 4 bytes long, else 0; the text is field 1. An empty value gives "" and 0.
  std::pair<std::string, uint32_t> get_text_and_number() const;

  int32_t index = -1;
  std::string value;
};

class packet {
 public:
  static constexpr uint32_t no_id = 0xFFFFFFFF;

  packet() = default;
  explicit packet(uint32_t id) : id(id) {}

  // Inserts a copy under the field's index; an index already present keeps its first value.
  void add_field(const packet_field& field);
  void add_field(packet_field&& field);
  // Shorthand for add_field(packet_field(index, value)).
  template <typename T>
  void add(int32_t index, T&& value) {
    add_field(packet_field(index, std::forward<T>(value)));
  }
  // A copy of the field; absent: index -1 and an empty value, so every view reads 0 or "".
  packet_field get_field(int32_t index) const;
  bool has_field(int32_t index) const { return fields.count(index) != 0; }

  // Layout 1: id, then (index, length, bytes) per non-empty field in ascending index order.
  std::string serialize() const;
  // Layout 2: id, 0x00, then (length, bytes) of fields 0, 1, 2, ... up to the first gap; an empty field
  // goes out as one 0x00 byte.
  std::string serialize_indexed() const;

  // Reads layout 1 into this packet (its fields are removed first). False only for fewer than 4 bytes;
  // a malformed tail is ignored and the fields before it are kept.
  bool parse(const void* data, size_t size);
  bool parse(const std::string& bytes) { return parse(bytes.data(), bytes.size()); }
  // Reads layout 2 into this packet (its fields are removed first). False, with nothing delivered,
  // for a payload of 4 bytes or less; otherwise the fields read up to the first overrunning length.
  bool parse_indexed(const void* data, size_t size);
  bool parse_indexed(const std::string& bytes) { return parse_indexed(bytes.data(), bytes.size()); }

  uint32_t id = no_id;
  std::map<int32_t, packet_field> fields;
};

// Layout 2 written in place, for messages too large to build as a packet first: the id and flag, then one
// call per field in index order (0, 1, 2, ...). The bytes are those serialize_indexed writes.
void begin_indexed(std::string& out, uint32_t id);
void append_indexed_field(std::string& out, const void* bytes, size_t size);
void append_indexed_field(std::string& out, uint32_t value);

}  // namespace pls
