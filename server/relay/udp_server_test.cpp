// The relay's links, port keys, routing of audio and video, and its thread, on real loopback sockets.
#include "server/relay/udp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "engine/clock.h"
#include "server/relay/relay_testutil.h"

namespace pls {

using bytes = std::vector<uint8_t>;

namespace {

class udp_server_test : public ::testing::Test {
 protected:
  link_view view(uint64_t cid) {
    link_view v;
    EXPECT_TRUE(h.relay->describe_link(cid, v));
    return v;
  }
  // Steps the relay a few times and tells whether `peer` got anything.
  bool got_anything(test_peer& peer) {
    for (int i = 0; i < 3; ++i) h.step();
    return peer.readable_now();
  }

  relay_harness h;
};

// A port the tests keep busy, so that a range of exactly that port cannot bind.
struct blocked_port {
  port_range any{0, 0};
  udp_socket socket{&any};
  uint16_t port = 0;
  blocked_port() {
    EXPECT_TRUE(socket.bind_in_range(4096, 4096, loopback_address(1)));
    port = socket.bound_port();
  }
};

TEST_F(udp_server_test, port_keys_count_up_per_opened_port_and_failed_binds_use_none) {
  auto a = h.add_user(1);
  auto b = h.add_user(2);
  link_view va = view(1), vb = view(2);
  EXPECT_EQ(0u, va.audio_in_key);
  EXPECT_EQ(1u, va.audio_out_key);
  EXPECT_EQ(2u, va.video_in_key);
  EXPECT_EQ(3u, vb.audio_in_key);
  EXPECT_EQ(4u, vb.audio_out_key);
  EXPECT_EQ(5u, vb.video_in_key);
  for (uint16_t p : {a.audio_in, a.audio_out, a.video_in, b.audio_in, b.audio_out, b.video_in}) EXPECT_NE(0, p);
  EXPECT_EQ(a.audio_in, va.audio_in_port);
  EXPECT_EQ(1, va.audio_open);
  EXPECT_EQ(1, va.video_open);

  blocked_port busy;
  port_range full(busy.port, busy.port);
  uint16_t ain = 9, aout = 9, vin = 9;
  ASSERT_TRUE(h.relay->register_link(3, 1, 1, ain, aout, vin, &full, &h.stats, loopback_address(1)));
  EXPECT_EQ(0, ain);
  EXPECT_EQ(0, aout);
  EXPECT_EQ(0, vin);
  link_view vc = view(3);
  EXPECT_EQ(multimedia_link::no_key, vc.audio_in_key);
  EXPECT_EQ(multimedia_link::no_key, vc.audio_out_key);
  EXPECT_EQ(multimedia_link::no_key, vc.video_in_key);
  EXPECT_EQ(0, vc.audio_open);
  EXPECT_EQ(0, vc.video_open);

  h.add_user(4);
  EXPECT_EQ(6u, view(4).audio_in_key);
}

// Finds `count` consecutive ports below the ephemeral range that are all free, and keeps them busy.
struct busy_stretch {
  std::vector<std::unique_ptr<udp_socket>> sockets;
  std::vector<std::unique_ptr<port_range>> ranges;
  uint16_t first = 0;
  bool grab(uint16_t count) {
    for (uint32_t start = 20000; start + count < 32000; start += count) {
      sockets.clear();
      ranges.clear();
      bool all = true;
      for (uint32_t p = start; p < start + count && all; ++p) {
        ranges.push_back(std::make_unique<port_range>(p, p));
        sockets.push_back(std::make_unique<udp_socket>(ranges.back().get()));
        all = sockets.back()->bind_in_range(1024, 1024, 0);
      }
      if (all) {
        first = static_cast<uint16_t>(start);
        return true;
      }
    }
    return false;
  }
};

TEST_F(udp_server_test, an_exhausted_range_is_searched_a_bounded_number_of_ports_per_port) {
  busy_stretch busy;
  ASSERT_TRUE(busy.grab(200));
  port_range full(busy.first, busy.first + 199);
  uint16_t ain = 9, aout = 9, vin = 9;
  ASSERT_TRUE(h.relay->register_link(9, 1, 0, ain, aout, vin, &full, &h.stats, loopback_address(1)));
  EXPECT_EQ(0, ain + aout);
  // Two ports asked for, each given up after 64 tries: the cursor moved well short of two full rounds.
  uint16_t cursor = full.next_port();
  EXPECT_EQ(busy.first + 130, cursor);
}

TEST_F(udp_server_test, link_without_audio_and_video_opens_no_port) {
  uint16_t ain = 9, aout = 9, vin = 9;
  ASSERT_TRUE(h.relay->register_link(5, 0, 0, ain, aout, vin, &h.range, &h.stats, loopback_address(1)));
  EXPECT_EQ(0, ain + aout + vin);
  link_view v = view(5);
  EXPECT_EQ(0, v.audio_open);
  EXPECT_EQ(0, v.video_open);
  EXPECT_EQ(0u, h.relay->open_port_count());
}

TEST_F(udp_server_test, audio_stays_open_when_only_the_audio_out_port_fails) {
  uint16_t free_port;
  {
    blocked_port probe;
    free_port = probe.port;
  }
  port_range one(free_port, free_port);  // audio in takes it; audio out finds it taken
  uint16_t ain = 0, aout = 9, vin = 9;
  ASSERT_TRUE(h.relay->register_link(6, 1, 0, ain, aout, vin, &one, &h.stats, loopback_address(1)));
  EXPECT_EQ(free_port, ain);
  EXPECT_EQ(0, aout);
  link_view v = view(6);
  EXPECT_EQ(1, v.audio_open);
  EXPECT_EQ(multimedia_link::no_key, v.audio_out_key);
  EXPECT_EQ(0u, v.audio_in_key);
}

TEST_F(udp_server_test, registering_a_cid_twice_keeps_the_first_link_and_opens_nothing) {
  auto a = h.add_user(7);
  uint16_t ain = 9, aout = 9, vin = 9;
  EXPECT_FALSE(h.relay->register_link(7, 1, 1, ain, aout, vin, &h.range, &h.stats, loopback_address(1)));
  EXPECT_EQ(0, ain + aout + vin);
  EXPECT_EQ(3u, h.relay->open_port_count());
  EXPECT_EQ(a.audio_in, view(7).audio_in_port);
}

TEST_F(udp_server_test, an_interface_that_is_no_address_opens_no_port) {
  relay_harness bad("not-an-address");
  uint16_t ain = 9, aout = 9, vin = 9;
  ASSERT_TRUE(bad.relay->register_link(1, 1, 1, ain, aout, vin, &bad.range, &bad.stats, loopback_address(1)));
  EXPECT_EQ(0, ain + aout + vin);
  EXPECT_EQ(0u, bad.relay->open_port_count());

  uint32_t address = 1;
  EXPECT_TRUE(relay_bind_address("", address));
  EXPECT_EQ(0u, address);
  EXPECT_TRUE(relay_bind_address("127.0.0.1", address));
  EXPECT_EQ(loopback_address(1), address);
  EXPECT_FALSE(relay_bind_address("127.0.0.256", address));
}

TEST_F(udp_server_test, close_link_port_reports_input_ports_before_closing_them) {
  auto a = h.add_user(8);
  (void)a;
  struct row {
    stream_kind which;
    std::vector<recorded_event> events;
  };
  const std::vector<row> rows = {
      {stream_kind::audio_out, {}},
      {stream_kind::audio_in, {{7, media_event_audio_in, 8, 0}}},
      {stream_kind::audio_in, {}},  // already closed
      {stream_kind::video_in, {{7, media_event_video_in, 8, 0}}},
      {stream_kind::video_out, {}},  // a link holds no video-out port of its own
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.which));
    h.relay->close_link_port(8, r.which);
    EXPECT_EQ(r.events, h.sink.take());
  }
  link_view v = view(8);
  EXPECT_EQ(0, v.audio_open + v.video_open);
  EXPECT_EQ(0, v.audio_in_port + v.audio_out_port + v.video_in_port);
  EXPECT_EQ(0u, h.relay->open_port_count());
  h.relay->close_link_port(99, stream_kind::audio_in);  // unknown cid
  EXPECT_TRUE(h.sink.take().empty());
}

// A room with a talker and listeners, every port connected and every listener added.
class audio_room : public udp_server_test {
 protected:
  void SetUp() override {
    for (uint64_t cid : {100, 101, 102, 103}) {
      users[cid] = h.add_user(cid);
      h.connect(in[cid], users[cid].audio_in);
      h.connect(out[cid], users[cid].audio_out);
      h.relay->set_audio_listener(cid, 0);
    }
    h.relay->select_audio_source(100);
    h.sink.take();
  }
  void talk(uint64_t cid, const bytes& datagram) { in[cid].send(users[cid].audio_in, datagram); }
  // The next datagram the listener receives.
  bytes heard(uint64_t cid) {
    bytes got;
    EXPECT_TRUE(h.step_until_received(out[cid], got)) << "listener " << cid << " heard nothing";
    return got;
  }

  std::map<uint64_t, relay_harness::user> users;
  std::map<uint64_t, test_peer> in, out;
};

TEST_F(audio_room, source_audio_reaches_every_other_listener_and_no_one_else_is_relayed) {
  talk(101, audio_datagram(50, 60, 0x01));  // not the source
  talk(100, audio_datagram(1, 60, 0x02));
  for (uint64_t l : {101, 102, 103}) EXPECT_EQ(audio_datagram(1, 60, 0x02), heard(l));
  EXPECT_FALSE(got_anything(out[100]));  // the talker never hears itself

  h.relay->clear_audio_source();
  talk(100, audio_datagram(2, 60, 0x03));
  EXPECT_FALSE(got_anything(out[101]));
}

TEST_F(audio_room, audio_length_bounds) {
  struct row {
    size_t length;
    bool relayed;
  };
  const std::vector<row> rows = {{44, false}, {45, true}, {2048, true}, {2049, false}, {4096, false}};
  uint64_t seq = 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.length);
    talk(100, audio_datagram(seq, r.length, 0x10));
    talk(100, audio_datagram(seq + 1, 60, 0x11));  // sentinel: must be the next thing heard when dropped
    bytes first = heard(101);
    if (r.relayed) {
      EXPECT_EQ(audio_datagram(seq, r.length, 0x10), first);
      EXPECT_EQ(audio_datagram(seq + 1, 60, 0x11), heard(101));
    } else {
      EXPECT_EQ(audio_datagram(seq + 1, 60, 0x11), first);
    }
    seq += 2;
  }
}

TEST_F(audio_room, ignored_talker_is_not_heard_by_that_listener_only) {
  h.relay->ignore_audio(101, 100);
  talk(100, audio_datagram(1));
  EXPECT_EQ(audio_datagram(1), heard(102));
  EXPECT_EQ(audio_datagram(1), heard(103));
  EXPECT_FALSE(got_anything(out[101]));

  h.relay->unignore_audio(101, 100);
  h.relay->unignore_audio(101, 100);  // not there any more: nothing
  talk(100, audio_datagram(2));
  EXPECT_EQ(audio_datagram(2), heard(101));
}

TEST_F(audio_room, sequence_continues_across_a_change_of_talker) {
  talk(100, audio_datagram(1000));
  EXPECT_EQ(audio_datagram(1000), heard(102));
  h.relay->select_audio_source(101);
  talk(101, audio_datagram(7));
  talk(101, audio_datagram(8));
  talk(101, audio_datagram(6));  // late: below the listener's floor
  talk(101, audio_datagram(9));
  EXPECT_EQ(audio_datagram(1001), heard(102));
  EXPECT_EQ(audio_datagram(1002), heard(102));
  EXPECT_EQ(audio_datagram(1003), heard(102));
  // The old talker heard nothing before, so its numbers pass unchanged.
  EXPECT_EQ(audio_datagram(7), heard(100));
}

TEST_F(audio_room, listener_that_is_removed_or_never_connected_hears_nothing) {
  h.relay->set_audio_listener(102, 1);
  auto late = h.add_user(104);  // added as listener but its client has not connected the port
  h.relay->set_audio_listener(104, 0);
  test_peer late_out;
  talk(100, audio_datagram(3));
  EXPECT_EQ(audio_datagram(3), heard(101));
  EXPECT_FALSE(got_anything(out[102]));
  h.connect(late_out, late.audio_out);
  talk(100, audio_datagram(4));
  EXPECT_EQ(audio_datagram(4), heard(101));
  bytes got;
  ASSERT_TRUE(h.step_until_received(late_out, got));  // connected now: it hears
  EXPECT_EQ(audio_datagram(4), got);
  EXPECT_FALSE(got_anything(out[102]));
}

TEST_F(audio_room, removing_the_talker_clears_the_source_and_its_ignore_entries) {
  h.relay->ignore_audio(102, 100);
  h.relay->remove_link(100);
  EXPECT_EQ(udp_server::no_cid, h.relay->audio_source());
  h.relay->select_audio_source(101);
  talk(101, audio_datagram(1));
  EXPECT_EQ(audio_datagram(1), heard(102));
}

// Everything `peer` has waiting now, in order.
std::vector<bytes> all_waiting(test_peer& peer) {
  std::vector<bytes> got;
  bytes datagram;
  while (peer.readable_now() && peer.receive(datagram, 0)) got.push_back(datagram);
  return got;
}

// A burst read at once goes to each listener with that listener's own numbering, and no listener's
// renumbering leaks into what the next one gets; the burst's copies are more than one send takes.
TEST_F(audio_room, a_burst_is_renumbered_per_listener_within_one_pass) {
  h.relay->set_audio_listener(103, 1);
  talk(100, audio_datagram(1000));
  EXPECT_EQ(audio_datagram(1000), heard(101));
  EXPECT_EQ(audio_datagram(1000), heard(102));
  h.relay->set_audio_listener(103, 0);
  h.relay->select_audio_source(101);
  constexpr uint64_t burst = 60;
  static_assert(burst <= udp_server::read_batch && 3 * burst > udp_server::send_batch);
  for (uint64_t i = 0; i < burst; ++i) talk(101, audio_datagram(7 + i, 60 + i, static_cast<uint8_t>(i)));
  h.step();
  struct row {
    uint64_t listener;
    uint64_t first;  // the number the burst's first datagram arrives with
  };
  // 102 heard 1000 from the old talker; 100 (the old talker) and 103 (not listening then) heard nothing.
  for (const row& r : std::vector<row>{{102, 1001}, {100, 7}, {103, 7}}) {
    SCOPED_TRACE(r.listener);
    std::vector<bytes> got = all_waiting(out[r.listener]);
    ASSERT_EQ(burst, got.size());
    for (uint64_t i = 0; i < burst; ++i)
      EXPECT_EQ(audio_datagram(r.first + i, 60 + i, static_cast<uint8_t>(i)), got[i]);
  }
  EXPECT_FALSE(got_anything(out[101]));
}

// Where the kernel refuses send rings each port sends what a read relays with its own sendmmsg: a
// burst still reaches every listener whole, in order and renumbered.
TEST(udp_server_without_rings, a_burst_reaches_every_listener_whole_and_in_order) {
  rings_refused refused;
  relay_harness h;
  std::map<uint64_t, relay_harness::user> users;
  std::map<uint64_t, test_peer> in, out;
  for (uint64_t cid : {100, 101, 102}) {
    users[cid] = h.add_user(cid);
    h.connect(in[cid], users[cid].audio_in);
    h.connect(out[cid], users[cid].audio_out);
    h.relay->set_audio_listener(cid, 0);
  }
  h.relay->select_audio_source(100);
  for (uint64_t i = 0; i < 60; ++i)
    in[100].send(users[100].audio_in, audio_datagram(7 + i, 60 + i, static_cast<uint8_t>(i)));
  h.step();
  for (uint64_t listener : {101, 102}) {
    SCOPED_TRACE(listener);
    std::vector<bytes> got = all_waiting(out[listener]);
    ASSERT_EQ(60u, got.size());
    for (uint64_t i = 0; i < 60; ++i) EXPECT_EQ(audio_datagram(7 + i, 60 + i, static_cast<uint8_t>(i)), got[i]);
  }
}

TEST_F(audio_room, audio_read_before_a_failing_run_of_empty_datagrams_goes_out_as_it_was_sent) {
  // The talker's datagram, then more empty datagrams than a port may read in a row, all in one read;
  // another port's datagram is read in the same pass into the same buffers.
  talk(100, audio_datagram(1, 60, 0x02));
  for (int i = 0; i < 6; ++i) talk(100, bytes{});
  talk(101, audio_datagram(50, 90, 0x07));
  h.step();
  for (uint64_t l : {102, 103}) {
    SCOPED_TRACE(l);
    std::vector<bytes> got = all_waiting(out[l]);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(audio_datagram(1, 60, 0x02), got[0]);
  }
}

TEST_F(audio_room, relayed_bytes_reach_the_statistics) {
  h.check_step();
  uint64_t in_before = 0, out_before = 0;
  h.stats.get_bytes(in_before, out_before);
  for (uint64_t i = 0; i < 5; ++i) talk(100, audio_datagram(1 + i, 60));
  for (int i = 0; i < 3; ++i) h.step();
  h.check_step();
  uint64_t in = 0, out = 0;
  h.stats.get_bytes(in, out);
  EXPECT_EQ(5u * 60, in - in_before);
  EXPECT_EQ(3u * 5 * 60, out - out_before);  // to 101, 102 and 103
}

// Publishers 200 and 201; viewer 210 watches 200; viewer 211 watches both.
class video_room : public udp_server_test {
 protected:
  void SetUp() override {
    for (uint64_t cid : {200, 201, 210, 211}) users[cid] = h.add_user(cid);
    for (uint64_t p : {200, 201}) h.connect(pub[p], users[p].video_in);
    watch(210, 200);
    watch(211, 200);
    watch(211, 201);
    h.sink.take();
  }
  void watch(uint64_t viewer, uint64_t publisher) {
    int32_t port = h.relay->connect_video(viewer, publisher, &h.range, &h.stats);
    ASSERT_GT(port, 0);
    view_port[{viewer, publisher}] = static_cast<uint16_t>(port);
    h.connect(view_peer[{viewer, publisher}], static_cast<uint16_t>(port));
  }
  void publish(uint64_t p, const bytes& d) { pub[p].send(users[p].video_in, d); }
  bytes seen(uint64_t viewer, uint64_t publisher) {
    bytes got;
    EXPECT_TRUE(h.step_until_received(view_peer[{viewer, publisher}], got)) << viewer << " saw nothing";
    return got;
  }

  std::map<uint64_t, relay_harness::user> users;
  std::map<uint64_t, test_peer> pub;
  std::map<std::pair<uint64_t, uint64_t>, test_peer> view_peer;
  std::map<std::pair<uint64_t, uint64_t>, uint16_t> view_port;
};

TEST_F(video_room, video_reaches_exactly_the_watchers_of_its_publisher) {
  publish(201, video_datagram(300, 0x21));
  EXPECT_EQ(video_datagram(300, 0x21), seen(211, 201));
  EXPECT_FALSE(got_anything(view_peer[{210, 200}]));
  EXPECT_FALSE(got_anything(view_peer[{211, 200}]));

  publish(200, video_datagram(1200, 0x20));
  EXPECT_EQ(video_datagram(1200, 0x20), seen(210, 200));
  EXPECT_EQ(video_datagram(1200, 0x20), seen(211, 200));
  EXPECT_FALSE(got_anything(view_peer[{211, 201}]));
}

TEST_F(video_room, video_length_bounds) {
  struct row {
    size_t length;
    bool relayed;
  };
  const std::vector<row> rows = {{3, false}, {4, true}, {2048, true}, {2049, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.length);
    publish(200, video_datagram(r.length, 0x31));
    publish(200, video_datagram(10, 0x32));
    bytes first = seen(210, 200);
    if (r.relayed) {
      EXPECT_EQ(video_datagram(r.length, 0x31), first);
      EXPECT_EQ(video_datagram(10, 0x32), seen(210, 200));
    } else {
      EXPECT_EQ(video_datagram(10, 0x32), first);
    }
  }
}

TEST_F(video_room, connect_video_results) {
  int32_t before = static_cast<int32_t>(h.relay->open_port_count());
  EXPECT_EQ(-1, h.relay->connect_video(210, 200, &h.range, &h.stats));  // already watching
  EXPECT_EQ(0, h.relay->connect_video(210, 999, &h.range, &h.stats));   // no such publisher
  EXPECT_EQ(0, h.relay->connect_video(999, 200, &h.range, &h.stats));   // no such viewer
  blocked_port busy;
  port_range full(busy.port, busy.port);
  EXPECT_EQ(0, h.relay->connect_video(210, 201, &full, &h.stats));
  EXPECT_EQ(before, static_cast<int32_t>(h.relay->open_port_count()));
  EXPECT_EQ(0u, view(210).connectors.count(201));
}

TEST_F(video_room, closing_a_channel_stops_its_video_and_frees_the_publisher_slot) {
  h.relay->remove_video_channel(211, 200);
  EXPECT_EQ(0u, view(211).connectors.count(200));
  publish(200, video_datagram(50));
  EXPECT_EQ(video_datagram(50), seen(210, 200));
  EXPECT_FALSE(got_anything(view_peer[{211, 200}]));
  EXPECT_GT(h.relay->connect_video(211, 200, &h.range, &h.stats), 0);  // may watch again
}

TEST_F(video_room, a_leaving_publisher_takes_its_viewers_ports_with_it) {
  size_t before = h.relay->open_port_count();
  h.relay->remove_link(200);
  // Its own three ports and the two video-out ports of its viewers.
  EXPECT_EQ(before - 5, h.relay->open_port_count());
  EXPECT_TRUE(view(210).connectors.empty());
  EXPECT_EQ(1u, view(211).connectors.size());
  EXPECT_TRUE(h.sink.take().empty());  // no media events on removal
  publish(201, video_datagram(20));
  EXPECT_EQ(video_datagram(20), seen(211, 201));
}

TEST_F(video_room, failed_video_out_port_is_forgotten_by_its_connector) {
  uint64_t key = view(210).connectors.at(200);
  // Only the publishers' video-in and the viewers' video-out ports are connected; all stay silent.
  for (int i = 0; i < 81; ++i) h.check_step();
  bool reported = false;
  for (const auto& e : h.sink.take())
    if (e.code == media_event_port_failed && e.value == key) {
      reported = true;
      EXPECT_EQ(210u, e.cid);
      h.relay->forget_link_port(e.cid, e.value);
    }
  EXPECT_TRUE(reported);
  EXPECT_EQ(0u, view(210).connectors.count(200));
  EXPECT_GT(h.relay->connect_video(210, 200, &h.range, &h.stats), 0);
}

// Datagrams longer than the relay reads, from another address, cannot close a user's port: each read
// pass of them used to count as a read without a datagram, and the sixth failed the port.
TEST_F(video_room, a_strangers_datagrams_too_long_to_read_do_not_close_a_port) {
  struct row {
    const char* port;
    size_t length;
  };
  const std::vector<row> rows = {{"viewer's video out", 4097},
                                 {"viewer's video out", 5000},
                                 {"publisher's video in", 5000},
                                 {"publisher's video in", 65507}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.port << ", " << r.length << " bytes");
    uint16_t target = r.port[0] == 'v' ? view_port[{210, 200}] : users[200].video_in;
    test_peer stranger(2);
    for (int i = 0; i < 10; ++i) {
      stranger.send(target, video_datagram(r.length, 0x66));
      h.step();  // each datagram in a pass of its own
    }
    EXPECT_TRUE(h.sink.take().empty()) << "a port failed";
    publish(200, video_datagram(40, 0x41));
    EXPECT_EQ(video_datagram(40, 0x41), seen(210, 200));
  }
}

// Steps the relay until `peer` has received `count` datagrams (or far more steps than that need);
// how many it received.
size_t collect(relay_harness& h, test_peer& peer, size_t count) {
  size_t got = 0;
  bytes datagram;
  for (int step = 0; step < 200 && got < count; ++step) {
    h.step();
    while (peer.readable_now() && peer.receive(datagram, 0)) ++got;
  }
  return got;
}

// Datagrams `peer` has waiting now.
size_t waiting(test_peer& peer) {
  size_t got = 0;
  bytes datagram;
  while (peer.readable_now() && peer.receive(datagram, 0)) ++got;
  return got;
}

TEST_F(udp_server_test, a_burst_that_arrives_before_the_relay_reads_is_relayed_whole) {
  struct row {
    const char* name;
    bool audio;
    size_t count, length;
  };
  const std::vector<row> rows = {
      {"audio", true, 150, 60},
      {"video key frame", false, 120, 1200},
  };
  auto talker = h.add_user(1);
  auto listener = h.add_user(2);
  test_peer audio_in, video_in, audio_out, video_out;
  h.connect(audio_in, talker.audio_in);
  h.connect(video_in, talker.video_in);
  h.connect(audio_out, listener.audio_out);
  int32_t port = h.relay->connect_video(2, 1, &h.range, &h.stats);
  ASSERT_GT(port, 0);
  h.connect(video_out, static_cast<uint16_t>(port));
  h.relay->set_audio_listener(2, 0);
  h.relay->select_audio_source(1);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (size_t i = 0; i < r.count; ++i) {
      if (r.audio) {
        audio_in.send(talker.audio_in, audio_datagram(i + 1, r.length));
      } else {
        video_in.send(talker.video_in, video_datagram(r.length));
      }
    }
    EXPECT_EQ(r.count, collect(h, r.audio ? audio_out : video_out, r.count));
  }
}

TEST_F(video_room, one_pass_reads_a_busy_port_up_to_its_budget_and_still_serves_the_others) {
  constexpr size_t flood = 3 * udp_server::read_budget + 5;
  publish(201, video_datagram(10, 0x01));
  for (size_t i = 0; i < flood; ++i) publish(200, video_datagram(10, 0x02));
  h.step();
  EXPECT_EQ(1u, waiting(view_peer[{211, 201}]));
  EXPECT_EQ(static_cast<size_t>(udp_server::read_budget), waiting(view_peer[{210, 200}]));
  // The rest follows in later passes, nothing lost.
  EXPECT_EQ(flood - udp_server::read_budget, collect(h, view_peer[{210, 200}], flood - udp_server::read_budget));
}

// A relay running its own thread, as the room server starts it.
class udp_server_thread : public ::testing::Test {
 protected:
  void SetUp() override {
    relay = std::make_unique<udp_server>(&sink, 3, "127.0.0.1");
    ASSERT_TRUE(relay->start());
  }
  struct ports {
    uint16_t audio_in = 0, audio_out = 0, video_in = 0;
  };
  ports link(uint64_t cid, uint8_t video = 1) {
    ports p;
    EXPECT_TRUE(
        relay->register_link(cid, 1, video, p.audio_in, p.audio_out, p.video_in, &range, &stats, loopback_address(1)));
    return p;
  }
  // Connects `peer` to `port` and waits for the reply.
  void connect(test_peer& peer, uint16_t port) {
    peer.send(port, type_datagram(datagram_connect));
    bytes got;
    ASSERT_TRUE(peer.receive(got, 2)) << "no connect reply from port " << port;
    EXPECT_EQ(type_datagram(datagram_connect_reply), got);
  }

  fake_media_sink sink;
  port_range range{0, 0};
  traffic_stats stats;
  std::unique_ptr<udp_server> relay;
};

// Served on its thread on the real clock, and everything closed by the destructor.
TEST_F(udp_server_thread, serves_ports_on_its_thread_and_closes_everything_when_destroyed) {
  test_peer peer;
  connect(peer, link(1).audio_in);
  // The pass that answered posts its event before it ends.
  ASSERT_TRUE(relay->wait_passes(0, 1));
  std::vector<recorded_event> expect = {{3, media_event_audio_in, 1, 1}};
  EXPECT_EQ(expect, sink.take());
  relay.reset();
  int32_t overall = 0, peak = 0;
  stats.stream_totals(overall, peak);
  EXPECT_EQ(0, overall);
  EXPECT_EQ(3, peak);
}

// Room-server operations racing the relay thread while media flows (run under ThreadSanitizer too).
TEST_F(udp_server_thread, routing_changes_while_relaying_are_safe) {
  ports p[3];
  for (uint64_t cid = 0; cid < 3; ++cid) p[cid] = link(cid);
  test_peer talker, video;
  connect(talker, p[0].audio_in);
  connect(video, p[0].video_in);
  relay->select_audio_source(0);

  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done) {
      talker.send(p[0].audio_in, audio_datagram(1));
      video.send(p[0].video_in, video_datagram(500));
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 200; ++round) {
    uint64_t viewer = 1 + round % 2;
    int32_t port = relay->connect_video(viewer, 0, &range, &stats);
    test_peer watcher;
    if (port > 0) watcher.send(static_cast<uint16_t>(port), type_datagram(datagram_connect));
    relay->set_audio_listener(viewer, round % 3 == 0);
    relay->ignore_audio(viewer, 0);
    if (round % 5 == 0) relay->select_audio_source(0);
    relay->unignore_audio(viewer, 0);
    relay->remove_video_channel(viewer, 0);
    if (round % 50 == 49) {
      relay->remove_link(viewer);
      p[viewer] = link(viewer);
    }
  }
  done = true;
  sender.join();
}

// Mean of `rounds` real-time measurements of `round_trip` in milliseconds.
double mean_ms(int rounds, const std::function<void()>& round_trip) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) round_trip();
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

// A relay that served its ports only once per 15 ms step would average half a step per datagram; the
// bound is generous so a loaded machine does not make it fail.
constexpr double served_at_once_ms = udp_server::poll_period_ms / 3.0;

TEST_F(udp_server_thread, a_port_opened_while_the_thread_waits_answers_its_connect_at_once) {
  test_peer peer;
  uint64_t cid = 0;
  double mean = mean_ms(100, [&] {
    connect(peer, link(cid, 0).audio_in);
    relay->remove_link(cid++);
  });
  EXPECT_LT(mean, served_at_once_ms);
}

TEST_F(udp_server_thread, audio_is_relayed_when_it_arrives) {
  ports talker_ports = link(0, 0), listener_ports = link(1, 0);
  test_peer talker, listener;
  connect(talker, talker_ports.audio_in);
  connect(listener, listener_ports.audio_out);
  relay->set_audio_listener(1, 0);
  relay->select_audio_source(0);
  uint64_t sequence = 1;
  double mean = mean_ms(100, [&] {
    talker.send(talker_ports.audio_in, audio_datagram(sequence));
    bytes got;
    ASSERT_TRUE(listener.receive(got, 2));
    EXPECT_EQ(audio_datagram(sequence), got);
    ++sequence;
  });
  EXPECT_LT(mean, served_at_once_ms);
}

// A room server stand-in that can hold the relay thread inside a pass (in the event of a connect), so
// that datagrams sent meanwhile all wait together when the relay next reads.
class gated_sink : public media_event_sink {
 public:
  void media_core_event(int32_t, int32_t, uint64_t, uint64_t) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until the relay thread has come in `n` times in all; false after 5 s.
  bool wait_held(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int held_ = 0;
};

// The end of a stream: what waits together on several ports, and more than a pass reads on one, all goes
// out in the wake-ups that found it, with no datagram after it to wake the relay again. The receives wait
// only as a guard against a relay that never sends.
TEST(udp_server_stream_end, the_last_datagrams_waiting_together_are_relayed_without_more_traffic) {
  gated_sink gate;
  port_range range{0, 0};
  traffic_stats stats;
  udp_server relay(&gate, 3, "127.0.0.1");
  // Opened again before the relay stops, whatever failed, so that its thread is never left held.
  struct reopen {
    gated_sink& gate;
    ~reopen() { gate.open(); }
  } reopen_gate{gate};
  ASSERT_TRUE(relay.start());
  struct ports {
    uint16_t audio_in = 0, audio_out = 0, video_in = 0;
  } p[4];
  for (uint64_t cid = 0; cid < 4; ++cid)
    ASSERT_TRUE(relay.register_link(cid, 1, 1, p[cid].audio_in, p[cid].audio_out, p[cid].video_in, &range, &stats,
                                    loopback_address(1)));
  auto connect = [](test_peer& peer, uint16_t port) {
    peer.send(port, type_datagram(datagram_connect));
    bytes got;
    ASSERT_TRUE(peer.receive(got, 2)) << "no connect reply from port " << port;
  };
  test_peer talker, video, listener, viewer;
  connect(talker, p[0].audio_in);
  connect(video, p[0].video_in);
  connect(listener, p[1].audio_out);
  int32_t video_out = relay.connect_video(1, 0, &range, &stats);
  ASSERT_GT(video_out, 0);
  connect(viewer, static_cast<uint16_t>(video_out));
  relay.set_audio_listener(1, 0);
  relay.select_audio_source(0);
  ASSERT_TRUE(gate.wait_held(2));  // the talker's two connects

  struct burst {
    const char* name;
    size_t audio, video;
  };
  const burst bursts[] = {
      {"one datagram on each of two ports", 1, 1},
      {"two on one port", 2, 0},
      {"more than a pass reads from one port", 2 * static_cast<size_t>(udp_server::read_budget) + 1, 3},
  };
  // Each connect to one of these holds the relay thread in its pass while a burst is queued behind it.
  const uint16_t gates[] = {p[2].audio_in, p[2].video_in, p[3].audio_in};
  static_assert(std::size(gates) == std::size(bursts));
  test_peer latecomer;
  uint64_t sequence = 1;
  int held = 2;
  for (size_t k = 0; k < std::size(bursts); ++k) {
    const burst& b = bursts[k];
    SCOPED_TRACE(b.name);
    gate.close();
    latecomer.send(gates[k], type_datagram(datagram_connect));
    ASSERT_TRUE(gate.wait_held(++held));
    const uint64_t first = sequence;
    for (size_t i = 0; i < b.audio; ++i) talker.send(p[0].audio_in, audio_datagram(sequence++));
    for (size_t i = 0; i < b.video; ++i) video.send(p[0].video_in, video_datagram(300, static_cast<uint8_t>(i)));
    gate.open();
    bytes got;
    for (uint64_t s = first; s < sequence; ++s) {
      ASSERT_TRUE(listener.receive(got, 2)) << "audio " << s << " of " << sequence - 1 << " never came";
      EXPECT_EQ(audio_datagram(s), got);
    }
    for (size_t i = 0; i < b.video; ++i) {
      ASSERT_TRUE(viewer.receive(got, 2)) << "video " << i + 1 << " of " << b.video << " never came";
      EXPECT_EQ(video_datagram(300, static_cast<uint8_t>(i)), got);
    }
  }
}

TEST_F(udp_server_thread, an_idle_relay_waits_instead_of_spinning) {
  link(1);
  link(2);
  relay->remove_link(2);  // closed descriptors leave the poll set
  relay->wake(0);
  ASSERT_TRUE(relay->wait_passes(0, 2));
  uint64_t before = relay->pass_count(0);
  sleep_ms(150);
  // About ten passes of 15 ms; a thread that spun on a ready descriptor would run thousands.
  EXPECT_LE(relay->pass_count(0) - before, 40u);
}

TEST_F(udp_server_thread, idle_ports_do_not_wake_the_relay_between_health_checks) {
  std::vector<test_peer> peers(20);
  for (uint64_t cid = 0; cid < peers.size(); ++cid) connect(peers[cid], link(cid, 0).audio_out);
  relay->wake(0);
  ASSERT_TRUE(relay->wait_passes(0, 1));
  uint64_t before = relay->pass_count(0);
  sleep_ms(300);
  // At most one health check falls into the span; a relay that polled its ports would pass about 20 times.
  EXPECT_LE(relay->pass_count(0) - before, 2u);
}

// The once-a-second check runs on the clock, so tests drive it by hand while the thread runs.
class udp_server_thread_hand_clock : public udp_server_thread {
 protected:
  void SetUp() override {
    clock_set_manual(100000);
    udp_server_thread::SetUp();
  }
  void TearDown() override {
    relay.reset();
    clock_set_real();
  }
};

TEST_F(udp_server_thread_hand_clock, health_checks_follow_the_clock) {
  test_peer listener;
  connect(listener, link(1, 0).audio_out);
  // The check that runs first after start-up, then five more: no keep-alive yet; the sixth sends one.
  auto check = [&] {
    clock_advance(udp_server::check_period_ms + 1);
    ASSERT_TRUE(relay->wait_passes(0, 2));
  };
  for (int i = 0; i < 5; ++i) check();
  EXPECT_FALSE(listener.readable_now());
  check();
  bytes got;
  ASSERT_TRUE(listener.receive(got, 2));
  EXPECT_EQ(type_datagram(datagram_keepalive), got);
}

}  // namespace

}  // namespace pls
