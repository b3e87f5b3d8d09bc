#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tcp_socket.h"
#include "engine/thread_action.h"
#include "platform/ranked_mutex.h"

namespace pls {

class tcp_server;

// What a listener's notify target receives as EV_LISTENER_STATE whenever the listener is bound, fails to
// bind or is lost: its id and the port it is on (or tried). The group writes it and the target reads it
// here, so the two cannot part.
struct listener_notice {
  uint16_t id = 0;
  uint16_t port = 0;
  bool bound = false;

  std::string serialize() const;
  // Nothing when `data` is no notice.
  static std::optional<listener_notice> parse(const std::string& data);
  bool operator==(const listener_notice&) const = default;
};

// One listening port of the group. Owned by the group; touched only under the group's mutex.
struct listener_record {
  uint16_t id = 0;
  std::unique_ptr<tcp_socket_in> socket;  // absent while not bound
  tcp_server* notify_target = nullptr;    // receives EV_LISTENER_STATE (listener_notice)
  tcp_server* accept_target = nullptr;    // receives accepted sockets
  uint16_t bound_port = 0;
  uint16_t port = 0;         // preferred port
  uint16_t range_first = 0;  // both 0: no probing
  uint16_t range_last = 0;
  uint32_t bind_ip = 0;   // network order; 0 = all interfaces
  uint64_t retry_at = 0;  // clock_ms before which no bind is tried
  bool antiflood = false;
  int32_t antiflood_limit = 10;
  // Out of descriptors: the listener is not polled before this (clock_ms), and the episode was logged.
  uint64_t paused_until = 0;
  bool starved = false;
  uint64_t failed_accepts = 0;
  // What the log calls this listener when no port can be bound, with the settings that decide its port;
  // empty: only each failed bind is logged. The reason last logged for it, so that a retry every 5 s
  // that fails alike adds no line, and that reason before what holds the port was added to it: a retry
  // whose bare reason is unchanged does not look for the holder again.
  std::string settings;
  std::string unbound_reason;
  std::string bare_reason;
};

// Flood state of one remote address at one listener.
struct antiflood_entry {
  uint64_t window_end = 0;     // clock_ms
  uint64_t blocked_until = 0;  // clock_ms; 0: not blocked
  int32_t count = 0;
};

// Owns every listening TCP socket of the process and LISTENER_GROUP_THREAD, which binds them (preferred
// port, then the probing range), rebinds lost or unbound ones every 5 s, accepts connections and hands
// them to each listener's accept target, refusing addresses that flood a listener. The thread waits in
// poll() on the listening sockets and its wake-up descriptor until a connection arrives or its next
// job (a rebind, the flood table's purge) is due on the clock.
// One mutex guards everything and is held for a pass (not while waiting). The targets are called with
// it let go: a pass collects its accepted sockets and notices under the mutex and hands them over after,
// so a target that takes a lock of its own (or waits for one) never holds up a caller of the group, such
// as a component that moves a listener while holding the lock that target takes.
class tcp_listener_group final : public thread_action {
 public:
  static constexpr uint64_t retry_ms = 5000;
  // A burst of clients connecting at once waits in the backlog until the thread accepts it.
  static constexpr int listen_backlog = SOMAXCONN;
  static constexpr int max_accepts_per_pass = 250;  // the 251st hand-over ends the pass for a listener
  static constexpr int32_t antiflood_limit = 10;
  static constexpr uint64_t antiflood_window_ms = 10000;
  static constexpr uint64_t antiflood_block_ms = 300000;
  // Heap the thread faults in at its start for the records of the first connections it accepts (about
  // 0.7 KB each: a burst of 1,000 from a fresh start fits).
  static constexpr size_t warm_heap_bytes = size_t{1} << 20;
  static constexpr uint64_t purge_period_ms = 60000;
  static constexpr int32_t pause_after_failure_ms = 100;
  // accept() failing for want of descriptors (or memory) leaves the connection in the backlog, so the
  // listener stays readable: it rests this long instead of spinning.
  static constexpr uint64_t descriptor_backoff_ms = 1000;

  // Who holds a port a bind found in use, as the reason gives it (" (held by python3, pid 4242)"), or
  // empty. It walks every process's descriptors, so the group calls it only for a reason it is about to
  // log, and never while holding its mutex.
  using holder_lookup = std::function<std::string(uint16_t port)>;

  // Starts LISTENER_GROUP_THREAD at once. Without `lookup`, the holder is looked up in /proc.
  explicit tcp_listener_group(bool antiflood, holder_lookup lookup = nullptr);
  // Stops the thread, then closes every listening socket; no notifications.
  ~tcp_listener_group() override;

  // Adds a listener; with bind_now it binds at once (no notification) and returns the bound port, else
  // 0 and the thread binds it. An id already present changes nothing: its bound port (0 if unbound).
  // `settings` names the listener and the settings that decide its port (as "the main port (server_port
  // in x.conf)"): when no port can be bound, an error line gives it with the system's reason.
  uint16_t add_listener(uint16_t id, bool bind_now, uint16_t port, uint16_t range_first, uint16_t range_last,
                        tcp_server* notify_target, tcp_server* accept_target, uint32_t bind_address,
                        const std::string& settings = std::string());
  // Once it returns, the group calls the listener's targets no more: a hand-over to them under way on
  // the group's thread is waited for (except on that thread, in a target's own call). So a caller may
  // free the targets afterwards, and must not hold a lock that a target takes as it is handed a socket.
  bool remove_listener(uint16_t id);
  // The range of the next bind.
  bool set_port_range(uint16_t id, uint16_t first, uint16_t last);
  // A new port or address closes a bound socket; the listener is bound again in the next pass.
  bool set_port(uint16_t id, uint16_t port, uint32_t bind_address);

  int32_t work(int32_t index) override;

  // For tests and status: the bound port of a listener (0 when unbound or unknown), and how many
  // addresses its flood table holds.
  uint16_t bound_port(uint16_t id);
  // Why a listener with settings is not bound, as its error line gave it; empty once it is bound.
  std::string unbound_reason(uint16_t id);
  size_t antiflood_entries(uint16_t id);
  // accept() calls of a listener that failed other than for want of a waiting connection.
  uint64_t failed_accepts(uint16_t id);

 private:
  // A listening socket on the preferred port or else the first free port of the range; `port` is set
  // to the bound port. Null when no candidate could be bound or listen() failed; `failure` then says
  // why ("port 6005: address already in use, nor any port of 6000-10000"), without the holder.
  struct bind_failure {
    std::string reason;
    uint16_t busy_port = 0;  // the port whose holder the reason names, 0: none
    size_t holder_at = 0;    // where in `reason` the holder goes
  };
  std::unique_ptr<tcp_socket_in> bind_port(uint16_t& port, uint16_t range_first, uint16_t range_last,
                                           uint32_t bind_address, bind_failure& failure);
  // A failed bind of a listener with settings whose reason is new: its error line is due, with the holder
  // looked up outside the mutex; `notify` also tells the notify target once it is logged.
  struct pending_report {
    uint16_t id = 0;
    bind_failure failure;
    bool notify = false;
  };
  // Whether a failure needs an error line (and so a holder lookup); records the bare reason if so.
  static bool report_due(listener_record& listener, const bind_failure& failure);
  // Looks up the holders without the mutex, then logs and keeps each reason, once per reason. A report
  // that notifies (the thread's own only) queues its notice among the thread's calls.
  void report_unbound(std::vector<pending_report>& reports);
  // True to refuse a connection of `address` (network order) at listener `id`.
  bool check_antiflood(uint16_t id, int32_t limit, uint32_t address);
  void purge_antiflood(uint64_t now);
  uint16_t add_locked(uint16_t id, bool bind_now, uint16_t port, uint16_t range_first, uint16_t range_last,
                      tcp_server* notify_target, tcp_server* accept_target, uint32_t bind_address,
                      const std::string& settings, std::vector<pending_report>& reports);
  // The purge when due, binds that are due, and the poll set of the bound listeners; returns how long
  // the thread may wait.
  int prepare_pass(uint64_t now);
  void bind_if_due(listener_record& listener, uint64_t now);
  void serve_listener(listener_record& listener, short revents, uint64_t now);
  void accept_connections(listener_record& listener, uint64_t now);
  // Queues the notice for the listener's notify target; it goes out with the pass's other calls.
  void notify(listener_record& listener, bool bound, uint16_t port);
  // A call the group's thread makes to a target once the mutex is let go: an accepted socket (handle) for
  // an accept target, or a notice (handle -1) for a notify target.
  struct target_call {
    uint16_t id = 0;
    tcp_server* target = nullptr;
    int handle = -1;
    sockaddr_in remote{};
    std::string notice;
  };
  // Under the mutex: marks the listeners of the queued calls as being called.
  void mark_calling();
  // Without the mutex: makes the queued calls in their order (one accept batch per run of a target),
  // then lets a remove_listener that waits for them go on.
  void make_calls();

  holder_lookup holder_lookup_;
  ranked_mutex mutex_{lock_rank::listener_group};
  std::map<uint16_t, std::unique_ptr<listener_record>> listeners_;
  bool antiflood_;
  uint64_t next_purge_ = 0;
  // Per listener, by address: hashed, as a burst from many addresses looks up one per connection.
  std::map<uint16_t, std::unordered_map<uint32_t, antiflood_entry>> flood_;
  // The thread's own: poll_ids_[i] is the listener of poll_set_[i + 1].
  std::vector<pollfd> poll_set_;
  std::vector<uint16_t> poll_ids_;
  std::vector<pending_report> pending_reports_;
  // The thread's own: the calls of the current pass. Under the mutex: the listeners they are for, while
  // they are made, and the signal that they are done.
  std::vector<target_call> calls_;
  std::vector<uint16_t> calling_;
  ranked_condition_variable calls_done_;
  // The thread's heap, warmed at its first pass; the block that keeps the warm pages off the top.
  bool heap_warmed_ = false;
  void* heap_keeper_ = nullptr;
};

}  // namespace pls
