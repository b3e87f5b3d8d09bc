/*
 * Pins down the byte layout and the cursor movement of the stream, including input that ends too
 * early. Expected bytes are written out by hand, so a change of order or prefix shows up as a
 * differing string.
 */
#include "server/central/binary_stream.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

// Takes ints because a value such as 0xFE in a braced list of char would be a narrowing error.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s.push_back(static_cast<char>(v));
  return s;
}

TEST(binary_stream, writes_per_flag_and_str16_prefix_is_always_le) {
  binary_stream s;
  s.write_u16(0x0102);
  s.write_u32(0x03040506);
  s.set_little_endian(true);
  s.write_u16(0x0102);
  s.write_u32(0x03040506);
  s.write_string16("abc");
  EXPECT_FALSE(s.little_endian) << "str16 leaves the stream big-endian";
  s.write_string16("abc");
  EXPECT_EQ(s.bytes, b({1, 2, 3, 4, 5, 6, 2, 1, 6, 5, 4, 3, 3, 0, 'a', 'b', 'c', 3, 0, 'a', 'b', 'c'}));
}

TEST(binary_stream, reads_round_trip_both_orders) {
  binary_stream s;
  s.write_u8(0xFE);
  s.write_u16(0xBEEF);
  s.write_u32_le(0xDEADBEEF);
  s.write_string16("hello");
  s.write_bytes("rest");
  EXPECT_EQ(s.read_u8(), 0xFE);
  EXPECT_EQ(s.read_u16(), 0xBEEF);
  EXPECT_EQ(s.read_u32_le(), 0xDEADBEEFu);
  EXPECT_EQ(s.read_string16(), "hello");
  EXPECT_EQ(s.remaining(), "rest");
  EXPECT_EQ(s.read_rest(), "rest");
  EXPECT_EQ(s.read_u8(), 0);
}

TEST(binary_stream, short_reads_give_zero_and_move_as_specified) {
  binary_stream s(b({0x7F}));
  EXPECT_EQ(s.read_u16(), 0);
  // Only one byte was there, yet the cursor moved by two; the u8 read below leaves it at 2 and the
  // u32 read takes it to 6.
  EXPECT_EQ(s.read_pos, 2u);
  EXPECT_EQ(s.read_u8(), 0);
  EXPECT_EQ(s.read_pos, 2u);
  EXPECT_EQ(s.read_u32(), 0u);
  EXPECT_EQ(s.read_pos, 6u);
  EXPECT_EQ(s.read_string16(), "");
  EXPECT_EQ(s.remaining(), "");
  EXPECT_EQ(s.read_rest(), "");
}

TEST(binary_stream, str16_cut_short_comes_out_shorter) {
  // The prefix 10, 0 promises ten bytes and two follow, so the text is those two.
  binary_stream s(b({10, 0, 'x', 'y'}));
  s.set_little_endian(true);
  EXPECT_EQ(s.read_string16(), "xy");
  EXPECT_FALSE(s.little_endian);
  EXPECT_EQ(s.read_u8(), 0);
}

TEST(binary_stream, reset_and_erase_differ_in_the_flag) {
  binary_stream s(b({1, 2}));
  s.set_little_endian(true);
  s.read_u8();
  s.erase();
  EXPECT_TRUE(s.little_endian);
  EXPECT_EQ(s.read_pos, 0u);
  EXPECT_TRUE(s.bytes.empty());
  s.reset();
  EXPECT_FALSE(s.little_endian);
}

}  // namespace

}  // namespace pls
