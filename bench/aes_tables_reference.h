/*
 * Expands an AES key into round keys for both directions and enciphers 16-byte blocks by 32-bit
 * table lookups, which a CFB loop chains over a buffer. The tables are computed once, on first
 * use, from the S-boxes and field multiplication of rijndael_field, and are only read afterwards.
 * set_key must fill a context before a block is enciphered with it; enciphering leaves the context
 * unchanged. State and key words are big-endian, so a column's first byte sits in the top eight
 * bits.
 */
#pragma once
// The table-based AES the Central Server link used before its block work moved to OpenSSL: the "before"
// side of bench/aes_bench.cpp, kept only to measure against. Not for use: its table lookups follow the key.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/rijndael_field.h"

namespace pls::testing::aes_tables_reference {

struct table_context {
  // Sized for the longest key: 14 rounds need 4 * (14 + 1) = 60 words.
  uint32_t encrypt_keys[60] = {};
  uint32_t decrypt_keys[60] = {};
  int32_t rounds = 0;
};

// The field's S-box plus the FIPS-197 round tables, which combine SubBytes, ShiftRows and MixColumns
// into one 32-bit lookup per byte.
struct aes_tables : rijndael_field {
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint32_t rcon[10];

  // s must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the constructor therefore
  // handles k = 0 apart.
  static uint32_t ror(uint32_t x, int s) { return (x >> s) | (x << (32 - s)); }

  aes_tables() {
    for (int i = 0; i < 256; ++i) {
      uint8_t s = sbox[i];
      // One MixColumns column, 2s, s, s, 3s from the top byte down: i = 0 gives s = 0x63 and e =
      // 0xc66363a5.
      uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
      uint8_t v = inv_sbox[i];
      uint32_t d =
          (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) | (uint32_t(mul(v, 13)) << 8) | mul(v, 11);
      for (int k = 0; k < 4; ++k) {
        te[k][i] = k ? ror(e, 8 * k) : e;
        td[k][i] = k ? ror(d, 8 * k) : d;
      }
    }
    uint8_t r = 1;
    for (int i = 0; i < 10; ++i) {
      rcon[i] = uint32_t(r) << 24;
      // Doubling in the field, not plain shifting: after 0x80 come 0x1b and 0x36.
      r = xtime(r);
    }
  }
};

inline const aes_tables& tables() {
  static const aes_tables t;
  return t;
}

inline uint32_t load_be(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

inline void store_be(uint32_t v, uint8_t* b) {
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}

inline uint32_t sub_word(const aes_tables& t, uint32_t w) {
  return (uint32_t(t.sbox[w >> 24]) << 24) | (uint32_t(t.sbox[(w >> 16) & 0xFF]) << 16) |
         (uint32_t(t.sbox[(w >> 8) & 0xFF]) << 8) | t.sbox[w & 0xFF];
}

inline uint32_t inv_mix_column(const aes_tables& t, uint32_t w) {
  // td applies the inverse S-box first; the S-box undoes it, leaving InvMixColumns.
  return t.td[0][t.sbox[w >> 24]] ^ t.td[1][t.sbox[(w >> 16) & 0xFF]] ^ t.td[2][t.sbox[(w >> 8) & 0xFF]] ^
         t.td[3][t.sbox[w & 0xFF]];
}

inline void set_key(table_context& context, size_t key_length, const uint8_t* key) {
  const aes_tables& t = tables();
  // Other lengths round down to 32, 24 or 16 bytes, so key must hold at least 16.
  int nk = key_length >= 32 ? 8 : key_length >= 24 ? 6 : 4;
  int nr = nk + 6;
  int words = 4 * (nr + 1);
  uint32_t* w = context.encrypt_keys;
  for (int i = 0; i < nk; ++i) w[i] = load_be(key + 4 * i);
  for (int i = nk; i < words; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = sub_word(t, (temp << 8) | (temp >> 24)) ^ t.rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      temp = sub_word(t, temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  uint32_t* d = context.decrypt_keys;
  for (int round = 0; round <= nr; ++round) {
    for (int c = 0; c < 4; ++c) {
      // Round keys in reverse order: with 14 rounds, d[0] to d[3] are w[56] to w[59].
      uint32_t k = w[4 * (nr - round) + c];
      d[4 * round + c] = (round == 0 || round == nr) ? k : inv_mix_column(t, k);
    }
  }
  context.rounds = nr;
}

inline void encrypt_block(const table_context& context, const uint8_t in[16], uint8_t out[16]) {
  const aes_tables& t = tables();
  const uint32_t* rk = context.encrypt_keys;
  uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  uint32_t s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int r = 1; r < context.rounds; ++r) {
    rk += 4;
    // The stepped source columns do ShiftRows; all four new words need the old ones, hence the
    // temporaries.
    uint32_t t0 =
        t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xFF] ^ t.te[2][(s2 >> 8) & 0xFF] ^ t.te[3][s3 & 0xFF] ^ rk[0];
    uint32_t t1 =
        t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xFF] ^ t.te[2][(s3 >> 8) & 0xFF] ^ t.te[3][s0 & 0xFF] ^ rk[1];
    uint32_t t2 =
        t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xFF] ^ t.te[2][(s0 >> 8) & 0xFF] ^ t.te[3][s1 & 0xFF] ^ rk[2];
    uint32_t t3 =
        t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xFF] ^ t.te[2][(s1 >> 8) & 0xFF] ^ t.te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, so it uses the plain S-box.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t e, uint32_t k) {
    return ((uint32_t(t.sbox[a >> 24]) << 24) | (uint32_t(t.sbox[(b >> 16) & 0xFF]) << 16) |
            (uint32_t(t.sbox[(c >> 8) & 0xFF]) << 8) | t.sbox[e & 0xFF]) ^
           k;
  };
  store_be(last(s0, s1, s2, s3, rk[0]), out);
  store_be(last(s1, s2, s3, s0, rk[1]), out + 4);
  store_be(last(s2, s3, s0, s1, rk[2]), out + 8);
  store_be(last(s3, s0, s1, s2, rk[3]), out + 12);
}

// CFB over whole blocks, as the link's buffer operation did it.
inline void cfb_encrypt(const table_context& context, const uint8_t* input, size_t length, uint8_t* output,
                        const uint8_t feedback[16]) {
  uint8_t f[16], keystream[16];
  std::memcpy(f, feedback, 16);
  // A trailing partial block is neither read nor written: length 40 handles 32 bytes.
  for (size_t off = 0; off + 16 <= length; off += 16) {
    encrypt_block(context, f, keystream);
    // The ciphertext block becomes the next feedback.
    for (int i = 0; i < 16; ++i) f[i] = static_cast<uint8_t>(keystream[i] ^ input[off + i]);
    std::memcpy(output + off, f, 16);
  }
}

}  // namespace pls::testing::aes_tables_reference
