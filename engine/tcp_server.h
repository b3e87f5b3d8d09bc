#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/heap_trim.h"
#include "engine/tcp_connection_proto.h"
#include "engine/thread_action.h"
#include "platform/ranked_mutex.h"

namespace pls {

class traffic_stats;

// One queued piece of work for a server's work thread.
struct server_event {
  uint64_t cid = ~uint64_t{0};  // all ones: no connection; 0: listener notifications, local console
  int32_t code = 0;
  int32_t direction = 0;  // 1 incoming, 2 outgoing
  std::string data;       // often a serialized packet; empty for the core's own events
};

// Event codes of the server core; every other code belongs to the server that handles it.
enum server_event_code : int32_t {
  EV_CONNECTION_CLOSED = -1,
  EV_CONNECTED = -2,
  EV_LISTENER_STATE = 66113,
};

// Base of every TCP server: owns its connections (by cid), the queue of events for the derived server,
// and two threads.
//
// SERVER_SOCKET_THREAD does all socket input, and the output that has to wait. It waits in epoll over its
// connections and its wake-up descriptor, with connections_mutex released, until bytes arrive, a socket
// can take queued bytes, another thread wakes it (send_data, a new connection) or a deadline falls due.
// It then serves the ready connections one turn each, holding connections_mutex for one turn at a time;
// what it reads becomes events on the queue.
//
// SERVER_WORK_THREAD runs the derived server: on_timer every timer_period_ms and one on_event call per
// queued event, with no core mutex held. It waits for the next event or its next timer, spinning up to
// work_spin_us (set_work_spin) first while events come close together. The socket thread wakes it once
// the turn that queued its first event has released connections_mutex (for a pass's last turn, once the
// next pass's look at the table has released it, just before the wait), so it does not wake to find the
// lock held.
//
// Other threads only queue events (insert_packet) or use the cid operations (send_data, close requests).
//
// Lock order: connections_mutex, then events_mutex or set_aside_mutex_; never the other way round.
//
// Writing. Bytes a handler sends go to the socket at once when nothing waits before them on that
// connection. When the socket thread holds connections_mutex, the work thread does not wait for it: it
// sets the bytes aside (bytes the caller keeps are waited for instead, unless bytes for that connection
// are set aside already), and whichever thread next holds the mutex writes them first, in order (the
// socket thread at its next turn or at the end of its pass, or the work thread). Whatever the socket does
// not take at once waits in the connection's queue.
//
// Bounds. What one connection may have waiting is bounded both ways: the events its reads queued for the
// work thread (tcp_connection_proto::set_input_queue_limit) and the bytes queued for its socket
// (set_send_queue_limit). A connection over either is closed at once, without another read; the events
// still queued for it are dropped, and so are those the work thread took already (but its
// EV_CONNECTION_CLOSED). What a close frees (the bytes queued for the connection, and the events of one
// over its bound) counts toward a heap trim of the server's own, and so does a queue that drains after
// holding large_queue_bytes or more.
//
// A server that bounds what all its connections may have waiting together (answers_budget) counts their
// queues (count_queued_bytes), and per tenant (set_queue_tenant), and closes those that hold their
// tenant's queue too long (close_held_queues).
//
// Coalescing. The work thread writes what its pass queued (and what was sent with send_coalesced) itself:
// at the end of a pass that leaves no event waiting, or once it has held it coalesce_ms while events keep
// coming. During a burst of notices to many connections it holds them burst_coalesce_ms, waiting events
// or not; bytes other than notices still go out when the event that sent them is handled. So a pass wakes
// the socket thread once at most, and only when a socket was full or a close began.
class tcp_server : public thread_action {
 public:
  static constexpr int32_t work_thread = 0;  // thread indexes
  static constexpr int32_t socket_thread = 1;
  static constexpr uint64_t timer_period_ms = 1000;
  // The longest sleep of a work thread whose timer is idle: it only bounds a wake that never came.
  static constexpr int32_t idle_timer_wait_ms = 60000;
  static constexpr uint64_t connect_check_period_ms = 2000;
  // The shutdown grace ends on whole seconds of the calendar clock: while one runs, the socket thread
  // looks again this often.
  static constexpr int grace_check_ms = 250;
  static constexpr size_t max_event_data = 20971520;
  // What a queued event costs a connection's input bound beside its data (the record, its place in the queue).
  static constexpr size_t event_overhead = sizeof(server_event) + 16;
  static_assert(event_overhead <= tcp_connection_proto::request_room, "a request's event must fit its room");
  static constexpr size_t max_bytes_per_pass = 32768;
  // The longest a work-thread pass holds what its handlers sent coalesced.
  static constexpr uint64_t coalesce_ms = 10;
  // During a burst (a flush of the held writes reached burst_connections connections within the last
  // burst_memory_ms) they are held this long, even while no event waits: each connection then gets the
  // notices of a whole burst window in one write instead of one write per pass. A room refilling at
  // 1,000 joins a second writes each of its users 5 times a second instead of 20.
  static constexpr uint64_t burst_coalesce_ms = 200;
  static constexpr size_t burst_connections = 64;
  static constexpr uint64_t burst_memory_ms = 2 * burst_coalesce_ms;
  // While events come close together, the work thread spins this long for the next one before it
  // sleeps: waking a sleeping thread costs more than a round trip's own work on a virtual machine.
  static constexpr uint32_t work_spin_us = 100;

  explicit tcp_server(bool outgoing);
  // A server destroyed without stop() logs "server is not cleaned up!" and stops itself. Derived
  // servers whose handlers use their own members must call stop() in their own destructor.
  ~tcp_server() override;

  // Starts SERVER_WORK_THREAD (index 0), then SERVER_SOCKET_THREAD (index 1).
  void start();
  // Before start(): how long the work thread spins for its next event (0: it never spins).
  void set_work_spin(uint32_t us) { work_spin_us_ = us; }
  // Joins both threads (once), then deletes every connection and discards queued events unhandled.
  // Call from a thread that is not one of the server's own.
  void stop();

  int32_t work(int32_t index) override;

  // A listener hands over an accepted socket; the base has no use for it and closes it.
  virtual void on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote);
  virtual void hook(uint16_t listener_id, int handle, const sockaddr_in& remote);
  // The accept filter for a connection being registered (runs on the registering thread).
  virtual bool accept_connection(tcp_connection_proto* connection) = 0;
  // Every 1000 ms on the work thread, while timer_idle() says there is something to do.
  virtual void on_timer() = 0;
  // Whether on_timer has nothing to do until an event comes: the work thread then sleeps until one comes
  // or wake(work_thread) is called, instead of waking every timer_period_ms for nothing (an idle
  // console's clients). A server that says so wakes the thread whenever another thread gives on_timer
  // something to do. Asked on the work thread at the end of each pass.
  virtual bool timer_idle() { return false; }
  // One call per queued event on the work thread, without any core mutex held.
  virtual void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) = 0;
  // After an incoming connection was registered, outside the connections mutex.
  virtual void on_connection_added(uint64_t cid);

  // Registers an incoming connection (state 1); the server owns it from now on.
  void IncomingConnection(std::unique_ptr<tcp_connection_proto> connection);
  // What another server read of a socket it hands over: the event its first message makes here (direction
  // 1), and the bytes that followed that message.
  struct moved_input {
    std::string first_message;
    int32_t event = 0;
    std::string following;
  };
  // Registers a connection moved in from another server with what that server read of it. The event is
  // queued and the bytes go to on_data before the socket is read here, so the client's bytes keep their
  // order however soon it sends more.
  void IncomingConnection(std::unique_ptr<tcp_connection_proto> connection, moved_input&& input);
  // Opens an outgoing connection (state 2, remote and connect_deadline set) from `local_address`
  // (network order, 0 = any). The outcome arrives as EV_CONNECTED or EV_CONNECTION_CLOSED (direction 2).
  bool create_connection(std::unique_ptr<tcp_connection_proto> connection, uint32_t local_address);

  // Queue an event for the work thread; data over 20971520 bytes is dropped. Any thread.
  void insert_packet(const std::string& data, uint64_t cid, int32_t code, int32_t direction);
  void insert_packet(std::string&& data, uint64_t cid, int32_t code, int32_t direction);
  // Asks the work thread to drop the connection (EV_CONNECTION_CLOSED); abrupt, unsent data is lost.
  void send_close_request(uint64_t cid, int32_t direction);
  // The same for an outgoing connection (direction 2).
  void send_close_request(uint64_t cid);
  // Asks for the connection's graceful close: send_data with no bytes.
  void close_gracefully(uint64_t cid);
  // Takes the oldest queued event off the queue, for a caller that reads events itself instead of the
  // work thread. False when the queue is empty or the copy fails (logged).
  bool get_data(std::string& data, uint64_t& cid, int32_t& code);
  // Queue bytes on a connection; empty data asks for its graceful close. Unknown cids are ignored. When
  // nothing waits before them and the socket takes them, they are written at once.
  void send_data(const std::string& data, uint64_t cid);
  void send_data(std::string&& data, uint64_t cid);
  // The same bytes for many connections: queued without a copy.
  void send_shared(const std::shared_ptr<const std::string>& data, uint64_t cid);
  // Like send_shared, but written together with whatever else the connection gets in this work-thread
  // pass (within coalesce_ms): for notices that come in bursts, such as joins to a room. In the order sent.
  void send_coalesced(const std::shared_ptr<const std::string>& data, uint64_t cid);
  // send_coalesced of the same bytes for each of `cids` in turn, one lock per fan_out_group of them: a
  // notice to a whole room costs one walk of the table when the cids ascend. Unknown cids are skipped.
  void send_coalesced(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids);
  // The same for send_shared (a chat line to a room): written at once where nothing waits.
  void send_shared(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids);
  // Connections served per hold of the table by those two: the socket thread waits for one group at most.
  static constexpr size_t fan_out_group = 64;
  // Work thread, inside a pass: until uncork(), the bytes send_data gives `cid` are gathered and go out
  // in one write, so a handler that answers with many small messages (a login's answers) costs one
  // system call instead of one per message. Anything else for that connection (shared bytes, notices,
  // its close or removal) sends the gathered bytes first, so the order holds. A cork on another
  // connection is released first. Outside a work pass both do nothing.
  void cork(uint64_t cid);
  void uncork();
  // The corked connection (work thread; all ones: none).
  uint64_t corked() const { return corked_cid_; }
  // The memory the cork buffer holds (work thread). One grown for a burst of logins (to a user list) is
  // kept while the burst lasts; the first timer after it gives back one over idle_cork_bytes.
  size_t cork_capacity() const { return corked_.capacity(); }
  static constexpr size_t idle_cork_bytes = 16384;
  // What `cid` was sent while corked, for a caller that writes a long frame in place at its end (only
  // appending): one copy less than building it apart. Null unless `cid` is corked in this pass.
  std::string* corked_buffer(uint64_t cid);
  // Deletes the connection at once (no graceful shutdown); unknown cids are ignored.
  void remove_connection(uint64_t cid);
  // Writes `data` after whatever waits for the connection to its socket now, as far as the socket takes
  // them, and closes the connection at once, with no graceful close and no grace: for a refusal's few
  // bytes, so that turning a crowd away holds no descriptor for it. What the peer sent and nobody read is
  // discarded first, so that the close does not reset the connection under the answer. EV_CONNECTION_CLOSED
  // follows as for any close. Bytes a connection holds back (a TLS handshake's) are lost with it; unknown
  // cids are ignored.
  void send_and_close(const std::string& data, uint64_t cid);
  // The same for a thread whose own work must not wait for the close (a listener's, accepting a burst):
  // the connection leaves the table now, and the socket thread closes it at the start of its next pass.
  // Within an accept_batch for this server, the socket thread is woken once, when the batch ends.
  void remove_connection_soon(uint64_t cid);

  // A listener's run of hand-overs to `server` (null: none) on this thread: what they leave for the socket
  // thread to close wakes it once, at the end, instead of once per hand-over.
  class accept_batch {
   public:
    explicit accept_batch(tcp_server* server);
    ~accept_batch();
    accept_batch(const accept_batch&) = delete;
    accept_batch& operator=(const accept_batch&) = delete;

   private:
    friend class tcp_server;
    tcp_server* server_;
    accept_batch* saved_;
    bool wake_needed_ = false;
  };
  void set_trusted(uint64_t cid, bool trusted);
  void set_connection_stats(uint64_t cid, traffic_stats* stats);

  size_t connection_count();
  bool is_outgoing() const { return outgoing_; }

  // Before connections register: the bytes queued on every connection of this server (what their queues
  // cost against their send bounds) are summed from now on, for a server that bounds them together.
  void count_queued_bytes();
  // That sum now (0 when not counted). Any thread.
  size_t queued_bytes_total() const { return queued_total_ ? queued_total_->load(std::memory_order_relaxed) : 0; }
  // Counts the connection's queue into `tenant` (the sum of its tenant's queues, null: none) from now on,
  // and what it holds now moves there. Unknown cids are ignored. Any thread but the socket thread.
  void set_queue_tenant(uint64_t cid, std::shared_ptr<std::atomic<size_t>> tenant);
  // Closes, as over its send bound, every connection counted into one of `tenants` whose queue has held
  // bytes `held_ms` without draining (a peer that reads nothing or only a trickle); how many it closed.
  // Any thread but the socket thread.
  size_t close_held_queues(const std::vector<const std::atomic<size_t>*>& tenants, uint64_t held_ms);
  // The connections whose queues hold bytes their peers have not taken yet, in ascending order. Any thread but
  // the socket thread.
  std::vector<uint64_t> connections_holding();
  // A queue that drains after holding this much leaves that much free among the heap's pages, as a close
  // of the connection would: it counts toward the heap trim.
  static constexpr size_t large_queue_bytes = 1024 * 1024;
  // Whether freed memory waits for the heap trim (which runs once a quiet spell has passed). Any thread.
  bool heap_trim_waiting() const { return trim_waiting_.load(std::memory_order_relaxed); }

 protected:
  // One pass of the work thread: the timer when due, then the queued events. Returns the milliseconds
  // to its next timer (the thread waits that long unless an event wakes it).
  int32_t process_events();
  // One pass of the socket thread: waits for readiness (not at all without threads, as when a test drives
  // the passes by hand), then serves the ready connections. Returns 0: the wait is its own.
  int32_t poll_sockets();

  // Takes connections_mutex for a derived server's own work on its connections. On the work thread, what its
  // pass set aside while the socket thread held the lock is written first, so that those bytes keep their
  // place before whatever the caller does to the connection (a TLS layer, a hand-over, a removal).
  std::unique_lock<ranked_mutex> lock_connections();

  // For a derived server that queued bytes on a connection itself, with connections_mutex held (as it
  // must, when sending and changing the connection has to be one step for the socket thread): the
  // socket thread writes them in its next pass, as it would after send_data.
  void queue_written_locked(uint64_t cid);

  std::map<uint64_t, std::unique_ptr<tcp_connection_proto>> connections;
  ranked_mutex connections_mutex{lock_rank::tcp_connections};
  std::deque<server_event> events;
  ranked_mutex events_mutex{lock_rank::tcp_events};

 private:
  using connection_map = std::map<uint64_t, std::unique_ptr<tcp_connection_proto>>;

  // After a pass that failed, so that a fault that repeats does not spin a core.
  static constexpr int32_t pause_after_failure_ms = 100;

  // Appends an event (a failure to append is logged with `failure_text`) and wakes the work thread.
  template <typename Data>
  void queue_event(Data&& data, uint64_t cid, int32_t code, int32_t direction, const char* failure_text);
  void push_closed(uint64_t cid, int32_t direction);
  template <typename Data>
  void queue_data(Data&& data, uint64_t cid, bool coalesce);
  // queue_data's work under connections_mutex; true when the socket thread is to be woken.
  template <typename Data>
  bool send_locked(Data&& data, uint64_t cid, bool coalesce);
  template <typename Data>
  bool send_to_locked(tcp_connection_proto& connection, uint64_t cid, Data&& data, bool coalesce);
  // The connection `cid` found from `it` on (ascending cids step along the table); end() when unknown.
  connection_map::iterator step_to(connection_map::iterator it, uint64_t cid);
  void send_to_each(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids, bool coalesce);
  // Work thread: keeps bytes for the socket thread's pass or its own next acquisition of the lock, as the
  // lock was busy or bytes for `cid` wait already.
  void set_aside(std::string&& bytes, std::shared_ptr<const std::string> shared, uint64_t cid, bool coalesce);
  bool set_aside_for(uint64_t cid);
  // Under connections_mutex, on either thread: sends what was set aside, in order.
  void send_set_aside_locked();
  // Socket thread, under connections_mutex: sends what the work thread set aside and writes what of it
  // the sockets did not take at once.
  void serve_set_aside_locked();
  // queue_data's queueing, under connections_mutex, once nothing was written at once; true when the socket
  // thread is to be woken.
  template <typename Data>
  bool queue_locked(tcp_connection_proto& c, uint64_t cid, Data&& data, size_t written, bool coalesce);
  // Work thread: writes the connections that got bytes other than notices during a burst.
  void flush_urgent_writes();
  bool in_burst(uint64_t now) const;
  // Whether bytes for this connection may go to its socket now, ahead of the socket thread.
  bool may_write_now(const tcp_connection_proto& c) const;
  // A connection got bytes to write: the work thread writes them at the end of its pass, anyone else
  // wakes the socket thread. Under connections_mutex; true when the socket thread is to be woken.
  bool note_write(uint64_t cid);
  // The work thread's end of pass: writes what its handlers queued.
  void flush_pass_writes();
  // How long the work thread may hold its pass writes now (coalesce_ms, or burst_coalesce_ms in a burst).
  uint64_t coalesce_window(uint64_t now) const;
  // Queues EV_CONNECTION_CLOSED for the connection and deletes it, or hands it to *keep to be closed
  // outside the mutex; returns the next map position.
  connection_map::iterator drop_connection(connection_map::iterator it, int32_t direction,
                                           std::unique_ptr<tcp_connection_proto>* keep = nullptr);
  // The same for a connection over one of its bounds: what is queued for it goes first, what the work
  // thread took for it is skipped, and what it held counts toward the trim. Under connections_mutex.
  connection_map::iterator drop_over_bound(connection_map::iterator it);
  // Its first step alone, for a connection that stays in the table until its reader drops it: the events
  // queued for `cid` go, those the work thread took are skipped, and `freed` more bytes count toward the
  // trim. Under connections_mutex.
  void discard_events(uint64_t cid, size_t freed);
  // `bytes` were freed (a close, a large queue drained): they count toward the trim. Any thread.
  void note_freed(size_t bytes);
  // Its work under events_mutex; true when the work thread is to be woken for the trim (after the lock).
  bool note_freed_locked(size_t bytes);
  // The server removed such a connection itself: no close will come to end its skipping.
  void forget_discarded(uint64_t cid);
  // Work thread: whether an event it took is for a connection closed over its bound (its close is not).
  bool skipped(server_event& e);
  void check_connect_deadlines(uint64_t now);
  // Registers the connection in the epoll set with what it waits for now (or drops it when its socket
  // is finished) and moves `it` on; false when it was dropped. A connection that now runs on the clock
  // joins clock_cids_.
  bool track(connection_map::iterator& it);
  // Looks at the connections on the clock (closing those whose grace ended) and lets go of those no
  // longer on it; returns how long a pass may wait.
  int sync_clock(uint64_t now);
  // Registers a connection just added to the map (under connections_mutex); true when the socket
  // thread must be woken to look at the clock.
  bool register_new(uint64_t cid);
  // IncomingConnection with what the server that had the socket read of it (null: nothing).
  void add_incoming(std::unique_ptr<tcp_connection_proto> connection, moved_input* input);
  // Writes the connections of `list` (one of the write lists) and empties it.
  void write_connections(std::vector<uint64_t>& list);
  void watch_wake_fd(int wake);
  // Writes and reads one connection for this pass; false when it was dropped.
  bool serve_connection(connection_map::iterator& it, short revents);
  // A connection the socket thread's wait reported ready, under connections_mutex.
  void serve_ready(uint64_t cid, uint32_t revents);
  // Socket thread, with connections_mutex released: wakes the work thread for the events queued while
  // the lock was held.
  void wake_deferred_work();
  // Sends from the queue until it drains, the socket is full or the pass's share is written; false when
  // the connection failed and was dropped.
  bool write_queue(connection_map::iterator& it, size_t& written);
  void delete_all_connections();
  // Socket thread: closes what remove_connection_soon took out of the table.
  void close_removed();

  // Under events_mutex: the work thread's takes of the queue so far (a connection's input charge starts
  // afresh with each), the connections closed over their bound whose events it skips until it handles
  // their close, and the trim for the memory such closes free.
  uint64_t take_epoch_ = 1;
  std::vector<uint64_t> discarded_;
  heap_trim freed_trim_;
  // Set under events_mutex with a burst of freed_trim_, cleared when it is due: a pass without one takes
  // no lock to look.
  std::atomic<bool> trim_waiting_{false};
  std::atomic<bool> discards_changed_{false};
  // Work thread only: its copy of discarded_.
  std::vector<uint64_t> skipping_;

  // The sum of the connections' queues (null: not counted); each connection adds and takes its share.
  std::shared_ptr<std::atomic<size_t>> queued_total_;

  uint64_t next_timer_ = 0;
  uint32_t work_spin_us_ = work_spin_us;
  bool outgoing_;
  uint64_t next_connect_check_ = 0;
  bool cleaned_up_ = false;
  // The socket thread's epoll set, with registrations kept across passes, so a pass costs what is ready,
  // not the number of connections. Each connection keeps its own registration (the event data is its cid);
  // the table may change while the thread waits, so each ready cid is found again, and one no longer
  // there is skipped: its socket left the set when it closed or moved on.
  static constexpr uint64_t wake_token = ~uint64_t{0};
  static constexpr size_t max_ready_per_pass = 1024;
  int epoll_fd_;
  int watched_wake_fd_ = -1;
  // Sized once: the wait fills its head and says how much; resizing it back before every wait zero-filled
  // 12 KB a pass on the socket thread.
  std::vector<epoll_event> ready_ = std::vector<epoll_event>(max_ready_per_pass);
  // Under connections_mutex: the connections with a connect to confirm or a shutdown grace, which run on
  // the clock; a pass looks at these alone. A cid whose connection went is let go at the next look.
  std::set<uint64_t> clock_cids_;
  int clock_timeout_ = -1;
  // Under connections_mutex: connections whose queue send_data filled from empty, from threads other than
  // the work thread (written by the socket thread's next pass) and from the work thread's passes (written
  // by the work thread when its held writes fall due).
  std::vector<uint64_t> write_list_;
  std::vector<uint64_t> pass_write_list_;
  // Socket thread only: the connections its pass wrote a whole share of before its wait (sorted), which
  // that pass does not write again when their socket turns out writable.
  std::vector<uint64_t> full_share_;
  // Work thread only: connections that got bytes other than notices during a burst (written when the
  // event that sent them is handled, not when the burst's window ends).
  std::vector<uint64_t> urgent_write_list_;
  // Sends the work thread's pass made while the socket thread held connections_mutex. They go out in their
  // order under that lock: at the end of the socket thread's pass (or its next one, which the work thread
  // wakes when its own pass ends with sends still set aside), or at the work thread's next acquisition,
  // whichever comes first. So the work thread never sleeps on the lock for a send, and its bytes go out
  // while the socket thread still has the lock instead of after a hand-over of it.
  // Only the work thread adds; either thread takes the whole list, with connections_mutex held.
  struct set_aside_send {
    uint64_t cid;
    bool coalesce;
    std::string bytes;
    std::shared_ptr<const std::string> shared;  // when set, the bytes
  };
  ranked_mutex set_aside_mutex_{lock_rank::tcp_set_aside};
  std::vector<set_aside_send> set_aside_;        // under set_aside_mutex_
  std::atomic<bool> set_aside_waiting_{false};   // set_aside_ is not empty (read without the mutex)
  std::vector<set_aside_send> set_aside_taken_;  // under connections_mutex: the list being sent
  // Set by the socket thread while it serves its ready connections: the work thread need not wake it for
  // what it set aside, as the pass looks at the set-aside sends once more before it waits.
  std::atomic<bool> socket_in_pass_{false};
  // Connections out of the table whose socket the socket thread is to close. Its own mutex (taken under
  // connections_mutex, or alone), so the socket thread takes them without waiting for a registration.
  ranked_mutex to_close_mutex_{lock_rank::tcp_to_close};
  std::vector<std::unique_ptr<tcp_connection_proto>> to_close_;
  // Socket thread only: events were queued during its pass, the work thread is still to be woken.
  bool work_wake_deferred_ = false;
  // Work thread only: its pass put connections on the write list, since pass_writes_since_ (clock_ms).
  bool pass_writes_ = false;
  uint64_t pass_writes_since_ = 0;
  // Work thread only: the corked connection (all ones: none) and what was gathered for it.
  static constexpr uint64_t no_cork = ~uint64_t{0};
  // Larger pieces are not gathered, and a buffer grown past this is freed after its write.
  static constexpr size_t cork_keep_bytes = 1 << 20;
  uint64_t corked_cid_ = no_cork;
  std::string corked_;
  // Work thread only: when a flush last wrote burst_connections connections or more (burst_seen_: ever).
  bool burst_seen_ = false;
  uint64_t last_burst_flush_ = 0;
};

}  // namespace pls
