/*
 * Reads fields at 64-bit indexes and bounds names and texts as they are read, so callers can
 * compute positions from counts without narrowing them.
 */
#include "console/client/packet_fields.h"

#include "console/client/server_texts.h"

namespace pls::client {

packet_field field_at(const packet& p, int64_t index) {
  // Without this check 4294967298 would narrow to 2 and read an unrelated field.
  if (index < 0 || index > INT32_MAX) return packet_field{};
  return p.get_field(static_cast<int32_t>(index));
}

bool has_field_at(const packet& p, int64_t index) {
  return index >= 0 && index <= INT32_MAX && p.has_field(static_cast<int32_t>(index));
}

std::string name_at(const packet& p, int64_t index) {
  std::string name = field_at(p, index).get_text();
  bound_server_name(name);
  return name;
}

std::string text_of(const packet_field& f) {
  std::string text = f.get_text();
  bound_server_text(text, max_server_text_bytes);
  return text;
}

void list_change_head::read_head(const packet& p, uint32_t reply_id) {
  room = name_at(p, 1);
  reply = p.id == reply_id;
  result = reply ? p.get_field(0).get_u32() : 0;
}

}  // namespace pls::client
