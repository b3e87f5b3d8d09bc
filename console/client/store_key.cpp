/*
 * Builds the store key by reading hexadecimal digit pairs from a fixed place in a text.
 */
#include "console/client/store_key.h"

namespace pls {

namespace {
constexpr int key_text_offset = 16;
}

uint8_t hex_pair_value(const char* two) {
  uint8_t value = 0;
  for (int i = 0; i < 2; ++i) {
    const char c = two[i];
    if (c >= '0' && c <= '9')
      value = static_cast<uint8_t>(value * 16 + (c - '0'));
    else if (c >= 'A' && c <= 'F')
      value = static_cast<uint8_t>(value * 16 + (c - 'A' + 10));
    else
      break;
  }
  return value;
}

void store_key_builder(const char* text, uint8_t out[store_key_size]) {
  // Byte 0 comes from characters 16 and 17, byte 20 from 56 and 57; the length is not checked
  // here.
  for (uint32_t i = 0; i < store_key_size; ++i) out[i] = hex_pair_value(text + key_text_offset + 2 * i);
}

}  // namespace pls
