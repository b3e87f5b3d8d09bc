/*
 * Holds the hex and character-reference codecs to exact bytes in both directions. The decoders
 * have no way to report an error, so the tables fix what malformed input turns into: a zero byte
 * for a hex pair that is no number, or the text itself for a broken reference. Encoder and decoder
 * are then run in sequence over texts that look like their own output.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/utils.h"

namespace pls {

namespace {

TEST(hex_codes, encode_is_two_upper_case_digits_per_byte) {
  // The length is passed because the first byte is a NUL, which would end a plain C string at
  // once.
  EXPECT_EQ(hex_encode(std::string("\x00\x0f\xab\xff", 4)), "000FABFF");
  EXPECT_EQ(hex_encode(""), "");
}

TEST(hex_codes, decode_cases) {
  struct row {
    const char* name;
    std::string text;
    std::string bytes;
  };
  // Pairs are taken from the left, so "ABC" reads as "AB" and "C" and gives the bytes AB 0C.
  const row rows[] = {
      {"odd length: the last digit alone", "ABC", std::string("\xAB\x0C", 2)},
      {"lower case", "abff", std::string("\xAB\xFF", 2)},
      {"round trip of encode", "000FABFF", std::string("\x00\x0F\xAB\xFF", 4)},
      {"a pair that is no number gives 0", "ZZ41", std::string("\x00\x41", 2)},
      {"a pair read up to its first non-digit", "1G", std::string("\x01", 1)},
      {"empty", "", ""},
  };
  for (const row& r : rows) EXPECT_EQ(hex_decode(r.text), r.bytes) << r.name;
}

TEST(char_refs, encode_escapes_ampersand_and_backslash_and_writes_the_rest_as_references) {
  EXPECT_EQ(encode_char_refs(L"a&b\\c"), "a\\&b\\\\c");
  EXPECT_EQ(encode_char_refs(std::wstring(L"\u00e9\uffff") + wchar_t(0x1F600)), "&#233;&#65535;&#128512;");
  // A NUL is below 128 and so is copied as it is, not written as "&#0;".
  EXPECT_EQ(encode_char_refs(std::wstring(L"x\0y", 3)), std::string("x\0y", 3));
}

TEST(char_refs, any_text_survives_the_round_trip) {
  const std::wstring texts[] = {
      L"",
      L"plain",
      L"\\",
      L"&",
      L"\\&",
      L"&#65;",    // typed text that looks like a reference
      L"\\&#65;",  // and one after a backslash
      L"end with \\",
      L"\uffff",
      std::wstring(1, wchar_t(0x1F600)),
      std::wstring(1, wchar_t(0x10FFFF)),
      std::wstring(L"mixed \u00fc & \\ ") + wchar_t(0x1F600) + L" \u4e2d",
      std::wstring(L"nul\0inside", 10),
  };
  for (const std::wstring& t : texts) {
    std::string encoded = encode_char_refs(t);
    // Compared as unsigned: where char is signed, a byte above 127 would be negative and slip
    // through.
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 128) << encoded;
    EXPECT_TRUE(decode_char_refs(encoded) == t) << encoded;
  }
}

TEST(char_refs, decode_cases) {
  struct row {
    const char* name;
    std::string text;
    std::wstring wide;
  };
  // Leading zeros count towards the seven digits, so "0000065" is a reference and "00000065" is
  // not. When a reference is refused, only its "&" is copied and reading goes on at the next
  // character.
  const row rows[] = {
      {"reference", "&#65;&#233;", L"A\u00e9"},
      {"largest value", "&#1114111;", std::wstring(1, wchar_t(0x10FFFF))},
      {"past the last code point stays text", "&#1114112;", L"&#1114112;"},
      {"too many digits stay text", "&#00000065;", L"&#00000065;"},
      {"seven digits with leading zeros", "&#0000065;", L"A"},
      {"no digits", "&#;", L"&#;"},
      {"no semicolon", "&#65x", L"&#65x"},
      {"cut at the end", "&#65", L"&#65"},
      {"just the start", "&#", L"&#"},
      {"escaped ampersand", "\\&#65;", L"&#65;"},
      {"escaped backslash", "\\\\", L"\\"},
      {"backslash before another character stays", "\\n", L"\\n"},
      {"lone backslash at the end stays", "a\\", L"a\\"},
      {"high bytes are copied by value", "\xff", L"\u00ff"},
  };
  for (const row& r : rows) EXPECT_TRUE(decode_char_refs(r.text) == r.wide) << r.name;
}

}  // namespace

}  // namespace pls
