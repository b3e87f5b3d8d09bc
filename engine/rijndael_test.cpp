/*
 * Tests CRijndael from three sides: fixed vectors for each pairing of key and block size, random
 * data compared with OpenSSL's EVP ciphers, and round trips that cut a buffer into several calls.
 * The vectors are held as hex text and turned into bytes by the helpers, while the random tests
 * draw fresh keys, chains and plain text on each run. The last test passes bad arguments and
 * expects the int 1 to be thrown.
 */
#include "engine/rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

namespace pls {

namespace {

using bytes = std::vector<uint8_t>;

bytes from_hex(const std::string& hex) {
  bytes out;
  // Comparing i + 1 with the size, not i with size() - 1, keeps an empty string from wrapping
  // around to a huge unsigned bound. An odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string to_hex(const bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t v : b) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

bytes random_bytes(size_t n) {
  bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

// All values are hex text. The lengths of key and plain also choose the key and block size, and
// cipher must be in lower case because it is compared with the output of to_hex.
struct known_answer {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix C (AES) and the published Rijndael table for every block and key size
// (plain text: digits of pi, key: digits of e).
const known_answer known_answers[] = {
    {"fips197_aes128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"fips197_aes192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"fips197_aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"fips197_appendix_b", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"block16_key24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5", "3243f6a8885a308d313198a2e0370734",
     "f9fb29aefc384a250340d833b87ebc00"},
    {"block16_key32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e0370734", "1a6e6c2c662e7da6501ffb62bc9e93f3"},
    {"block24_key16", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {"block24_key24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d", "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {"block24_key32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d", "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {"block32_key16", "2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {"block32_key24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {"block32_key32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

TEST(rijndael, known_answers_for_every_key_and_block_size) {
  for (const known_answer& k : known_answers) {
    SCOPED_TRACE(k.name);
    bytes key = from_hex(k.key), plain = from_hex(k.plain), expected = from_hex(k.cipher);
    CRijndael r;
    // Sizes come from the vector itself: block24_key16 has 32 key digits and 48 plain digits,
    // giving a 16-byte key and a 24-byte block. The null chain is enough, since only single blocks
    // and ECB follow.
    r.set_key(key.data(), nullptr, static_cast<int>(key.size()), static_cast<int>(plain.size()));
    bytes out(plain.size());
    r.encrypt_block(plain.data(), out.data());
    EXPECT_EQ(to_hex(out), k.cipher);
    bytes back(plain.size());
    r.decrypt_block(out.data(), back.data());
    EXPECT_EQ(to_hex(back), k.plain);
    // The buffer interface in ECB gives the same, also in place.
    bytes buf = plain;
    r.encrypt(buf.data(), buf.data(), buf.size(), CRijndael::ECB);
    EXPECT_EQ(buf, expected);
    r.decrypt(buf.data(), buf.data(), buf.size(), CRijndael::ECB);
    EXPECT_EQ(buf, plain);
  }
}

// The expected counts are the larger size divided by 4, plus 6: a 16-byte key with a 24-byte block
// gives 24 / 4 + 6 = 12, and a 24-byte key with a 32-byte block gives 14.
TEST(rijndael, rounds_follow_the_larger_of_key_and_block) {
  const struct {
    int key, block, rounds;
  } cases[] = {{16, 16, 10}, {24, 16, 12}, {32, 16, 14}, {16, 24, 12}, {16, 32, 14}, {24, 32, 14}};
  uint8_t key[32] = {};
  for (const auto& c : cases) {
    CRijndael r;
    r.set_key(key, nullptr, c.key, c.block);
    EXPECT_EQ(r.rounds(), c.rounds) << c.key << "/" << c.block;
    EXPECT_EQ(r.block_size(), c.block);
  }
}

// AES modes checked against OpenSSL's own implementation over several blocks of random data.
struct mode_case {
  const char* name;
  CRijndael::mode mode;
  int key_length;
  // Getter for the OpenSSL cipher to compare with. Its key size must equal key_length, because
  // OpenSSL takes the key as a bare pointer and reads as many bytes as the cipher needs.
  const EVP_CIPHER* (*cipher)();
};

TEST(rijndael, aes_modes_match_openssl) {
  const mode_case cases[] = {
      {"ecb128", CRijndael::ECB, 16, EVP_aes_128_ecb},    {"cbc128", CRijndael::CBC, 16, EVP_aes_128_cbc},
      {"cfb128", CRijndael::CFB, 16, EVP_aes_128_cfb128}, {"ecb256", CRijndael::ECB, 32, EVP_aes_256_ecb},
      {"cbc192", CRijndael::CBC, 24, EVP_aes_192_cbc},    {"cfb256", CRijndael::CFB, 32, EVP_aes_256_cfb128},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.name);
    bytes key = random_bytes(c.key_length), iv = random_bytes(16), plain = random_bytes(16 * 7);

    // One spare block, since an EVP update may in general write up to a block more than its input;
    // the resize below trims it to what was written.
    bytes expected(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, c.cipher(), nullptr, key.data(), iv.data()), 1);
    // With padding left on, the ECB and CBC results would grow by a block, from 112 to 128 bytes,
    // and never equal the output of CRijndael, which adds none.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0, m = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &n, plain.data(), static_cast<int>(plain.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, expected.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    expected.resize(n + m);

    CRijndael enc;
    enc.set_key(key.data(), iv.data(), c.key_length, 16);
    bytes out(plain.size());
    enc.encrypt(plain.data(), out.data(), plain.size(), c.mode);
    EXPECT_EQ(out, expected);

    // A second object is needed because encrypting in CBC or CFB has moved the chain of enc past
    // iv, where decryption has to start.
    CRijndael dec;
    dec.set_key(key.data(), iv.data(), c.key_length, 16);
    bytes back = out;  // in place
    dec.decrypt(back.data(), back.data(), back.size(), c.mode);
    EXPECT_EQ(back, plain);
  }
}

TEST(rijndael, chain_carries_over_between_calls_and_reset_restarts_it) {
  // ECB is left out as it uses no chain. Block size 16 takes the OpenSSL path and 24 and 32 the
  // class's own rounds, so both ways of carrying the chain are covered.
  for (CRijndael::mode mode : {CRijndael::CBC, CRijndael::CFB}) {
    for (int block : {16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " block " << block);
      bytes key = random_bytes(32), iv = random_bytes(block), plain = random_bytes(block * 5);
      CRijndael whole;
      whole.set_key(key.data(), iv.data(), 32, block);
      bytes one(plain.size());
      whole.encrypt(plain.data(), one.data(), plain.size(), mode);

      CRijndael split;
      split.set_key(key.data(), iv.data(), 32, block);
      bytes two(plain.size());
      split.encrypt(plain.data(), two.data(), block * 2, mode);
      // Matches the single call only if the first call left its last cipher block in the chain.
      // With 24-byte blocks the cut is at byte 48 of 120.
      split.encrypt(plain.data() + block * 2, two.data() + block * 2, block * 3, mode);
      EXPECT_EQ(one, two);

      // The chain now holds the last cipher block; without the reset the first block would decrypt
      // to the wrong bytes. Decryption is then cut after one block instead of two, so its chain is
      // tested at another boundary.
      split.reset_chain();
      bytes back(plain.size());
      split.decrypt(two.data(), back.data(), block, mode);
      split.decrypt(two.data() + block, back.data() + block, block * 4, mode);
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(rijndael, misuse_throws_one) {
  uint8_t key[32] = {};
  uint8_t buf[64] = {};
  // Only an int is caught here. An exception of another type leaves the lambda and fails the test
  // through GoogleTest, and a call that returns normally is reported by name.
  auto expect_throw_one = [](const char* what, auto&& f) {
    try {
      f();
      ADD_FAILURE() << what << ": no exception";
    } catch (int e) {
      EXPECT_EQ(e, 1) << what;
    }
  };
  {
    // No set_key call succeeds on this object. Each call has a single fault, its other arguments
    // being valid, so the throw can be traced to that fault.
    CRijndael r;
    expect_throw_one("block before set_key", [&] { r.encrypt_block(buf, buf); });
    expect_throw_one("buffer before set_key", [&] { r.decrypt(buf, buf, 16); });
    expect_throw_one("null key", [&] { r.set_key(nullptr, nullptr, 16, 16); });
    expect_throw_one("key length 20", [&] { r.set_key(key, nullptr, 20, 16); });
    expect_throw_one("block size 8", [&] { r.set_key(key, nullptr, 16, 8); });
  }
  CRijndael r;
  // With 32-byte blocks, lengths 16 and 48 are half a block and one and a half, though both would
  // be whole blocks for AES. This shows that the check uses the block size that was set.
  r.set_key(key, nullptr, 16, 32);
  expect_throw_one("length 0", [&] { r.encrypt(buf, buf, 0); });
  expect_throw_one("length 16 with 32-byte blocks", [&] { r.encrypt(buf, buf, 16); });
  expect_throw_one("length 48 with 32-byte blocks", [&] { r.decrypt(buf, buf, 48, CRijndael::CBC); });
}

}  // namespace

}  // namespace pls
