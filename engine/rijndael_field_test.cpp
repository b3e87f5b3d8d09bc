/*
 * Checks the S-box, its inverse and the byte multiplication that rijndael_field computes, against
 * fixed values and against each other. The table tests share one instance.
 */
#include "engine/rijndael_field.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

const rijndael_field& field() {
  static const rijndael_field f;
  return f;
}

TEST(rijndael_field, sbox_matches_published_entries) {
  // Entries from the published table, including 0 (no inverse) and both ends of the range.
  struct entry {
    uint8_t in, out;
  };
  const entry cases[] = {{0x00, 0x63}, {0x01, 0x7C}, {0x53, 0xED}, {0x80, 0xCD}, {0xC9, 0xDD}, {0xFF, 0x16}};
  for (const entry& c : cases) {
    EXPECT_EQ(field().sbox[c.in], c.out) << int(c.in);
    EXPECT_EQ(field().inv_sbox[c.out], c.in) << int(c.out);
  }
}

// 256 inputs with no repeated output must hit every byte value once, which is what lets inv_sbox
// undo it.
TEST(rijndael_field, sbox_is_a_permutation_undone_by_inv_sbox) {
  bool seen[256] = {};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = field().sbox[x];
    EXPECT_FALSE(seen[s]) << x;
    seen[s] = true;
    EXPECT_EQ(field().inv_sbox[s], x);
  }
}

TEST(rijndael_field, multiplication_reduces_by_the_field_polynomial) {
  EXPECT_EQ(rijndael_field::mul(0x57, 0x83), 0xC1);
  // 0x13 is 1 + 2 + 16, so the product is 0x57 ^ 0xAE ^ 0x07 = 0xFE.
  EXPECT_EQ(rijndael_field::mul(0x57, 0x13), 0xFE);
  EXPECT_EQ(rijndael_field::xtime(0x80), 0x1B);
  EXPECT_EQ(rijndael_field::mul(0xAB, 0), 0);
  EXPECT_EQ(rijndael_field::mul(0xAB, 1), 0xAB);
}

}  // namespace

}  // namespace pls
