/*
 * Runs a relay on the test's own thread: the harness moves a manual clock and polls, while peers
 * exchange real datagrams with the relay over loopback. A test adds a user, connects a peer to one
 * of the user's ports, then sends and steps until something arrives. Media events pile up in the
 * sink until a test takes them.
 */
#include "server/relay/relay_testutil.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "server/relay/media_datagram.h"

namespace pls {

void fake_media_sink::media_core_event(int32_t room_id, int32_t code, uint64_t cid, uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({room_id, code, cid, value});
}

std::vector<recorded_event> fake_media_sink::take() {
  // Swapping under the lock empties the recorder in the same step, so no event is returned twice.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<recorded_event> out;
  out.swap(events_);
  return out;
}

uint32_t loopback_address(uint8_t last) { return htonl(0x7F000000u | last); }

test_peer::test_peer(uint8_t last_octet) : address_(loopback_address(last_octet)) {
  if (!socket_.bind_in_range(1 << 20, 1 << 20, address_)) ADD_FAILURE() << "test peer could not bind";
}

void test_peer::send(uint16_t port, const std::vector<uint8_t>& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = loopback_address(1);
  to.sin_port = htons(port);
  if (socket_.send_to(bytes.data(), bytes.size(), 0, &to, sizeof to) != static_cast<ssize_t>(bytes.size()))
    ADD_FAILURE() << "test peer send failed";
}

bool test_peer::receive(std::vector<uint8_t>& out, int seconds) {
  if (socket_.wait_readable(seconds) != 1) return false;
  // The resize below cuts this to what came, so an empty datagram gives true and an empty vector.
  out.assign(4096, 0);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ssize_t n = socket_.receive_from(out.data(), out.size(), MSG_DONTWAIT, &from, &length);
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

bool test_peer::readable_now() { return socket_.wait_readable(0) == 1; }

std::vector<uint8_t> type_datagram(uint32_t type) {
  std::vector<uint8_t> d(datagram_type_size);
  make_type_datagram(type, d.data());
  return d;
}

std::vector<uint8_t> audio_datagram(uint64_t sequence, size_t length, uint8_t marker) {
  std::vector<uint8_t> d(length, marker);
  make_type_datagram(datagram_audio, d.data());
  // The number fills bytes 12 to 19, so a datagram shorter than 20 keeps marker bytes after its
  // type.
  if (length >= audio_sequence_at + 8) write_audio_sequence(d.data(), sequence);
  return d;
}

std::vector<uint8_t> video_datagram(size_t length, uint8_t fill) {
  std::vector<uint8_t> d(length, fill);
  if (length >= datagram_type_size) make_type_datagram(datagram_video, d.data());
  return d;
}

relay_harness::relay_harness(const std::string& interface_value) {
  // Set before the relay exists, so its constructor already runs on manual time; the destructor
  // undoes both in reverse.
  clock_set_manual(100000);
  relay = std::make_unique<udp_server>(&sink, room, interface_value);
}

relay_harness::~relay_harness() {
  relay.reset();
  clock_set_real();
}

void relay_harness::check_step() {
  clock_advance(udp_server::check_period_ms + 1);
  relay->poll_sockets();
}

bool relay_harness::step_until_received(test_peer& peer, std::vector<uint8_t>& out) {
  for (int i = 0; i < 200; ++i) {
    relay->poll_sockets();
    if (peer.readable_now()) return peer.receive(out, 0);
    sleep_ms(1);  // manual mode: only yields
  }
  // Nothing polls the relay any more: this wait only catches a datagram already sent.
  return peer.receive(out, 1);
}

void relay_harness::connect(test_peer& peer, uint16_t port) {
  peer.send(port, type_datagram(datagram_connect));
  std::vector<uint8_t> reply;
  // A failed ASSERT leaves only this method; the calling test goes on.
  ASSERT_TRUE(step_until_received(peer, reply)) << "no connect reply from port " << port;
  ASSERT_EQ(type_datagram(datagram_connect_reply), reply);
}

relay_harness::user relay_harness::add_user(uint64_t cid) {
  user u;
  u.cid = cid;
  EXPECT_TRUE(
      relay->register_link(cid, 1, 1, u.audio_in, u.audio_out, u.video_in, &range, &stats, loopback_address(1)));
  return u;
}

}  // namespace pls
