/*
 * Checks the AES wrapper against published vectors, against OpenSSL called directly, and at its
 * edges: key lengths between the standard sizes, partial blocks, unknown modes and unusable keys.
 * The tests share one pattern: aes_set_key fills a context, the test sets ctx.mode for buffer
 * calls, and the output is compared with known bytes or with a second calculation. Buffers
 * prefilled with a marker byte show whether a call wrote where it should not.
 */
#include "server/central/aes_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace pls {

namespace {

// Reads two digits at a time and skips single spaces between pairs. At a space the index steps
// back one, so the loop's step of two moves on by one: a space at 32 sets i to 31, and the next
// pair is read at 33. A lone last digit is ignored.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Four blocks, 64 bytes, enciphered by each row of kVectors, so chaining from one block to the
// next is tested too.
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51 "
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
const char* kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kKey192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char* kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* kIv = "000102030405060708090a0b0c0d0e0f";
const char* kCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// The feedback is the starting block: an IV for CBC, CFB and OFB, the first counter for CTR. ECB
// rows carry one only to fill the field, since that mode has no use for it.
struct mode_vector {
  const char* name;
  const char* key;
  int mode;
  const char* feedback;
  const char* cipher;
};

// NIST SP 800-38A, appendix F.
const mode_vector kVectors[] = {
    {"ecb128", kKey128, aes_ecb, kIv,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"ecb192", kKey192, aes_ecb, kIv,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"ecb256", kKey256, aes_ecb, kIv,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"cbc128", kKey128, aes_cbc, kIv,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"cbc256", kKey256, aes_cbc, kIv,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"cfb128", kKey128, aes_cfb, kIv,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"cfb256", kKey256, aes_cfb, kIv,
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    {"ofb128", kKey128, aes_ofb, kIv,
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"ofb256", kKey256, aes_ofb, kIv,
     "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
    {"ctr128", kKey128, aes_ctr, kCounter,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"ctr256", kKey256, aes_ctr, kCounter,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

TEST(aes_cipher, modes_match_sp800_38a_both_ways) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.name);
    auto key = hex(v.key);
    auto plain = hex(kPlain);
    auto expected = hex(v.cipher);
    auto fb = hex(v.feedback);
    // Kept to show that the call leaves the caller's block alone. The decryption below also
    // depends on this, as it starts from the same fb.
    auto fb_copy = fb;
    aes_context ctx;
    aes_set_key(ctx, key.size(), key.data());
    // aes_set_key does not touch the mode, so it is set separately for each row.
    ctx.mode = v.mode;
    std::vector<uint8_t> out(plain.size());
    aes_encrypt_buffer(ctx, plain.data(), plain.size(), out.data(), fb.data());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(fb, fb_copy) << "feedback block must not be written back";
    std::vector<uint8_t> back(out.size());
    aes_decrypt_buffer(ctx, out.data(), out.size(), back.data(), fb.data());
    EXPECT_EQ(back, plain);
    // In place gives the same result.
    aes_decrypt_buffer(ctx, out.data(), out.size(), out.data(), fb.data());
    EXPECT_EQ(out, plain);
  }
}

// The block calls are used with ctx.mode still 0, which the buffer calls would refuse: they need
// only a key. The three rows cover the three key sizes with one plaintext.
TEST(aes_cipher, block_matches_fips197_appendix_c) {
  struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  auto plain = hex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    auto key = hex(c.key);
    aes_context ctx;
    aes_set_key(ctx, key.size(), key.data());
    uint8_t out[16], back[16];
    aes_encrypt_block(ctx, plain.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), hex(c.cipher)) << c.key;
    aes_decrypt_block(ctx, out, back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16), plain);
  }
}

TEST(aes_cipher, key_length_selects_rounds_from_prefix) {
  std::vector<uint8_t> key(40);
  // Multiplying by an odd number keeps all 40 bytes different modulo 256, so a key taken from the
  // wrong part of the array would not match by chance.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  struct {
    size_t length;
    int rounds;
    size_t used;
  } cases[] = {{40, 14, 32}, {32, 14, 32}, {31, 12, 24}, {24, 12, 24}, {23, 10, 16}, {16, 10, 16}};
  for (const auto& c : cases) {
    aes_context a, b;
    aes_set_key(a, c.length, key.data());
    // b gets exactly the bytes that a is expected to use, so equal ciphertext below proves which
    // prefix was taken.
    aes_set_key(b, c.used, key.data());
    EXPECT_EQ(a.rounds, c.rounds) << c.length;
    // The key in use is the prefix: both encipher a block alike.
    const uint8_t block[16] = {1, 2, 3};
    uint8_t from_a[16], from_b[16];
    aes_encrypt_block(a, block, from_a);
    aes_encrypt_block(b, block, from_b);
    EXPECT_EQ(0, memcmp(from_a, from_b, sizeof from_a)) << c.length;
  }
}

TEST(aes_cipher, trailing_bytes_and_unknown_modes_are_left_alone) {
  auto key = hex(kKey256);
  aes_context ctx;
  aes_set_key(ctx, key.size(), key.data());
  uint8_t fb[16] = {};
  // One whole block and four bytes over: the call should write 16 bytes and leave the last four at
  // 0xEE.
  std::vector<uint8_t> in(20, 0x41);
  for (int mode : {1, 2, 3, 5, 6}) {
    ctx.mode = mode;
    std::vector<uint8_t> out(20, 0xEE);
    EXPECT_TRUE(aes_encrypt_buffer(ctx, in.data(), in.size(), out.data(), fb));
    // Shows that the block was really written, so the untouched tail is not just the sign of a
    // call that did nothing.
    EXPECT_NE(out[0], 0xEE);
    for (int i = 16; i < 20; ++i) EXPECT_EQ(out[i], 0xEE) << "mode " << mode;
    // Fewer than 16 bytes make no whole block; with a key and a known mode that is success with
    // nothing written.
    std::vector<uint8_t> short_out(15, 0xEE);
    EXPECT_TRUE(aes_encrypt_buffer(ctx, in.data(), 15, short_out.data(), fb));
    EXPECT_EQ(short_out, std::vector<uint8_t>(15, 0xEE));
  }
  // 0 is the mode of a fresh context, 4 is the gap in the numbering, and 7 and -1 lie outside it
  // on either side.
  for (int mode : {0, 4, 7, -1}) {
    ctx.mode = mode;
    std::vector<uint8_t> out(32, 0xEE);
    EXPECT_FALSE(aes_encrypt_buffer(ctx, in.data(), 16, out.data(), fb)) << "mode " << mode;
    EXPECT_FALSE(aes_decrypt_buffer(ctx, in.data(), 16, out.data(), fb)) << "mode " << mode;
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE)) << "mode " << mode;
  }
}

// A context OpenSSL does not take, or one without a key, answers false and writes nothing: the caller
// must not send what it would otherwise take for ciphertext, which is the plaintext itself when the
// buffer is enciphered in place.
TEST(aes_cipher, a_refusal_reaches_the_caller) {
  auto key = hex(kKey256);
  struct row {
    const char* name;
    int32_t key_bytes;  // as the context holds it
  };
  // 20 lies between the AES-128 and AES-192 key sizes, so it gets past the check for 0 and has to
  // be refused further down.
  const row rows[] = {{"no key", 0}, {"a key size OpenSSL does not take", 20}};
  uint8_t fb[16] = {};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    aes_context ctx;
    aes_set_key(ctx, key.size(), key.data());
    // Overwritten by hand, because aes_set_key stores only 16, 24 or 32.
    ctx.key_bytes = r.key_bytes;
    for (int mode : {1, 2, 3, 5, 6}) {
      ctx.mode = mode;
      // Input and output are the same buffer, so the comparison at the end of the loop catches any
      // partial write.
      std::vector<uint8_t> data(32, 0x41);
      EXPECT_FALSE(aes_encrypt_buffer(ctx, data.data(), data.size(), data.data(), fb)) << "mode " << mode;
      EXPECT_FALSE(aes_decrypt_buffer(ctx, data.data(), data.size(), data.data(), fb)) << "mode " << mode;
      // A bad key is reported even when there is no data; with a good key, an empty length would
      // be a success.
      EXPECT_FALSE(aes_encrypt_buffer(ctx, data.data(), 0, data.data(), fb)) << "mode " << mode;
      EXPECT_EQ(data, std::vector<uint8_t>(32, 0x41)) << "mode " << mode;
    }
    uint8_t block[16] = {1}, out[16] = {};
    EXPECT_FALSE(aes_encrypt_block(ctx, block, out));
    EXPECT_FALSE(aes_decrypt_block(ctx, block, out));
  }
}

TEST(aes_cipher, cfb_restarts_from_the_callers_block) {
  auto key = hex(kKey256);
  aes_context ctx;
  aes_set_key(ctx, key.size(), key.data());
  ctx.mode = aes_cfb;
  uint8_t fb[16] = {};
  // Two blocks, so the first call ends with a feedback state that differs from fb. Had that state
  // been kept, the second call would give other bytes.
  std::vector<uint8_t> in(32, 0x5A), a(32), b(32);
  aes_encrypt_buffer(ctx, in.data(), 32, a.data(), fb);
  aes_encrypt_buffer(ctx, in.data(), 32, b.data(), fb);
  EXPECT_EQ(a, b);
}

TEST(aes_cipher, ctr_counter_carries_across_bytes) {
  auto key = hex(kKey128);
  aes_context ctx;
  aes_set_key(ctx, key.size(), key.data());
  ctx.mode = aes_ctr;
  // Adding one to this counter carries through two full bytes, from 0001ffff to 00020000, which an
  // increment of the last byte alone would get wrong.
  auto fb = hex("0000000000000000000000000001ffff");
  // Enciphering zeros in CTR mode gives the key stream itself, since the data is only XORed with
  // it.
  std::vector<uint8_t> zeros(32, 0), ks(32);
  aes_encrypt_buffer(ctx, zeros.data(), 32, ks.data(), fb.data());
  // Second block's keystream is E(...0002 0000).
  auto next = hex("00000000000000000000000000020000");
  uint8_t expect[16];
  // The block call ignores the CTR mode set above and gives the plain AES of the expected counter.
  aes_encrypt_block(ctx, next.data(), expect);
  EXPECT_EQ(std::vector<uint8_t>(ks.begin() + 16, ks.end()), std::vector<uint8_t>(expect, expect + 16));
}

// Every mode against OpenSSL's own implementation, random keys and data of each key size.
TEST(aes_cipher, modes_agree_with_openssl_on_random_data) {
  // The fixed seed repeats the same keys and data on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (size_t key_len : {16u, 24u, 32u}) {
    for (int mode : {1, 2, 3, 5, 6}) {
      const EVP_CIPHER* cipher = nullptr;
      // The case numbers are the values of aes_mode, which has no 4.
      switch (mode) {
        case 1:
          cipher = key_len == 16 ? EVP_aes_128_ecb() : key_len == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
          break;
        case 2:
          cipher = key_len == 16 ? EVP_aes_128_cbc() : key_len == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
          break;
        case 3:
          // cfb128 feeds back the whole 16-byte block; OpenSSL's cfb8 and cfb1 variants would give
          // different ciphertext.
          cipher = key_len == 16 ? EVP_aes_128_cfb128() : key_len == 24 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
          break;
        case 5:
          cipher = key_len == 16 ? EVP_aes_128_ofb() : key_len == 24 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
          break;
        case 6:
          cipher = key_len == 16 ? EVP_aes_128_ctr() : key_len == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
          break;
      }
      // Nine whole blocks, 144 bytes, since the buffer calls would leave a partial block out.
      std::vector<uint8_t> key(key_len), iv(16), data(16 * 9);
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      for (auto& b : iv) b = static_cast<uint8_t>(rng());
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      aes_context ctx;
      aes_set_key(ctx, key_len, key.data());
      ctx.mode = mode;
      // EVP_EncryptUpdate may write up to one block more than its input, so the buffer has 16
      // bytes to spare.
      std::vector<uint8_t> ours(data.size()), theirs(data.size() + 16);
      aes_encrypt_buffer(ctx, data.data(), data.size(), ours.data(), iv.data());
      EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
      int n = 0;
      ASSERT_EQ(1, EVP_EncryptInit_ex(e, cipher, nullptr, key.data(), iv.data()));
      // Without padding, whole blocks come out of the update in full, so no final call is needed.
      EVP_CIPHER_CTX_set_padding(e, 0);
      ASSERT_EQ(1, EVP_EncryptUpdate(e, theirs.data(), &n, data.data(), static_cast<int>(data.size())));
      EVP_CIPHER_CTX_free(e);
      // Drops the spare block, as vectors of different sizes would never compare equal.
      theirs.resize(data.size());
      EXPECT_EQ(ours, theirs) << "key " << key_len << " mode " << mode;
    }
  }
}

}  // namespace

}  // namespace pls
