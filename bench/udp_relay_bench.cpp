// Relay throughput and added latency for one room: one talker heard by 10 listeners and 4 video
// publishers each watched by 3 users, with 200- and 1,200-byte datagrams, on loopback only. Each case
// offers a fixed rate for a bounded time; the same traffic goes through our relay and through two minimal
// reference relays (one thread; recv then send per datagram, or recvmmsg then one sendmmsg). The whole
// ladder of rates runs several times (PLS_BENCH_RUNS, default 3), the relays taking turns at each rate.
// The summary printed at the end gives, per run, the highest output rate each carries loss-free with p99
// latency under 50 ms (at that rate and every lower one); then the min and median over the runs of our
// ratio to each reference; the relay thread's CPU per delivered datagram at a light, a middle and a high
// rate (where small batches and large ones cost most); and the added latency of each at a light load.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/figures.h"
#include "bench/udp_reference_relay.h"
#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/port_range.h"
#include "engine/traffic_stats.h"
#include "engine/udp_socket.h"
#include "server/relay/media_datagram.h"
#include "server/relay/udp_server.h"

namespace pls {

namespace {

constexpr int listeners = 10;
constexpr int publishers = 4;
constexpr int viewers_per_publisher = 3;
// Outputs per round: one audio datagram to every listener, one video datagram per publisher to its viewers.
constexpr int outputs_per_round = listeners + publishers * viewers_per_publisher;
constexpr int inputs_per_round = 1 + publishers;
constexpr double traffic_seconds = 0.4;
constexpr size_t stamp_at = 24;  // send time in the payload (after the audio sequence number)

uint32_t loopback() { return bench_loopback(); }
int64_t now_ns() { return bench_now_ns(); }
using endpoint = bench_endpoint;

struct null_sink : media_event_sink {
  void media_core_event(int32_t, int32_t, uint64_t, uint64_t) override {}
};

// The room's client sockets: what sends into a relay and what receives from it.
struct room_clients {
  endpoint talker;
  endpoint video_in[publishers];
  endpoint audio_out[listeners];
  endpoint video_out[publishers][viewers_per_publisher];
  // Where the relay under test takes each input.
  uint16_t audio_target = 0;
  uint16_t video_target[publishers] = {};

  std::vector<endpoint*> receivers() {
    std::vector<endpoint*> r;
    for (auto& e : audio_out) r.push_back(&e);
    for (auto& row : video_out)
      for (auto& e : row) r.push_back(&e);
    return r;
  }
};

// Which listener watches publisher p in viewer slot v.
int viewer_of(int p, int v) { return (p * viewers_per_publisher + v) % listeners; }

// Our relay, set up as the room server would, every client connected.
class our_relay {
 public:
  explicit our_relay(room_clients& c) : relay_(&sink_, 1, "127.0.0.1") {
    the_logger().console_mask = 0;
    relay_.start();
    uint16_t ports[1 + listeners + publishers][3] = {};
    for (uint64_t cid = 0; cid < 1 + listeners + publishers; ++cid)
      relay_.register_link(cid, 1, 1, ports[cid][0], ports[cid][1], ports[cid][2], &range_, &stats_, loopback());
    connect(c.talker, ports[0][0]);
    c.audio_target = ports[0][0];
    for (int l = 0; l < listeners; ++l) {
      connect(c.audio_out[l], ports[1 + l][1]);
      relay_.set_audio_listener(1 + l, 0);
    }
    for (int p = 0; p < publishers; ++p) {
      uint64_t publisher = 1 + listeners + p;
      connect(c.video_in[p], ports[publisher][2]);
      c.video_target[p] = ports[publisher][2];
      for (int v = 0; v < viewers_per_publisher; ++v) {
        int32_t port = relay_.connect_video(1 + viewer_of(p, v), publisher, &range_, &stats_);
        connect(c.video_out[p][v], static_cast<uint16_t>(port));
      }
    }
    relay_.select_audio_source(0);
  }
  double cpu_seconds() const { return relay_.cpu_seconds(); }

 private:
  static void connect(endpoint& e, uint16_t port) { bench_connect(e, port); }

  null_sink sink_;
  port_range range_{0, 0};
  traffic_stats stats_;
  cpu_clocked_relay relay_;
};

// A reference relay carrying the same routes: the talker's audio to every listener, each publisher's
// video to its viewers.
template <class relay_type>
std::unique_ptr<relay_type> make_reference(room_clients& c) {
  std::vector<reference_relay::route_spec> specs;
  reference_relay::route_spec audio{audio_in_buffers, {}};
  for (auto& l : c.audio_out) audio.destinations.push_back(l.address());
  specs.push_back(audio);
  for (int p = 0; p < publishers; ++p) {
    reference_relay::route_spec video{video_in_buffers, {}};
    for (auto& v : c.video_out[p]) video.destinations.push_back(v.address());
    specs.push_back(video);
  }
  auto relay = std::make_unique<relay_type>(specs);
  c.audio_target = relay->input_port(0);
  for (int p = 0; p < publishers; ++p) c.video_target[p] = relay->input_port(1 + static_cast<size_t>(p));
  return relay;
}

struct run_result {
  double offered_out_pps;
  double delivered_pps;
  uint64_t expected;
  uint64_t received;
  double p50_ms, p99_ms;
  double relay_ns_per_out;  // the relay thread's CPU per datagram delivered
};

// Offers `rounds_per_second` for traffic_seconds and collects everything that arrives.
run_result run_traffic(room_clients& c, size_t size, double rounds_per_second, const std::function<double()>& cpu) {
  std::vector<endpoint*> receivers = c.receivers();
  for (auto* r : receivers) {  // leftovers of earlier runs
    uint8_t b[4096];
    sockaddr_in f{};
    socklen_t fl = sizeof f;
    while (r->socket.receive_from(b, sizeof b, 0, &f, &fl) >= 0) fl = sizeof f;
  }
  std::atomic<bool> sending{true};
  double cpu_before = cpu();
  bench_arrivals arrivals;
  arrivals.latencies.reserve(static_cast<size_t>(rounds_per_second * traffic_seconds * outputs_per_round) + 16);
  // Waits well past one polling period of the relay before taking the traffic as ended.
  std::thread collector([&] { arrivals.collect(receivers, sending, stamp_at, 100'000'000); });
  arrivals.wait_until_listening();

  std::vector<uint8_t> audio(size, 0xA0), video(size, 0xB0);
  make_type_datagram(datagram_audio, audio.data());
  make_type_datagram(datagram_video, video.data());
  uint64_t rounds = static_cast<uint64_t>(rounds_per_second * traffic_seconds);
  int64_t start = now_ns();
  double gap_ns = 1e9 / rounds_per_second;
  for (uint64_t i = 0; i < rounds; ++i) {
    int64_t due = start + static_cast<int64_t>(i * gap_ns);
    while (now_ns() < due) {
    }
    write_audio_sequence(audio.data(), i + 1);
    int64_t t = now_ns();
    std::memcpy(audio.data() + stamp_at, &t, sizeof t);
    c.talker.send(c.audio_target, audio.data(), audio.size());
    for (int p = 0; p < publishers; ++p) {
      t = now_ns();
      std::memcpy(video.data() + stamp_at, &t, sizeof t);
      c.video_in[p].send(c.video_target[p], video.data(), video.size());
    }
  }
  double elapsed = (now_ns() - start) / 1e9;
  sending = false;
  collector.join();

  run_result r{};
  r.expected = rounds * outputs_per_round;
  r.received = arrivals.received;
  r.offered_out_pps = rounds * outputs_per_round / elapsed;
  r.delivered_pps = arrivals.received / elapsed;
  r.p50_ms = arrivals.p50_ms;
  r.p99_ms = arrivals.p99_ms;
  r.relay_ns_per_out = arrivals.received ? (cpu() - cpu_before) * 1e9 / static_cast<double>(arrivals.received) : 0;
  return r;
}

constexpr int lowest_rate = 200;
// A rate counts as carried only when nothing was lost and the slowest 1 % still arrived within this.
constexpr double max_p99_ms = 50;
constexpr int tries_per_rate = 3;
// The rates at which the relays' CPU per datagram is compared: a light one, where each wake relays a
// datagram or two and the fixed costs of a wake show; one every relay carries; and a high one, where
// reads come in batches. These always run, even after a lower rate fell short.
constexpr int cpu_rates[] = {lowest_rate, 4000, 12000};
bool cpu_compared(int rate) {
  return std::find(std::begin(cpu_rates), std::end(cpu_rates), rate) != std::end(cpu_rates);
}

bool carried(const run_result& r) { return r.received >= r.expected && r.p99_ms < max_p99_ms; }

enum relay_kind : int { ours_kind = 0, reference_kind = 1, batched_kind = 2 };
constexpr int kinds = 3;
const char* const kind_names[kinds] = {"ours", "reference", "batched reference"};

int bench_runs() {
  const char* v = std::getenv("PLS_BENCH_RUNS");
  int n = v ? std::atoi(v) : 3;
  return n < 1 ? 1 : n;
}

// Highest loss-free delivered rate per (run, relay, size), for the closing summary.
struct summary {
  using key = std::tuple<int, int, size_t>;
  std::mutex mutex;
  std::map<key, double> best;
  std::map<key, bool> fell_short;  // a lower rate was not carried: higher ones do not count
  std::map<key, std::pair<double, double>> latency_at_best;
  std::map<key, std::pair<double, double>> latency_light;           // at the lowest offered rate
  std::map<std::tuple<int, int, size_t, int>, double> cpu_per_out;  // (run, kind, size, rate) at cpu_rates
  ~summary() {
    int runs = bench_runs();
    std::printf(
        "\nHighest output rate carried, with every lower rate, loss-free and with p99 under %.0f ms"
        " (datagrams/s delivered to clients):\n",
        max_p99_ms);
    for (size_t size : {200, 1200}) {
      for (int run = 0; run < runs; ++run) {
        std::printf("  %4zu bytes, run %d:", size, run + 1);
        for (int kind = 0; kind < kinds; ++kind) {
          auto l = latency_at_best[{run, kind, size}];
          std::printf("  %s %8.0f (p99 %.2f ms)", kind_names[kind], best[{run, kind, size}], l.second);
        }
        std::printf("\n");
      }
    }
    std::printf("Ours / reference over %d runs (min, median):\n", runs);
    for (size_t size : {200, 1200}) {
      for (int ref : {reference_kind, batched_kind}) {
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) {
          double r = best[{run, ref, size}];
          ratios.push_back(r > 0 ? best[{run, ours_kind, size}] / r : 0.0);
        }
        std::printf("  %4zu bytes vs %-17s  min %.2f  median %.2f\n", size, kind_names[ref],
                    *std::min_element(ratios.begin(), ratios.end()), median(ratios));
      }
    }
    std::printf(
        "Relay thread CPU per delivered datagram (median over runs), and ours / each reference (min and median of"
        " the runs' ratios):\n");
    for (int rate : cpu_rates) {
      for (size_t size : {200, 1200}) {
        std::printf("  %5d rounds/s %4zu bytes:", rate, size);
        std::vector<double> per_kind[kinds];
        for (int run = 0; run < runs; ++run) {
          for (int kind = 0; kind < kinds; ++kind) {
            auto it = cpu_per_out.find({run, kind, size, rate});
            per_kind[kind].push_back(it != cpu_per_out.end() ? it->second : 0.0);
          }
        }
        for (int kind = 0; kind < kinds; ++kind) std::printf("  %s %.0f ns", kind_names[kind], median(per_kind[kind]));
        for (int ref : {reference_kind, batched_kind}) {
          std::vector<double> ratios;
          for (int run = 0; run < runs; ++run) {
            double o = per_kind[ours_kind][static_cast<size_t>(run)], r = per_kind[ref][static_cast<size_t>(run)];
            if (o > 0 && r > 0) ratios.push_back(o / r);
          }
          if (ratios.empty()) ratios.push_back(0.0);
          std::printf("   vs %s %.2f / %.2f", ref == batched_kind ? "batched" : "reference",
                      *std::min_element(ratios.begin(), ratios.end()), median(ratios));
        }
        std::printf("\n");
      }
    }
    std::printf("Added latency at the lowest offered rate (%d rounds/s), median over runs:\n", lowest_rate);
    for (size_t size : {200, 1200}) {
      std::printf("  %4zu bytes:", size);
      for (int kind = 0; kind < kinds; ++kind) {
        std::vector<double> p50, p99;
        for (int run = 0; run < runs; ++run) {
          p50.push_back(latency_light[{run, kind, size}].first);
          p99.push_back(latency_light[{run, kind, size}].second);
        }
        std::printf("  %s p50 %.3f ms p99 %.2f ms", kind_names[kind], median(p50), median(p99));
      }
      std::printf("\n");
    }
  }
} the_summary;

void relay_case(benchmark::State& state) {
  int run = static_cast<int>(state.range(0));
  int kind = static_cast<int>(state.range(1));
  size_t size = static_cast<size_t>(state.range(2));
  double rounds_per_second = static_cast<double>(state.range(3));
  room_clients clients;
  std::unique_ptr<our_relay> ours;
  std::unique_ptr<reference_relay> ref;
  std::unique_ptr<batched_reference_relay> batched;
  std::function<double()> cpu;
  if (kind == ours_kind) {
    ours = std::make_unique<our_relay>(clients);
    cpu = [&] { return ours->cpu_seconds(); };
  } else if (kind == reference_kind) {
    ref = make_reference<reference_relay>(clients);
    cpu = [&] { return ref->cpu_seconds(); };
  } else {
    batched = make_reference<batched_reference_relay>(clients);
    cpu = [&] { return batched->cpu_seconds(); };
  }
  auto key = std::make_tuple(run, kind, size);
  bool skip;
  {
    std::lock_guard<std::mutex> lock(the_summary.mutex);
    skip = the_summary.fell_short[key] && !cpu_compared(static_cast<int>(rounds_per_second));
  }
  run_result r{};
  for (auto _ : state) {
    // A lower rate fell short in this run: this one cannot count, so its time is saved.
    if (skip) continue;
    // More tries when the first fell short, so one stall of a busy machine does not decide the rate.
    for (int attempt = 0; attempt < tries_per_rate; ++attempt) {
      r = run_traffic(clients, size, rounds_per_second, cpu);
      if (carried(r)) break;
    }
  }
  if (skip) {
    state.SetLabel(std::string(kind_names[kind]) + ", not run: a lower rate fell short");
    return;
  }
  double loss = r.expected ? 1.0 - static_cast<double>(r.received) / r.expected : 0;
  state.counters["offered_pps"] = r.offered_out_pps;
  state.counters["delivered_pps"] = r.delivered_pps;
  state.counters["loss_pct"] = loss * 100;
  state.counters["p50_ms"] = r.p50_ms;
  state.counters["p99_ms"] = r.p99_ms;
  state.counters["relay_ns_per_out"] = r.relay_ns_per_out;
  state.SetLabel(kind_names[kind]);
  std::lock_guard<std::mutex> lock(the_summary.mutex);
  if (rounds_per_second == lowest_rate) the_summary.latency_light[key] = {r.p50_ms, r.p99_ms};
  // At a high rate on a busy machine some loss is likely: the CPU per datagram delivered still compares.
  if (cpu_compared(static_cast<int>(rounds_per_second)) && r.received > 0)
    the_summary.cpu_per_out[{run, kind, size, static_cast<int>(rounds_per_second)}] = r.relay_ns_per_out;
  if (!carried(r)) {
    the_summary.fell_short[key] = true;
  } else if (!the_summary.fell_short[key]) {
    if (r.delivered_pps > the_summary.best[key]) {
      the_summary.best[key] = r.delivered_pps;
      the_summary.latency_at_best[key] = {r.p50_ms, r.p99_ms};
    }
  }
}

void relay_cases(benchmark::internal::Benchmark* b) {
  // Rounds per second; each round is 5 datagrams in and 22 out.
  // The relays take turns at each rate, so a change of load on the machine meets all of them.
  int runs = bench_runs();
  for (int run = 0; run < runs; ++run)
    for (int size : {200, 1200})
      for (int rate : {lowest_rate, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 10000, 12000, 14000, 16000, 20000,
                       24000, 32000, 40000})
        for (int kind = 0; kind < kinds; ++kind) b->Args({run, kind, size, rate});
}

BENCHMARK(relay_case)->Apply(relay_cases)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
