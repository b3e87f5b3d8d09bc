/*
 * Checks the client's message, key and media helpers against peers running in the test process.
 * The first test plays the server by hand over a loopback connection, the second passes messages
 * between two generated RSA keys without a socket, and the third sends datagrams through a running
 * udp_server. read_frame and type_of take apart what arrives, so the tests can look at the bytes
 * sent and not just at the client's own view of them.
 */
#include "tools/pl10_client/pl10_client.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/net_testutil.h"
#include "engine/port_range.h"
#include "engine/rsa_key.h"
#include "engine/traffic_stats.h"
#include "server/relay/media_datagram.h"
#include "server/relay/relay_testutil.h"
#include "server/relay/udp_server.h"

namespace pls {

namespace {

// Reads one frame as the server would. Bytes 4 to 7 of the header hold the frame's total length,
// lowest byte first and header included: 1C 00 00 00 is 28, which leaves 20 bytes of payload. A
// total below 8 is turned away before the subtraction, which would wrap round to a huge count. A
// failed read also gives an empty string, which the callers' parse_indexed assertion is there to
// catch.
std::string read_frame(int fd) {
  std::string header;
  if (!read_exact(fd, 8, header)) return {};
  uint32_t total = static_cast<uint8_t>(header[4]) | static_cast<uint8_t>(header[5]) << 8 |
                   static_cast<uint8_t>(header[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(header[7])) << 24;
  std::string payload;
  if (total < 8 || !read_exact(fd, total - 8, payload)) return {};
  return payload;
}

// The result of datagram_type is not looked at. The start value 0xFFFFFFFF is what the comparison
// sees if no type gets stored.
uint32_t type_of(const std::string& datagram) {
  uint32_t type = 0xFFFFFFFF;
  datagram_type(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), type);
  return type;
}

}  // namespace

TEST(pl10_client, answers_keep_alives_and_keeps_a_transcript) {
  uint16_t port = 0;
  int listener = listen_loopback(port);
  pl10_client client;
  ASSERT_TRUE(client.connect(port));
  // connect has already succeeded by now: the kernel completes the handshake for a listening
  // socket before accept is called, so one thread can play both sides.
  int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  pl10_login_options login;
  login.nick = "alice";
  login.room = "Lobby";
  ASSERT_TRUE(client.send(make_login(login)));
  packet first;
  ASSERT_TRUE(first.parse_indexed(read_frame(server)));
  EXPECT_EQ(first.get_field(pl10_login::room_name).get_string(), "Lobby");
  EXPECT_EQ(first.get_field(pl10_login::protocol).get_u8(), pl10_login::protocol_value);

  ASSERT_TRUE(write_all(server, stream_framer::make_frame(pl10_marker, pl10_marker_length,
                                                          packet(MESSAGE_KEEP_ALIVE).serialize_indexed())));
  // The client reads and answers within this call, so the PING is on its way when the server side
  // reads the next frame.
  ASSERT_TRUE(client.wait_for(MESSAGE_KEEP_ALIVE));
  packet answer;
  ASSERT_TRUE(answer.parse_indexed(read_frame(server)));
  EXPECT_EQ(answer.id, static_cast<uint32_t>(PACKET_TYPE_PING));
  // One line each for the LOGIN sent, the keep-alive received and the PING sent in reply; a second
  // answer would show up here as a fourth line.
  ASSERT_EQ(client.transcript().size(), 3u);
  // rfind with position 0 tests for a prefix, so the login fields after the nick may change
  // without breaking the test.
  EXPECT_EQ(client.transcript()[0].rfind("> 0 LOGIN nick=\"alice\"", 0), 0u);
  EXPECT_EQ(client.transcript()[1], "< 4 KEEP_ALIVE");
  EXPECT_EQ(client.transcript()[2], "> 5 PING");
  ::close(server);
  EXPECT_TRUE(client.wait_closed());
  ::close(listener);
}

TEST(pl10_client, client_info_and_server_key_use_the_exchanged_keys) {
  rsa_key parser_key;
  ASSERT_TRUE(parser_key.generate(128));
  // The two flags choose the texts checked below: true for the paid client gives PRO, false for
  // the bot gives PLAIN. The test holds the private half of the key and can decipher what the
  // client side enciphered.
  packet info = make_client_info(parser_key, "alice", true, false, std::string(16, '\x07'), 1, 160);
  pl10_client_info read;
  ASSERT_TRUE(read_client_info(info, read));
  EXPECT_EQ(parser_key.private_decrypt(rsa_blob{read.nick.cipher, read.nick.original_length}), "alice");
  EXPECT_EQ(parser_key.private_decrypt(rsa_blob{read.edition.cipher, read.edition.original_length}), "PRO");
  EXPECT_EQ(parser_key.private_decrypt(rsa_blob{read.kind.cipher, read.kind.original_length}), "PLAIN");
  EXPECT_EQ(parser_key.private_decrypt(rsa_blob{read.cookie.cipher, read.cookie.original_length}),
            std::string(16, '\x07'));
  EXPECT_EQ(read.client_version, 160);

  rsa_key server_key;
  ASSERT_TRUE(server_key.generate(128));
  // Holds the public half alone, as a client would. The key bytes have to be set before
  // init_from_pub_key can build a usable key from them.
  rsa_key server_public;
  server_public.set_public_key(server_key.public_key());
  ASSERT_TRUE(server_public.init_from_pub_key());
  // Enciphered with the private half, so the public half is enough to read it: read_server_key
  // must return exactly the key that went in.
  rsa_blob enciphered = server_key.private_encrypt(parser_key.public_key());
  packet message(MESSAGE_SERVER_KEY);
  // The two blob types list their members in opposite order: pl10_rsa_blob takes the length first,
  // while rsa_blob above takes the data first.
  write_rsa_blob(message, 0, pl10_rsa_blob{enciphered.length, enciphered.data});
  std::string der;
  ASSERT_TRUE(read_server_key(message, server_public, der));
  EXPECT_EQ(der, parser_key.public_key());
}

TEST(pl10_client, media_datagrams_work_against_the_relay) {
  fake_media_sink sink;
  port_range range(0, 0);
  traffic_stats stats;
  udp_server relay(&sink, 1, "127.0.0.1");
  ASSERT_TRUE(relay.start());
  uint16_t talker_in = 0, talker_out = 0, talker_video = 0, listener_in = 0, listener_out = 0, listener_video = 0;
  ASSERT_TRUE(relay.register_link(1, 1, 1, talker_in, talker_out, talker_video, &range, &stats, loopback_ip()));
  ASSERT_TRUE(relay.register_link(2, 1, 0, listener_in, listener_out, listener_video, &range, &stats, loopback_ip()));

  pl10_media_socket talker, listener;
  ASSERT_TRUE(talker.open());
  ASSERT_TRUE(listener.open());
  talker.send_to(talker_in, pl10_media_socket::probe());
  auto reply = talker.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(type_of(*reply), static_cast<uint32_t>(datagram_probe_reply));
  // The talker connects to its link's in port and the listener to its link's out port, since sound
  // enters at the one and leaves at the other. Waiting for each reply makes sure the relay has
  // handled the request before any audio is sent.
  for (auto [socket, port] : {std::pair{&talker, talker_in}, std::pair{&listener, listener_out}}) {
    socket->send_to(port, pl10_media_socket::connect_request());
    auto connected = socket->receive();
    ASSERT_TRUE(connected);
    EXPECT_EQ(type_of(*connected), static_cast<uint32_t>(datagram_connect_reply));
  }
  // Link 2 is made a listener and link 1 the source before the datagram goes out.
  relay.set_audio_listener(2, 0);
  relay.select_audio_source(1);
  talker.send_to(talker_in, pl10_media_socket::audio(1, "sound"));
  auto heard = listener.receive();
  ASSERT_TRUE(heard);
  EXPECT_EQ(type_of(*heard), static_cast<uint32_t>(datagram_audio));
  // Looks for the text inside the datagram, which carries its type as well and so is not equal to
  // the text.
  EXPECT_NE(heard->find("sound"), std::string::npos);

  int32_t viewer_port = relay.connect_video(2, 1, &range, &stats);
  ASSERT_GT(viewer_port, 0);
  pl10_media_socket viewer;
  ASSERT_TRUE(viewer.open());
  // The viewer connects and gets its reply before the talker sends a picture, so the relay already
  // knows where to deliver it.
  viewer.send_to(static_cast<uint16_t>(viewer_port), pl10_media_socket::connect_request());
  ASSERT_TRUE(viewer.receive());
  talker.send_to(talker_video, pl10_media_socket::connect_request());
  ASSERT_TRUE(talker.receive());
  talker.send_to(talker_video, pl10_media_socket::video("picture"));
  auto seen = viewer.receive();
  ASSERT_TRUE(seen);
  EXPECT_EQ(type_of(*seen), static_cast<uint32_t>(datagram_video));
  EXPECT_NE(seen->find("picture"), std::string::npos);
  relay.stop();
}

}  // namespace pls
