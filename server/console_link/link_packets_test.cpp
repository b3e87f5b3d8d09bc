#include "server/console_link/link_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/console_link/channel_records.h"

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

uint32_t read_le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// A frame longer than a buffer crosses it in pieces: each record fits an empty buffer, none is empty, and
// their payloads in order are the frame. Lengths around one and two pieces are where a cut goes wrong.
TEST(LinkPackets, a_long_frame_is_cut_into_records_that_each_fit_the_buffer_and_join_to_the_frame) {
  constexpr size_t buffer_size = 64;
  for (size_t n = 0; n < 3 * buffer_size; ++n) {
    SCOPED_TRACE(n);
    packet data(LINK_DATA);
    data.add(0, std::string(n, 'm'));
    const std::string frame = make_link_record(data).substr(channel_record_header);
    std::string joined;
    for (const std::string& record : make_link_records(data, buffer_size)) {
      ASSERT_LT(record.size(), buffer_size);
      ASSERT_GT(record.size(), channel_record_header);
      EXPECT_EQ(read_le32(record, 0), channel_record_marker);
      EXPECT_EQ(read_le32(record, 4), record.size());
      joined += record.substr(channel_record_header);
    }
    EXPECT_EQ(joined, frame);
  }
}

}  // namespace

}  // namespace pls
