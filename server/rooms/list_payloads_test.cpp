/*
 * Pins the exact bytes that write_oplist_payload and write_banlist_payload produce, by comparing
 * them with byte strings spelled out by hand.
 */
#include "server/rooms/list_payloads.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(list_payloads, oplist_entries_in_map_order) {
  // The old text has to vanish: the writer replaces its output string and does not append to it.
  std::string out = "stale";
  write_oplist_payload({{"C", 1}, {"AB", 2}}, out);
  EXPECT_EQ(out, bytes({2, 'A', 'B', 2, 1, 'C', 1}));
  write_oplist_payload({}, out);
  EXPECT_EQ(out, "");
  // A nick too long for its length byte is cut so the stream stays readable.
  write_oplist_payload({{std::string(300, 'n'), 4}}, out);
  ASSERT_EQ(out.size(), 1u + 255u + 1u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 255u);
  EXPECT_EQ(out.back(), 4);
}

TEST(list_payloads, banlist_items_with_their_optional_parts) {
  ban_list list;
  list.push_back({1, {BAN_DENY, "bob", "", "", BAN_NO_EXPIRE, 0}});
  list.push_back({0x0102030405060708ull, {BAN_ALLOW, "", "10.0.0.1", "255.255.255.0", BAN_MONTH, 0x01020304}});
  list.push_back({3, {BAN_DENY, "x", "bad", "", BAN_HOUR, 5}});
  std::string out;
  write_banlist_payload(list, out);
  std::string expected = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x1F, 3, 'b', 'o', 'b'});
  expected += bytes({8, 7, 6, 5, 4, 3, 2, 1, 0x23, 10, 0, 0, 1, 255, 255, 255, 0, 4, 3, 2, 1});
  // The address "bad" and the empty mask still take four bytes each, all 255, so the 5 after them
  // stays at its place.
  expected += bytes({3, 0, 0, 0, 0, 0, 0, 0, 0x38, 1, 'x', 255, 255, 255, 255, 255, 255, 255, 255, 5, 0, 0, 0});
  EXPECT_EQ(out, expected);
}

}  // namespace

}  // namespace pls
