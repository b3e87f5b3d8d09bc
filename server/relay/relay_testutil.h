#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/port_range.h"
#include "engine/traffic_stats.h"
#include "engine/udp_socket.h"
#include "server/relay/media_event_sink.h"
#include "server/relay/udp_server.h"
#include "server/relay/uring_sender.h"

namespace pls {

// Test helpers for the media relay: a room server stand-in that records media events, and a chat
// client's UDP socket on a loopback address.

struct recorded_event {
  int32_t room_id;
  int32_t code;
  uint64_t cid;
  uint64_t value;
  bool operator==(const recorded_event& o) const {
    return room_id == o.room_id && code == o.code && cid == o.cid && value == o.value;
  }
};

class fake_media_sink : public media_event_sink {
 public:
  void media_core_event(int32_t room_id, int32_t code, uint64_t cid, uint64_t value) override;
  // Everything recorded since the last call.
  std::vector<recorded_event> take();

 private:
  std::mutex mutex_;
  std::vector<recorded_event> events_;
};

// Network-order address of 127.0.0.x.
uint32_t loopback_address(uint8_t last = 1);

// One client-side UDP socket bound to 127.0.0.x on an ephemeral port.
class test_peer {
 public:
  explicit test_peer(uint8_t last_octet = 1);
  void send(uint16_t port, const std::vector<uint8_t>& bytes);
  // The next datagram, waiting up to `seconds`; false when none came.
  bool receive(std::vector<uint8_t>& out, int seconds = 1);
  bool readable_now();
  uint32_t address() const { return address_; }

 private:
  port_range range_{0, 0};  // port 0: the kernel picks a free port
  udp_socket socket_{&range_};
  uint32_t address_;
};

// Refuses send rings to every sender set up while it lives, as a kernel without them would.
class rings_refused {
 public:
  rings_refused() { uring_sender::allow_rings(false); }
  ~rings_refused() { uring_sender::allow_rings(true); }
  rings_refused(const rings_refused&) = delete;
  rings_refused& operator=(const rings_refused&) = delete;
};

std::vector<uint8_t> type_datagram(uint32_t type);
// An audio datagram of `length` bytes with the sequence number at bytes 12 to 19 and a marker byte.
std::vector<uint8_t> audio_datagram(uint64_t sequence, size_t length = 60, uint8_t marker = 0xA5);
std::vector<uint8_t> video_datagram(size_t length, uint8_t fill = 0x5A);

// A relay with a hand-driven clock and no thread: tests call step() for each polling step.
// Ports come from port 0, so the kernel hands out free ones.
class relay_harness {
 public:
  static constexpr int32_t room = 7;

  explicit relay_harness(const std::string& interface_value = "127.0.0.1");
  ~relay_harness();

  // One polling step without a health check.
  void step() { relay->poll_sockets(); }
  // Moves the clock past the next check time and runs that check step.
  void check_step();
  // Steps until `peer` has a datagram (the relay may need a step or two to see what was just sent).
  bool step_until_received(test_peer& peer, std::vector<uint8_t>& out);
  // Sends a connect to `port` and expects the 4-byte connect reply.
  void connect(test_peer& peer, uint16_t port);

  struct user {
    uint64_t cid = 0;
    uint16_t audio_in = 0, audio_out = 0, video_in = 0;
  };
  // Registers a user with both audio and video from 127.0.0.1.
  user add_user(uint64_t cid);

  fake_media_sink sink;
  port_range range{0, 0};
  traffic_stats stats;
  std::unique_ptr<udp_server> relay;
};

}  // namespace pls
