#pragma once
#include <netinet/in.h>
#include <sys/epoll.h>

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
#include "engine/udp_receive_batch.h"
#include "platform/ranked_mutex.h"
#include "server/relay/media_event_sink.h"
#include "server/relay/multimedia_link.h"
#include "server/relay/relay_send_batch.h"
#include "server/relay/udp_client.h"
#include "server/relay/uring_sender.h"

namespace pls {

class port_range;

// Socket buffer sizes of each port role (SO_RCVBUF, SO_SNDBUF). The in-ports take a client's bursts (a
// video key frame, audio held back by the client's network) while the relay thread is busy elsewhere.
struct udp_port_buffers {
  int32_t rcvbuf;
  int32_t sndbuf;
};
constexpr udp_port_buffers audio_in_buffers{262144, 15360};
constexpr udp_port_buffers audio_out_buffers{15360, 32768};
constexpr udp_port_buffers video_in_buffers{262144, 15360};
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
// of each user's video, and the "UDP_SERVER" thread. Each port is registered once with the relay's epoll
// set when it opens, so the thread sleeps until a datagram arrives or the once-a-second health check is
// due, and then touches only the ports that have something: an idle room costs almost nothing however
// many ports it has. What one read of a port relays goes to all its destinations with one system call
// (one sendmmsg per destination where the kernel offers no io_uring).
// The room server's work thread calls the public operations; the relay thread runs poll_sockets.
// links_mutex_ is always taken before ports_mutex_; the relay thread waits with neither held.
class udp_server : public thread_action {
 public:
  static constexpr uint64_t no_cid = ~uint64_t{0};
  // Pause after a pass of a thread index other than 0 (the relay runs none; its own passes wait in epoll).
  static constexpr int32_t poll_period_ms = 15;
  // The relay thread's stack: its depth is known and small (the poll loop, the relay and the send ring;
  // no recursion, no library code of unknown depth, datagram buffers on the heap), so it needs no 8 MB.
  static constexpr size_t relay_stack_bytes = 256 * 1024;
  static constexpr uint64_t check_period_ms = 1000;
  // Datagrams read from one port per pass, so one busy port cannot starve the others.
  static constexpr int32_t read_budget = 64;
  // Datagrams read with one system call.
  static constexpr unsigned read_batch = 64;
  // Datagrams sent with one system call, from any of the ports.
  static constexpr unsigned send_batch = 128;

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
  // One pass: waits up to `wait_ms` (never past the next health check, and with no mutex held) until a
  // port or `wake` (a descriptor, -1 for none) is readable, then reads what is ready on each port in key
  // order, runs the health check when it is due and deletes failed ports. With the default 0 it serves
  // only what is ready now: tests step the relay this way.
  void poll_sockets(int32_t wait_ms = 0, int wake = -1);

  // --- used by the links and ports ---
  // Opens one port under ports_mutex_: its key, or no_cid on failure; `port` gets its number.
  uint64_t open_port(port_range* range, traffic_stats* stats, uint64_t cid, stream_kind role, udp_port_buffers buffers,
                     uint16_t& port, uint64_t publisher, uint32_t allowed_address);
  void close_port(uint64_t port_key);
  // Relay thread, ports_mutex_ held: the datagram lies in the relay's receive batch. It is queued for
  // its listeners or viewers; flush_relayed sends what the read queued before the batch is read again.
  void relay_audio(uint8_t* datagram, size_t length, uint64_t sender);
  void relay_video(uint8_t* datagram, size_t length, uint64_t sender);
  void flush_relayed();
  void post_event(int32_t code, uint64_t cid, uint64_t value);

  // --- inspection ---
  bool describe_link(uint64_t cid, link_view& out);
  uint64_t audio_source();
  size_t open_port_count();
  // Ports waiting for their client's connect time out after this many checks (about 60 s).
  static constexpr int32_t connect_timeout_checks = 60;

 private:
  // A port ready in this pass and what epoll reported for it.
  struct ready_port {
    uint64_t key;
    uint32_t events;
    bool operator<(const ready_port& o) const { return key < o.key; }
  };
  // Tag of the wake descriptor in the epoll set (no port key reaches it).
  static constexpr uint64_t wake_tag = ~uint64_t{0};
  // Ready descriptors taken from epoll per wait; more wait for the next pass.
  static constexpr int max_events = 256;

  void unroute(udp_client* port);
  void queue_relayed(uint8_t* datagram, size_t length, uint64_t sender, stream_kind kind);
  // ports_mutex_ held: the epoll set follows `wake` (the caller's wake descriptor, -1 for none).
  void watch_wake(int wake);
  int32_t wait_limit(int32_t wait_ms);
  void serve_ready_ports();
  void check_and_serve_ports();
  void serve_port(udp_client* port, uint32_t events);
  void delete_failed_ports();
  // ports_mutex_ held: the port's descriptor leaves the epoll set before its socket closes.
  void unwatch(udp_client* port);

  media_event_sink* const sink_;
  const int32_t room_id_;
  uint32_t bind_address_ = 0;
  bool bind_address_valid_ = true;

  ranked_mutex ports_mutex_{lock_rank::relay_ports};
  std::map<uint64_t, std::unique_ptr<udp_client>> ports_;
  uint64_t next_port_key_ = 0;
  uint64_t next_check_ = 0;
  uint64_t audio_source_ = no_cid;
  std::map<uint64_t, udp_client*> audio_listeners_;
  std::map<uint64_t, std::map<uint64_t, udp_client*>> video_routes_;
  std::map<uint64_t, std::set<uint64_t>> audio_ignore_;
  std::vector<udp_client*> failed_;  // reused by every step, so relaying allocates nothing
  udp_receive_batch batch_{read_batch, udp_receive_buffer_size};
  // What the current read relays, from one sender and of one kind.
  relay_send_batch relayed_{read_batch};
  uint64_t relayed_sender_ = no_cid;
  stream_kind relayed_kind_ = stream_kind::audio_in;
  // What one read relays to all its listeners or viewers leaves with one system call where the kernel
  // allows; else with one sendmmsg per destination.
  uring_sender sender_{send_batch};

  // Every open port's descriptor, tagged with its key, and the wake descriptor; epoll_ctl needs no lock
  // against a wait in progress, and a key never comes back, so an event of a port closed meanwhile
  // finds no port. The arrays below are touched only by the thread in poll_sockets.
  int epoll_fd_ = -1;
  int watched_wake_ = -1;  // under ports_mutex_
  std::vector<epoll_event> events_;
  std::vector<ready_port> ready_;  // this pass's ready ports by ascending key
  int wake_fd_ = -1;               // the relay thread's wake descriptor, fetched on its first pass

  ranked_mutex links_mutex_{lock_rank::relay_links};
  std::map<uint64_t, std::unique_ptr<multimedia_link>> links_;

  ranked_mutex thread_ids_mutex_{lock_rank::thread_ids};
  std::vector<uint32_t> thread_ids_;
};

// Signed decimal text of a cid, as the log lines show it (-1 for none).
std::string cid_text(uint64_t cid);

}  // namespace pls
