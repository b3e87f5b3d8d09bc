/*
 * Converts packets to and from bytes in two layouts, one writing each index beside its value and
 * one where the position is the index. Integers are split and joined by shifts, so the bytes do
 * not depend on the host's byte order. Fields sit in an ordered map that both writers walk
 * upwards; both readers empty it first and stop at the first length that overruns the input.
 */
#include "engine/packet.h"

#include <cstring>

namespace pls {

namespace {

template <typename T>
std::string le_bytes(T v) {
  char b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return std::string(b, sizeof(T));
}

template <typename T>
T read_le(const unsigned char* p) {
  T v = 0;
  // The cast to T comes before the shift because a promoted int could not be shifted by the 32 to
  // 56 bits a 64-bit value needs.
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

template <typename T>
T exact(const std::string& value) {
  // A wrong width reads as 0, just like a stored zero; a caller who must tell them apart has to
  // look at the value's size.
  if (value.size() != sizeof(T)) return 0;
  return read_le<T>(reinterpret_cast<const unsigned char*>(value.data()));
}

void append_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

}  // namespace

packet_field::packet_field(int32_t index, uint8_t v) : index(index), value(le_bytes(v)) {}
packet_field::packet_field(int32_t index, uint16_t v) : index(index), value(le_bytes(v)) {}
packet_field::packet_field(int32_t index, uint32_t v) : index(index), value(le_bytes(v)) {}
packet_field::packet_field(int32_t index, uint64_t v) : index(index), value(le_bytes(v)) {}
packet_field::packet_field(int32_t index, const char* text) : index(index), value(text ? text : "") {}

// The number 7 with "ab" takes 26 bytes: 4 for the id, 8 + 4 for the number and 8 + 2 for the
// text. An empty text is left out by serialize and still reads back as "".
packet_field::packet_field(int32_t index, uint32_t number, const std::string& text) : index(index) {
  packet nested;
  nested.add(0, number);
  nested.add(1, text);
  value = nested.serialize();
}

std::pair<std::string, uint32_t> packet_field::get_text_and_number() const {
  packet nested;
  if (!nested.parse(value)) return {std::string(), 0};
  return {nested.get_field(1).get_string(), nested.get_field(0).get_u32()};
}

uint8_t packet_field::get_u8() const { return exact<uint8_t>(value); }
uint16_t packet_field::get_u16() const { return exact<uint16_t>(value); }
uint32_t packet_field::get_u32() const { return exact<uint32_t>(value); }
uint64_t packet_field::get_u64() const { return exact<uint64_t>(value); }

std::string packet_field::get_text() const { return std::string(value.c_str()); }

void packet::add_field(const packet_field& field) { fields.emplace(field.index, field); }

void packet::add_field(packet_field&& field) {
  int32_t index = field.index;
  // When the index is already present, try_emplace does not move from the field, so the caller's
  // object keeps its bytes.
  fields.try_emplace(index, std::move(field));
}

packet_field packet::get_field(int32_t index) const {
  auto it = fields.find(index);
  if (it == fields.end()) return packet_field();
  return it->second;
}

std::string packet::serialize() const {
  size_t size = 4;
  for (const auto& [index, f] : fields)
    if (!f.value.empty()) size += 8 + f.value.size();
  std::string out;
  out.reserve(size);
  append_u32(out, id);
  for (const auto& [index, f] : fields) {
    // Empty fields must be skipped because parse stops at a length of 0 and would lose every field
    // after it. The size loop above skips the same ones.
    if (f.value.empty()) continue;
    append_u32(out, static_cast<uint32_t>(index));
    append_u32(out, static_cast<uint32_t>(f.value.size()));
    out += f.value;
  }
  return out;
}

std::string packet::serialize_indexed() const {
  // Positional: only the run 0, 1, 2, ... without a gap can be told apart by a reader.
  size_t size = 5;
  // Starting at key 0 passes over negative indices, and the count ends the run at a gap: with
  // fields 0, 1 and 3 only 0 and 1 are written. Both loops must make the same walk for the
  // reserved size to fit.
  int32_t expected = 0;
  for (auto it = fields.lower_bound(0); it != fields.end() && it->first == expected; ++it, ++expected)
    size += 4 + (it->second.value.empty() ? 1 : it->second.value.size());
  std::string out;
  out.reserve(size);
  begin_indexed(out, id);
  expected = 0;
  for (auto it = fields.lower_bound(0); it != fields.end() && it->first == expected; ++it, ++expected)
    append_indexed_field(out, it->second.value.data(), it->second.value.size());
  return out;
}

void begin_indexed(std::string& out, uint32_t id) {
  append_u32(out, id);
  out.push_back('\0');
}

void append_indexed_field(std::string& out, const void* bytes, size_t size) {
  // Length 0 means "absent" to older readers, so an empty value goes out as one zero byte.
  if (size == 0) {
    // parse_indexed returns this as a one-byte value, so get_text gives "" but get_string has
    // length 1.
    append_u32(out, 1);
    out.push_back('\0');
    return;
  }
  append_u32(out, static_cast<uint32_t>(size));
  out.append(static_cast<const char*>(bytes), size);
}

void append_indexed_field(std::string& out, uint32_t value) {
  append_u32(out, 4);
  append_u32(out, value);
}

bool packet::parse(const void* data, size_t size) {
  // Cleared before the size check, so input that is too short leaves no fields but the previous
  // id.
  fields.clear();
  if (size < 4) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  id = read_le<uint32_t>(p);
  size_t pos = 4;
  // Read as far as the input is well formed; a bad tail ends the packet but keeps what came before.
  while (size - pos >= 4) {
    int32_t index = static_cast<int32_t>(read_le<uint32_t>(p + pos));
    pos += 4;
    if (size - pos < 4) break;
    uint32_t length = read_le<uint32_t>(p + pos);
    pos += 4;
    // The length is compared with what remains instead of being added to pos, so a huge one cannot
    // wrap; pos never passes size, which keeps the subtractions valid too.
    if (length == 0 || length > size - pos) break;
    // A repeated index keeps its first value, as in add_field, and its bytes are still stepped
    // over.
    fields.try_emplace(index, index, std::string(reinterpret_cast<const char*>(p + pos), length));
    pos += length;
  }
  return true;
}

bool packet::parse_indexed(const void* data, size_t size) {
  fields.clear();
  // At least 5 bytes are needed for pos to start within the input; exactly 5 gives a packet
  // without fields and true.
  if (size <= 4) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  id = read_le<uint32_t>(p);
  size_t pos = 5;  // the fifth byte is a flag that nobody checks
  int32_t k = 0;
  while (size - pos >= 4) {
    uint32_t length = read_le<uint32_t>(p + pos);
    pos += 4;
    // Unlike in parse, a length of 0 is accepted: the empty field takes its index, so the later
    // ones keep their positions.
    if (length > size - pos) break;
    // Keys arrive in ascending order, so each one goes at the end.
    fields.emplace_hint(fields.end(), k, packet_field(k, reinterpret_cast<const char*>(p + pos), length));
    ++k;
    pos += length;
  }
  return true;
}

}  // namespace pls
