/*
 * Checks rsa_key from key generation to DER loading and the block transforms. A generated key
 * usually hands its DER texts to separate objects through a setter followed by an init call, and
 * what one half enciphers the other must open. Further tests compare results with OpenSSL itself,
 * feed in damaged keys and blobs, and load the key files under keys/. Most keys are new on each
 * run, so the checks rest on sizes, structure and round trips instead of fixed ciphertexts.
 */
#include "engine/rsa_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// Without PLS_SOURCE_DIR the keys/ folder is looked up from the current directory, so the test
// must then run from the source root.
std::string source_dir() {
  const char* s = std::getenv("PLS_SOURCE_DIR");
  return s ? s : ".";
}

std::string read_binary(const std::string& path) {
  std::string out;
  read_file(path, out, "rb");
  return out;
}

TEST(rsa_key, round_trips_through_the_matching_half) {
  // The explicit length of 11 keeps the bytes after the embedded NUL. The 200-byte text gives 268
  // Base64 characters: 17 blocks at 128 bits and still 3 at 1024.
  const std::string texts[] = {"a", "hello world", std::string(200, 'x'), std::string("bin\0\xff\x80 data", 11)};
  for (int bits : {128, 256, 512, 1024}) {
    SCOPED_TRACE(bits);
    rsa_key owner;
    ASSERT_TRUE(owner.generate(bits));
    EXPECT_EQ(owner.bits(), bits);
    EXPECT_EQ(owner.block_size(), bits / 8);

    rsa_key peer;  // knows the public half only
    peer.set_public_key(owner.public_key());
    ASSERT_TRUE(peer.init_from_pub_key());
    EXPECT_EQ(peer.block_size(), bits / 8);

    rsa_key restored;  // the private half read back from its DER text
    restored.set_private_key(owner.private_key());
    ASSERT_TRUE(restored.init_from_priv_key());

    for (const std::string& text : texts) {
      rsa_blob signed_blob = owner.private_encrypt(text);
      // length counts the Base64 characters before the zero fill, while data is rounded up to
      // whole blocks: 268 and 272 for the 200-byte text at 128 bits.
      EXPECT_EQ(signed_blob.length, base64_encode(text).size());
      EXPECT_EQ(signed_blob.data.size() % (bits / 8), 0u);
      EXPECT_EQ(peer.public_decrypt(signed_blob), text);

      // The opposite direction uses the reloaded private half instead of owner, so an error in
      // writing or reading the private DER text shows here.
      rsa_blob sealed = peer.public_encrypt(text);
      EXPECT_EQ(restored.private_decrypt(sealed), text);
    }
  }
}

TEST(rsa_key, blocks_follow_the_base64_length) {
  rsa_key k;
  ASSERT_TRUE(k.generate(128));  // 16-byte blocks
  // Base64 makes 4 characters of every started 3 bytes, then the blocks round up to 16. 12 bytes
  // give 16 characters and just fill one block; 13 give 20 characters and take two blocks, 32
  // bytes.
  const struct {
    size_t text_bytes;
    uint32_t length;
    size_t data_bytes;
  } cases[] = {{10, 16, 16}, {11, 16, 16}, {12, 16, 16}, {13, 20, 32}, {1, 4, 16}, {24, 32, 32}, {25, 36, 48}};
  for (const auto& c : cases) {
    rsa_blob b = k.private_encrypt(std::string(c.text_bytes, 'q'));
    EXPECT_EQ(b.length, c.length) << c.text_bytes;
    EXPECT_EQ(b.data.size(), c.data_bytes) << c.text_bytes;
  }
  // Empty text gives no block at all, not a zero-filled one. A call without a key also returns
  // empty data, so data alone does not tell the two apart.
  rsa_blob empty = k.private_encrypt("");
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.length, 0u);
}

// Pins the block format without the class's own decryption, which could hide an error made the
// same way in both directions.
TEST(rsa_key, private_transform_is_raw_rsa_of_the_base64_text) {
  rsa_key k;
  ASSERT_TRUE(k.generate(256));
  const std::string text = "raw block check";
  rsa_blob b = k.private_encrypt(text);
  ASSERT_EQ(b.data.size(), 32u);

  // Check with plain big-number arithmetic: block^e mod n gives the Base64 text, zero-filled.
  std::string der = k.public_key();
  // d2i_PublicKey moves the pointer it is given past the bytes it read, so it needs a variable of
  // its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(key, nullptr);
  // Both must start as null: EVP_PKEY_get_bn_param then allocates the numbers, which the test
  // frees at the end.
  BIGNUM *n = nullptr, *e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BIGNUM* c = BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data.data()), 32, nullptr);
  BIGNUM* m = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  ASSERT_EQ(BN_mod_exp(m, c, e, n, ctx), 1);
  std::string plain(32, '\0');
  // BN_bn2binpad adds zeros on the left, so a number with leading zero bytes keeps its position.
  // The fill of the Base64 text is on the right, as the resize below shows.
  BN_bn2binpad(m, reinterpret_cast<unsigned char*>(plain.data()), 32);
  std::string expected = base64_encode(text);
  expected.resize(32, '\0');
  EXPECT_EQ(plain, expected);
  BN_CTX_free(ctx);
  BN_free(m);
  BN_free(c);
  BN_free(n);
  BN_free(e);
  EVP_PKEY_free(key);
}

TEST(rsa_key, der_texts_are_pkcs1_and_readable_by_openssl) {
  rsa_key k;
  ASSERT_TRUE(k.generate(512));
  std::string pub = k.public_key();
  // A 512-bit modulus has its top bit set, so DER puts a 0 byte in front to keep it positive. With
  // the headers: 2 + (2 + 65) + (2 + 3) = 74.
  ASSERT_EQ(pub.size(), 74u);  // SEQUENCE { INTEGER n (65 bytes), INTEGER 65537 }
  EXPECT_EQ(static_cast<uint8_t>(pub[0]), 0x30);
  EXPECT_EQ(static_cast<uint8_t>(pub[2]), 0x02);
  std::string priv = k.private_key();
  // RSAPrivateKey starts with version 0 and then the modulus (PKCS #8 would carry an algorithm
  // identifier there).
  ASSERT_GT(priv.size(), 10u);
  // The content exceeds 255 bytes, so the SEQUENCE header takes four bytes (tag, 0x82, two length
  // bytes) and the version starts at offset 4. The short public text has a two-byte header.
  EXPECT_EQ(priv.substr(4, 3), std::string("\x02\x01\x00", 3));
  EXPECT_EQ(static_cast<uint8_t>(priv[7]), 0x02);

  temp_folder dir;
  std::string file = dir.path() + "key.der";
  write_text_file(file, priv);
  // Needs an openssl command on the PATH. 2>&1 brings its error messages into output, so a failed
  // check prints them.
  std::string cmd = "openssl rsa -inform DER -in '" + file + "' -check -noout 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  std::string output;
  while (fgets(line, sizeof line, f)) output += line;
  EXPECT_EQ(pclose(f), 0) << output;
  EXPECT_NE(output.find("RSA key ok"), std::string::npos) << output;
}

TEST(rsa_key, bad_der_gives_no_key) {
  rsa_key good;
  ASSERT_TRUE(good.generate(128));
  std::string damaged = good.private_key();
  // XOR with 0x55 changes the byte whatever it was; the cut then leaves the outer DER length
  // larger than the data that follows.
  damaged[damaged.size() / 2] ^= 0x55;
  damaged.resize(damaged.size() - 5);
  for (const std::string& der : {std::string(), std::string("not a key"), damaged}) {
    rsa_key k;
    // A good key is loaded first so that the failed load has something to drop: the old key must
    // not stay in use after bad DER.
    k.set_private_key(good.private_key());
    ASSERT_TRUE(k.init_from_priv_key());
    k.set_private_key(der);
    EXPECT_FALSE(k.init_from_priv_key());
    EXPECT_FALSE(k.has_key());
    EXPECT_TRUE(k.private_encrypt("text").data.empty());
    k.set_public_key(der);
    EXPECT_FALSE(k.init_from_pub_key());
    EXPECT_FALSE(k.has_key());
  }
}

TEST(rsa_key, blobs_that_cannot_be_read_give_the_empty_text) {
  rsa_key k;
  ASSERT_TRUE(k.generate(128));
  rsa_blob b = k.private_encrypt("some longer text here");
  ASSERT_EQ(b.data.size(), 32u);
  rsa_key pub;
  pub.set_public_key(k.public_key());
  ASSERT_TRUE(pub.init_from_pub_key());

  rsa_blob short_data = b;
  short_data.length = 33;  // more than the data holds
  EXPECT_EQ(pub.public_decrypt(short_data), "");
  rsa_blob partial = b;
  // A length of 16 would fit in the first block, yet the blob is refused because its data ends
  // inside the second.
  partial.data.resize(20);  // not a whole number of blocks
  partial.length = 16;
  EXPECT_EQ(pub.public_decrypt(partial), "");
  EXPECT_EQ(pub.public_decrypt(rsa_blob{}), "");

  rsa_key none;
  EXPECT_EQ(none.public_decrypt(b), "");
  EXPECT_TRUE(none.private_encrypt("x").data.empty());

  // Blocks not below the modulus and a wrong key: no crash, not the text.
  rsa_blob ones{std::string(32, '\xff'), 20};
  pub.public_decrypt(ones);
  rsa_key other;
  ASSERT_TRUE(other.generate(128));
  rsa_key other_pub;
  other_pub.set_public_key(other.public_key());
  ASSERT_TRUE(other_pub.init_from_pub_key());
  EXPECT_NE(other_pub.public_decrypt(b), "some longer text here");
}

TEST(rsa_key, refuses_absurd_sizes) {
  rsa_key k;
  EXPECT_FALSE(k.generate(0));
  EXPECT_FALSE(k.generate(-512));
  EXPECT_FALSE(k.generate(16));
}

// The key files shipped in keys/: the right sizes, and each private half matches its public half.
TEST(rsa_key, raw_transforms_invert_each_other_block_by_block) {
  rsa_key owner;
  ASSERT_TRUE(owner.generate(128));
  rsa_key reader;
  reader.set_public_key(owner.public_key());
  ASSERT_TRUE(reader.init_from_pub_key());
  // Two blocks; the first byte of each is 0 so the value lies below the modulus.
  std::string plain(32, '\0');
  // The leading 0 keeps a block under 2^120, while a 128-bit modulus is at least 2^127.
  for (size_t i = 1; i < 16; ++i) plain[i] = plain[16 + i] = static_cast<char>(i * 7);
  // Length 20 needs two 16-byte blocks. It is passed through unchanged and data stays at 32 bytes,
  // not cut to 20.
  rsa_blob sealed = owner.raw_private(rsa_blob{plain, 20});
  ASSERT_EQ(sealed.data.size(), 32u);
  EXPECT_EQ(sealed.length, 20u);
  EXPECT_NE(sealed.data, plain);
  rsa_blob opened = reader.raw_public(sealed);
  EXPECT_EQ(opened.data, plain);
  EXPECT_EQ(opened.length, 20u);
  // Only the blocks that cover the length are taken.
  EXPECT_EQ(reader.raw_public(rsa_blob{sealed.data, 16}).data, plain.substr(0, 16));
}

TEST(rsa_key, raw_transform_refuses_what_it_would_read_past) {
  rsa_key key;
  // This blob has a valid shape for a 128-bit key, so the refusal comes from the missing key
  // alone.
  EXPECT_EQ(key.raw_public(rsa_blob{std::string(16, '\1'), 16}).length, 0u);  // no key
  ASSERT_TRUE(key.generate(128));
  struct row {
    const char* name;
    rsa_blob blob;
  };
  const row rows[] = {
      {"length past the data", {std::string(16, '\1'), 17}},
      {"partial block", {std::string(10, '\1'), 10}},
      {"length 0", {std::string(16, '\1'), 0}},
      {"empty", {std::string(), 0}},
  };
  for (const row& r : rows) {
    rsa_blob out = key.raw_public(r.blob);
    EXPECT_TRUE(out.data.empty()) << r.name;
    EXPECT_EQ(out.length, 0u) << r.name;
  }
}

TEST(rsa_key, shipped_key_pairs_match) {
  // A private_size of 0 skips only the size check; that private file must still load. A 128-bit
  // public half takes 2 + (2 + 17) + (2 + 3) = 26 bytes.
  const struct {
    const char* name;
    int bits;
    size_t private_size;
    size_t public_size;
  } pairs[] = {{"room_server", 128, 99, 26},
               {"central_builtin", 128, 99, 26},
               {"identity", 512, 320, 74},
               {"commands", 512, 0, 74}};
  std::string keys = source_dir() + "/keys/";
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    std::string priv = read_binary(keys + p.name + "_private.der");
    std::string pub = read_binary(keys + p.name + "_public.der");
    if (p.private_size) {
      EXPECT_EQ(priv.size(), p.private_size);
    }
    EXPECT_EQ(pub.size(), p.public_size);

    rsa_key owner;
    owner.set_private_key(priv);
    ASSERT_TRUE(owner.init_from_priv_key());
    EXPECT_EQ(owner.block_size() * 8, p.bits);
    rsa_key reader;
    reader.set_public_key(pub);
    ASSERT_TRUE(reader.init_from_pub_key());
    EXPECT_EQ(reader.block_size() * 8, p.bits);
    // These 32 characters become 44 in Base64: three blocks for the 128-bit pairs, one for the
    // 512-bit pairs.
    EXPECT_EQ(reader.public_decrypt(owner.private_encrypt("0123456789abcdef0123456789abcdef")),
              "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(owner.private_decrypt(reader.public_encrypt("login name")), "login name");
  }
  // The installation identity: 32 characters -> 44 Base64 characters -> one 64-byte block.
  rsa_key installer;
  installer.set_private_key(read_binary(keys + "identity_private.der"));
  ASSERT_TRUE(installer.init_from_priv_key());
  rsa_blob id = installer.private_encrypt("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(id.length, 44u);
  EXPECT_EQ(id.data.size(), 64u);
  // Identity and command file keys are different pairs.
  EXPECT_NE(read_binary(keys + "identity_public.der"), read_binary(keys + "commands_public.der"));
}

}  // namespace

}  // namespace pls

namespace pls {
namespace {

// The small keys' DER texts are written by hand: they must be exactly what OpenSSL writes for the key the
// generator built.
TEST(rsa_key_der, small_keys_encode_as_openssl_does) {
  // 65 bits leaves a single bit in the modulus's top byte, so DER adds no leading 0 there; the
  // other sizes fill the top byte and need one.
  for (int bits : {32, 65, 128, 256, 504}) {
    SCOPED_TRACE(bits);
    rsa_key k;
    ASSERT_TRUE(k.generate(bits));
    ASSERT_NE(k.evp_key(), nullptr);
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer. It must be null again before the second call,
    // which would otherwise write into freed memory.
    int length = i2d_PrivateKey(k.evp_key(), &der);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)), k.private_key());
    OPENSSL_free(der);
    der = nullptr;
    length = i2d_PublicKey(k.evp_key(), &der);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)), k.public_key());
    OPENSSL_free(der);
  }
}

// Whatever the decoder did before (tiny keys decoded first), a key just generated always loads through
// the loaders the program uses, both halves, and works.
TEST(rsa_key_der, generated_keys_always_load_after_tiny_ones) {
  const int tiny[] = {32, 65, 96};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    // The tiny size comes first because the test is about what it leaves behind for the next load:
    // round 0 makes 32 then 256 bits, round 1 makes 65 then 504.
    for (int bits : {tiny[round % 3], round % 2 ? 504 : 256}) {
      rsa_key owner;
      ASSERT_TRUE(owner.generate(bits)) << bits;
      rsa_key restored;
      restored.set_private_key(owner.private_key());
      ASSERT_TRUE(restored.init_from_priv_key()) << bits;
      rsa_key peer;
      peer.set_public_key(owner.public_key());
      ASSERT_TRUE(peer.init_from_pub_key()) << bits;
      ASSERT_EQ(restored.private_decrypt(peer.public_encrypt("round")), "round") << bits;
    }
  }
}

// A composite "prime" slipping through the primality test breaks the round trip for most texts.
TEST(rsa_key_der, many_small_keys_each_round_trip) {
  for (int round = 0; round < 300; ++round) {
    rsa_key k;
    // Even rounds use 96 bits and odd rounds 128. The text changes too: round 1 uses "text 7919".
    ASSERT_TRUE(k.generate(round % 2 ? 128 : 96));
    rsa_key peer;
    peer.set_public_key(k.public_key());
    ASSERT_TRUE(peer.init_from_pub_key());
    std::string text = "text " + std::to_string(round * 7919);
    EXPECT_EQ(k.private_decrypt(peer.public_encrypt(text)), text) << round;
  }
}

}  // namespace
}  // namespace pls
