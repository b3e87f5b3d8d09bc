/*
 * Pins down the protobuf wire bytes, defaults and required-field rules of the console's room and
 * session messages. Exact byte strings are compared where the encoding itself matters; parsing
 * back covers the rest. Each byte string is built with an explicit length, so that count must
 * change along with the bytes.
 */
#include <gtest/gtest.h>

#include "messages/room.pb.h"
#include "messages/session.pb.h"

namespace dovatrek_server_console_net {
namespace {

TEST(console_messages, connect_info_with_the_required_fields_only_is_exactly_those_fields) {
  room_connect_info info;
  info.set_room("Lobby");
  info.set_address("10.0.0.5");
  info.set_port(6005);
  std::string bytes;
  ASSERT_TRUE(info.SerializeToString(&bytes));
  // Tags 0a, 12 and 18 are fields 1, 2 and 3; 6005 is the varint f5 2e (117 + 46 * 128). The
  // literal is split after \x08 because a hex escape would otherwise swallow the digits that start
  // the address.
  EXPECT_EQ(bytes, std::string("\x0a\x05Lobby\x12\x08"
                               "10.0.0.5\x18\xf5\x2e",
                               20));
  room_connect_info back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_EQ(back.room(), "Lobby");
  EXPECT_EQ(back.port(), 6005u);
  EXPECT_FALSE(back.has_password());
  EXPECT_EQ(back.password(), "");
  EXPECT_FALSE(back.save_password());
  EXPECT_FALSE(back.auto_logon());
  EXPECT_EQ(back.GetTypeName(), "dovatrek_server_console_net.room_connect_info");
}

TEST(console_messages, connect_info_round_trips_its_optional_fields) {
  room_connect_info info;
  info.set_room("Lobby");
  info.set_address("rooms.example");
  info.set_port(65535);
  info.set_password("pw");
  info.set_save_password(true);
  info.set_auto_logon(true);
  room_connect_info back;
  ASSERT_TRUE(back.ParseFromString(info.SerializeAsString()));
  EXPECT_EQ(back.password(), "pw");
  EXPECT_TRUE(back.save_password());
  EXPECT_TRUE(back.auto_logon());
}

TEST(console_messages, a_missing_required_field_is_refused) {
  // Room and address are present here and only the port is absent; the second input below has the
  // port alone.
  const std::string without_port("\x0a\x05Lobby\x12\x01h", 10);
  room_connect_info info;
  EXPECT_FALSE(info.ParseFromString(without_port));
  EXPECT_FALSE(info.ParseFromString(std::string("\x18\x01", 2)));
}

TEST(console_messages, an_unknown_enumeration_value_leaves_the_field_absent) {
  room_state state;
  // name "r", then field 7 = 5.
  ASSERT_TRUE(state.ParseFromString(std::string("\x0a\x01r\x38\x05", 5)));
  // A proto2 parser files an enumeration number it does not know under the unknown fields, so
  // parsing succeeds and the getter returns the default.
  EXPECT_FALSE(state.has_state());
  EXPECT_EQ(state.state(), room_state::OFFLINE);
  EXPECT_EQ(state.port_state(), room_state::PORT_BOUND);
}

TEST(console_messages, negative_int32_takes_ten_bytes_and_uint32_does_not) {
  room_state state;
  state.set_name("r");
  state.set_flags(-1);
  // An int32 is sign-extended to 64 bits before encoding: 3 bytes of name, 1 tag and 10 of value
  // make 14.
  EXPECT_EQ(state.SerializeAsString(), std::string("\x0a\x01r\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 14));
  state.clear_flags();
  state.set_port(0xFFFFFFFF);
  EXPECT_EQ(state.SerializeAsString(), std::string("\x0a\x01r\x58\xff\xff\xff\xff\x0f", 9));
}

TEST(console_messages, defaults_of_the_session_messages) {
  session_remote remote;
  EXPECT_EQ(remote.port(), 6005u);
  EXPECT_FALSE(remote.save_password());
  // Reading an unset submessage yields its default instance without making it present.
  EXPECT_EQ(remote.session().session_kind(), session_info::LOCAL);
  EXPECT_FALSE(remote.IsInitialized());
  session_remote_room room;
  room.mutable_session()->set_session_kind(session_info::REMOTE_ROOM);
  room.mutable_room()->set_room("Lobby");
  EXPECT_FALSE(room.IsInitialized());  // the embedded room lacks address and port
  room.mutable_room()->set_address("h");
  room.mutable_room()->set_port(1);
  EXPECT_TRUE(room.IsInitialized());
  session_remote_room back;
  ASSERT_TRUE(back.ParseFromString(room.SerializeAsString()));
  EXPECT_EQ(back.room().room(), "Lobby");
  EXPECT_EQ(back.GetTypeName(), "dovatrek_server_console_net.session_remote_room");
}

}  // namespace
}  // namespace dovatrek_server_console_net
