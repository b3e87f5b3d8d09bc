/*
 * Pins down the byte form of a bag and the agreement between the two ways of nesting one. The
 * first tests compare Serialize, Parse and the getters with bytes and numbers written out by hand;
 * the later ones build the same value twice, from a bag and from that bag's serialized bytes, and
 * demand equal answers. Values compare by key and bytes, so bags match whichever way their inner
 * bags were nested, but a stored empty value still makes a bag differ from its parsed copy. The
 * tests share no state.
 */
#include "console/shell/param_bag.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

// Takes int so that bytes above 0x7F can be listed without a narrowing error where char is signed;
// the cast keeps the low eight bits.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

TEST(ParamBag, serializes_code_then_non_empty_values_in_key_order) {
  EXPECT_EQ(CParamBag().GetCode(), -1);
  // 1025 is 0x0401, so the low byte 01 comes first, then 04.
  EXPECT_EQ(CParamBag(1025).Serialize(), bytes({0x01, 0x04, 0x00, 0x00}));

  CParamBag bag(1025);
  // An empty value is held and counted but leaves no record: the count is 2, while the output is
  // 16 bytes, the code (4) and key 1 with its length and number (4 + 4 + 4).
  bag.Add(CParamValue(2, std::string()));
  bag.Add(CParamValue(1, 7));
  EXPECT_EQ(bag.GetCount(), 2u);
  EXPECT_EQ(bag.Serialize(), bytes({0x01, 0x04, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0}));

  // Added as 5, -3, 0 to show that the signed key sets the order, not the insertion; compared as
  // unsigned, -3 would come last. The zero under key 0 is one byte long, so unlike an empty text
  // it is written.
  CParamBag order;
  order.Add(CParamValue(5, uint8_t{5}));
  order.Add(CParamValue(-3, uint8_t{3}));
  order.Add(CParamValue(0, uint8_t{0}));
  EXPECT_EQ(order.Serialize(), bytes({0xFF, 0xFF, 0xFF, 0xFF,                    // code -1
                                      0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 3,     // key -3
                                      0,    0,    0,    0,    1, 0, 0, 0, 0,     // key 0
                                      5,    0,    0,    0,    1, 0, 0, 0, 5}));  // key 5
}

TEST(ParamBag, add_keeps_set_replaces_remove_and_clear) {
  CParamBag bag(9);
  bag.Add(CParamValue(1, 10));
  bag.Add(CParamValue(1, 20));
  EXPECT_EQ(bag.Get(1).GetInt(), 10);
  bag.Set(CParamValue(1, 30));
  EXPECT_EQ(bag.Get(1).GetInt(), 30);
  EXPECT_EQ(bag.Remove(1), 1u);
  EXPECT_EQ(bag.Remove(1), 0u);
  // Gives Clear something to remove; key 4 then serves below as a key that was present once and
  // must read as missing.
  bag.Set(CParamValue(4, 1));
  bag.Clear();
  EXPECT_EQ(bag.GetCount(), 0u);
  EXPECT_EQ(bag.GetCode(), 9);

  // A missing number reads as 0, just like a stored 0; only the key of -1 or the length of 0 tells
  // them apart.
  const CParamValue missing = bag.Get(4);
  EXPECT_EQ(missing.GetKey(), -1);
  EXPECT_EQ(missing.GetLength(), 0u);
  EXPECT_EQ(missing.GetInt(), 0);
  EXPECT_EQ(missing.GetRect(), rect32{});
  EXPECT_EQ(missing.GetBag(), CParamBag());
}

// Constructor overloads choose the width, so the braces with an explicit type matter: a plain 7
// would be stored as four bytes. The text with a zero byte inside is built with its length,
// because a bare literal would end at that byte. The wide text shows UTF-8: U+00E9 takes two bytes
// and U+20AC three.
TEST(ParamBag, constructors_store_the_width_of_their_type) {
  const struct {
    CParamValue value;
    std::string stored;
  } cases[] = {
      {CParamValue(1, uint8_t{0xAB}), bytes({0xAB})},
      {CParamValue(1, int16_t{-2}), bytes({0xFE, 0xFF})},
      {CParamValue(1, uint16_t{0x1234}), bytes({0x34, 0x12})},
      {CParamValue(1, int32_t{-2}), bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {CParamValue(1, uint32_t{0x01020304}), bytes({4, 3, 2, 1})},
      {CParamValue(1, int64_t{0x0102030405060708}), bytes({8, 7, 6, 5, 4, 3, 2, 1})},
      {CParamValue(1, point32{1, -1}), bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {CParamValue(1, rect32{1, 2, 3, 4}), bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0})},
      {CParamValue(1, std::string("a\0b", 3)), std::string("a\0b", 3)},
      {CParamValue(1, std::wstring(L"\u00e9\u20ac")), "\xC3\xA9\xE2\x82\xAC"},
      {CParamValue(1, std::wstring()), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.GetBytes(), c.stored);
    EXPECT_EQ(c.value.GetKey(), 1);
  }
}

TEST(ParamBag, every_getter_reads_only_its_own_length) {
  const std::string all = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  for (size_t length : {0, 1, 2, 3, 4, 5, 8, 12, 16, 17}) {
    // The source holds 16 bytes, so substr gives 16 at most and the appended x makes the length
    // 17, one past the widest fixed type.
    const CParamValue v(3, all.substr(0, length) + std::string(length > 16 ? 1 : 0, 'x'));
    SCOPED_TRACE(length);
    EXPECT_EQ(v.GetByte(), length == 1 ? 0x01 : 0);
    EXPECT_EQ(v.GetShort(), length == 2 ? 0x0201 : 0);
    EXPECT_EQ(v.GetInt(), length == 4 ? 0x04030201 : 0);
    EXPECT_EQ(v.GetUInt(), length == 4 ? 0x04030201u : 0u);
    EXPECT_EQ(v.GetInt64(), length == 8 ? 0x0807060504030201 : 0);
    // Eight bytes satisfy two getters at once: the same value is a 64-bit number and a point whose
    // x is the low half, 0x04030201.
    EXPECT_EQ(v.GetPoint(), (length == 8 ? point32{0x04030201, 0x08070605} : point32{}));
    EXPECT_EQ(v.GetRect(), (length == 16 ? rect32{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D} : rect32{}));
    EXPECT_EQ(v.GetString(), v.GetBytes());
  }
  // A text of four bytes is a text to the text getters and a number to GetInt.
  const CParamValue text(1, std::string("abcd"));
  EXPECT_EQ(text.GetWString(), L"abcd");
  // The first character is the lowest byte: 'a' is 0x61, so it ends the hexadecimal number.
  EXPECT_EQ(text.GetInt(), 0x64636261);
}

// The second text is not valid UTF-8, since 0xE9 would have to be followed by continuation bytes
// and a space follows. Its bytes are then read in the ANSI code page, where the expected result
// takes 0xE9 as U+00E9 and 0x80 as U+20AC. The bytes themselves cross Serialize and Parse
// unchanged.
TEST(ParamBag, wide_text_passes_through_and_bad_utf8_reads_as_ansi) {
  const std::wstring text = L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600";
  CParamBag bag;
  bag.Set(CParamValue(1, text));
  bag.Set(CParamValue(2, std::string("caf\xE9 \x80")));
  CParamBag back;
  ASSERT_TRUE(back.Parse(bag.Serialize()));
  EXPECT_EQ(back.Get(1).GetWString(), text);
  EXPECT_EQ(back.Get(2).GetWString(), L"caf\u00e9 \u20ac");
}

TEST(ParamBag, parsing_stops_at_a_malformed_record_and_keeps_what_came_before) {
  const std::string code = bytes({5, 0, 0, 0});
  const std::string good = bytes({1, 0, 0, 0, 1, 0, 0, 0, 0x42});
  const struct {
    const char* why;
    std::string input;
    bool parses;
    size_t values;
  } cases[] = {
      {"three bytes", bytes({1, 2, 3}), false, 0},
      {"code only", code, true, 0},
      {"one record", code + good, true, 1},
      {"length 0", code + good + bytes({2, 0, 0, 0, 0, 0, 0, 0, 0x43}), true, 1},
      {"negative length", code + good + bytes({2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x43}), true, 1},
      {"length past the end", code + good + bytes({2, 0, 0, 0, 2, 0, 0, 0, 0x43}), true, 1},
      {"key without length", code + good + bytes({2, 0, 0, 0, 1, 0}), true, 1},
      {"three bytes left over", code + good + bytes({2, 0, 0}), true, 1},
      {"repeated key", code + good + bytes({1, 0, 0, 0, 1, 0, 0, 0, 0x43}), true, 1},
  };
  for (const auto& c : cases) {
    // Starts with a code and a value that no input contains, so leftovers show: after the
    // three-byte input the value under key 9 is gone but code 77 remains, while a successful parse
    // must replace both.
    CParamBag bag(77);
    bag.Set(CParamValue(9, 9));
    EXPECT_EQ(bag.Parse(c.input), c.parses) << c.why;
    EXPECT_EQ(bag.GetCount(), c.values) << c.why;
    EXPECT_EQ(bag.GetCode(), c.parses ? 5 : 77) << c.why;
    if (c.values) {
      // Also settles the repeated key: the first record's 0x42 has to win over the later 0x43.
      EXPECT_EQ(bag.Get(1).GetByte(), 0x42) << c.why;
    }
  }
  CParamBag from_null;
  EXPECT_FALSE(from_null.Parse(nullptr, 8));
}

TEST(ParamBag, a_nested_bag_reads_back_whole_but_its_empty_values) {
  CParamBag inner(1226);
  inner.Set(CParamValue(-7, rect32{-1, 2, -3, 4}));
  inner.Set(CParamValue(255, 16));
  inner.Set(CParamValue(3, std::wstring(L"\u00c5")));
  inner.Set(CParamValue(4, std::string()));
  CParamBag deeper(3);
  deeper.Set(CParamValue(1, int64_t{-5}));
  inner.Set(CParamValue(5, deeper.Serialize()));

  CParamBag outer(1031);
  outer.Set(CParamValue(254, inner.Serialize()));
  CParamBag received;
  ASSERT_TRUE(received.Parse(outer.Serialize()));
  const CParamBag back = received.Get(254).GetBag();

  // Key 4 holds an empty text, which Serialize left out, so the received bag lacks it. It is
  // removed only here, after the bytes were made, so that the bag sent really contained it.
  inner.Remove(4);
  EXPECT_EQ(back, inner);
  EXPECT_EQ(back.Get(5).GetBag().Get(1).GetInt64(), -5);
}

// A bag nested as a bag gives every reader what its bytes would give: the bytes themselves, the numbers,
// the nested bag (without its empty values) and the same bytes again when the outer bag is written.
TEST(ParamBag, a_bag_nested_directly_reads_as_its_bytes_would) {
  CParamBag deeper(3);
  deeper.Set(CParamValue(1, int64_t{-5}));
  deeper.Set(CParamValue(2, std::string()));
  CParamBag mixed(1226);
  mixed.Set(CParamValue(-7, rect32{-1, 2, -3, 4}));
  mixed.Set(CParamValue(3, std::wstring(L"\u00c5")));
  mixed.Set(CParamValue(4, std::string()));
  mixed.Set(CParamValue(5, deeper));              // nested as a bag
  mixed.Set(CParamValue(6, deeper.Serialize()));  // nested as bytes
  CParamBag code_only(0x01020304);                // four bytes: a number to GetInt
  CParamBag eight;                                // code and nothing else but an empty value
  eight.Set(CParamValue(9, std::wstring()));
  const struct {
    const char* why;
    CParamBag bag;
  } cases[] = {{"empty", CParamBag()},
               {"code only", code_only},
               {"only an empty value", eight},
               {"nested both ways", mixed},
               {"deeper", deeper}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Three routes to one value: copied from the bag, parsed from its bytes, and taken over from a
    // temporary copy, which leaves the table's bag intact.
    const CParamValue direct(7, c.bag);
    const CParamValue bytes(7, c.bag.Serialize());
    const CParamValue taken(7, CParamBag(c.bag));
    EXPECT_EQ(taken, bytes);
    EXPECT_EQ(taken.GetBag(), bytes.GetBag());
    EXPECT_EQ(direct.GetBytes(), bytes.GetBytes());
    EXPECT_EQ(direct.GetLength(), bytes.GetLength());
    EXPECT_TRUE(direct.HasBagLength());
    EXPECT_TRUE(bytes.HasBagLength());
    EXPECT_EQ(std::string(direct.GetData(), direct.GetLength()), bytes.GetBytes());
    EXPECT_EQ(direct.GetInt(), bytes.GetInt());
    EXPECT_EQ(direct.GetInt64(), bytes.GetInt64());
    EXPECT_EQ(direct.GetWString(), bytes.GetWString());
    EXPECT_EQ(direct, bytes);
    const CParamBag read = direct.GetBag();
    EXPECT_EQ(read, bytes.GetBag());
    // Code 99 belongs to none of the cases, so a scratch bag that was not fully replaced would
    // show. The second read through the same scratch bag checks that it can be reused.
    CParamBag scratch(99);
    EXPECT_EQ(direct.ReadBag(scratch), read);
    EXPECT_EQ(bytes.ReadBag(scratch), read);
    EXPECT_EQ(bytes.ReadBag(scratch).GetCode(), read.GetCode());
    EXPECT_EQ(read.GetCode(), bytes.GetBag().GetCode());
    // Children that are no bags are read as bags too, and must agree. The number -5 in eight bytes
    // gives code -5 and then a key with no length, so no values; the two-byte text is too short
    // and gives code -1.
    for (const auto& [key, value] : read.Values()) {
      EXPECT_EQ(value.GetBytes(), bytes.GetBag().Get(key).GetBytes()) << key;
      EXPECT_EQ(value.GetBag(), bytes.GetBag().Get(key).GetBag()) << key;
    }
    CParamBag outer_direct(1031), outer_bytes(1031);
    outer_direct.Set(direct);
    outer_bytes.Set(bytes);
    EXPECT_EQ(outer_direct.Serialize(), outer_bytes.Serialize());
    CParamBag received;
    ASSERT_TRUE(received.Parse(outer_direct.Serialize()));
    EXPECT_EQ(received.Get(7).GetBag(), read);
  }
  // Changing the bag it was made from changes nothing already nested.
  CParamValue kept(1, deeper);
  deeper.Set(CParamValue(1, int64_t{6}));
  EXPECT_EQ(kept.GetBag().Get(1).GetInt64(), -5);
}

// The number readers of a bag nested as a bag, asked before anything else asked for its bytes, give what
// the bytes would: its width decides, however deep the values that make it up lie.
TEST(ParamBag, a_nested_bag_is_a_number_only_when_its_bytes_have_the_width) {
  CParamBag one_byte(1);
  one_byte.Set(CParamValue(2, uint8_t{3}));  // 13 bytes
  // The 16 bytes are code, key, length and number, so as a rectangle they read (1, 2, 4, -9).
  CParamBag one_int(1);
  one_int.Set(CParamValue(2, int32_t{-9}));  // 16 bytes: a rectangle
  CParamBag empty_inside(5);
  empty_inside.Set(CParamValue(6, CParamBag(7)));  // 16 bytes, one of them a nested bag
  CParamBag empty_value(8);
  empty_value.Set(CParamValue(9, std::string()));  // written as its code alone
  CParamBag deep_inside(5);
  deep_inside.Set(CParamValue(6, one_int));  // 28 bytes
  CParamBag big(2);
  // Each record takes 8 + 28 bytes, so the whole is 4 + 40 * 36 = 1444 bytes, far past the widest
  // number, and the number getters must all answer zero.
  for (int key = 1; key <= 40; ++key) big.Set(CParamValue(key, deep_inside));
  const struct {
    const char* why;
    CParamBag bag;
  } cases[] = {{"code only", CParamBag(0x01020304)},
               {"an empty value", empty_value},
               {"one byte", one_byte},
               {"one number", one_int},
               {"an empty bag inside", empty_inside},
               {"a bag inside", deep_inside},
               {"many bags inside", big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CParamValue bytes(7, c.bag.Serialize());
    // Makes a new value for each question. With one shared value, an earlier reader might already
    // have caused the bytes to be written, and the later ones would no longer be tested on the
    // untouched bag.
    const auto fresh = [&] { return CParamValue(7, c.bag); };
    EXPECT_EQ(fresh().GetByte(), bytes.GetByte());
    EXPECT_EQ(fresh().GetShort(), bytes.GetShort());
    EXPECT_EQ(fresh().GetInt(), bytes.GetInt());
    EXPECT_EQ(fresh().GetUInt(), bytes.GetUInt());
    EXPECT_EQ(fresh().GetInt64(), bytes.GetInt64());
    EXPECT_EQ(fresh().GetPoint(), bytes.GetPoint());
    EXPECT_EQ(fresh().GetRect(), bytes.GetRect());
    // Here one value answers twice: being asked for a number first must not disturb the bytes it
    // gives afterwards.
    const CParamValue read = fresh();
    EXPECT_EQ(read.GetRect(), bytes.GetRect());
    EXPECT_EQ(read.GetBytes(), bytes.GetBytes());
  }
}

// A value filed again under another key is that value under the new key, whichever form it is in.
TEST(ParamBag, a_value_under_another_key_keeps_its_bytes_and_its_bag) {
  CParamBag inner(12);
  inner.Set(CParamValue(1, std::wstring(L"pane")));
  inner.Set(CParamValue(2, std::string()));
  const CParamValue cases[] = {CParamValue(16, inner),         CParamValue(16, inner.Serialize()),
                               CParamValue(16, int32_t{7}),    CParamValue(16, std::string("abc")),
                               CParamValue(16, std::string()), CParamValue()};
  for (const CParamValue& from : cases) {
    SCOPED_TRACE(from.GetLength());
    const CParamValue moved = from.WithKey(1);
    EXPECT_EQ(moved.GetKey(), 1);
    // Length alone decides: the number 7 has four bytes and passes, reading as a bag of code 7,
    // while "abc" has three and does not.
    EXPECT_EQ(moved.HasBagLength(), from.GetLength() >= 4);
    const CParamValue bytes(1, from.GetBytes());
    EXPECT_EQ(moved, bytes);
    // Code 5 matters for the short values: a failed Parse keeps the old code, yet ReadBag has to
    // answer with code -1 as GetBag does.
    CParamBag scratch(5);
    EXPECT_EQ(moved.ReadBag(scratch), bytes.GetBag());
    EXPECT_EQ(moved.GetBag(), bytes.GetBag());
    CParamBag outer_moved(3), outer_bytes(3);
    outer_moved.Set(moved);
    outer_bytes.Set(bytes);
    EXPECT_EQ(outer_moved.Serialize(), outer_bytes.Serialize());
  }
}

}  // namespace
}  // namespace pls
