#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "server/central/binary_stream.h"

namespace pls {

// One type-length-value item of the Central Server protocol; its value is read with the stream rules.
struct tlv_item {
  uint16_t type = 0;
  binary_stream value;
};

// TLVs by type; a later TLV of the same type replaces the earlier one.
class tlv_map {
 public:
  void put(tlv_item item) { items_[item.type] = std::move(item); }
  bool has(uint16_t type) const { return items_.count(type) != 0; }
  // A copy with its cursor at 0; an absent type gives an empty value (reads give 0 and "").
  binary_stream value(uint16_t type) const;
  size_t size() const { return items_.size(); }

 private:
  std::map<uint16_t, tlv_item> items_;
};

// Appends type and length (with the list's byte-order flag) and the value; false (nothing written)
// when the value does not fit a 16-bit length.
bool write_tlv(binary_stream& list, const tlv_item& item);
bool write_tlv(binary_stream& list, uint16_t type, const std::string& value);
// Reads one TLV; bytes beyond the data read as 0, so a value always has its declared length.
void read_tlv(binary_stream& stream, tlv_item& item);
void read_tlv_map(binary_stream& stream, tlv_map& map);

}  // namespace pls
