// A port's handshake, its source rules and its health check, driven through a relay with a hand clock.
#include "server/relay/udp_client.h"

#include <gtest/gtest.h>

#include "server/relay/relay_testutil.h"

namespace pls {

using bytes = std::vector<uint8_t>;

namespace {

class udp_client_test : public ::testing::Test {
 protected:
  relay_harness h;
};

TEST_F(udp_client_test, probe_is_answered_only_while_the_port_waits) {
  auto u = h.add_user(11);
  test_peer peer;
  peer.send(u.audio_in, type_datagram(datagram_probe));
  bytes reply;
  ASSERT_TRUE(h.step_until_received(peer, reply));
  EXPECT_EQ((bytes{1, 0, 0, 0}), reply);

  h.connect(peer, u.audio_in);
  peer.send(u.audio_in, type_datagram(datagram_probe));
  // A repeated connect is still answered: its reply must be the next datagram, so the probe got none.
  peer.send(u.audio_in, type_datagram(datagram_connect));
  ASSERT_TRUE(h.step_until_received(peer, reply));
  EXPECT_EQ((bytes{3, 0, 0, 0}), reply);
  h.step();
  EXPECT_FALSE(peer.readable_now());
}

TEST_F(udp_client_test, connect_reports_input_ports_and_not_output_ports) {
  auto u = h.add_user(12);
  test_peer a_in, a_out, v_in;
  h.connect(a_out, u.audio_out);
  EXPECT_TRUE(h.sink.take().empty());
  h.connect(a_in, u.audio_in);
  h.connect(v_in, u.video_in);
  std::vector<recorded_event> expect = {{7, media_event_audio_in, 12, 1}, {7, media_event_video_in, 12, 1}};
  EXPECT_EQ(expect, h.sink.take());
}

TEST_F(udp_client_test, longer_probe_and_connect_datagrams_count_by_their_type) {
  auto u = h.add_user(13);
  test_peer peer;
  bytes probe = type_datagram(datagram_probe);
  probe.resize(40, 0xFF);
  peer.send(u.video_in, probe);
  bytes reply;
  ASSERT_TRUE(h.step_until_received(peer, reply));
  EXPECT_EQ((bytes{1, 0, 0, 0}), reply);
  bytes connect = type_datagram(datagram_connect);
  connect.resize(9, 0x11);
  peer.send(u.video_in, connect);
  ASSERT_TRUE(h.step_until_received(peer, reply));
  EXPECT_EQ((bytes{3, 0, 0, 0}), reply);
}

TEST_F(udp_client_test, connect_from_an_address_other_than_the_users_is_ignored) {
  auto u = h.add_user(14);  // the user's chat connection comes from 127.0.0.1
  test_peer intruder(2);
  intruder.send(u.audio_in, type_datagram(datagram_connect));
  for (int i = 0; i < 5; ++i) h.step();
  EXPECT_FALSE(intruder.readable_now());
  EXPECT_TRUE(h.sink.take().empty());

  test_peer owner;
  h.connect(owner, u.audio_in);
  EXPECT_EQ(1u, h.sink.take().size());
}

TEST_F(udp_client_test, a_later_connect_from_another_source_does_not_move_the_peer) {
  auto talker = h.add_user(20);
  auto listener = h.add_user(21);
  test_peer talker_in, first, second, foreign(3);
  h.connect(talker_in, talker.audio_in);
  h.connect(first, listener.audio_out);
  h.relay->set_audio_listener(21, 0);
  h.relay->select_audio_source(20);

  second.send(listener.audio_out, type_datagram(datagram_connect));   // same address, other port
  foreign.send(listener.audio_out, type_datagram(datagram_connect));  // other address
  for (int i = 0; i < 5; ++i) h.step();
  EXPECT_FALSE(second.readable_now());
  EXPECT_FALSE(foreign.readable_now());

  talker_in.send(talker.audio_in, audio_datagram(5));
  bytes got;
  ASSERT_TRUE(h.step_until_received(first, got));
  EXPECT_EQ(audio_datagram(5), got);
  EXPECT_FALSE(second.readable_now());
  EXPECT_FALSE(foreign.readable_now());
}

TEST_F(udp_client_test, media_from_a_foreign_source_on_a_connected_port_is_dropped) {
  auto talker = h.add_user(30);
  auto listener = h.add_user(31);
  test_peer talker_in, listener_out, spoofer;  // spoofer: same host, other port
  h.connect(talker_in, talker.audio_in);
  h.connect(listener_out, listener.audio_out);
  h.relay->set_audio_listener(31, 0);
  h.relay->select_audio_source(30);

  spoofer.send(talker.audio_in, audio_datagram(99, 60, 0x01));
  talker_in.send(talker.audio_in, audio_datagram(100, 60, 0x02));
  bytes got;
  ASSERT_TRUE(h.step_until_received(listener_out, got));
  EXPECT_EQ(audio_datagram(100, 60, 0x02), got);
  h.step();
  EXPECT_FALSE(listener_out.readable_now());
}

// Runs `checks` health-check steps and returns the events they produced.
std::vector<recorded_event> run_checks(relay_harness& h, int checks) {
  for (int i = 0; i < checks; ++i) h.check_step();
  return h.sink.take();
}

// Port key of a user's port: 0 audio in, 1 audio out, 2 video in.
uint64_t key_of(relay_harness& h, uint64_t cid, int which) {
  link_view v;
  EXPECT_TRUE(h.relay->describe_link(cid, v));
  return which == 0 ? v.audio_in_key : which == 1 ? v.audio_out_key : v.video_in_key;
}

// Events about one port: its failure, or the connect/close of an input port (reported by cid).
std::vector<recorded_event> only_key(const std::vector<recorded_event>& events, uint64_t key) {
  std::vector<recorded_event> out;
  for (const auto& e : events)
    if (e.code != media_event_port_failed || e.value == key) out.push_back(e);
  return out;
}

TEST_F(udp_client_test, silent_connected_port_fails_at_the_81st_check) {
  auto u = h.add_user(40);
  test_peer peer;
  h.connect(peer, u.audio_in);
  link_view before;
  ASSERT_TRUE(h.relay->describe_link(40, before));
  h.sink.take();

  // (The user's two other ports never connect and time out on their own at check 61.)
  EXPECT_TRUE(only_key(run_checks(h, 80), before.audio_in_key).empty());
  std::vector<recorded_event> expect = {{7, media_event_port_failed, 40, before.audio_in_key}};
  EXPECT_EQ(expect, run_checks(h, 1));

  // The room server answers with forget_link_port; only then does it hear that audio-in closed.
  h.relay->forget_link_port(40, before.audio_in_key);
  expect = {{7, media_event_audio_in, 40, 0}};
  EXPECT_EQ(expect, h.sink.take());
  link_view after;
  ASSERT_TRUE(h.relay->describe_link(40, after));
  EXPECT_EQ(multimedia_link::no_key, after.audio_in_key);
  EXPECT_EQ(0, after.audio_in_port);
  EXPECT_EQ(0, after.audio_open);
  EXPECT_EQ(1, after.video_open);
}

TEST_F(udp_client_test, any_datagram_from_the_peer_restarts_the_silence_count) {
  auto u = h.add_user(41);
  test_peer peer, stranger;
  h.connect(peer, u.video_in);
  h.sink.take();
  run_checks(h, 79);
  peer.send(u.video_in, bytes{9, 9, 9});      // too short for a type, but it is traffic
  stranger.send(u.video_in, bytes{9, 9, 9});  // not from the peer: does not count
  for (int i = 0; i < 3; ++i) h.step();
  uint64_t key = key_of(h, 41, 2);
  EXPECT_TRUE(only_key(run_checks(h, 80), key).empty());
  EXPECT_EQ(1u, only_key(run_checks(h, 1), key).size());
}

TEST_F(udp_client_test, keepalive_goes_to_the_peer_every_sixth_check) {
  auto u = h.add_user(42);
  test_peer peer;
  h.connect(peer, u.audio_out);
  for (int round = 0; round < 2; ++round) {
    run_checks(h, 5);
    EXPECT_FALSE(peer.readable_now());
    run_checks(h, 1);
    bytes got;
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ((bytes{4, 0, 0, 0}), got);
  }
  // Keep-alives the client sends keep the port alive.
  for (int i = 0; i < 100; ++i) {
    peer.send(u.audio_out, type_datagram(datagram_keepalive));
    h.step();
    h.check_step();
  }
  EXPECT_TRUE(only_key(h.sink.take(), key_of(h, 42, 1)).empty());
}

TEST_F(udp_client_test, port_whose_client_never_connects_times_out_after_60_checks) {
  auto u = h.add_user(43);
  link_view v;
  ASSERT_TRUE(h.relay->describe_link(43, v));
  test_peer peer;
  peer.send(u.audio_out, type_datagram(datagram_probe));  // probes do not connect
  run_checks(h, 60);
  EXPECT_TRUE(h.sink.take().empty());
  h.check_step();
  auto events = h.sink.take();
  // All three waiting ports fail in the same check, in key order.
  std::vector<recorded_event> expect = {{7, media_event_port_failed, 43, v.audio_in_key},
                                        {7, media_event_port_failed, 43, v.audio_out_key},
                                        {7, media_event_port_failed, 43, v.video_in_key}};
  EXPECT_EQ(expect, events);
  EXPECT_EQ(0u, h.relay->open_port_count());
  for (const auto& e : events) h.relay->forget_link_port(43, e.value);
  expect = {{7, media_event_audio_in, 43, 0}, {7, media_event_video_in, 43, 0}};
  EXPECT_EQ(expect, h.sink.take());
}

TEST_F(udp_client_test, empty_reads_from_the_peer_fail_the_port_but_foreign_datagrams_do_not) {
  auto u = h.add_user(44);
  test_peer peer, stranger;
  h.connect(peer, u.audio_in);
  // Foreign datagrams of any size, one per step, neither fail the port nor keep it alive.
  for (int i = 0; i < 20; ++i) {
    stranger.send(u.audio_in, i % 2 ? bytes{} : video_datagram(30));
    h.step();
  }
  EXPECT_TRUE(only_key(h.sink.take(), key_of(h, 44, 0)).size() == 1);  // the connect event only

  // The read that found the queue drained after the last datagram is the first read without one;
  // each empty datagram of the peer is another, and the sixth in a row fails the port.
  peer.send(u.audio_in, type_datagram(datagram_keepalive));
  h.step();
  for (int i = 0; i < 4; ++i) {
    peer.send(u.audio_in, bytes{});
    h.step();
  }
  EXPECT_TRUE(h.sink.take().empty());
  peer.send(u.audio_in, bytes{});
  h.step();
  std::vector<recorded_event> expect = {{7, media_event_port_failed, 44, key_of(h, 44, 0)}};
  EXPECT_EQ(expect, h.sink.take());
}

TEST_F(udp_client_test, traffic_and_stream_counts_reach_the_statistics) {
  auto u = h.add_user(45);
  EXPECT_EQ(1, h.stats.stream_count(stream_kind::audio_in));
  EXPECT_EQ(1, h.stats.stream_count(stream_kind::audio_out));
  EXPECT_EQ(1, h.stats.stream_count(stream_kind::video_in));
  test_peer peer;
  h.connect(peer, u.video_in);  // 4 bytes in, 4 out
  peer.send(u.video_in, video_datagram(100));
  for (int i = 0; i < 3; ++i) h.step();
  h.check_step();
  uint64_t in = 0, out = 0;
  h.stats.get_bytes(in, out);
  EXPECT_EQ(104u, in);
  EXPECT_EQ(4u, out);
  h.relay->remove_link(45);
  EXPECT_EQ(0, h.stats.stream_count(stream_kind::audio_in));
  EXPECT_EQ(0, h.stats.stream_count(stream_kind::video_in));
  int32_t overall = 0, peak = 0;
  h.stats.stream_totals(overall, peak);
  EXPECT_EQ(0, overall);
  EXPECT_EQ(3, peak);
}

// What one read relays reaches a listener the same whether it leaves through the relay's send ring or
// with the port's own sendmmsg: renumbered (or not), the short one dropped, every byte counted.
TEST_F(udp_client_test, a_relayed_batch_goes_out_alike_through_the_ring_and_without_it) {
  const std::vector<bytes> batch_in = {audio_datagram(10, 60, 1), audio_datagram(11, 70, 2),
                                       audio_datagram(12, min_audio_datagram - 1, 3), audio_datagram(13, 80, 4)};
  for (bool rewrite : {true, false}) {
    size_t expected = rewrite ? 3 : 4;  // renumbered audio shorter than its header is dropped
    std::vector<bytes> heard[2];
    uint32_t counted[2] = {};
    for (int through_ring = 0; through_ring < 2; ++through_ring) {
      SCOPED_TRACE(testing::Message() << "rewrite " << rewrite << ", ring " << through_ring);
      udp_client port(&h.range, &h.stats, h.relay.get(), 1, 1000, stream_kind::audio_out, audio_out_buffers.rcvbuf,
                      audio_out_buffers.sndbuf, loopback_address(1), loopback_address(1));
      ASSERT_TRUE(port.startup_connect());
      test_peer peer;
      peer.send(port.port(), type_datagram(datagram_connect));
      udp_receive_batch in(4, udp_receive_buffer_size);
      bytes reply;
      ASSERT_TRUE(port.read_ready(in, 4));
      ASSERT_TRUE(peer.receive(reply));
      ASSERT_EQ(1, port.send_enabled);

      std::vector<bytes> copies = batch_in;
      relay_send_batch batch(8);
      for (bytes& d : copies) batch.add(d.data(), d.size());
      uring_sender ring(8);
      port.send_many(batch, rewrite, through_ring ? &ring : nullptr);
      ring.submit();
      EXPECT_EQ(batch_in, copies) << "the shared bytes were changed";
      bytes got;
      while (heard[through_ring].size() < expected && peer.receive(got)) heard[through_ring].push_back(got);
      EXPECT_FALSE(peer.readable_now());
      counted[through_ring] = port.bytes_out_batched;
    }
    EXPECT_EQ(expected, heard[0].size());
    EXPECT_EQ(heard[0], heard[1]);
    uint32_t bytes_heard = 0;
    for (const bytes& d : heard[0]) bytes_heard += static_cast<uint32_t>(d.size());
    EXPECT_EQ(bytes_heard, counted[0]);
    EXPECT_EQ(bytes_heard, counted[1]);
  }
}

// With rings refused the port sends a relayed batch itself, with sendmmsg, as soon as it is handed the
// batch: nothing waits in the ring for a submit.
TEST_F(udp_client_test, with_rings_refused_a_port_sends_its_batch_itself_at_once) {
  rings_refused refused;
  uring_sender ring(8);
  ASSERT_FALSE(ring.usable());
  udp_client port(&h.range, &h.stats, h.relay.get(), 1, 1000, stream_kind::video_out, video_out_buffers.rcvbuf,
                  video_out_buffers.sndbuf, loopback_address(1), loopback_address(1));
  ASSERT_TRUE(port.startup_connect());
  test_peer peer;
  peer.send(port.port(), type_datagram(datagram_connect));
  udp_receive_batch in(4, udp_receive_buffer_size);
  bytes reply;
  ASSERT_TRUE(port.read_ready(in, 4));
  ASSERT_TRUE(peer.receive(reply));

  std::vector<bytes> sent = {video_datagram(100, 1), video_datagram(2000, 2), video_datagram(4, 3)};
  relay_send_batch batch(8);
  for (bytes& d : sent) batch.add(d.data(), d.size());
  port.send_many(batch, false, &ring);
  EXPECT_EQ(0u, ring.queued());
  std::vector<bytes> heard;
  bytes got;
  while (heard.size() < sent.size() && peer.receive(got)) heard.push_back(got);
  EXPECT_EQ(sent, heard);
  EXPECT_EQ(2104u, port.bytes_out_batched);
}

TEST(udp_counter, delta_survives_the_32_bit_wrap) {
  EXPECT_EQ(100u, counter_delta(200, 100));
  EXPECT_EQ(0u, counter_delta(5, 5));
  EXPECT_EQ(20u, counter_delta(10, 0xFFFFFFF6u));
}

}  // namespace

}  // namespace pls
