/*
 * Serializes each argument, parses it back with packet and checks the fields by number, which pins
 * the field layout and not the serialized bytes.
 */
#include "console/client/operation_arguments.h"

#include <gtest/gtest.h>

#include "engine/packet.h"

namespace pls::client {
namespace {

TEST(operation_arguments, sign_on_choices_travel_as_32_bits) {
  std::string out;
  write_start_room_argument(sign_on_record{"pw", 1, -1}, out);
  packet p;
  ASSERT_TRUE(p.parse(out));
  EXPECT_EQ(p.id, packet::no_id);
  EXPECT_EQ(p.get_field(1).value, "pw");
  EXPECT_EQ(p.get_field(2).get_u32(), 1u);
  // The field reads back unsigned, so the cast recovers the -1 from 0xFFFFFFFF.
  EXPECT_EQ(static_cast<int32_t>(p.get_field(3).get_u32()), -1);
}

TEST(operation_arguments, kick_list_pairs_nick_and_ban_byte) {
  // The old content shows that an empty list clears the output.
  std::string out = "stale";
  write_user_value_list({}, out);
  EXPECT_TRUE(out.empty());
  write_user_value_list({{"ann", 0}, {"bob", 7}}, out);
  packet p;
  ASSERT_TRUE(p.parse(out));
  EXPECT_EQ(p.get_field(1).get_u32(), 2u);
  EXPECT_EQ(p.get_field(2).value, "ann");
  // Zero still travels as one byte, not as an absent field, and the 7 given for bob arrives as 1.
  EXPECT_EQ(p.get_field(3).value, std::string(1, '\0'));
  EXPECT_EQ(p.get_field(4).value, "bob");
  EXPECT_EQ(p.get_field(5).get_u8(), 1);
}

TEST(operation_arguments, account_change_keeps_its_order) {
  std::string out;
  write_room_profile_request(account_change_record{"old", "new", "a@b.c"}, out);
  packet p;
  ASSERT_TRUE(p.parse(out));
  EXPECT_EQ(p.get_field(1).value, "old");
  EXPECT_EQ(p.get_field(2).value, "new");
  EXPECT_EQ(p.get_field(3).value, "a@b.c");
}

}  // namespace
}  // namespace pls::client
