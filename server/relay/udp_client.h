#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/traffic_stats.h"
#include "engine/udp_receive_batch.h"
#include "engine/udp_socket.h"
#include "server/relay/media_datagram.h"
#include "server/relay/relay_send_batch.h"
#include "server/relay/uring_sender.h"

namespace pls {

class port_range;
class traffic_stats;
class udp_server;

enum udp_port_state : int32_t {
  port_unbound = 0,
  port_waiting = 1,    // bound; waits for the client's connect datagram
  port_connected = 2,  // peer fixed for the port's lifetime
};

// Results of udp_client::on_datagram.
enum udp_receive_result : int {
  receive_failed = 0,
  receive_handled = 1,
  receive_drained = 2,
};

// Longest datagram read; a longer one from the peer counts as no datagram.
constexpr size_t udp_receive_buffer_size = 4096;

// One UDP port of the media relay: its socket, handshake state, health counters and, for audio-out
// ports, the listener's sequence renumbering; its datagrams are read into the relay's shared batch.
// Owned by udp_server::ports; every member is used only under the relay's ports mutex (by the relay
// thread or by the room server's thread).
class udp_client {
 public:
  // `allowed_address` (network order) is the address of the owner's chat connection: only a connect
  // from it is accepted, so nobody else can take the port over.
  udp_client(port_range* range, traffic_stats* stats, udp_server* owner, uint64_t cid, uint64_t port_key,
             stream_kind role, int32_t rcvbuf, int32_t sndbuf, uint32_t bind_address, uint32_t allowed_address);
  ~udp_client();
  udp_client(const udp_client&) = delete;
  udp_client& operator=(const udp_client&) = delete;

  // Binds the socket (once) from the shared range and makes it non-blocking; false on failure.
  bool startup_connect();
  // The once-a-second health check; false: the port failed.
  bool second_tick();
  // Reads and handles at most `budget` datagrams waiting on the socket, `batch` holding them while they
  // are relayed; false: the port failed.
  bool read_ready(udp_receive_batch& batch, int32_t budget);
  // Handles one read: `result` bytes at `data` from `sender`, or -1 when the read yielded no datagram.
  // receive_failed, receive_handled or receive_drained.
  int on_datagram(uint8_t* data, ssize_t result, const sockaddr_in& sender);
  // Sends every datagram of `batch` to the peer, in order, once the client has connected. With a usable
  // `ring` they are queued there and leave with its next submit (the caller's, before the batch's bytes
  // are reused); else with one sendmmsg (more only after an error). With `rewrite` each audio datagram
  // goes out renumbered for this listener, and one that would fall below the listener's floor is dropped.
  void send_many(relay_send_batch& batch, bool rewrite, uring_sender* ring = nullptr);
  void rebase_sequence() { seq.rebase(); }

  uint16_t port() const { return socket_.bound_port(); }
  int handle() const { return socket_.handle(); }

  const uint64_t cid;
  const uint64_t port_key;
  uint64_t publisher_cid = ~uint64_t{0};
  const stream_kind role;  // what the port carries, also reported to the traffic statistics
  const int32_t rcvbuf;
  const int32_t sndbuf;
  const uint32_t bind_address;
  const uint32_t allowed_address;

  int32_t state = port_unbound;
  int32_t bound = 0;
  sockaddr_in peer{};
  int32_t send_enabled = 0;
  int32_t keepalive_seconds = 0;
  int32_t silence_seconds = 0;
  int32_t empty_reads = 0;
  int32_t waiting_seconds = 0;  // checks spent waiting for the client's connect
  uint32_t bytes_in_seen = 0;
  uint32_t bytes_out_seen = 0;
  uint32_t bytes_out_batched = 0;  // sent by send_many, which the socket's own counter does not see
  audio_sequence seq;

 private:
  bool from_peer(const sockaddr_in& sender) const;
  // Anyone but the peer, once the port is connected.
  bool from_stranger(const sockaddr_in& sender) const;
  void reply(uint32_t type, const sockaddr_in& to);
  void handle_connect(const sockaddr_in& sender);
  void report_traffic();

  udp_socket socket_;
  traffic_stats* stats_;
  udp_server* owner_;
};

// Bytes a 32-bit counter moved since `seen`, across one wrap of the counter.
inline uint32_t counter_delta(uint32_t now, uint32_t seen) { return now - seen; }

}  // namespace pls
