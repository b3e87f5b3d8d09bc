#include "server/central/tlv.h"

namespace pls {

binary_stream tlv_map::value(uint16_t type) const {
  auto it = items_.find(type);
  if (it == items_.end()) return binary_stream();
  binary_stream copy(it->second.value.bytes);
  return copy;
}

bool write_tlv(binary_stream& list, const tlv_item& item) { return write_tlv(list, item.type, item.value.bytes); }

bool write_tlv(binary_stream& list, uint16_t type, const std::string& value) {
  if (!fits_u16(value.size())) return false;
  list.write_u16(type);
  list.write_u16(static_cast<uint16_t>(value.size()));
  list.write_bytes(value);
  return true;
}

void read_tlv(binary_stream& stream, tlv_item& item) {
  item.type = 0;
  item.value.reset();
  item.type = stream.read_u16();
  uint16_t length = stream.read_u16();
  // Copy what is there and fill the rest with zeros: the same bytes read_u8 would give, without a
  // byte-at-a-time loop over a length the sender chose.
  size_t present = length < stream.available() ? length : stream.available();
  if (present) item.value.bytes = stream.bytes.substr(stream.read_pos, present);
  item.value.bytes.resize(length, '\0');
  stream.read_pos += static_cast<uint32_t>(present);
}

void read_tlv_map(binary_stream& stream, tlv_map& map) {
  while (stream.read_pos < stream.bytes.size()) {
    tlv_item item;
    read_tlv(stream, item);
    map.put(std::move(item));
  }
}

}  // namespace pls
