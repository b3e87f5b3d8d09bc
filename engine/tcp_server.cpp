#include "engine/tcp_server.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <type_traits>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/traffic_stats.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"

namespace pls {

namespace {

// The server whose work-thread pass runs on this thread (null: none): what its handlers send waits for
// the end of the pass instead of waking the socket thread.
thread_local const tcp_server* pass_owner = nullptr;

struct pass_scope {
  explicit pass_scope(const tcp_server* server) : saved(pass_owner) { pass_owner = server; }
  ~pass_scope() { pass_owner = saved; }
  const tcp_server* saved;
};

// The server whose socket-thread pass runs on this thread (null: none): the events its connections queue
// wake the work thread only once the connection's turn released connections_mutex, so the work thread
// does not wake to find the lock it needs for its answer still held.
thread_local const tcp_server* socket_pass_owner = nullptr;

// The accept batch running on this thread (null: none).
thread_local tcp_server::accept_batch* current_batch = nullptr;

// The connection whose bytes this thread is reading (null: none) and its server: the events its reads
// queue there are charged to its input bound.
thread_local const tcp_server* reading_owner = nullptr;
thread_local tcp_connection_proto* reading_connection = nullptr;

struct read_scope {
  read_scope(const tcp_server* server, tcp_connection_proto* connection)
      : saved_owner(reading_owner), saved_connection(reading_connection) {
    reading_owner = server;
    reading_connection = connection;
  }
  ~read_scope() {
    reading_owner = saved_owner;
    reading_connection = saved_connection;
  }
  const tcp_server* saved_owner;
  tcp_connection_proto* saved_connection;
};

struct socket_pass_scope {
  explicit socket_pass_scope(const tcp_server* server) : saved(socket_pass_owner) { socket_pass_owner = server; }
  ~socket_pass_scope() { socket_pass_owner = saved; }
  const tcp_server* saved;
};

}  // namespace

tcp_server::tcp_server(bool outgoing) : outgoing_(outgoing), epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

tcp_server::~tcp_server() {
  if (!cleaned_up_) {
    // Throwing from here would end the process; stopping is the sound way out of the owner's mistake.
    LOG(LOG_ERRORS, "server is not cleaned up!");
    stop();
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  LOG(LOG_DEBUG, "TCP server core stopped");
}

void tcp_server::start() {
  start_thread("SERVER_WORK_THREAD", work_thread, work_spin_us_);
  start_thread("SERVER_SOCKET_THREAD", socket_thread);
}

void tcp_server::delete_all_connections() {
  // A listener's thread may still register a connection while the owner stops the server: take the
  // table under its mutex, and free the connections outside it.
  connection_map gone;
  std::vector<std::unique_ptr<tcp_connection_proto>> removed;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    gone.swap(connections);
    std::lock_guard<ranked_mutex> closing(to_close_mutex_);
    removed.swap(to_close_);
  }
  removed.clear();
  for (auto& [cid, connection] : gone) {
    try {
      connection.reset();
    } catch (...) {
      LOG(LOG_ERRORS, "server: catch() in ~tcp_server() / delete tcp object %p", static_cast<void*>(connection.get()));
    }
  }
}

void tcp_server::stop() {
  // Called from outside, the threads are joined when stop returns: what the last pass held goes out
  // before the connections close. From one of our own threads they may still run, so that is left alone.
  const bool joined = !on_own_thread();
  thread_action::stop();
  if (joined) {
    // As the work thread's last pass would: what cannot be written now is not left to the socket thread.
    pass_scope scope(this);
    flush_pass_writes();
    // And as the socket thread's next pass would have: what other threads sent last (a closing message,
    // a graceful close) goes out once, without waiting for a socket that does not take it.
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    write_connections(write_list_);
  }
  // Our threads are gone, but a listener's thread may still queue an event or register a connection.
  delete_all_connections();
  {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    events.clear();
  }
  cleaned_up_ = true;
}

int32_t tcp_server::work(int32_t index) {
  // The one place a pass's failure is caught: log it and go on with the next pass. A short pause keeps
  // a fault that repeats from spinning a core.
  try {
    if (index == 0) return process_events();
    if (index == 1) return poll_sockets();
    return 100;
  } catch (const std::exception& e) {
    LOG(LOG_ERRORS, "server: catch() in the %s thread: %s", index == 0 ? "work" : "socket", e.what());
  } catch (...) {
    LOG(LOG_ERRORS, "server: catch() in the %s thread", index == 0 ? "work" : "socket");
  }
  return pause_after_failure_ms;
}

void tcp_server::on_accepted_socket(uint16_t, int handle, const sockaddr_in&) {
  // Nobody here takes the socket: close it rather than leak the descriptor.
  if (handle >= 0) ::close(handle);
}

void tcp_server::hook(uint16_t, int, const sockaddr_in&) {}

void tcp_server::on_connection_added(uint64_t) {}

// ---------------------------------------------------------------- events

template <typename Data>
void tcp_server::queue_event(Data&& data, uint64_t cid, int32_t code, int32_t direction, const char* failure_text) {
  // An event that a connection's read queues is charged to it; its close is not.
  tcp_connection_proto* reader = nullptr;
  if (reading_owner == this && reading_connection != nullptr && reading_connection->cid == cid &&
      code != EV_CONNECTION_CLOSED)
    reader = reading_connection;
  // The queue keeps a moved string as it is: what it holds is its capacity.
  const size_t cost = (std::is_lvalue_reference_v<Data> ? data.size() : data.capacity()) + event_overhead;
  bool was_empty = false;
  bool was_over = false;
  bool refused = false;
  try {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    if (reader) {
      was_over = reader->input_overflowed();
      refused = !reader->charge_input(cost, take_epoch_);
    }
    if (!refused) {
      was_empty = events.empty();
      events.push_back(server_event{cid, code, direction, std::string(std::forward<Data>(data))});
    }
  } catch (...) {
    LOG(LOG_ERRORS, "%s", failure_text);
    return;
  }
  if (refused) {
    // Its reader closes it once this read ends.
    if (!was_over)
      LOG(LOG_CONNECTIONS, "Connection %llu: over %zu bytes waiting to be handled, closing it",
          static_cast<unsigned long long>(cid), reader->input_queue_limit());
    return;
  }
  // The work thread takes the whole queue each pass, so only the first event of a batch needs to wake it.
  if (!was_empty) return;
  if (socket_pass_owner == this) {
    work_wake_deferred_ = true;
  } else {
    wake(work_thread);
  }
}

void tcp_server::wake_deferred_work() {
  if (!work_wake_deferred_) return;
  work_wake_deferred_ = false;
  wake(work_thread);
}

void tcp_server::insert_packet(const std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (data.size() > max_event_data) return;
  queue_event(data, cid, code, direction, "catch() in insert_packet()");
}

void tcp_server::insert_packet(std::string&& data, uint64_t cid, int32_t code, int32_t direction) {
  if (data.size() > max_event_data) return;
  queue_event(std::move(data), cid, code, direction, "catch() in insert_packet()");
}

void tcp_server::send_close_request(uint64_t cid, int32_t direction) {
  queue_event(std::string(), cid, EV_CONNECTION_CLOSED, direction, "catch() in send_close_request()");
}

void tcp_server::push_closed(uint64_t cid, int32_t direction) {
  queue_event(std::string(), cid, EV_CONNECTION_CLOSED, direction, "catch() in insert_packet()");
}

int32_t tcp_server::process_events() {
  pass_scope scope(this);
  uint64_t now = clock_ms();
  if (next_timer_ < now) {
    next_timer_ = clock_ms() + timer_period_ms;
    on_timer();
    flush_pass_writes();
    if (!in_burst(now) && corked_.capacity() > idle_cork_bytes) std::string().swap(corked_);
  }
  std::deque<server_event> taken;
  bool trim_due = false;
  {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    taken.swap(events);
    ++take_epoch_;
    trim_due = freed_trim_.due(now);
    if (trim_due) trim_waiting_.store(false, std::memory_order_relaxed);
  }
  // Outside every lock of ours: the trim walks the heap's arenas under their own.
  if (trim_due) heap_trim::return_free_pages();
  // Each event is caught on its own: one handler that throws must not lose the rest of the batch (a
  // close among them would leave its connection behind).
  for (auto& e : taken) {
    if (skipped(e)) continue;
    try {
      on_event(e.data, e.cid, e.code, e.direction);
    } catch (const std::exception& failure) {
      LOG(LOG_ERRORS, "server: catch() in the handler of event %d (cid %llu): %s", e.code,
          static_cast<unsigned long long>(e.cid), failure.what());
    } catch (...) {
      LOG(LOG_ERRORS, "server: catch() in the handler of event %d (cid %llu)", e.code,
          static_cast<unsigned long long>(e.cid));
    }
    // A cork lasts one event at most, whatever its handler did.
    uncork();
    flush_urgent_writes();
    if (pass_writes_) {
      uint64_t at = clock_ms();
      if (at - pass_writes_since_ >= coalesce_window(at)) flush_pass_writes();
    }
  }
  // What was set aside while the socket thread held the lock was never meant to wait: written now if the
  // lock is free, else the socket thread writes it when its pass ends (or in its next one: woken here,
  // in case that pass ended before the last send was set aside).
  if (set_aside_waiting_.load(std::memory_order_acquire)) {
    std::unique_lock<ranked_mutex> lock(connections_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      send_set_aside_locked();
    } else if (!socket_in_pass_.load(std::memory_order_seq_cst)) {
      wake(socket_thread);
    }
  }
  // While more events wait already (a busy server), what this pass queued may wait for the next pass, up
  // to coalesce_ms: a recipient of many notices (a room filling up) then gets those of several passes in
  // one write. During a burst it waits out burst_coalesce_ms even when no event waits, as the next
  // logins are on their way. An idle server writes at once.
  if (pass_writes_) {
    bool busy = false;
    {
      std::lock_guard<ranked_mutex> lock(events_mutex);
      busy = !events.empty();
    }
    uint64_t at = clock_ms();
    uint64_t window = coalesce_window(at);
    if ((!busy && window == coalesce_ms) || at - pass_writes_since_ >= window) flush_pass_writes();
  }
  // Wait until the clock is past the timer's deadline, or less when an event wakes the thread (or held
  // writes fall due).
  now = clock_ms();
  int32_t wait = next_timer_ >= now ? static_cast<int32_t>(next_timer_ - now + 1) : 0;
  if (wait > 0 && timer_idle()) wait = idle_timer_wait_ms;
  if (trim_waiting_.load(std::memory_order_relaxed)) {
    // A trim waiting for its quiet spell wakes the thread when that has passed.
    std::lock_guard<ranked_mutex> lock(events_mutex);
    if (freed_trim_.pending()) wait = std::min<int32_t>(wait, static_cast<int32_t>(freed_trim_.quiet_left(now)) + 1);
  }
  if (pass_writes_) {
    uint64_t held = now - pass_writes_since_;
    uint64_t window = coalesce_window(now);
    wait = std::min<int32_t>(wait, held >= window ? 0 : static_cast<int32_t>(window - held));
  }
  return wait;
}

bool tcp_server::skipped(server_event& e) {
  if (discards_changed_.load(std::memory_order_acquire)) {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    skipping_ = discarded_;
    discards_changed_.store(false, std::memory_order_relaxed);
  }
  if (skipping_.empty()) return false;
  auto it = std::find(skipping_.begin(), skipping_.end(), e.cid);
  if (it == skipping_.end()) return false;
  if (e.code != EV_CONNECTION_CLOSED) {
    std::string().swap(e.data);
    return true;
  }
  // Its close is the last event it gets: nothing is skipped for it from now on.
  skipping_.erase(it);
  std::lock_guard<ranked_mutex> lock(events_mutex);
  discarded_.erase(std::remove(discarded_.begin(), discarded_.end(), e.cid), discarded_.end());
  return false;
}

// ---------------------------------------------------------------- cid operations

bool tcp_server::may_write_now(const tcp_connection_proto& c) const {
  // Only while nothing waits before the bytes (the socket thread may be writing that), and not while a
  // connect is to be confirmed or a close has begun.
  return !c.has_pending_send() && c.sends_bytes_as_given() && c.socket && c.socket->is_open() && !c.closing() &&
         !c.send_overflowed() && !c.socket->shutdown_begun() && (c.state != 2 || c.connected_reported);
}

bool tcp_server::note_write(uint64_t cid) {
  if (pass_owner != this) {
    write_list_.push_back(cid);
    return true;
  }
  pass_write_list_.push_back(cid);
  if (!pass_writes_) {
    pass_writes_ = true;
    pass_writes_since_ = clock_ms();
  }
  return false;
}

namespace {

const std::string& bytes_of(const std::string& data) { return data; }
const std::string& bytes_of(const std::shared_ptr<const std::string>& data) { return *data; }

bool queue_on(tcp_connection_proto& c, std::string&& data) { return c.send(std::move(data)); }
bool queue_on(tcp_connection_proto& c, const std::shared_ptr<const std::string>& data) { return c.send_shared(data); }

}  // namespace

template <typename Data>
void tcp_server::queue_data(Data&& data, uint64_t cid, bool coalesce) {
  constexpr bool kept_by_caller = std::is_same_v<Data, const std::string&>;
  if (pass_owner == this && cid == corked_cid_) {
    if constexpr (!std::is_same_v<std::decay_t<Data>, std::shared_ptr<const std::string>>) {
      if (!coalesce && !data.empty() && data.size() <= cork_keep_bytes) {
        corked_.append(data);
        return;
      }
    }
    // A close, bytes of another kind or a large piece: what was gathered goes first.
    uncork();
  }
  bool wake_socket_thread = false;
  {
    std::unique_lock<ranked_mutex> lock(connections_mutex, std::defer_lock);
    if (pass_owner == this) {
      // The work thread does not sleep on a lock the socket thread holds for its pass: the bytes wait for
      // the next time it takes the lock, which sends what waits first. Bytes the caller keeps are waited for
      // instead (a copy of a long list costs more than the wait) unless bytes for the connection wait already.
      if (!lock.try_lock()) {
        if (kept_by_caller && !set_aside_for(cid)) {
          lock.lock();
        } else {
          if constexpr (std::is_same_v<std::decay_t<Data>, std::shared_ptr<const std::string>>) {
            set_aside(std::string(), data, cid, coalesce);
          } else {
            set_aside(std::string(std::forward<Data>(data)), nullptr, cid, coalesce);
          }
          return;
        }
      }
      if (set_aside_waiting_.load(std::memory_order_relaxed)) send_set_aside_locked();
    } else {
      lock.lock();
    }
    if (send_locked(std::forward<Data>(data), cid, coalesce)) wake_socket_thread = true;
  }
  if (wake_socket_thread) wake(socket_thread);
}

template <typename Data>
bool tcp_server::send_locked(Data&& data, uint64_t cid, bool coalesce) {
  auto it = connections.find(cid);
  if (it == connections.end()) return false;
  return send_to_locked(*it->second, cid, std::forward<Data>(data), coalesce);
}

template <typename Data>
bool tcp_server::send_to_locked(tcp_connection_proto& connection, uint64_t cid, Data&& data, bool coalesce) {
  tcp_connection_proto* c = &connection;
  const std::string& bytes = bytes_of(data);
  size_t written = 0;
  // Nothing waits and the socket takes the bytes nearly always: no queue, no copy, no other thread.
  if (!coalesce && !bytes.empty() && may_write_now(*c)) {
    ssize_t n = c->socket->send(bytes.data(), bytes.size(), 0);
    if (n > 0) {
      written = static_cast<size_t>(n);
      c->count_written(written);
      if (written == bytes.size()) return false;
    }
    // A socket error is found again, and the connection dropped, when the queue is written.
  }
  if constexpr (std::is_same_v<Data, const std::string&>) {
    // Bytes the caller keeps (a buffer it reuses, a long user list): only what the socket did not take
    // is copied into the queue.
    return queue_locked(*c, cid, std::string(bytes, written), 0, coalesce);
  } else {
    return queue_locked(*c, cid, std::forward<Data>(data), written, coalesce);
  }
}

void tcp_server::set_aside(std::string&& bytes, std::shared_ptr<const std::string> shared, uint64_t cid,
                           bool coalesce) {
  std::lock_guard<ranked_mutex> lock(set_aside_mutex_);
  set_aside_.push_back(set_aside_send{cid, coalesce, std::move(bytes), std::move(shared)});
  set_aside_waiting_.store(true, std::memory_order_seq_cst);
}

bool tcp_server::set_aside_for(uint64_t cid) {
  if (!set_aside_waiting_.load(std::memory_order_acquire)) return false;
  std::lock_guard<ranked_mutex> lock(set_aside_mutex_);
  for (const set_aside_send& s : set_aside_)
    if (s.cid == cid) return true;
  return false;
}

void tcp_server::send_set_aside_locked() {
  {
    std::lock_guard<ranked_mutex> lock(set_aside_mutex_);
    set_aside_taken_.swap(set_aside_);
    set_aside_waiting_.store(false, std::memory_order_release);
  }
  // On the work thread what cannot be written now joins the pass's writes, which wake nobody; on the
  // socket thread it joins the write list.
  for (set_aside_send& s : set_aside_taken_) {
    if (s.shared) {
      send_locked(s.shared, s.cid, s.coalesce);
    } else {
      send_locked(std::move(s.bytes), s.cid, s.coalesce);
    }
  }
  set_aside_taken_.clear();
}

void tcp_server::serve_set_aside_locked() {
  if (!set_aside_waiting_.load(std::memory_order_acquire)) return;
  send_set_aside_locked();
  write_connections(write_list_);
}

std::unique_lock<ranked_mutex> tcp_server::lock_connections() {
  std::unique_lock<ranked_mutex> lock(connections_mutex);
  if (pass_owner == this && set_aside_waiting_.load(std::memory_order_relaxed)) send_set_aside_locked();
  return lock;
}

template <typename Data>
bool tcp_server::queue_locked(tcp_connection_proto& c, uint64_t cid, Data&& data, size_t written, bool coalesce) {
  bool was_pending = c.has_pending_send();
  bool was_overflowed = c.send_overflowed();
  queue_on(c, std::forward<Data>(data));
  // The queue was empty: what the socket took already is the front's.
  if (written > 0) c.skip_front(written);
  // Writability is asked only with bytes waiting: those are written (or waited for) now, or the queue
  // overflowed and the connection is to be closed.
  bool needs_write = (!was_pending && c.has_pending_send()) || (!was_overflowed && c.send_overflowed());
  // Over its bound now: what the work thread holds for it goes at once, not when its close is written.
  if (!was_overflowed && c.send_overflowed()) discard_events(cid, c.take_held_cost());
  // During a burst only notices wait out its window: other bytes (a chat line behind held notices, or
  // one the socket did not take whole) are written once the handler that sent them is done.
  if (!coalesce && (needs_write || was_pending) && pass_owner == this && in_burst(clock_ms()))
    urgent_write_list_.push_back(cid);
  return needs_write && note_write(cid);
}

bool tcp_server::in_burst(uint64_t now) const { return burst_seen_ && now - last_burst_flush_ <= burst_memory_ms; }

void tcp_server::flush_urgent_writes() {
  if (urgent_write_list_.empty()) return;
  // What was set aside goes to the queues first, so the write keeps the order.
  auto lock = lock_connections();
  write_connections(urgent_write_list_);
}

uint64_t tcp_server::coalesce_window(uint64_t now) const { return in_burst(now) ? burst_coalesce_ms : coalesce_ms; }

void tcp_server::flush_pass_writes() {
  if (!pass_writes_ && !set_aside_waiting_.load(std::memory_order_acquire)) return;
  bool wake_needed = false;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    bool had_clock_jobs = !clock_cids_.empty();
    send_set_aside_locked();
    if (pass_write_list_.size() >= burst_connections) {
      burst_seen_ = true;
      last_burst_flush_ = clock_ms();
    }
    write_connections(pass_write_list_);
    // Cleared only once written: a flush that fails part-way is tried again by the next pass.
    pass_writes_ = false;
    // A close began (its grace runs on the clock): the waiting socket thread must look at the clock.
    wake_needed = !clock_cids_.empty() && !had_clock_jobs;
  }
  if (wake_needed) wake(socket_thread);
}

void tcp_server::queue_written_locked(uint64_t cid) {
  if (note_write(cid)) wake(socket_thread);
}

void tcp_server::send_data(const std::string& data, uint64_t cid) { queue_data(data, cid, false); }

void tcp_server::send_data(std::string&& data, uint64_t cid) { queue_data(std::move(data), cid, false); }

void tcp_server::send_shared(const std::shared_ptr<const std::string>& data, uint64_t cid) {
  if (data) queue_data(data, cid, false);
}

void tcp_server::send_coalesced(const std::shared_ptr<const std::string>& data, uint64_t cid) {
  if (data) queue_data(data, cid, true);
}

tcp_server::connection_map::iterator tcp_server::step_to(connection_map::iterator it, uint64_t cid) {
  // Ascending cids step along the table; a few steps at most before it searches instead.
  int steps = 0;
  while (it != connections.end() && it->first < cid && steps < 4) {
    ++it;
    ++steps;
  }
  if (it == connections.end() || it->first != cid) it = connections.find(cid);
  return it;
}

void tcp_server::send_to_each(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids,
                              bool coalesce) {
  if (!data || cids.empty()) return;
  if (pass_owner == this && corked_cid_ != no_cork && std::find(cids.begin(), cids.end(), corked_cid_) != cids.end())
    uncork();
  bool wake_socket_thread = false;
  for (size_t group = 0; group < cids.size(); group += fan_out_group) {
    auto lock = lock_connections();
    auto it = connections.begin();
    size_t end = std::min(cids.size(), group + fan_out_group);
    for (size_t k = group; k < end; ++k) {
      uint64_t cid = cids[k];
      it = step_to(it, cid);
      if (it == connections.end()) {
        it = connections.begin();
        continue;
      }
      bool wake_needed =
          coalesce ? queue_locked(*it->second, cid, data, 0, true) : send_to_locked(*it->second, cid, data, false);
      if (wake_needed) wake_socket_thread = true;
    }
  }
  if (wake_socket_thread) wake(socket_thread);
}

void tcp_server::send_coalesced(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids) {
  send_to_each(data, cids, true);
}

void tcp_server::send_shared(const std::shared_ptr<const std::string>& data, const std::vector<uint64_t>& cids) {
  send_to_each(data, cids, false);
}

void tcp_server::cork(uint64_t cid) {
  if (pass_owner != this || cid == corked_cid_) return;
  uncork();
  corked_cid_ = cid;
}

std::string* tcp_server::corked_buffer(uint64_t cid) {
  return pass_owner == this && cid == corked_cid_ ? &corked_ : nullptr;
}

void tcp_server::uncork() {
  if (pass_owner != this || corked_cid_ == no_cork) return;
  uint64_t cid = corked_cid_;
  corked_cid_ = no_cork;
  if (corked_.empty()) return;
  // As bytes the server keeps: only what the socket does not take at once is copied, and the buffer
  // (grown to a user list) serves the next cork without faulting in fresh pages.
  queue_data(static_cast<const std::string&>(corked_), cid, false);
  corked_.clear();
  if (corked_.capacity() > cork_keep_bytes) std::string().swap(corked_);
}

void tcp_server::remove_connection(uint64_t cid) {
  if (pass_owner == this && cid == corked_cid_) uncork();
  std::unique_ptr<tcp_connection_proto> gone;  // closed outside the mutex
  {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it == connections.end()) return;
    // Its registration goes with it: the socket leaves the epoll set when it closes.
    gone = std::move(it->second);
    connections.erase(it);
    if (gone->over_bound()) forget_discarded(cid);
    note_freed(gone->take_held_cost());
  }
  // Closing the socket takes it out of the socket thread's epoll set, waiting or not: the peer sees the
  // close now, and the socket thread need not wake for it (a burst that turns connections away would
  // wake it once per connection).
  gone.reset();
}

void tcp_server::send_and_close(const std::string& data, uint64_t cid) {
  if (pass_owner == this && cid == corked_cid_) uncork();
  std::unique_ptr<tcp_connection_proto> gone;  // closed outside the mutex
  {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it == connections.end()) return;
    tcp_connection_proto& c = *it->second;
    if (!data.empty()) c.send(data);
    while (c.has_pending_send()) {
      ssize_t n = c.send_front();
      bool drained = false;
      if (n <= 0 || !c.on_sent(n, drained)) break;
    }
    if (c.socket && c.socket->is_open()) {
      // Unread input makes the close a reset, which may take the answer with it.
      char discarded[4096];
      for (size_t read = 0; read < max_bytes_per_pass;) {
        ssize_t n = c.socket->receive(discarded, sizeof discarded, MSG_DONTWAIT);
        if (n <= 0) break;
        read += static_cast<size_t>(n);
      }
    }
    drop_connection(it, c.state, &gone);
  }
  gone.reset();
}

void tcp_server::remove_connection_soon(uint64_t cid) {
  if (pass_owner == this && cid == corked_cid_) uncork();
  bool first = false;
  {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it == connections.end()) return;
    if (it->second->over_bound()) forget_discarded(cid);
    note_freed(it->second->take_held_cost());
    std::lock_guard<ranked_mutex> closing(to_close_mutex_);
    try {
      to_close_.push_back(std::move(it->second));
    } catch (...) {
      // Out of memory: closed here after all.
      it->second.reset();
    }
    connections.erase(it);
    // One wake for as many as come before the socket thread takes them.
    first = to_close_.size() == 1;
  }
  if (!first) return;
  if (current_batch != nullptr && current_batch->server_ == this) {
    current_batch->wake_needed_ = true;
  } else {
    wake(socket_thread);
  }
}

tcp_server::accept_batch::accept_batch(tcp_server* server) : server_(server), saved_(current_batch) {
  current_batch = this;
}

tcp_server::accept_batch::~accept_batch() {
  current_batch = saved_;
  if (wake_needed_) server_->wake(socket_thread);
}

void tcp_server::close_removed() {
  std::vector<std::unique_ptr<tcp_connection_proto>> gone;
  {
    std::lock_guard<ranked_mutex> closing(to_close_mutex_);
    if (to_close_.empty()) return;
    gone.swap(to_close_);
  }
  // Closed without a lock: the listener that removed them goes on registering meanwhile.
  gone.clear();
}

void tcp_server::set_trusted(uint64_t cid, bool trusted) {
  auto lock = lock_connections();
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->trusted = trusted;
}

void tcp_server::set_connection_stats(uint64_t cid, traffic_stats* stats) {
  auto lock = lock_connections();
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->stats = stats;
}

size_t tcp_server::connection_count() {
  auto lock = lock_connections();
  return connections.size();
}

// ---------------------------------------------------------------- registration

void tcp_server::IncomingConnection(std::unique_ptr<tcp_connection_proto> connection) {
  add_incoming(std::move(connection), nullptr);
}

void tcp_server::IncomingConnection(std::unique_ptr<tcp_connection_proto> connection, moved_input&& input) {
  add_incoming(std::move(connection), &input);
}

void tcp_server::add_incoming(std::unique_ptr<tcp_connection_proto> connection, moved_input* input) {
  if (!connection || connection->state != 1) return;
  if (!accept_connection(connection.get())) return;
  if (queued_total_) connection->set_queue_total(queued_total_);
  uint64_t cid = connection->cid;
  if (!connection->socket || connection->socket->set_non_blocking(true) != 0) {
    send_close_request(cid, 1);
    connection.reset();
    LOG(LOG_ERRORS, "server: unable to set non-blocking mode in tcp_server::IncomingConnection()");
    return;
  }
  bool wake_needed = false;
  bool dropped = false;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    std::string where = address_text(connection->remote);
    int port = ntohs(connection->remote.sin_port);
    bool inserted = false;
    try {
      inserted = connections.try_emplace(cid, std::move(connection)).second;
    } catch (...) {
    }
    if (!inserted) {
      // A cid already registered belongs to a live connection: that one keeps its events.
      if (connection) {
        connection.reset();
      } else {
        push_closed(cid, 1);
      }
      LOG(LOG_ERRORS, "server: catch() in inserting connection in tcp_server::IncomingConnection()");
      return;
    }
    LOG(LOG_CONNECTIONS, "Server: new connection from %s:%d registered with cid %llu", where.c_str(), port,
        static_cast<unsigned long long>(cid));
    if (input) {
      // Before the socket is watched here, so nothing the client sends next can pass what was read of it
      // already (the lock order allows the event queue under this mutex).
      if (input->first_message.size() <= max_event_data) {
        queue_event(std::move(input->first_message), cid, input->event, 1,
                    "catch() in tcp_server::IncomingConnection()");
      }
      auto it = connections.find(cid);
      tcp_connection_proto& c = *it->second;
      // In pieces no larger than one socket read, which is all on_data is promised.
      const std::string& bytes = input->following;
      {
        read_scope scope(this, &c);
        for (size_t at = 0; at < bytes.size() && !c.over_bound(); at += tcp_connection_proto::receive_size) {
          size_t n = std::min(bytes.size() - at, tcp_connection_proto::receive_size);
          c.on_data(bytes.data() + at, static_cast<int32_t>(n));
        }
      }
      if (c.over_bound()) {
        drop_over_bound(it);
        dropped = true;
      }
    }
    if (!dropped) wake_needed = register_new(cid);
  }
  if (wake_needed) wake(socket_thread);
  on_connection_added(cid);
}

bool tcp_server::create_connection(std::unique_ptr<tcp_connection_proto> connection, uint32_t local_address) {
  if (!connection || connection->state != 2 || !outgoing_) return false;
  if (queued_total_) connection->set_queue_total(queued_total_);
  if (!connection->socket) connection->socket = std::make_unique<tcp_socket_in>();
  tcp_socket_in& s = *connection->socket;
  if (s.create() < 0) {
    LOG(LOG_ERRORS, "server: unable to create socket in tcp_out_server::create_connection()");
    return false;
  }
  if (local_address != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = local_address;
    if (s.bind(local) != 0) {
      LOG(LOG_ERRORS, "server: unable to bind to specified interface in tcp_out_server::create_connection()");
      return false;
    }
  }
  if (s.set_non_blocking(true) != 0) {
    LOG(LOG_ERRORS, "server: unable to set non-blocking mode in tcp_out_server::create_connection()");
    return false;
  }
  if (s.connect(connection->remote) != 0 && errno != EINPROGRESS && errno != EWOULDBLOCK) {
    LOG(LOG_ERRORS, "server: cannot connect()=%d in tcp_out_server::create_connection()", errno);
    return false;
  }
  uint64_t cid = connection->cid;
  std::string where = address_text(connection->remote);
  int port = ntohs(connection->remote.sin_port);
  bool wake_needed = false;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    bool inserted = false;
    try {
      inserted = connections.try_emplace(cid, std::move(connection)).second;
    } catch (...) {
    }
    if (!inserted) {
      LOG(LOG_ERRORS, "server: catch() in inserting connection in tcp_out_server::create_connection()");
      return false;
    }
    LOG(LOG_CONNECTIONS, "Server: new connection to %s:%d registered with cid %llu", where.c_str(), port,
        static_cast<unsigned long long>(cid));
    wake_needed = register_new(cid);
  }
  if (wake_needed) wake(socket_thread);
  return true;
}

// ---------------------------------------------------------------- socket thread

tcp_server::connection_map::iterator tcp_server::drop_connection(connection_map::iterator it, int32_t direction,
                                                                 std::unique_ptr<tcp_connection_proto>* keep) {
  note_freed(it->second->take_held_cost());
  if (keep) *keep = std::move(it->second);
  push_closed(it->first, direction);
  clock_cids_.erase(it->first);
  return connections.erase(it);  // closing the socket takes it out of the epoll set
}

tcp_server::connection_map::iterator tcp_server::drop_over_bound(connection_map::iterator it) {
  // What its queue held counts with its close.
  discard_events(it->first, 0);
  return drop_connection(it, it->second->state);
}

void tcp_server::discard_events(uint64_t cid, size_t freed) {
  bool wake_needed = false;
  {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    // Its events go, but for a close already queued (which the work thread must still see).
    auto kept = std::remove_if(events.begin(), events.end(), [&](const server_event& e) {
      if (e.cid != cid || e.code == EV_CONNECTION_CLOSED) return false;
      freed += e.data.capacity() + event_overhead;
      return true;
    });
    events.erase(kept, events.end());
    if (std::find(discarded_.begin(), discarded_.end(), cid) == discarded_.end()) discarded_.push_back(cid);
    discards_changed_.store(true, std::memory_order_release);
    wake_needed = note_freed_locked(freed);
  }
  if (wake_needed) wake(work_thread);
}

void tcp_server::note_freed(size_t bytes) {
  if (bytes == 0) return;
  bool wake_needed = false;
  {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    wake_needed = note_freed_locked(bytes);
  }
  if (wake_needed) wake(work_thread);
}

bool tcp_server::note_freed_locked(size_t bytes) {
  if (bytes == 0) return false;
  const bool was_pending = freed_trim_.pending();
  freed_trim_.note_freed(clock_ms(), bytes);
  if (!freed_trim_.pending()) return false;
  trim_waiting_.store(true, std::memory_order_relaxed);
  // A work thread asleep on an idle timer would trim only when it next wakes.
  return !was_pending;
}

void tcp_server::count_queued_bytes() {
  if (!queued_total_) queued_total_ = std::make_shared<std::atomic<size_t>>(0);
}

void tcp_server::set_queue_tenant(uint64_t cid, std::shared_ptr<std::atomic<size_t>> tenant) {
  auto lock = lock_connections();
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->set_queue_tenant(std::move(tenant));
}

size_t tcp_server::close_held_queues(const std::vector<const std::atomic<size_t>*>& tenants, uint64_t held_ms) {
  if (tenants.empty()) return 0;
  size_t closed = 0;
  auto lock = lock_connections();
  const uint64_t now = clock_ms();
  for (auto it = connections.begin(); it != connections.end();) {
    tcp_connection_proto& c = *it->second;
    // A close already begun ends on its own clock; a connect not yet confirmed has sent nothing.
    const bool held = c.has_pending_send() && !c.over_bound() && !c.closing() && c.socket &&
                      !c.socket->shutdown_begun() && (c.state != 2 || c.connected_reported) &&
                      now - c.held_since_ms() >= held_ms &&
                      std::find(tenants.begin(), tenants.end(), c.queue_tenant()) != tenants.end();
    if (!held) {
      ++it;
      continue;
    }
    LOG(LOG_CONNECTIONS, "Connection %llu read %s in %llu s with %s of its tenant's share still unsent, closing it",
        static_cast<unsigned long long>(it->first), byte_size_text(static_cast<int64_t>(c.sent_while_held())).c_str(),
        static_cast<unsigned long long>((now - c.held_since_ms()) / 1000),
        byte_size_text(static_cast<int64_t>(c.queued_bytes())).c_str());
    c.give_up_queue();
    it = drop_over_bound(it);
    ++closed;
  }
  return closed;
}

std::vector<uint64_t> tcp_server::connections_holding() {
  std::vector<uint64_t> out;
  auto lock = lock_connections();
  for (const auto& [cid, c] : connections)
    if (c->has_pending_send()) out.push_back(cid);
  return out;
}

void tcp_server::forget_discarded(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(events_mutex);
  auto it = std::find(discarded_.begin(), discarded_.end(), cid);
  if (it == discarded_.end()) return;
  discarded_.erase(it);
  discards_changed_.store(true, std::memory_order_release);
}

void tcp_server::check_connect_deadlines(uint64_t now) {
  // Every connect still to be confirmed is on the clock.
  for (auto k = clock_cids_.begin(); k != clock_cids_.end();) {
    auto it = connections.find(*k);
    ++k;  // a drop lets go of this cid
    if (it == connections.end()) continue;
    tcp_connection_proto* c = it->second.get();
    if (c->state == 2 && !c->connected_reported && c->connect_deadline < now) drop_connection(it, 2);
  }
}

bool tcp_server::write_queue(connection_map::iterator& it, size_t& written) {
  tcp_connection_proto* c = it->second.get();
  while (c->has_pending_send()) {
    ssize_t n = c->send_front();
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      drop_connection(it, c->state);
      return false;
    }
    bool drained = false;
    if (!c->on_sent(n, drained)) break;
    if (drained) {
      const size_t peak = c->take_peak_cost();
      if (peak >= large_queue_bytes) note_freed(peak);
    }
    if (n == 0) break;
    written += static_cast<size_t>(n);
    if (written >= max_bytes_per_pass) break;
  }
  return true;
}

bool tcp_server::serve_connection(connection_map::iterator& it, short revents) {
  tcp_connection_proto* c = it->second.get();
  bool readable = false;
  bool writable = false;
  if (c->socket->poll_result(revents, readable, writable) < 0) {
    drop_connection(it, c->state);
    return false;
  }
  size_t written = 0;
  if (writable) {
    if (outgoing_ && c->state == 2 && !c->connected_reported) {
      // Writable alone does not prove the connect worked: a refused one is writable too on this platform.
      if (c->socket->pending_error() != 0) {
        drop_connection(it, c->state);
        return false;
      }
      c->connected_reported = true;
      queue_event(std::string(), it->first, EV_CONNECTED, 2, "catch() in insert_packet()");
    }
    if (!write_queue(it, written)) return false;
  }
  if (c->over_bound()) {
    drop_over_bound(it);
    return false;
  }
  if (readable) {
    bool received = false;
    {
      read_scope scope(this, c);
      received = c->receive();
    }
    if (c->over_bound()) {
      drop_over_bound(it);
      return false;
    }
    if (!received) {
      drop_connection(it, c->state);
      return false;
    }
    // What on_data answered goes out in this pass, within the same share, instead of after a wait.
    bool may_write = !c->socket->shutdown_begun() && (c->state != 2 || c->connected_reported);
    if (may_write && written < max_bytes_per_pass && !write_queue(it, written)) return false;
  }
  if (c->over_bound()) {
    drop_over_bound(it);
    return false;
  }
  return true;
}

bool tcp_server::track(connection_map::iterator& it) {
  tcp_connection_proto* c = it->second.get();
  if (c->over_bound()) {
    it = drop_over_bound(it);
    return false;
  }
  short asked = c->socket ? c->socket->poll_events() : 0;
  if (asked == 0) {
    it = drop_connection(it, c->state);
    return false;
  }
  bool unconfirmed = c->state == 2 && !c->connected_reported;
  // A connect to confirm or a shutdown grace runs on the clock: every pass looks at it.
  if (unconfirmed || c->socket->shutdown_begun()) clock_cids_.insert(it->first);
  // Writability matters only with bytes to send or a connect to confirm; asking it otherwise only
  // wakes the loop for nothing.
  bool wants_write = (asked & POLLOUT) != 0 && (c->has_pending_send() || (outgoing_ && unconfirmed));
  uint32_t events = EPOLLIN | (wants_write ? EPOLLOUT : 0u);
  int fd = c->socket->handle();
  if (c->watcher_ != epoll_fd_ || c->watched_fd_ != fd || c->watched_events_ != events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = it->first;
    // An older registration of this connection left the set with its socket (closed or moved on); its
    // descriptor number may name another socket now, so it is never named here.
    int op = c->watcher_ == epoll_fd_ && c->watched_fd_ == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(epoll_fd_, op, fd, &ev) != 0) {
      // Added again after its descriptor was reused, or modified after the kernel dropped it.
      ::epoll_ctl(epoll_fd_, op == EPOLL_CTL_ADD ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
    }
    c->watcher_ = epoll_fd_;
    c->watched_fd_ = fd;
    c->watched_events_ = events;
  }
  ++it;
  return true;
}

int tcp_server::sync_clock(uint64_t now) {
  bool connect_pending = false;
  bool grace_running = false;
  for (auto k = clock_cids_.begin(); k != clock_cids_.end();) {
    auto it = connections.find(*k);
    // Removed or handed on by another thread: its registration went with it.
    if (it == connections.end()) {
      k = clock_cids_.erase(k);
      continue;
    }
    tcp_connection_proto* c = it->second.get();
    bool unconfirmed = c->state == 2 && !c->connected_reported;
    bool in_grace = c->socket && c->socket->shutdown_begun();
    if (!unconfirmed && !in_grace) {
      k = clock_cids_.erase(k);
      continue;
    }
    ++k;  // a drop lets go of this cid
    if (!track(it)) continue;
    connect_pending = connect_pending || unconfirmed;
    grace_running = grace_running || in_grace;
  }
  // Nothing on the clock: wait for the sockets and the wake-up descriptor alone.
  int timeout = -1;
  if (connect_pending) {
    timeout = next_connect_check_ >= now ? static_cast<int>(next_connect_check_ - now + 1) : 0;
  }
  if (grace_running && (timeout < 0 || timeout > grace_check_ms)) timeout = grace_check_ms;
  // A clock moved by hand does not wake anyone: look again soon while something waits on it.
  if (clock_is_manual() && timeout > 1) timeout = 1;
  return timeout;
}

bool tcp_server::register_new(uint64_t cid) {
  // Registered here, on the registering thread: the socket thread's wait takes the new descriptor in
  // at once, so a burst of connections does not wake (and so preempt) that thread once per connection.
  auto it = connections.find(cid);
  if (it == connections.end()) return false;
  bool had_clock_jobs = !clock_cids_.empty();
  track(it);
  // A connect to confirm (or a grace) runs on the clock, which the waiting thread must now look at.
  return !clock_cids_.empty() && !had_clock_jobs;
}

void tcp_server::write_connections(std::vector<uint64_t>& list) {
  for (uint64_t cid : list) {
    auto it = connections.find(cid);
    if (it == connections.end()) continue;
    tcp_connection_proto* c = it->second.get();
    if (c->over_bound()) {
      drop_over_bound(it);
      continue;
    }
    // A connect still to be confirmed, or a socket in its grace, is written only when it is ready; so is
    // one already waiting for writability (the pass serves it when the socket takes bytes).
    if (!c->socket || c->socket->shutdown_begun() || (c->state == 2 && !c->connected_reported)) continue;
    if (c->watcher_ == epoll_fd_ && (c->watched_events_ & EPOLLOUT) != 0) continue;
    size_t written = 0;
    if (!write_queue(it, written)) continue;
    // The socket thread's pass gave it its whole share: its readiness later in the pass reads only.
    if (written >= max_bytes_per_pass && socket_pass_owner == this) full_share_.push_back(cid);
    if (c->over_bound()) {
      drop_over_bound(it);
      continue;
    }
    // Bytes the socket did not take wait for writability; a close marker starts the grace.
    track(it);
  }
  list.clear();
}

void tcp_server::watch_wake_fd(int wake) {
  if (wake == watched_wake_fd_) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = wake_token;
  if (wake >= 0) ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake, &ev);
  watched_wake_fd_ = wake;
}

int32_t tcp_server::poll_sockets() {
  socket_pass_scope scope(this);
  int wake = wake_fd(socket_thread);
  watch_wake_fd(wake);
  close_removed();
  int timeout = -1;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    uint64_t now = clock_ms();
    if (now > next_connect_check_) {
      next_connect_check_ = now + connect_check_period_ms;
      check_connect_deadlines(now);
    }
    full_share_.clear();
    bool synced = !clock_cids_.empty();
    if (synced) clock_timeout_ = sync_clock(now);
    // Sockets take bytes at once nearly always: what other threads sent goes out now, without waiting to
    // hear that the socket is writable. The work thread writes what its passes queued itself.
    serve_set_aside_locked();
    write_connections(write_list_);
    std::sort(full_share_.begin(), full_share_.end());
    // A clock job that appeared in this pass after the look at the clock: look again soon.
    if (!clock_cids_.empty()) timeout = synced && clock_timeout_ >= 0 ? clock_timeout_ : 0;
  }
  wake_deferred_work();
  // Without the thread (a pass driven by hand) nobody could wake the wait: look without waiting.
  if (wake < 0 || is_stopping()) timeout = 0;
  int ready = ::epoll_wait(epoll_fd_, ready_.data(), static_cast<int>(ready_.size()), timeout);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    LOG(LOG_ERRORS, "server: epoll_wait() failed (%d)", errno);
    return pause_after_failure_ms;
  }
  const auto filled = ready_.begin() + ready;
  // In ascending cid order, as every pass serves its connections.
  // epoll_event is packed: its members are read by value, never bound to a reference (misaligned).
  std::sort(ready_.begin(), filled, [](const epoll_event& a, const epoll_event& b) {
    uint64_t left = a.data.u64;
    uint64_t right = b.data.u64;
    return left < right;
  });

  // connections_mutex is held for one connection's turn at a time, and the work thread is woken as soon
  // as the turn that queued its first event ends (but for the last turn, below): it answers while this
  // pass serves the rest, instead of finding the table held until the pass ends and setting its answers
  // aside.
  socket_in_pass_.store(true, std::memory_order_relaxed);
  size_t turns = static_cast<size_t>(ready);
  if (turns > 0 && ready_[turns - 1].data.u64 == wake_token) --turns;  // the token sorts last
  for (size_t i = 0; i < static_cast<size_t>(ready); ++i) {
    const uint64_t cid = ready_[i].data.u64;
    const uint32_t revents = ready_[i].events;
    if (cid == wake_token) {
      drain_wake(wake);
      continue;
    }
    {
      std::lock_guard<ranked_mutex> lock(connections_mutex);
      // The work thread's answers set aside while a turn held the lock go first.
      serve_set_aside_locked();
      serve_ready(cid, revents);
    }
    // The last turn's events wake the work thread at the top of the next pass, once that pass has
    // released the table: woken now, it would find the table held there and set its answers aside.
    if (i + 1 < turns) wake_deferred_work();
  }
  // The work thread's answers to what this pass read, set aside while a turn held the lock. The flag
  // goes down first: an answer set aside after this look wakes this thread instead.
  socket_in_pass_.store(false, std::memory_order_seq_cst);
  if (set_aside_waiting_.load(std::memory_order_seq_cst)) {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    serve_set_aside_locked();
  }
  return 0;
}

void tcp_server::serve_ready(uint64_t cid, uint32_t revents) {
  // The connection may have been removed or handed on while the thread waited: its registration went
  // with it.
  auto it = connections.find(cid);
  if (it == connections.end()) return;
  tcp_connection_proto* c = it->second.get();
  if (!c->socket || c->watcher_ != epoll_fd_ || c->socket->handle() != c->watched_fd_) {
    // Readiness of a registration the connection no longer has: registered afresh (or dropped without
    // a socket) instead of served.
    track(it);
    return;
  }
  // The readiness bits of epoll and poll are the same values.
  uint32_t asked = EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP;
  if (std::binary_search(full_share_.begin(), full_share_.end(), cid)) asked &= ~uint32_t{EPOLLOUT};
  if (!serve_connection(it, static_cast<short>(revents & asked))) return;
  // Keep the registration in step with what the connection now waits for.
  track(it);
}

}  // namespace pls
