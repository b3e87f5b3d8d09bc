#pragma once
#include <cstdint>

namespace pls {

// The byte field both block ciphers work in (polynomial x^8 + x^4 + x^3 + x + 1) and its S-box, computed
// once from the field arithmetic instead of typed in, so a typo cannot hide in a table.
// Each cipher's table set derives from this and adds its own lookup tables; read-only once built.
struct rijndael_field {
  uint8_t sbox[256];
  uint8_t inv_sbox[256];

  rijndael_field();

  static uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
  static uint8_t mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
      if (b & 1) r ^= a;
      a = xtime(a);
      b >>= 1;
    }
    return r;
  }
};

}  // namespace pls
