/*
 * Pins down the byte layouts and reading rules of packet and packet_field by building values,
 * serializing them and parsing bytes back. The exact-byte and reader tests put their wire strings
 * together by hand from bytes() and le32(), so a mistake made alike by writer and reader cannot
 * cancel out. Field views come first, then packet storage, then layout 1 (serialize, parse) and
 * layout 2 (serialize_indexed, parse_indexed). Layout 1 writes an index beside the length of a
 * field, while layout 2 writes lengths alone and takes the index from the position.
 */
#include "engine/packet.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

// Takes ints so that a value such as 0xAB needs no cast at the call, and keeps zero bytes, which a
// string built from a plain literal would lose.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The shift binds tighter than the mask, so each term is one byte; the top one is at most 255
// already and needs no mask. le32(0x01020304) gives the bytes 4, 3, 2, 1.
std::string le32(uint32_t v) { return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

TEST(packet_field, typed_constructors_store_little_endian_in_exact_width) {
  EXPECT_EQ(packet_field(0, uint8_t{0xAB}).value, bytes({0xAB}));
  EXPECT_EQ(packet_field(0, uint16_t{0x1234}).value, bytes({0x34, 0x12}));
  EXPECT_EQ(packet_field(0, uint32_t{0x01020304}).value, bytes({4, 3, 2, 1}));
  EXPECT_EQ(packet_field(0, uint64_t{0x0102030405060708}).value, bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(packet_field(0, "abc").value, "abc");
  // The explicit length 3 carries the zero byte along; from the literal alone the string would end
  // after "a".
  EXPECT_EQ(packet_field(0, std::string("a\0b", 3)).value.size(), 3u);
}

TEST(packet_field, typed_views_accept_only_their_exact_width) {
  packet_field two(1, uint16_t{0xBEEF});
  packet_field four(1, uint32_t{0xDEADBEEF});
  packet_field eight(1, uint64_t{0x1122334455667788});
  EXPECT_EQ(two.get_u16(), 0xBEEF);
  // A view of another width reads 0 instead of widening or cutting: two bytes seen as 32 bits give
  // 0, not 0xBEEF.
  EXPECT_EQ(two.get_u32(), 0u);
  EXPECT_EQ(two.get_u8(), 0u);
  EXPECT_EQ(four.get_u32(), 0xDEADBEEFu);
  EXPECT_EQ(four.get_u16(), 0u);
  EXPECT_EQ(four.get_u64(), 0u);
  EXPECT_EQ(eight.get_u64(), 0x1122334455667788u);
  EXPECT_EQ(eight.get_u32(), 0u);
  EXPECT_EQ(packet_field(1, uint8_t{7}).get_u8(), 7);
}

TEST(packet_field, text_view_stops_at_first_zero_byte) {
  // get_text cuts at the zero byte, whereas get_string, used further down, returns the whole
  // value.
  EXPECT_EQ(packet_field(0, std::string("ab\0cd", 5)).get_text(), "ab");
  EXPECT_EQ(packet_field(0, std::string(1, '\0')).get_text(), "");
}

TEST(packet_field, text_and_number_round_trip_as_a_nested_packet) {
  // The value of such a field is itself a layout 1 packet with the number at index 0 and the text
  // at index 1. The text is 9 bytes long (4 + 1 + 4) and must come back whole, zero byte included.
  packet_field f(3, 0xA1B2C3D4u, std::string("room\0name", 9));
  EXPECT_EQ(f.index, 3);
  packet nested;
  ASSERT_TRUE(nested.parse(f.value));
  EXPECT_EQ(nested.id, packet::no_id);
  EXPECT_EQ(nested.get_field(0).get_u32(), 0xA1B2C3D4u);
  auto [text, number] = f.get_text_and_number();
  EXPECT_EQ(text, std::string("room\0name", 9));
  EXPECT_EQ(number, 0xA1B2C3D4u);
}

TEST(packet_field, text_and_number_reader_cases) {
  auto nested = [](const packet& p) { return packet_field(0, p.serialize()); };
  packet wide_number;
  // Eight bytes at index 0 fail the 4-byte view, so the number reads 0 although 7 is stored; the
  // text at index 1 is still found.
  wide_number.add(0, uint64_t{7});
  wide_number.add(1, "t");
  packet text_only;
  text_only.add(1, "only");
  struct row {
    const char* name;
    packet_field field;
    std::string text;
    uint32_t number;
  };
  // The two halves are read apart, so a missing or misshapen one falls back to 0 or "" without
  // losing the other. Two bytes cannot hold the 4-byte id, so that row gets both defaults. In the
  // last row the empty text is not written by layout 1 and reads back as "".
  const row rows[] = {
      {"empty value", packet_field(0, std::string()), "", 0},
      {"shorter than a packet", packet_field(0, std::string("\x01\x02", 2)), "", 0},
      {"number not 4 bytes", nested(wide_number), "t", 0},
      {"no number", nested(text_only), "only", 0},
      {"empty text", packet_field(0, 9u, std::string()), "", 9},
  };
  for (const row& r : rows) {
    auto [text, number] = r.field.get_text_and_number();
    EXPECT_EQ(text, r.text) << r.name;
    EXPECT_EQ(number, r.number) << r.name;
  }
}

TEST(packet, default_id_is_all_ones_and_absent_field_reads_empty) {
  packet p;
  EXPECT_EQ(p.id, 0xFFFFFFFFu);
  packet_field f = p.get_field(3);
  // A miss yields index -1 and an empty value, so get_u32 alone cannot tell an absent field from a
  // stored 0.
  EXPECT_EQ(f.index, -1);
  EXPECT_TRUE(f.value.empty());
  EXPECT_EQ(f.get_u32(), 0u);
}

TEST(packet, add_field_keeps_first_value_for_an_index) {
  packet p(9);
  p.add_field(packet_field(5, "first"));
  p.add_field(packet_field(5, "second"));
  EXPECT_EQ(p.get_field(5).get_string(), "first");
  EXPECT_EQ(p.fields.size(), 1u);
}

TEST(packet, layout1_round_trip_keeps_fields_and_drops_empty_ones) {
  packet p(0x01020304);
  p.add_field(packet_field(2, uint32_t{77}));
  p.add_field(packet_field(-7, "negative"));
  // Layout 1 has to leave this field out: its reader stops at a zero length, and since fields go
  // out in the order -7, 0, 2, 100, writing it would hide 2 and 100.
  p.add_field(packet_field(0, std::string()));
  p.add_field(packet_field(100, std::string("x\0y", 3)));
  std::string wire = p.serialize();

  packet q;
  ASSERT_TRUE(q.parse(wire));
  EXPECT_EQ(q.id, 0x01020304u);
  EXPECT_EQ(q.get_field(2).get_u32(), 77u);
  EXPECT_EQ(q.get_field(-7).get_string(), "negative");
  EXPECT_EQ(q.get_field(100).get_string(), std::string("x\0y", 3));
  EXPECT_FALSE(q.has_field(0)) << "an empty field is not written by layout 1";
  EXPECT_EQ(q.fields.size(), 3u);
}

TEST(packet, add_shorthand_picks_the_typed_constructor) {
  packet p(1);
  p.add(0, "text");
  // The named type fixes the width at two bytes, which get_u16 below insists on.
  p.add(1, uint16_t{0x0102});
  p.add(2, std::string("a\0b", 3));
  EXPECT_EQ(p.get_field(0).get_string(), "text");
  EXPECT_EQ(p.get_field(1).get_u16(), 0x0102);
  EXPECT_EQ(p.get_field(2).get_string().size(), 3u);
}

TEST(packet, layout1_exact_bytes_in_signed_index_order) {
  packet p(1);
  p.add_field(packet_field(1, "b"));
  // As a signed number this is the lowest index there is, so it is written before index 1 although
  // it was added later; an unsigned order would put it last.
  p.add_field(packet_field(static_cast<int32_t>(0x80000000), "a"));
  // The id, then index, length and bytes of each field: 4 + 9 + 9 = 22 bytes.
  std::string expected = le32(1) + le32(0x80000000) + le32(1) + "a" + le32(1) + le32(1) + "b";
  EXPECT_EQ(p.serialize(), expected);
  EXPECT_EQ(packet(5).serialize(), le32(5));
}

TEST(packet, layout1_reader_cases) {
  struct row {
    const char* name;
    std::string input;
    bool ok;
    size_t fields;
  };
  const std::string id = le32(42);
  const std::string f1 = le32(1) + le32(2) + "ab";
  const std::string f2 = le32(2) + le32(1) + "c";
  // Only input too short for the 4-byte id fails. After the id, a record that is incomplete, empty
  // or too long ends the reading quietly and the fields before it stay. Eleven bytes are 4 + 4 +
  // 3, one short of a full length; after the zero length f2 is never reached, so one field
  // remains. The length 0xFFFFFFFF must not slip through by wrapping around when added to an
  // offset.
  const row rows[] = {
      {"empty input", "", false, 0},
      {"three bytes", "abc", false, 0},
      {"id only", id, true, 0},
      {"id and partial index", id + "xyz", true, 0},
      {"id and index without length", id + le32(1), true, 0},
      {"eleven bytes", id + le32(1) + "abc", true, 0},
      {"one field", id + f1, true, 1},
      {"zero length ends reading", id + f1 + le32(3) + le32(0) + f2, true, 1},
      {"length past the end ends reading", id + f1 + le32(2) + le32(99) + "c", true, 1},
      {"huge length", id + le32(1) + le32(0xFFFFFFFF) + "x", true, 0},
      {"truncated tail after fields", id + f1 + f2 + "\x01\x02", true, 2},
  };
  for (const row& r : rows) {
    packet p;
    // parse has to drop this field even when it fails, since the failing rows expect 0 fields as
    // well.
    p.add_field(packet_field(77, "stale"));
    EXPECT_EQ(p.parse(r.input), r.ok) << r.name;
    EXPECT_EQ(p.fields.size(), r.fields) << r.name;
    // Shorter input carries no id to compare.
    if (r.input.size() >= 4) {
      EXPECT_EQ(p.id, 42u) << r.name;
    }
  }
}

TEST(packet, layout1_failed_parse_keeps_old_id) {
  packet p(7);
  // The id is replaced only once four bytes are there, so the old one survives, unlike the old
  // fields.
  EXPECT_FALSE(p.parse(std::string("ab")));
  EXPECT_EQ(p.id, 7u);
}

TEST(packet, layout1_repeated_index_keeps_first_occurrence) {
  // Both records carry index 5; the parser follows the same first-wins rule as add_field.
  std::string wire = le32(1) + le32(5) + le32(1) + "A" + le32(5) + le32(1) + "B";
  packet p;
  ASSERT_TRUE(p.parse(wire));
  EXPECT_EQ(p.get_field(5).get_string(), "A");
}

TEST(packet, layout2_exact_bytes_with_empty_field_as_one_zero_byte) {
  packet p(0x0A0B0C0D);
  p.add_field(packet_field(0, "hi"));
  p.add_field(packet_field(1, std::string()));
  // The id, a flag byte 0, then length and bytes by position: 4 + 1 + 6 + 5 = 16 bytes. The empty
  // field goes out as length 1 and a zero byte, so it keeps its position.
  std::string expected = le32(0x0A0B0C0D) + bytes({0}) + le32(2) + "hi" + le32(1) + bytes({0});
  EXPECT_EQ(p.serialize_indexed(), expected);
}

TEST(packet, layout2_stops_at_first_gap_and_skips_negative_indexes) {
  packet p(3);
  p.add_field(packet_field(-1, "neg"));
  p.add_field(packet_field(0, "a"));
  p.add_field(packet_field(1, "b"));
  // Index 2 is missing and position is all that tells the index, so the writer ends after index 1
  // and this field is lost. Index -1 has no position at all.
  p.add_field(packet_field(3, "d"));
  packet q;
  ASSERT_TRUE(q.parse_indexed(p.serialize_indexed()));
  EXPECT_EQ(q.fields.size(), 2u);
  EXPECT_EQ(q.get_field(0).get_string(), "a");
  EXPECT_EQ(q.get_field(1).get_string(), "b");

  packet no_zero(4);
  no_zero.add_field(packet_field(1, "b"));
  // Four bytes of id and one flag byte: without index 0 the run ends before it starts.
  EXPECT_EQ(no_zero.serialize_indexed().size(), 5u);
}

TEST(packet, empty_field_reads_back_as_zero_byte_in_layout2_but_absent_in_layout1) {
  packet p(1);
  p.add_field(packet_field(0, std::string()));
  packet via2;
  ASSERT_TRUE(via2.parse_indexed(p.serialize_indexed()));
  // The trip through layout 2 turns "" into one zero byte, which then also satisfies the 1-byte
  // view.
  EXPECT_EQ(via2.get_field(0).get_string(), std::string(1, '\0'));
  EXPECT_EQ(via2.get_field(0).get_u8(), 0);
  packet via1;
  ASSERT_TRUE(via1.parse(p.serialize()));
  EXPECT_FALSE(via1.has_field(0));
}

TEST(packet, layout2_reader_cases) {
  struct row {
    const char* name;
    std::string input;
    bool delivered;
    std::vector<std::string> fields;
  };
  const std::string head = le32(9) + bytes({0x55});  // the flag byte is not checked
  // Delivery needs the id and the flag byte, so four bytes fail and five pass with no fields. A
  // zero length does not end the reading here, unlike in layout 1: it takes up position 0 and "x"
  // lands at 1. Fewer than four trailing bytes cannot hold a length and are ignored.
  const row rows[] = {
      {"four bytes", le32(9), false, {}},
      {"five bytes", head, true, {}},
      {"three trailing bytes ignored", head + "abc", true, {}},
      {"zero length gives an empty field", head + le32(0) + le32(1) + "x", true, {"", "x"}},
      {"overrunning length keeps earlier fields", head + le32(1) + "a" + le32(50) + "bc", true, {"a"}},
      {"huge length", head + le32(0xFFFFFFFF), true, {}},
      {"exact fit", head + le32(3) + "abc", true, {"abc"}},
  };
  for (const row& r : rows) {
    packet p;
    EXPECT_EQ(p.parse_indexed(r.input), r.delivered) << r.name;
    if (!r.delivered) continue;
    EXPECT_EQ(p.id, 9u) << r.name;
    ASSERT_EQ(p.fields.size(), r.fields.size()) << r.name;
    for (size_t i = 0; i < r.fields.size(); ++i) {
      EXPECT_EQ(p.get_field(static_cast<int32_t>(i)).get_string(), r.fields[i]) << r.name;
      // The index is not in the input; it has to come out as the position.
      EXPECT_EQ(p.get_field(static_cast<int32_t>(i)).index, static_cast<int32_t>(i)) << r.name;
    }
  }
}

}  // namespace

}  // namespace pls
