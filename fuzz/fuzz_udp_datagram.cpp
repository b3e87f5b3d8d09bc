// Drives the media relay with datagrams from clients and strangers mixed with the room server's
// routing operations and health checks: real loopback sockets, a hand-driven clock.
// Input: records of [op][a][b][length lo][length hi][payload...]; a long send takes four payload bytes,
// its datagram's first, and the length as the datagram's size (up to the largest UDP datagram).
// A stranger's datagrams, of any size, never make a port fail.
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/port_range.h"
#include "engine/traffic_stats.h"
#include "engine/udp_socket.h"
#include "server/relay/media_datagram.h"
#include "server/relay/udp_server.h"

namespace pls {

namespace {

constexpr int users = 3;

uint32_t loopback(uint8_t last) { return htonl(0x7F000000u | last); }

// The largest datagram IPv4 carries.
constexpr size_t max_datagram = 65507;

struct failure_sink : media_event_sink {
  int failures = 0;
  void media_core_event(int32_t, int32_t code, uint64_t, uint64_t) override {
    if (code == media_event_port_failed) ++failures;
  }
};

struct peer {
  port_range range{0, 0};
  udp_socket socket{&range};
  explicit peer(uint8_t last) { socket.bind_in_range(1 << 18, 1 << 18, loopback(last)); }
  void send(uint16_t port, const uint8_t* data, size_t length) {
    if (port == 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = loopback(1);
    to.sin_port = htons(port);
    socket.send_to(data, length, 0, &to, sizeof to);
  }
  void drain() {
    uint8_t buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    while (socket.receive_from(buffer, sizeof buffer, MSG_DONTWAIT, &from, &length) >= 0) length = sizeof from;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    the_logger().console_mask = 0;
    the_logger().file_mask = 0;
    return true;
  }();
  (void)quiet;
  clock_set_manual(100000);
  failure_sink sink;
  port_range range(0, 0);
  traffic_stats stats;
  udp_server relay(&sink, 1, "127.0.0.1");
  std::vector<uint16_t> ports;  // every port number handed out, in order
  for (uint64_t cid = 0; cid < users; ++cid) {
    uint16_t p[3] = {0, 0, 0};
    relay.register_link(cid, 1, 1, p[0], p[1], p[2], &range, &stats, loopback(1));
    ports.insert(ports.end(), p, p + 3);
  }
  // The user's own address from two source ports, and a stranger on another address.
  peer senders[3] = {peer(1), peer(1), peer(2)};
  constexpr int stranger = 2;
  std::vector<uint8_t> long_datagram;
  // Sends from `from` and lets the relay read; a port that fails on a stranger's datagram is a fault.
  auto send_and_poll = [&](uint8_t from, uint8_t port, const uint8_t* bytes, size_t length) {
    if (!ports.empty()) senders[from % 3].send(ports[port % ports.size()], bytes, length);
    int failures = sink.failures;
    relay.poll_sockets();
    if (from % 3 == stranger && sink.failures != failures) __builtin_trap();
  };

  size_t at = 0;
  int records = 0;
  while (at + 5 <= size && records++ < 64) {
    uint8_t op = data[at], a = data[at + 1], b = data[at + 2];
    size_t length = data[at + 3] | (static_cast<size_t>(data[at + 4]) << 8);
    at += 5;
    size_t datagram_size = 0;
    if (op % 13 == 12) {
      datagram_size = length < max_datagram ? length : max_datagram;
      length = 4;
    }
    if (length > size - at) length = size - at;
    const uint8_t* payload = data + at;
    at += length;
    uint64_t ca = a % users, cb = b % users;
    switch (op % 13) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: send_and_poll(b, a, payload, length); break;
      case 5: relay.select_audio_source(ca); break;
      case 6: relay.set_audio_listener(ca, b & 1); break;
      case 7: (b & 1) ? relay.ignore_audio(ca, cb) : relay.unignore_audio(ca, cb); break;
      case 8: {
        int32_t port = relay.connect_video(ca, cb, &range, &stats);
        if (port > 0) ports.push_back(static_cast<uint16_t>(port));
        break;
      }
      case 9: relay.remove_video_channel(ca, cb); break;
      case 10:
        clock_advance(udp_server::check_period_ms * (1 + b % 90));
        relay.poll_sockets();
        break;
      case 11:
        if (b & 1) {
          relay.close_link_port(ca, static_cast<stream_kind>(b % 4));
        } else {
          relay.clear_audio_source();
        }
        break;
      case 12:
        // Mostly longer than the relay reads: its leading bytes, then the last of them repeated.
        long_datagram.assign(payload, payload + length);
        long_datagram.resize(datagram_size, length > 0 ? payload[length - 1] : 0);
        send_and_poll(b, a, long_datagram.data(), long_datagram.size());
        break;
    }
  }
  relay.poll_sockets();
  for (auto& s : senders) s.drain();
  clock_set_real();
  return 0;
}

}  // namespace pls
