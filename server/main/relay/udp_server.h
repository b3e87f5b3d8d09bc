#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/thread_action.h"
#include "engine/traffic_stats.h"
#include "server/main/relay/media_event_sink.h"
#include "server/main/relay/multimedia_link.h"
#include "server/main/relay/udp_client.h"

namespace pls {

class port_range;

// Socket buffer sizes of each port role (SO_RCVBUF, SO_SNDBUF); the receive size is also a port's read
// budget per polling step, so one busy video port cannot starve the others.
struct udp_port_buffers {
  int32_t rcvbuf;
  int32_t sndbuf;
};
constexpr udp_port_buffers audio_in_buffers{15360, 15360};
constexpr udp_port_buffers audio_out_buffers{15360, 32768};
constexpr udp_port_buffers video_in_buffers{102400, 15360};
constexpr udp_port_buffers video_out_buffers{15360, 32768};

// Bind address of the relay's ports from the global key "interface": empty -> 0 (any address);
// false when the text is not a dotted IPv4 address (then no port may open).
bool relay_bind_address(const std::string& interface_value, uint32_t& address);

// A copy of one link's fields, for the room server's statistics and for tests.
struct link_view {
  uint16_t audio_in_port = 0, audio_out_port = 0, video_in_port = 0;
  uint64_t audio_in_key = multimedia_link::no_key;
  uint64_t audio_out_key = multimedia_link::no_key;
  uint64_t video_in_key = multimedia_link::no_key;
  int32_t audio_open = 0, video_open = 0;
  std::map<uint64_t, uint64_t> connectors;
};

// The UDP media relay of one room: every client's ports, the routing of the current talker's audio and
// of each user's video, and the "UDP_SERVER" thread that polls the ports every 15 ms and checks their
// health once a second. The room server's work thread calls the public operations; the relay thread
// runs poll_sockets. links_mutex_ is always taken before ports_mutex_.
class udp_server : public thread_action {
 public:
  static constexpr uint64_t no_cid = ~uint64_t{0};
  static constexpr int32_t poll_period_ms = 15;
  static constexpr uint64_t check_period_ms = 1000;

  // `interface_value`: the global key "interface" (empty: any address).
  udp_server(media_event_sink* sink, int32_t room_id, const std::string& interface_value = "");
  ~udp_server() override;

  // Starts the "UDP_SERVER" thread; false when it could not be started.
  bool start();

  // --- links (room server's work thread) ---
  // `peer_address`: the client's chat connection address (network order); only it may connect the ports.
  // An out port is 0 when that port was not opened. False when no link was stored.
  bool register_link(uint64_t cid, uint8_t audio, uint8_t video, uint16_t& audio_in_port, uint16_t& audio_out_port,
                     uint16_t& video_in_port, port_range* range, traffic_stats* stats, uint32_t peer_address);
  void remove_link(uint64_t cid);
  // Audio in, video in or audio out of the cid's link.
  void close_link_port(uint64_t cid, stream_kind which);
  // The room server's answer to media event 1.
  void forget_link_port(uint64_t cid, uint64_t port_key);

  // --- routing (room server's work thread) ---
  void select_audio_source(uint64_t cid);
  void clear_audio_source();
  // remove non-zero: the cid's audio-out port stops receiving the room's audio; 0: it receives it.
  void set_audio_listener(uint64_t cid, int32_t remove);
  void ignore_audio(uint64_t listener, uint64_t talker);
  void unignore_audio(uint64_t listener, uint64_t talker);
  // The viewer's new video-out port number; 0 on failure; -1 when it already watches the publisher.
  int32_t connect_video(uint64_t viewer, uint64_t publisher, port_range* range, traffic_stats* stats);
  void remove_video_channel(uint64_t viewer, uint64_t publisher);

  // --- the relay thread ---
  int32_t work(int32_t index) override;
  void on_thread_started(uint32_t thread_id) override;
  // One polling step; returns the milliseconds to sleep.
  int32_t poll_sockets();

  // --- used by the links and ports ---
  // Opens one port under ports_mutex_: its key, or no_cid on failure; `port` gets its number.
  uint64_t open_port(port_range* range, traffic_stats* stats, uint64_t cid, stream_kind role, udp_port_buffers buffers,
                     uint16_t& port, uint64_t publisher, uint32_t allowed_address);
  void close_port(uint64_t port_key);
  // Relay thread, ports_mutex_ held: the datagram lies in the sending port's buffer.
  void relay_audio(uint8_t* datagram, size_t length, uint64_t sender);
  void relay_video(uint8_t* datagram, size_t length, uint64_t sender);
  void post_event(int32_t code, uint64_t cid, uint64_t value);

  // --- inspection ---
  bool describe_link(uint64_t cid, link_view& out);
  uint64_t audio_source();
  size_t open_port_count();
  // Ports waiting for their client's connect time out after this many checks (about 60 s).
  static constexpr int32_t connect_timeout_checks = 60;

 private:
  void remove_failed_port(udp_client* port);
  void unroute(udp_client* port);

  media_event_sink* const sink_;
  const int32_t room_id_;
  uint32_t bind_address_ = 0;
  bool bind_address_valid_ = true;

  std::mutex ports_mutex_;
  std::map<uint64_t, std::unique_ptr<udp_client>> ports_;
  uint64_t next_port_key_ = 0;
  uint64_t next_check_ = 0;
  uint64_t audio_source_ = no_cid;
  std::map<uint64_t, udp_client*> audio_listeners_;
  std::map<uint64_t, std::map<uint64_t, udp_client*>> video_routes_;
  std::map<uint64_t, std::set<uint64_t>> audio_ignore_;
  std::vector<udp_client*> failed_;  // reused by every step, so relaying allocates nothing

  std::mutex links_mutex_;
  std::map<uint64_t, std::unique_ptr<multimedia_link>> links_;

  std::mutex thread_ids_mutex_;
  std::vector<uint32_t> thread_ids_;
};

// Signed decimal text of a cid, as the log lines show it (-1 for none).
std::string cid_text(uint64_t cid);

}  // namespace pls
