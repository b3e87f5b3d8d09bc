#include "engine/tcp_listener_group.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "engine/utils.h"
#include "platform/processes.h"
#include "platform/ranked_mutex.h"

namespace pls {

namespace {

// The system's text for an error number, as a log line goes on: "address already in use".
std::string system_reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Who holds a port that a bind found in use, for the reason a log line or an answer gives: " (held by
// python3, pid 4242)"; empty when nobody is seen listening there (a socket not yet listening, say).
std::string port_holder_text(uint16_t port) {
  std::optional<port_listener> holder = find_port_listener(port);
  if (!holder) return std::string();
  if (holder->pid != 0)
    return " (held by " + (holder->program.empty() ? std::string("a program") : holder->program) + ", pid " +
           std::to_string(holder->pid) + ")";
  if (holder->uid == ::geteuid()) return " (held by a program of this account)";
  return " (held by a program of another account, uid " + std::to_string(holder->uid) + ")";
}

// Every accepted connection allocates its records on this thread, and the thread's heap starts empty:
// the first burst after a start grew it a page at a time, each page a fault (about 20 us on a virtual
// machine), so it used a third more CPU than a later burst and waited the longer for it on a busy
// machine. Faults the first pages in once, at the thread's start, and leaves them free in the heap for
// the records to come. The block returned, the highest of them and held while the thread runs, keeps
// them off the heap's top, so the allocator does not give them back at once (a trim of the whole process
// still may).
void* warm_thread_heap() {
  constexpr size_t block = 4000;
  constexpr size_t blocks = tcp_listener_group::warm_heap_bytes / block;
  std::vector<void*> taken;
  taken.reserve(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    void* p = std::malloc(block);
    if (!p) break;
    std::memset(p, 0, block);
    taken.push_back(p);
  }
  // The block nearest the heap's top keeps the others off it. A block allocated last need not be the
  // one: a thread may take over the arena of one that ended, whose holes serve the first requests.
  if (taken.empty()) return nullptr;
  auto top = std::max_element(taken.begin(), taken.end(), [](void* a, void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  void* keeper = *top;
  taken.erase(top);
  for (void* p : taken) std::free(p);
  return keeper;
}

}  // namespace

tcp_listener_group::tcp_listener_group(bool antiflood, holder_lookup lookup)
    : holder_lookup_(lookup ? std::move(lookup) : holder_lookup(port_holder_text)), antiflood_(antiflood) {
  start_thread("LISTENER_GROUP_THREAD", 0);
}

tcp_listener_group::~tcp_listener_group() {
  stop();
  std::lock_guard<ranked_mutex> lock(mutex_);
  listeners_.clear();
  flood_.clear();
  std::free(heap_keeper_);
}

uint16_t tcp_listener_group::add_listener(uint16_t id, bool bind_now, uint16_t port, uint16_t range_first,
                                          uint16_t range_last, tcp_server* notify_target, tcp_server* accept_target,
                                          uint32_t bind_address, const std::string& settings) {
  std::vector<pending_report> reports;
  uint16_t result = add_locked(id, bind_now, port, range_first, range_last, notify_target, accept_target, bind_address,
                               settings, reports);
  // Its reason is known, with the holder, before the caller asks for it.
  report_unbound(reports);
  // The thread waits on the listening sockets it knew: a new one (or one still to bind) joins its wait.
  wake(0);
  return result;
}

uint16_t tcp_listener_group::add_locked(uint16_t id, bool bind_now, uint16_t port, uint16_t range_first,
                                        uint16_t range_last, tcp_server* notify_target, tcp_server* accept_target,
                                        uint32_t bind_address, const std::string& settings,
                                        std::vector<pending_report>& reports) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  if (found != listeners_.end()) return found->second->socket ? found->second->bound_port : 0;

  auto record = std::make_unique<listener_record>();
  record->id = id;
  record->notify_target = notify_target;
  record->accept_target = accept_target;
  record->port = port;
  record->range_first = range_first;
  record->range_last = range_last;
  record->bind_ip = bind_address;
  record->antiflood = antiflood_;
  record->antiflood_limit = antiflood_limit;
  record->settings = settings;
  uint16_t result = 0;
  if (bind_now) {
    uint16_t bound = port;
    bind_failure failure;
    record->socket = bind_port(bound, range_first, range_last, bind_address, failure);
    if (record->socket) {
      record->bound_port = bound;
      result = bound;
    } else {
      record->retry_at = clock_ms() + retry_ms;
      if (report_due(*record, failure)) reports.push_back(pending_report{id, std::move(failure), false});
    }
  }
  listeners_[id] = std::move(record);
  return result;
}

bool tcp_listener_group::remove_listener(uint16_t id) {
  {
    std::unique_lock<ranked_mutex> lock(mutex_);
    auto found = listeners_.find(id);
    if (found == listeners_.end()) return false;
    listeners_.erase(found);
    // A socket accepted before the removal may be on its way to the target: the caller may free the
    // target once this returns. The hand-over takes none of the group's locks, so it ends.
    if (!on_own_thread())
      calls_done_.wait(lock, [&] { return std::find(calling_.begin(), calling_.end(), id) == calling_.end(); });
  }
  // A socket the thread waits on stays open, and listening, until its poll() returns.
  wake(0);
  return true;
}

bool tcp_listener_group::set_port_range(uint16_t id, uint16_t first, uint16_t last) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  if (found == listeners_.end()) return false;
  found->second->range_first = first;
  found->second->range_last = last;
  return true;
}

bool tcp_listener_group::set_port(uint16_t id, uint16_t port, uint32_t bind_address) {
  std::unique_lock<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  if (found == listeners_.end()) return false;
  listener_record& l = *found->second;
  bool changed = port != l.bound_port || bind_address != l.bind_ip;
  l.port = port;
  l.bind_ip = bind_address;
  if (changed && l.socket) l.socket.reset();
  if (!l.socket) {
    l.retry_at = clock_ms();
    lock.unlock();
    wake(0);  // bind it now, and let go of the old socket
  }
  return true;
}

uint16_t tcp_listener_group::bound_port(uint16_t id) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  return (found != listeners_.end() && found->second->socket) ? found->second->bound_port : 0;
}

std::string tcp_listener_group::unbound_reason(uint16_t id) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  return (found != listeners_.end() && !found->second->socket) ? found->second->unbound_reason : std::string();
}

size_t tcp_listener_group::antiflood_entries(uint16_t id) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = flood_.find(id);
  return found == flood_.end() ? 0 : found->second.size();
}

uint64_t tcp_listener_group::failed_accepts(uint16_t id) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto found = listeners_.find(id);
  return found == listeners_.end() ? 0 : found->second->failed_accepts;
}

// ---------------------------------------------------------------- binding

std::unique_ptr<tcp_socket_in> tcp_listener_group::bind_port(uint16_t& port, uint16_t range_first, uint16_t range_last,
                                                             uint32_t bind_address, bind_failure& result) {
  result = bind_failure{};
  std::string& failure = result.reason;
  auto s = std::make_unique<tcp_socket_in>();
  if (s->create() < 0) {
    failure = "no socket: " + system_reason(errno);
    return nullptr;
  }
  // Address reuse only lets a new listener past connections still in TIME_WAIT; a port that another
  // socket listens on stays refused, so probing a range still finds the busy ports.
  int reuse = 1;
  if (s->set_option(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 || s->set_non_blocking(true) != 0) {
    failure = "socket options refused: " + system_reason(errno);
    return nullptr;
  }
  // Accepted sockets inherit the listening socket's buffer sizes (set before listen(), they also size the
  // window the handshake offers): a connection of a burst needs no call of its own for them.
  int receive = tcp_connection_proto::socket_receive_buffer;
  int send = tcp_connection_proto::socket_send_buffer;
  if (s->set_option(SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive) != 0 ||
      s->set_option(SOL_SOCKET, SO_SNDBUF, &send, sizeof send) != 0) {
    failure = "socket buffer sizes refused: " + system_reason(errno);
    return nullptr;
  }

  std::vector<uint32_t> candidates{port};
  const bool probing = range_first != 0 || range_last != 0;
  if (probing) {
    for (uint32_t p = range_first; p <= range_last; ++p) candidates.push_back(p);
  }
  std::string address = ip_to_text(bind_address);
  for (uint32_t candidate : candidates) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bind_address;
    local.sin_port = htons(static_cast<uint16_t>(candidate));
    if (s->bind(local) != 0) {
      const int error = errno;
      std::string why = system_reason(error);
      LOG(LOG_MAIN, "Listener group: port binding failed (%u): %s", candidate, why.c_str());
      // The preferred port's reason: the one its settings name, with what holds it once it is logged.
      if (failure.empty()) {
        failure = "port " + std::to_string(candidate) + " on " + address + ": " + why;
        if (error == EADDRINUSE) {
          result.busy_port = static_cast<uint16_t>(candidate);
          result.holder_at = failure.size();
        }
      }
      continue;
    }
    uint16_t bound = static_cast<uint16_t>(candidate);
    if (bound == 0) {
      // Port 0 lets the system choose; report the port it chose.
      sockaddr_in name{};
      if (s->local_name(name)) bound = ntohs(name.sin_port);
    }
    LOG(LOG_MAIN, "Listener group: new port bound to %s:%d", address.c_str(), bound);
    if (s->listen(listen_backlog) != 0) {
      const std::string why = system_reason(errno);
      LOG(LOG_MAIN, "Listener group: port listen failed (%d): %s", bound, why.c_str());
      failure = "port " + std::to_string(bound) + " on " + address + " cannot listen: " + why;
      result.busy_port = 0;
      return nullptr;
    }
    result = bind_failure{};
    port = bound;
    return s;
  }
  if (probing) failure += ", nor any port of " + std::to_string(range_first) + "-" + std::to_string(range_last);
  return nullptr;
}

bool tcp_listener_group::report_due(listener_record& listener, const bind_failure& failure) {
  if (listener.settings.empty() || failure.reason == listener.bare_reason) return false;
  listener.bare_reason = failure.reason;
  return true;
}

void tcp_listener_group::report_unbound(std::vector<pending_report>& reports) {
  if (reports.empty()) return;
  // Every process's descriptors are read here, with the mutex free: the other listeners go on accepting.
  std::vector<std::string> reasons;
  for (const pending_report& r : reports) {
    std::string reason = r.failure.reason;
    if (r.failure.busy_port != 0) reason.insert(r.failure.holder_at, holder_lookup_(r.failure.busy_port));
    reasons.push_back(std::move(reason));
  }
  bool notified = false;
  std::lock_guard<ranked_mutex> lock(mutex_);
  for (size_t i = 0; i < reports.size(); ++i) {
    auto found = listeners_.find(reports[i].id);
    // Removed, bound, or failed otherwise since: its own pass reports that.
    if (found == listeners_.end()) continue;
    listener_record& listener = *found->second;
    if (listener.socket || listener.bare_reason != reports[i].failure.reason) continue;
    listener.unbound_reason = reasons[i];
    LOG(LOG_ERRORS, "Listener group: %s cannot be bound: %s; tried again every %llu s", listener.settings.c_str(),
        reasons[i].c_str(), static_cast<unsigned long long>(retry_ms / 1000));
    if (reports[i].notify) {
      notify(listener, false, listener.port);
      notified = true;
    }
  }
  // Only the thread's own reports notify: the calls are its own.
  if (notified) mark_calling();
  reports.clear();
}

namespace {
// A notice is a packet whose id says whether the listener is bound, with the listener's id and port.
constexpr uint32_t notice_bound = 1;
constexpr uint32_t notice_unbound = 0;
constexpr int32_t notice_field_id = 0;
constexpr int32_t notice_field_port = 1;
}  // namespace

std::string listener_notice::serialize() const {
  packet p(bound ? notice_bound : notice_unbound);
  p.add(notice_field_id, id);
  p.add(notice_field_port, port);
  return p.serialize();
}

std::optional<listener_notice> listener_notice::parse(const std::string& data) {
  packet p;
  if (!p.parse(data) || (p.id != notice_bound && p.id != notice_unbound)) return std::nullopt;
  return listener_notice{p.get_field(notice_field_id).get_u16(), p.get_field(notice_field_port).get_u16(),
                         p.id == notice_bound};
}

void tcp_listener_group::notify(listener_record& listener, bool bound, uint16_t port) {
  if (!listener.notify_target) return;
  target_call call;
  call.id = listener.id;
  call.target = listener.notify_target;
  call.notice = listener_notice{listener.id, port, bound}.serialize();
  calls_.push_back(std::move(call));
}

void tcp_listener_group::mark_calling() {
  for (const target_call& call : calls_)
    if (std::find(calling_.begin(), calling_.end(), call.id) == calling_.end()) calling_.push_back(call.id);
}

void tcp_listener_group::make_calls() {
  if (calls_.empty()) return;
  for (size_t i = 0; i < calls_.size();) {
    tcp_server* target = calls_[i].target;
    // What the target leaves its socket thread to do for these hand-overs wakes that thread once, after them.
    tcp_server::accept_batch batch(target);
    for (; i < calls_.size() && calls_[i].target == target; ++i) {
      target_call& call = calls_[i];
      // One target that fails must not leave a remover waiting for the calls' end, nor lose the others.
      try {
        if (call.handle < 0) {
          target->insert_packet(std::move(call.notice), 0, EV_LISTENER_STATE, 1);
        } else {
          tcp_socket_in::handover handover(call.handle);
          target->on_accepted_socket(call.id, call.handle, call.remote);
        }
      } catch (...) {
        LOG(LOG_ERRORS, "Listener group: a hand-over to the target of listener %u failed", call.id);
      }
    }
  }
  calls_.clear();
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    calling_.clear();
  }
  calls_done_.notify_all();
}

// ---------------------------------------------------------------- flood protection

bool tcp_listener_group::check_antiflood(uint16_t id, int32_t limit, uint32_t address) {
  uint64_t now = clock_ms();
  auto& table = flood_[id];
  auto [found, fresh] = table.try_emplace(address, antiflood_entry{now + antiflood_window_ms, 0, 1});
  if (fresh) return false;
  antiflood_entry& e = found->second;
  if (e.blocked_until != 0) {
    // Attempts during a block do not lengthen it: a browser that retries must not stay locked out for good.
    if (e.blocked_until >= now) return true;
    e = antiflood_entry{now + antiflood_window_ms, 0, 1};
    LOG(LOG_CONNECTIONS, "Listener group: antiflood: unblocked IP %s", ip_to_text(address).c_str());
    return false;
  }
  if (now >= e.window_end) {
    e.window_end = now + antiflood_window_ms;
    e.count = 1;
    return false;
  }
  if (++e.count > limit) {
    e.blocked_until = now + antiflood_block_ms;
    LOG(LOG_CONNECTIONS, "Listener group: antiflood: blocked IP %s", ip_to_text(address).c_str());
    return true;
  }
  return false;
}

void tcp_listener_group::purge_antiflood(uint64_t now) {
  for (auto table = flood_.begin(); table != flood_.end();) {
    auto& entries = table->second;
    for (auto e = entries.begin(); e != entries.end();) {
      if (e->second.blocked_until != 0) {
        if (e->second.blocked_until < now) {
          LOG(LOG_CONNECTIONS, "Listener group: antiflood: unblocked IP %s", ip_to_text(e->first).c_str());
          e = entries.erase(e);
          continue;
        }
      } else if (e->second.window_end < now) {
        e = entries.erase(e);
        continue;
      }
      ++e;
    }
    table = entries.empty() ? flood_.erase(table) : std::next(table);
  }
}

// ---------------------------------------------------------------- the pass

void tcp_listener_group::accept_connections(listener_record& listener, uint64_t now) {
  int counted = 0;
  for (;;) {
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    int handle = listener.socket->accept(&remote, &length);
    if (handle < 0) {
      int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      ++listener.failed_accepts;
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        listener.paused_until = now + descriptor_backoff_ms;
        if (!listener.starved) {
          listener.starved = true;
          LOG(LOG_ERRORS, "Listener group: port %d cannot accept connections (error %d): out of descriptors",
              listener.bound_port, error);
        }
        break;
      }
      if (++counted > max_accepts_per_pass) break;
      continue;
    }
    if (listener.starved) {
      listener.starved = false;
      LOG(LOG_ERRORS, "Listener group: port %d accepts connections again", listener.bound_port);
    }
    if (length != sizeof(sockaddr_in) || remote.sin_family != AF_INET) {
      ::close(handle);
      continue;
    }
    if (listener.antiflood && check_antiflood(listener.id, listener.antiflood_limit, remote.sin_addr.s_addr)) {
      ::close(handle);
      continue;
    }
    if (listener.accept_target) {
      target_call call;
      call.id = listener.id;
      call.target = listener.accept_target;
      call.handle = handle;
      call.remote = remote;
      calls_.push_back(std::move(call));
    } else {
      ::close(handle);
    }
    if (++counted > max_accepts_per_pass) break;
  }
}

void tcp_listener_group::bind_if_due(listener_record& listener, uint64_t now) {
  if (listener.socket || listener.retry_at > now) return;
  uint16_t port = listener.port;
  bind_failure failure;
  listener.socket = bind_port(port, listener.range_first, listener.range_last, listener.bind_ip, failure);
  if (listener.socket) {
    listener.bound_port = port;
    listener.unbound_reason.clear();
    listener.bare_reason.clear();
    notify(listener, true, port);
  } else {
    listener.retry_at = now + retry_ms;
    // A new reason is told once it is logged, as the target may ask for it.
    if (report_due(listener, failure))
      pending_reports_.push_back(pending_report{listener.id, std::move(failure), true});
    else
      notify(listener, false, listener.port);
  }
}

void tcp_listener_group::serve_listener(listener_record& listener, short revents, uint64_t now) {
  // An error or hang-up on a listening socket: ask it as the health check does.
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && listener.socket->wait_readable(0) < 0) {
    listener.socket.reset();
    listener.retry_at = now + retry_ms;
    notify(listener, false, listener.bound_port);
    return;
  }
  accept_connections(listener, now);
}

int tcp_listener_group::prepare_pass(uint64_t now) {
  if (now > next_purge_) {
    purge_antiflood(now);
    next_purge_ = now + purge_period_ms;
  }
  poll_set_.clear();
  poll_ids_.clear();
  poll_set_.push_back(pollfd{-1, POLLIN, 0});  // the wake-up descriptor, filled in by the caller
  uint64_t next_job = next_purge_ + 1;         // the purge runs once the clock is past its time
  for (auto& [id, listener] : listeners_) {
    bind_if_due(*listener, now);
    if (listener->socket && listener->paused_until > now) {
      next_job = std::min(next_job, listener->paused_until);
    } else if (listener->socket) {
      poll_set_.push_back(pollfd{listener->socket->handle(), POLLIN, 0});
      poll_ids_.push_back(id);
    } else {
      next_job = std::min(next_job, listener->retry_at);
    }
  }
  int timeout = next_job > now ? static_cast<int>(std::min<uint64_t>(next_job - now, purge_period_ms + 1)) : 0;
  // A clock moved by hand does not wake anyone: look again soon.
  if (clock_is_manual() && timeout > 1) timeout = 1;
  return timeout;
}

int32_t tcp_listener_group::work(int32_t) {
  if (!heap_warmed_) {
    heap_warmed_ = true;
    heap_keeper_ = warm_thread_heap();
  }
  int wake = wake_fd(0);
  int timeout;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    timeout = prepare_pass(clock_ms());
    mark_calling();
  }
  make_calls();
  report_unbound(pending_reports_);
  make_calls();
  if (wake < 0 || is_stopping()) timeout = 0;
  poll_set_[0].fd = wake;
  int ready = ::poll(poll_set_.data(), poll_set_.size(), timeout);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    LOG(LOG_ERRORS, "Listener group: poll() failed (%d)", errno);
    return pause_after_failure_ms;
  }
  if (poll_set_[0].revents & POLLIN) drain_wake(wake);
  if (ready == 0) return 0;

  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    uint64_t now = clock_ms();
    for (size_t i = 1; i < poll_set_.size(); ++i) {
      if (poll_set_[i].revents == 0) continue;
      // The listener may have been removed or moved to another port while the thread waited.
      auto found = listeners_.find(poll_ids_[i - 1]);
      if (found == listeners_.end()) continue;
      listener_record& listener = *found->second;
      if (!listener.socket || listener.socket->handle() != poll_set_[i].fd) continue;
      serve_listener(listener, poll_set_[i].revents, now);
    }
    mark_calling();
  }
  make_calls();
  return 0;
}

}  // namespace pls
