/*
 * Plays the server's side of the Diffie-Hellman step against agree_key. The helpers turn OpenSSL
 * numbers into an offer payload, and the group fixture supplies a known good prime and generator.
 * One test finishes the exchange independently and compares keys, one pins the fill rule for short
 * secrets byte by byte, and the last feeds in spoiled offers and checks both the verdict and that
 * the output string is left alone.
 */
#include "server/central/key_agreement.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <vector>

#include "server/central/binary_stream.h"

namespace pls {

namespace {

// With a null target BN_bn2mpi only returns the size, so the first call sizes the string and the
// second fills it. The form is a 4-byte big-endian length and then the number: 5 becomes 00 00 00
// 01 05. The 2048-bit prime has its top bit set and gets a leading zero byte, so it takes 4 + 257
// = 261 bytes.
std::string mpi(const BIGNUM* n) {
  std::string out(static_cast<size_t>(BN_bn2mpi(n, nullptr)), '\0');
  BN_bn2mpi(n, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// The fields are written in the order the offer has on the wire, after a leading number of 0. They
// are taken as raw strings, not numbers, so a case can pass a broken or empty one.
std::string offer(const std::string& p, const std::string& g, const std::string& pub) {
  binary_stream s;
  s.write_u32(0);
  s.write_string16(p);
  s.write_string16(g);
  s.write_string16(pub);
  return s.bytes;
}

// Owns its three OpenSSL objects and frees them on scope exit. Keep it a plain local: a copy would
// free the same pointers twice.
struct group {
  BIGNUM* p = BN_get_rfc3526_prime_2048(nullptr);
  BIGNUM* g = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  group() { BN_set_word(g, 2); }
  ~group() {
    BN_free(p);
    BN_free(g);
    BN_CTX_free(ctx);
  }
};

TEST(key_agreement, both_sides_derive_the_same_key) {
  group grp;
  BIGNUM* x = BN_new();
  BIGNUM* server_pub = BN_new();
  // The top bit is forced on, so x has exactly 2047 bits: never 0 and always below the 2048-bit p.
  BN_rand(x, 2047, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(server_pub, grp.g, x, grp.p, grp.ctx);
  uint8_t key[32];
  std::string own;
  ASSERT_EQ(agree_key(offer(mpi(grp.p), mpi(grp.g), mpi(server_pub)), key, own), key_agreement_result::agreed);

  // The answer has to parse as an MPI before it can serve as the base for the server's half. Given
  // a null target, BN_mpi2bn allocates the number, which is freed at the end.
  BIGNUM* room_pub =
      BN_mpi2bn(reinterpret_cast<const unsigned char*>(own.data()), static_cast<int>(own.size()), nullptr);
  ASSERT_NE(room_pub, nullptr);
  BIGNUM* secret = BN_new();
  BN_mod_exp(secret, room_pub, x, grp.p, grp.ctx);
  // The buffer has the prime's size, 256 bytes. BN_bn2bin drops leading zero bytes and writes from
  // the front, so a short secret leaves its gap at the end, where the fill rule applies. With a
  // full 256-byte secret the fill changes nothing.
  std::vector<uint8_t> buffer(256, 0);
  size_t len = static_cast<size_t>(BN_bn2bin(secret, buffer.data()));
  fill_short_secret(buffer.data(), 256, len);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 32), std::vector<uint8_t>(buffer.begin(), buffer.begin() + 32));
  BN_free(x);
  BN_free(server_pub);
  BN_free(room_pub);
  BN_free(secret);
}

TEST(key_agreement, short_secret_fill_reads_bytes_as_they_stand) {
  // 128-byte buffer, 127-byte secret: byte 127 becomes byte 1 + 1.
  std::vector<uint8_t> buf(128, 0);
  // Byte i holds i + 10, so byte 1 is 11 and the one filled byte, k = 127, becomes 11 + 1 = 12.
  for (int i = 0; i < 127; ++i) buf[i] = static_cast<uint8_t>(i + 10);
  fill_short_secret(buf.data(), 128, 127);
  EXPECT_EQ(buf[127], 12);
  // 8-byte buffer, 4-byte secret: k=4 reads byte 4 (itself, still 0), k=5 reads byte 3, ...
  std::vector<uint8_t> small = {0xFF, 2, 3, 4, 0, 0, 0, 0};
  // The remaining steps: k=5 gives 4 + 1 = 5, k=6 reads byte 2 and gives 4, k=7 reads byte 1 and
  // gives 3. Byte 0 is not read here, since k stops at 7; its 0xFF would show up as a wrapped 0.
  fill_short_secret(small.data(), 8, 4);
  EXPECT_EQ(small, (std::vector<uint8_t>{0xFF, 2, 3, 4, 1, 5, 4, 3}));
}

TEST(key_agreement, offers_outside_the_rules_are_refused) {
  group grp;
  // The value p-1 squares to 1 modulo p, so its powers are only 1 and p-1. It is tried both as
  // generator and as public value.
  BIGNUM* p_minus_1 = BN_dup(grp.p);
  BN_sub_word(p_minus_1, 1);
  BIGNUM* one = BN_new();
  BN_one(one);
  BIGNUM* zero = BN_new();
  BN_zero(zero);
  BIGNUM* five = BN_new();
  BN_set_word(five, 5);
  BIGNUM* small_prime = nullptr;
  // This is prime, so its length of 64 bits is the reason to refuse it. BN_hex2bn allocates the
  // number because the pointer starts out null.
  BN_hex2bn(&small_prime, "FFFFFFFFFFFFFFC5");
  BIGNUM* composite = BN_dup(grp.p);
  BN_add_word(composite, 2);  // p + 2 is divisible by 3 for this group's p
  BIGNUM* negative = BN_dup(grp.p);
  BN_set_negative(negative, 1);
  // 2^11213 - 1 is prime: only its size may refuse it (testing it took the thread a long time).
  BIGNUM* too_long = BN_new();
  BN_zero(too_long);
  BN_set_bit(too_long, 11213);
  BN_sub_word(too_long, 1);
  std::string p = mpi(grp.p);
  // Byte 3 is the low byte of the MPI's own length. It goes from 257 to 258 while 257 bytes
  // follow; the surrounding string length is still right, so the mismatch lies inside the MPI.
  std::string bad_length = p;
  bad_length[3] = static_cast<char>(bad_length[3] + 1);

  struct {
    const char* name;
    std::string offer;
    key_agreement_result expected;
  } cases[] = {
      {"64-bit prime", offer(mpi(small_prime), mpi(grp.g), mpi(five)), key_agreement_result::offer_refused},
      {"composite modulus", offer(mpi(composite), mpi(grp.g), mpi(five)), key_agreement_result::offer_refused},
      {"negative modulus", offer(mpi(negative), mpi(grp.g), mpi(five)), key_agreement_result::offer_refused},
      {"prime above the limit", offer(mpi(too_long), mpi(grp.g), mpi(five)), key_agreement_result::offer_refused},
      {"generator 1", offer(p, mpi(one), mpi(five)), key_agreement_result::offer_refused},
      {"generator p-1", offer(p, mpi(p_minus_1), mpi(five)), key_agreement_result::offer_refused},
      {"peer value 0", offer(p, mpi(grp.g), mpi(zero)), key_agreement_result::offer_refused},
      {"peer value 1", offer(p, mpi(grp.g), mpi(one)), key_agreement_result::offer_refused},
      {"peer value p-1", offer(p, mpi(grp.g), mpi(p_minus_1)), key_agreement_result::offer_refused},
      {"peer value p", offer(p, mpi(grp.g), p), key_agreement_result::offer_refused},
      {"mpi count mismatch", offer(bad_length, mpi(grp.g), mpi(five)), key_agreement_result::offer_malformed},
      {"field shorter than 4", offer(p, std::string("\0\0\1", 3), mpi(five)), key_agreement_result::offer_malformed},
      {"missing fields", offer(p, "", ""), key_agreement_result::offer_malformed},
      {"empty payload", std::string(), key_agreement_result::offer_malformed},
  };
  for (const auto& c : cases) {
    uint8_t key[32] = {};
    // The preset text proves that a refused or malformed offer writes nothing to the output, not
    // even an empty string.
    std::string own = "untouched";
    EXPECT_EQ(agree_key(c.offer, key, own), c.expected) << c.name;
    EXPECT_EQ(own, "untouched") << c.name;
  }
  for (BIGNUM* n : {p_minus_1, one, zero, five, small_prime, composite, negative, too_long}) BN_free(n);
}

}  // namespace

}  // namespace pls
