/*
 * Checks secret_encrypt and secret_decrypt as a pair: stored lengths, padding, refused input and
 * what happens to the output argument. One stored value is fixed in the code, because round trips
 * alone would still pass if the key material changed on both sides.
 */
#include "engine/secret_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pls {

namespace {

bool upper_hex_only(const std::string& s) { return s.find_first_not_of("0123456789ABCDEF") == std::string::npos; }

TEST(secret_value, round_trip_and_stored_length_by_text_length) {
  // 32 hexadecimal characters per started 16 bytes of text + two 0 bytes.
  const struct {
    // n + 2 is rounded up to 16 and doubled for hexadecimal: 14 gives 16 bytes and 32 characters,
    // 15 gives 32 bytes and 64.
    size_t n;
    size_t stored;
  } cases[] = {{1, 32}, {13, 32}, {14, 32}, {15, 64}, {16, 64}, {30, 64}, {31, 96}, {100, 224}, {4030, 8064}};
  for (const auto& c : cases) {
    std::string plain;
    // The characters run from '!' to 'z', so no 0 byte can get in and cause a refusal.
    for (size_t i = 0; i < c.n; ++i) plain += static_cast<char>('!' + (i * 7) % 90);
    std::string hex;
    ASSERT_TRUE(secret_encrypt(plain, hex)) << c.n;
    EXPECT_EQ(hex.size(), c.stored) << c.n;
    EXPECT_TRUE(upper_hex_only(hex)) << hex;
    std::string back;
    ASSERT_TRUE(secret_decrypt(hex, back)) << c.n;
    EXPECT_EQ(back, plain);
  }
}

TEST(secret_value, padding_makes_equal_texts_differ_but_an_exact_block_does_not) {
  std::string a, b;
  // 15 characters + two 0 bytes = 17, so a second block is started and its bytes 18 to 31 are
  // random.
  ASSERT_TRUE(secret_encrypt("fifteen chars!!", a));
  ASSERT_TRUE(secret_encrypt("fifteen chars!!", b));
  EXPECT_NE(a, b);
  std::string back;
  ASSERT_TRUE(secret_decrypt(b, back));
  EXPECT_EQ(back, "fifteen chars!!");

  // 14 characters + two 0 bytes fill one block exactly: no padding, so the same stored form.
  ASSERT_TRUE(secret_encrypt("fourteen chars", a));
  ASSERT_TRUE(secret_encrypt("fourteen chars", b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 32u);
}

TEST(secret_value, values_stored_by_an_earlier_build_stay_readable) {
  // Made once with the key material of engine/secret_key_material.h. If this fails, the key material
  // changed and every secret already stored in configuration files became unreadable.
  std::string back;
  ASSERT_TRUE(secret_decrypt("B47C8394DB42849192AE207A29044D40B8035E4CAE53EC641AA11A6B817F95F4", back));
  EXPECT_EQ(back, "room logon password");
}

TEST(secret_value, empty_text_both_ways) {
  // The old content shows that success with empty input clears the output.
  std::string out = "old";
  EXPECT_TRUE(secret_encrypt("", out));
  EXPECT_EQ(out, "");
  out = "old";
  EXPECT_TRUE(secret_decrypt("", out));
  EXPECT_EQ(out, "");
}

TEST(secret_value, refused_stored_forms_leave_the_output_unchanged) {
  // 4031 + 2 bytes need 253 blocks, or 8096 characters. That is a multiple of 16, so only the
  // upper limit refuses it.
  std::string long_plain(4031, 'x');
  std::string too_long;
  ASSERT_TRUE(secret_encrypt(long_plain, too_long));
  EXPECT_EQ(too_long.size(), 8096u);

  const struct {
    const char* name;
    std::string hex;
  } cases[] = {
      {"length not a multiple of 16", "ABCDEF"},
      {"48 characters: 24 bytes, not whole blocks", std::string(48, 'A')},
      {"stored form above 8095 characters", too_long},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_FALSE(secret_decrypt(c.hex, out)) << c.name;
    EXPECT_EQ(out, "unchanged") << c.name;
  }
}

TEST(secret_value, damaged_stored_forms_do_not_give_the_text_back) {
  std::string hex;
  ASSERT_TRUE(secret_encrypt("a password", hex));
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string flipped = hex;
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  std::string junk(32, 'Z');
  // Lower-case letters and 'Z' are not digits to the decoder and end their pair early, so other
  // bytes get deciphered; no error is raised for them.
  for (const std::string& bad : {lower, flipped, junk}) {
    std::string out;
    secret_decrypt(bad, out);  // may succeed with some other text; it must not be ours
    EXPECT_NE(out, "a password") << bad;
  }
}

TEST(secret_value, text_with_a_zero_byte_is_refused) {
  std::string out = "unchanged";
  EXPECT_FALSE(secret_encrypt(std::string("ab\0cd", 5), out));
  EXPECT_EQ(out, "unchanged");
}

TEST(secret_value, leaves_the_c_library_generator_alone) {
  std::srand(4242);
  int first = std::rand();
  std::srand(4242);
  // 15 characters make the padding code run; 14 would draw no random bytes and prove less.
  std::string hex, plain;
  ASSERT_TRUE(secret_encrypt("fifteen chars!!", hex));
  ASSERT_TRUE(secret_decrypt(hex, plain));
  EXPECT_EQ(std::rand(), first);
}

}  // namespace

}  // namespace pls
