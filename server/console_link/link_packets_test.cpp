#include "server/console_link/link_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace pls {

namespace {

std::string le32(uint32_t v) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
  return out;
}

TEST(LinkPackets, a_ping_is_a_20_byte_record_around_a_12_byte_frame) {
  EXPECT_EQ(make_link_record(packet(LINK_PING)), le32(1987) + le32(20) + "PLSL" + le32(12) + le32(101));
}

TEST(LinkPackets, data_carries_the_control_message_as_field_0_in_the_first_layout) {
  packet data(LINK_DATA);
  data.add(0, std::string("msg"));
  std::string inner = le32(100) + le32(0) + le32(3) + "msg";
  EXPECT_EQ(make_link_record(data), le32(1987) + le32(8 + 8 + inner.size()) + "PLSL" + le32(8 + inner.size()) + inner);
}

}  // namespace

}  // namespace pls
