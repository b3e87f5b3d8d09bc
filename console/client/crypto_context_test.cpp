/*
 * Checks crypto_context against published vectors, round trips and input it must refuse. The tests
 * build their own contexts, so no key, digest or HMAC carries over from one to the next. Ciphers
 * are mostly checked by sealing under one context and opening under the same or another one, which
 * succeeds only when both hold the same effective key. Refusals are checked together with the
 * state they leave behind.
 */
#include "console/client/crypto_context.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

// Turns each pair of hex digits into one byte: "4ef9" gives 0x4e, 0xf9. The bound i + 1 < size
// leaves out an odd last digit, and std::stoi throws on a pair that holds no number.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Blowfish lives in OpenSSL 3's legacy provider; the published test vectors show it is really there.
TEST(crypto_context, blowfish_from_the_legacy_provider_matches_known_vectors) {
  ASSERT_TRUE(load_legacy_ciphers());
  struct row {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const row rows[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    crypto_context c;
    const std::string key = from_hex(r.key);
    // These keys are 8 bytes, half of Blowfish's default 16, so the vectors match only if the key
    // is applied at its real length.
    ASSERT_TRUE(c.set_cipher("bf-ecb", key.data(), static_cast<uint32_t>(key.size())));
    std::string out;
    ASSERT_TRUE(c.encrypt(from_hex(r.plain), out));
    ASSERT_EQ(out.size(), 16u);  // the block and a whole block of padding
    // The vectors cover one bare block. ECB enciphers each block separately, so the padding block
    // after it does not change these 8 bytes.
    EXPECT_EQ(out.substr(0, 8), from_hex(r.cipher));
  }
}

TEST(crypto_context, a_long_blowfish_key_takes_effect_with_its_first_16_bytes) {
  const std::string key = "0123456789ABCDEFGHIJK";
  crypto_context longer;
  ASSERT_TRUE(longer.set_cipher("bf-ecb", key.data(), 21));
  // The length reported is the one given, 21, not the 16 bytes that take effect.
  EXPECT_EQ(longer.key_length(), 21u);
  crypto_context shorter;
  ASSERT_TRUE(shorter.set_cipher("bf-ecb", key.data(), 16));
  const std::string plain = "saved sessions and their digest";
  std::string sealed, opened;
  ASSERT_TRUE(longer.encrypt(plain, sealed));
  ASSERT_TRUE(shorter.decrypt(sealed, opened));
  EXPECT_EQ(opened, plain);
}

TEST(crypto_context, cipher_set_up_refuses_bad_keys_and_names) {
  crypto_context c;
  char key[33] = {};
  // 33 is one more than max_key_size. A length of 0 is refused only beside a real key; with a null
  // key, as further down, it asks for a random one.
  EXPECT_FALSE(c.set_cipher("bf-ecb", key, 33));
  EXPECT_FALSE(c.set_cipher("bf-ecb", key, 0));
  EXPECT_FALSE(c.set_cipher("no-such-cipher", key, 16));
  // AES-128 takes exactly 16 key bytes, so 10 fails here, though a cipher of variable key length
  // could use them.
  EXPECT_FALSE(c.set_cipher("aes-128-ecb", key, 10));
  EXPECT_EQ(c.block_size(), 0u);
  EXPECT_TRUE(c.cipher_name().empty());
  std::string out;
  EXPECT_FALSE(c.encrypt("x", out));
  ASSERT_TRUE(c.set_cipher("bf-ecb", nullptr, 0));
  EXPECT_EQ(c.key_length(), 16u);
  // The context began with a zeroed key array, so a key other than 16 zero bytes shows that random
  // ones were written.
  EXPECT_NE(c.key(), std::string(16, '\0'));
}

TEST(crypto_context, sizes_and_empty_inputs) {
  crypto_context c;
  EXPECT_EQ(c.encrypted_size(16), 0u);
  ASSERT_TRUE(c.set_cipher("bf-ecb", "0123456789abcdef", 16));
  // Padding adds 1 to 8 bytes: 16 is already whole and gains a full block (24), while 15 gains a
  // single byte (16).
  EXPECT_EQ(c.encrypted_size(16), 24u);
  EXPECT_EQ(c.encrypted_size(15), 16u);
  EXPECT_EQ(c.encrypted_size(0), 0u);
  EXPECT_EQ(c.iv_length(), 0u);
  // Starts non-empty so that the check below shows encrypt clearing it, not just leaving it alone.
  std::string out = "x";
  EXPECT_TRUE(c.encrypt("", out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(c.set_digest("sha1"));
  EXPECT_EQ(c.digest_size(), 20u);
  EXPECT_FALSE(c.digest("", out));
}

TEST(crypto_context, ecb_ignores_an_iv_and_cbc_checks_its_length) {
  crypto_context ecb;
  ASSERT_TRUE(ecb.set_cipher("bf-ecb", "0123456789abcdef", 16));
  std::string plain_out, with_iv;
  ASSERT_TRUE(ecb.encrypt("message", plain_out));
  ASSERT_TRUE(ecb.encrypt("message", with_iv, "anything"));
  EXPECT_EQ(plain_out, with_iv);

  crypto_context cbc;
  ASSERT_TRUE(cbc.set_cipher("aes-128-cbc", "0123456789abcdef", 16));
  EXPECT_EQ(cbc.iv_length(), 16u);
  std::string out, back;
  EXPECT_FALSE(cbc.encrypt("message", out, "short"));
  const std::string iv(16, '\x07');
  ASSERT_TRUE(cbc.encrypt("message", out, iv));
  // The ciphertext is good here, so only the 5-byte IV can cause the refusal.
  EXPECT_FALSE(cbc.decrypt(out, back, "short"));
  ASSERT_TRUE(cbc.decrypt(out, back, iv));
  EXPECT_EQ(back, "message");
}

TEST(crypto_context, a_damaged_final_block_is_refused) {
  crypto_context c;
  ASSERT_TRUE(c.set_cipher("bf-ecb", "0123456789abcdef", 16));
  std::string sealed, opened;
  // Ten bytes pad to 16, so the second block holds 2 bytes of text and 6 of padding.
  ASSERT_TRUE(c.encrypt("0123456789", sealed));
  // One flipped bit garbles the whole last block when it is deciphered, and the padding in it no
  // longer checks out.
  sealed.back() ^= 1;
  EXPECT_FALSE(c.decrypt(sealed, opened));
  EXPECT_FALSE(c.decrypt("short", opened));
}

TEST(crypto_context, sha1_digest_and_its_check) {
  crypto_context c;
  ASSERT_TRUE(c.set_digest("sha1"));
  std::string d;
  ASSERT_TRUE(c.digest("abc", d));
  EXPECT_EQ(d, from_hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_TRUE(c.verify_digest("abc", d));
  d[0] ^= 1;
  EXPECT_FALSE(c.verify_digest("abc", d));
  // Without its first byte the digest has 19 bytes instead of SHA-1's 20, so this covers the
  // length check.
  EXPECT_FALSE(c.verify_digest("abc", d.substr(1)));
  // A failed set_digest also drops the sha1 chosen before, hence the size of 0.
  EXPECT_FALSE(c.set_digest("no-such-digest"));
  EXPECT_EQ(c.digest_size(), 0u);
}

TEST(crypto_context, hmac_matches_a_known_value) {
  crypto_context c;
  EXPECT_FALSE(c.set_hmac("sha256", "k", 0));
  ASSERT_TRUE(c.set_hmac("sha256", "key", 3));
  std::string mac;
  ASSERT_TRUE(c.hmac("The quick brown fox jumps over the lazy dog", mac));
  EXPECT_EQ(mac, from_hex("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
  EXPECT_TRUE(c.verify_hmac("The quick brown fox jumps over the lazy dog", mac));
  EXPECT_FALSE(c.verify_hmac("the quick brown fox jumps over the lazy dog", mac));
  ASSERT_TRUE(c.set_hmac("sha1", nullptr, 0));
  EXPECT_EQ(c.hmac_key_length(), 16u);
}

TEST(crypto_context, copy_all_reproduces_cipher_digest_and_hmac) {
  crypto_context a;
  // Random keys, so b can agree with a only by having copied them.
  ASSERT_TRUE(a.set_cipher("bf-ecb", nullptr, 0));
  ASSERT_TRUE(a.set_digest("sha1"));
  ASSERT_TRUE(a.set_hmac("sha1", nullptr, 0));
  crypto_context b;
  ASSERT_TRUE(b.copy_all(a));
  // Copying a context onto itself must keep its keys; the decryption and the HMAC below use b
  // after this.
  EXPECT_TRUE(b.copy_all(b));
  std::string sealed, opened, mac_a, mac_b;
  ASSERT_TRUE(a.encrypt("payload", sealed));
  ASSERT_TRUE(b.decrypt(sealed, opened));
  EXPECT_EQ(opened, "payload");
  ASSERT_TRUE(a.hmac("payload", mac_a));
  ASSERT_TRUE(b.hmac("payload", mac_b));
  EXPECT_EQ(mac_a, mac_b);
  EXPECT_EQ(b.digest_name(), "sha1");
}

}  // namespace
}  // namespace pls
