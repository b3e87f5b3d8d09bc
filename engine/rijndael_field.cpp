#include "engine/rijndael_field.h"

namespace pls {

namespace {

uint8_t rotl8(uint8_t x, int s) { return static_cast<uint8_t>((x << s) | (x >> (8 - s))); }

}  // namespace

rijndael_field::rijndael_field() {
  // Walk the multiplicative group with generator 3; q runs through the inverses. Then the affine transform.
  uint8_t p = 1, q = 1;
  do {
    p = static_cast<uint8_t>(p ^ xtime(p));
    q ^= static_cast<uint8_t>(q << 1);
    q ^= static_cast<uint8_t>(q << 2);
    q ^= static_cast<uint8_t>(q << 4);
    if (q & 0x80) q ^= 0x09;
    uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
    sbox[p] = static_cast<uint8_t>(x ^ 0x63);
  } while (p != 1);
  sbox[0] = 0x63;  // 0 has no inverse; it maps through the affine transform alone
  for (int i = 0; i < 256; ++i) inv_sbox[sbox[i]] = static_cast<uint8_t>(i);
}

}  // namespace pls
