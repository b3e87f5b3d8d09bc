// The one address rule of the pages that take a room server's address.
#include "console/main/window/room_address.h"

#include <gtest/gtest.h>

#include <string>

#include "console/gui/base/text_codec.h"

namespace pls {
namespace {

// The port passes two checks in turn. "h:065535" has six digits and fails the length check before
// its value is looked at, while "h:65536" has five and fails on its value. "h:00000" passes both,
// comes out as 0 and so takes the default port.
TEST(room_address, splits_host_and_port_and_refuses_everything_else) {
  struct address_case {
    std::wstring text;
    bool accepted;
    std::wstring host;
    // For a refused text the host and port columns are fillers that are not compared.
    uint16_t port;
  } cases[] = {
      {L"", false, L"", 0},
      {L"h", true, L"h", 6005},
      {L"h:0", true, L"h", 6005},
      {L"h:00000", true, L"h", 6005},
      {L"h:6006", true, L"h", 6006},
      {L"h:1", true, L"h", 1},
      {L"h:65535", true, L"h", 65535},
      {L"h:065535", false, L"", 0},  // six digits
      {L"h:65536", false, L"", 0},
      {L"h:70000", false, L"", 0},
      {L"h:99999", false, L"", 0},
      {L"h:123456", false, L"", 0},
      {L"h:", false, L"", 0},
      {L"h x", false, L"", 0},
      {L" h", false, L"", 0},
      {L"h ", false, L"", 0},
      {L":6005", false, L"", 0},
      {L"h:60:05", false, L"", 0},
      {L"h:-1", false, L"", 0},
      {L"h:+1", false, L"", 0},
      {L"h:6O05", false, L"", 0},
      {L"Room-Host_1.example.org:7000", true, L"Room-Host_1.example.org", 7000},
      {L"127.0.0.1:6005", true, L"127.0.0.1", 6005},
      {L"h\x00e9st", false, L"", 0},
      {L"h:\x0661", false, L"", 0},  // a digit of another script
      {L"[::1]:6005", false, L"", 0},
      {L"user@h", false, L"", 0},
      {L"h/room", false, L"", 0},
      {std::wstring(L"h\0:1", 4), false, L"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.text));
    const auto got = ParseRoomAddress(c.text);
    // This must stop the test on a mismatch, because the lines below read through got.
    ASSERT_EQ(got.has_value(), c.accepted);
    if (!got) continue;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(room_address, a_host_of_any_length_is_kept_whole) {
  // The host scan has no length limit. Only the port's digits are counted, so a host of 10000
  // characters must come back uncut.
  const std::wstring host(10000, L'a');
  const auto got = ParseRoomAddress(host + L":80");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->host, host);
  EXPECT_EQ(got->port, 80);
}

}  // namespace
}  // namespace pls
