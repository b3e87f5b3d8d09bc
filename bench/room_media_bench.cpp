// One room through the whole room server: a talker heard by 200 listeners (50 datagrams/s of 200 bytes)
// and 20 publishers each watched by 10 of those users (30 datagrams/s of 1,200 bytes). The users enter
// through the room server's client connections, take the microphone, listen and open the videos with
// client messages; the media then runs through the room's relay. The same traffic, with the same
// destinations, goes through the reference relay in the same run. Reported: datagrams relayed per second,
// loss, and the added latency (median and 99th percentile) of each, with their ratios.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/udp_reference_relay.h"
#include "engine/logger.h"
#include "server/relay/media_datagram.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/testing/pls_server_media_testutil.h"

namespace pls {

namespace {

constexpr int listeners = 200;
constexpr int publishers = 20;
constexpr int viewers_per_publisher = 10;
constexpr int audio_per_second = 50;
constexpr int video_per_second = 30;
constexpr size_t audio_size = 200;
constexpr size_t video_size = 1200;
constexpr double traffic_seconds = 3;
constexpr size_t stamp_at = 24;  // send time in the payload (after the audio sequence number)

// Listener l watches publisher l / viewers_per_publisher.
int publisher_of(int listener) { return listener / viewers_per_publisher; }

// The client sockets: what sends into a relay and what receives from it.
struct clients {
  bench_endpoint talker;
  std::vector<std::unique_ptr<bench_endpoint>> video_in, audio_out, video_out;  // video_out per listener
  uint16_t audio_target = 0;
  std::vector<uint16_t> video_target = std::vector<uint16_t>(publishers);

  clients() {
    for (int p = 0; p < publishers; ++p) video_in.push_back(std::make_unique<bench_endpoint>());
    for (int l = 0; l < listeners; ++l) {
      audio_out.push_back(std::make_unique<bench_endpoint>());
      video_out.push_back(std::make_unique<bench_endpoint>());
    }
  }
  std::vector<bench_endpoint*> receivers() {
    std::vector<bench_endpoint*> r;
    for (auto& e : audio_out) r.push_back(e.get());
    for (auto& e : video_out) r.push_back(e.get());
    return r;
  }
};

packet with_nick(uint32_t id, const std::string& nick) {
  packet p(id);
  p.add(0, nick);
  return p;
}

// The room server's room, every user in through his client connection, every port connected.
class our_room {
 public:
  explicit our_room(clients& c) : room_("log_level=0\n", false) {
    the_logger().console_mask = 0;
    room_.connect_sockets = false;
    media_user& talker = room_.add("talker");
    std::vector<media_user*> users;
    // Viewers without a free-video limit: the streams stay open for the whole run.
    for (int l = 0; l < listeners; ++l)
      users.push_back(&room_.add("l" + std::to_string(l), [](pls_connection& u) {
        u.video_time_limit = 0;
        u.video_delay = 0;
      }));
    std::vector<media_user*> pubs;
    int refused = 0;
    for (int p = 0; p < publishers; ++p) {
      pubs.push_back(&room_.add("p" + std::to_string(p), [](pls_connection& u) {
        u.has_video = true;
        u.video_format = 0x02;
      }));
      bench_connect(*c.video_in[static_cast<size_t>(p)], pubs.back()->video_in_port);
      c.video_target[static_cast<size_t>(p)] = pubs.back()->video_in_port;
    }
    bench_connect(c.talker, talker.audio_in_port);
    c.audio_target = talker.audio_in_port;
    talker.client.send(packet(PACKET_TYPE_TALK_REQUEST));
    for (int l = 0; l < listeners; ++l) {
      media_user& u = *users[static_cast<size_t>(l)];
      bench_connect(*c.audio_out[static_cast<size_t>(l)], u.audio_out_port);
      packet listen(PACKET_TYPE_VIDEO_PAUSE);
      listen.add(0, uint32_t{0});
      u.client.send(listen);
      u.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "p" + std::to_string(publisher_of(l))));
      auto granted = u.client.wait_for(MESSAGE_VIDEO_STREAM);
      if (granted && granted->get_field(0).get_u16() != 0) {
        bench_connect(*c.video_out[static_cast<size_t>(l)], granted->get_field(0).get_u16());
      } else {
        ++refused;
      }
    }
    room_.messages(talker);
    if (refused) std::fprintf(stderr, "%d video opens refused\n", refused);
  }

 private:
  media_room room_;
};

std::unique_ptr<reference_relay> make_reference(clients& c) {
  std::vector<reference_relay::route_spec> specs;
  reference_relay::route_spec audio{audio_in_buffers, {}};
  for (auto& l : c.audio_out) audio.destinations.push_back(l->address());
  specs.push_back(audio);
  for (int p = 0; p < publishers; ++p) {
    reference_relay::route_spec video{video_in_buffers, {}};
    for (int l = 0; l < listeners; ++l)
      if (publisher_of(l) == p) video.destinations.push_back(c.video_out[static_cast<size_t>(l)]->address());
    specs.push_back(video);
  }
  auto relay = std::make_unique<reference_relay>(specs);
  c.audio_target = relay->input_port(0);
  for (int p = 0; p < publishers; ++p)
    c.video_target[static_cast<size_t>(p)] = relay->input_port(1 + static_cast<size_t>(p));
  return relay;
}

struct run_result {
  uint64_t expected = 0, received = 0;
  double seconds = 0, p50_ms = 0, p99_ms = 0;
  double delivered_per_second() const { return seconds > 0 ? received / seconds : 0; }
  double loss_pct() const { return expected ? 100.0 * (1.0 - static_cast<double>(received) / expected) : 0; }
};

// One send: the talker's datagram (publisher -1) or a publisher's, at its due time.
struct send_event {
  int64_t due_ns;
  int publisher;
};

run_result run_traffic(clients& c) {
  std::vector<send_event> plan;
  for (int i = 0; i < audio_per_second * traffic_seconds; ++i)
    plan.push_back({i * 1'000'000'000LL / audio_per_second, -1});
  for (int p = 0; p < publishers; ++p) {
    // Publishers spread over the frame period, as independent cameras are.
    int64_t offset = p * (1'000'000'000LL / video_per_second) / publishers;
    for (int i = 0; i < video_per_second * traffic_seconds; ++i)
      plan.push_back({offset + i * 1'000'000'000LL / video_per_second, p});
  }
  std::sort(plan.begin(), plan.end(), [](const send_event& a, const send_event& b) { return a.due_ns < b.due_ns; });

  std::vector<bench_endpoint*> receivers = c.receivers();
  std::atomic<bool> sending{true};
  bench_arrivals arrivals;
  arrivals.latencies.reserve(plan.size() * viewers_per_publisher * 2);
  std::thread collector([&] { arrivals.collect(receivers, sending, stamp_at, 200'000'000); });
  arrivals.wait_until_listening();

  std::vector<uint8_t> audio(audio_size, 0xA0), video(video_size, 0xB0);
  make_type_datagram(datagram_audio, audio.data());
  make_type_datagram(datagram_video, video.data());
  run_result r;
  uint64_t sequence = 0;
  int64_t start = bench_now_ns();
  for (const send_event& e : plan) {
    while (bench_now_ns() < start + e.due_ns) {
    }
    int64_t t = bench_now_ns();
    if (e.publisher < 0) {
      write_audio_sequence(audio.data(), ++sequence);
      std::memcpy(audio.data() + stamp_at, &t, sizeof t);
      c.talker.send(c.audio_target, audio.data(), audio.size());
      r.expected += listeners;
    } else {
      std::memcpy(video.data() + stamp_at, &t, sizeof t);
      c.video_in[static_cast<size_t>(e.publisher)]->send(c.video_target[static_cast<size_t>(e.publisher)], video.data(),
                                                         video.size());
      r.expected += viewers_per_publisher;
    }
  }
  r.seconds = (bench_now_ns() - start) / 1e9;
  sending = false;
  collector.join();
  r.received = arrivals.received;
  r.p50_ms = arrivals.p50_ms;
  r.p99_ms = arrivals.p99_ms;
  return r;
}

struct summary {
  run_result results[2];
  bool ran[2] = {};
  ~summary() {
    if (!ran[0] || !ran[1]) return;
    const run_result& o = results[0];
    const run_result& f = results[1];
    std::printf("\nOne room: 1 talker to %d listeners, %d publishers to %d viewers each (%.0f s):\n", listeners,
                publishers, viewers_per_publisher, traffic_seconds);
    std::printf("  room server: %8.0f datagrams/s relayed, loss %.3f %%, added latency p50 %.3f ms, p99 %.3f ms\n",
                o.delivered_per_second(), o.loss_pct(), o.p50_ms, o.p99_ms);
    std::printf("  reference:   %8.0f datagrams/s relayed, loss %.3f %%, added latency p50 %.3f ms, p99 %.3f ms\n",
                f.delivered_per_second(), f.loss_pct(), f.p50_ms, f.p99_ms);
    std::printf("  ratio ours/reference: relayed %.3f, p50 %.2f, p99 %.2f\n",
                f.delivered_per_second() > 0 ? o.delivered_per_second() / f.delivered_per_second() : 0.0,
                f.p50_ms > 0 ? o.p50_ms / f.p50_ms : 0.0, f.p99_ms > 0 ? o.p99_ms / f.p99_ms : 0.0);
  }
} the_summary;

void room_case(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));  // 0 the room server, 1 the reference relay
  clients c;
  std::unique_ptr<our_room> ours;
  std::unique_ptr<reference_relay> ref;
  if (kind == 0) {
    ours = std::make_unique<our_room>(c);
  } else {
    ref = make_reference(c);
  }
  run_result r;
  for (auto _ : state) r = run_traffic(c);
  state.counters["relayed_per_s"] = r.delivered_per_second();
  state.counters["loss_pct"] = r.loss_pct();
  state.counters["p50_ms"] = r.p50_ms;
  state.counters["p99_ms"] = r.p99_ms;
  state.SetLabel(kind == 0 ? "room server" : "reference");
  the_summary.results[kind] = r;
  the_summary.ran[kind] = true;
}

BENCHMARK(room_case)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
