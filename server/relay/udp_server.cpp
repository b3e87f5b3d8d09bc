/*
 * Forwards media datagrams between the clients of a room while other threads open, close and
 * reroute its ports. A pass of poll_sockets waits on epoll, then lets each ready port read into
 * the shared batch; the ports hand datagrams back through relay_audio or relay_video, which queue
 * them until flush_relayed fans them out to the listeners or viewers. The port table owns the
 * sockets and the routing maps hold bare pointers into it, so an entry leaves the routes before
 * its port is destroyed. Both kinds of map change only under ports_mutex_, which a pass also holds
 * except while it waits. Ports that fail during a pass are collected and deleted at its end, so no
 * loop loses the element it stands on.
 */
#include "server/relay/udp_server.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"

namespace pls {

std::string cid_text(uint64_t cid) { return std::to_string(static_cast<int64_t>(cid)); }

// Leaves the address untouched when the text does not parse, so the caller must look at the result
// before using it.
bool relay_bind_address(const std::string& interface_value, uint32_t& address) {
  if (interface_value.empty()) {
    address = 0;
    return true;
  }
  std::array<uint8_t, 4> parts;
  if (!parse_ipv4(interface_value, parts)) return false;
  // Written byte by byte, so the result does not depend on the host's byte order: parts 1, 2, 3, 4
  // lie in memory in that order, which a little-endian machine reads as 0x04030201.
  uint8_t* out = reinterpret_cast<uint8_t*>(&address);  // network byte order: first part first
  for (size_t i = 0; i < parts.size(); ++i) out[i] = parts[i];
  return true;
}

udp_server::udp_server(media_event_sink* sink, int32_t room_id, const std::string& interface_value)
    : sink_(sink), room_id_(room_id), events_(max_events) {
  // A wait yields at most max_events entries, so with this reservation filling ready_ never
  // allocates on the relay thread.
  ready_.reserve(max_events);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) LOG(LOG_ERRORS, "UDP server: no epoll set; no media port can open");
  // A bad interface value does not stop construction; the flag makes each later open_port return
  // no_cid instead.
  bind_address_valid_ = relay_bind_address(interface_value, bind_address_);
  if (!bind_address_valid_) {
    LOG(LOG_ERRORS, "UDP server: interface \"%s\" is not an IPv4 address; no media port can open",
        interface_value.c_str());
  }
}

udp_server::~udp_server() {
  {
    // The relay thread may still be in a pass here, so links go first under their own mutex, in
    // the order links before ports.
    std::lock_guard<ranked_mutex> links_lock(links_mutex_);
    for (auto& [cid, link] : links_) link->close_all();
    links_.clear();
  }
  // Called with no mutex held: the relay thread has to take ports_mutex_ to finish its pass, so
  // stopping it under that lock could wait forever.
  stop();
  {
    // The maps of bare pointers are emptied before ports_, which owns the objects they point to.
    std::lock_guard<ranked_mutex> ports_lock(ports_mutex_);
    audio_listeners_.clear();
    video_routes_.clear();
    ports_.clear();
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  // The per-thread error state of OpenSSL 3 is released by the library itself.
  LOG(LOG_DEBUG, "UDP server core stopped");
}

bool udp_server::start() {
  try {
    start_thread("UDP_SERVER", 0, 0, relay_stack_bytes);
  } catch (const std::exception&) {
    return false;
  }
  // Success means exactly one thread runs, since work relays only for index 0.
  return thread_count() == 1;
}

int32_t udp_server::work(int32_t index) {
  if (index != 0) return poll_period_ms;
  // Fetched once and kept; a negative result is asked for again on the next pass.
  if (wake_fd_ < 0) wake_fd_ = wake_fd(0);
  // Until a datagram, a wake or the next health check, whichever comes first.
  poll_sockets(static_cast<int32_t>(check_period_ms) + 1, wake_fd_);
  return 0;  // the pass has waited already
}

void udp_server::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(thread_ids_mutex_);
  thread_ids_.push_back(thread_id);
}

void udp_server::post_event(int32_t code, uint64_t cid, uint64_t value) {
  // A null sink is allowed, and events are then dropped. delete_failed_ports calls this with
  // ports_mutex_ held, so the sink must not take links_mutex_ from inside the call, which would
  // reverse the lock order.
  if (sink_) sink_->media_core_event(room_id_, code, cid, value);
}

// ---------------------------------------------------------------- ports

uint64_t udp_server::open_port(port_range* range, traffic_stats* stats, uint64_t cid, stream_kind role,
                               udp_port_buffers buffers, uint16_t& port, uint64_t publisher, uint32_t allowed_address) {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  if (!bind_address_valid_) {
    LOG(LOG_DEBUG, "startup_connect failed");
    return no_cid;
  }
  std::unique_ptr<udp_client> client;
  try {
    // The key is given to the port before it is known to open; next_port_key_ moves on only after
    // success.
    client = std::make_unique<udp_client>(range, stats, this, cid, next_port_key_, role, buffers.rcvbuf, buffers.sndbuf,
                                          bind_address_, allowed_address);
  } catch (const std::bad_alloc&) {
    LOG(LOG_DEBUG, "try-catch new udp_client");
    return no_cid;
  }
  if (!client->startup_connect()) {
    LOG(LOG_DEBUG, "startup_connect failed");
    return no_cid;
  }
  uint64_t key = next_port_key_;
  epoll_event watch{};
  // Level-triggered: when a port still has datagrams after its read budget is spent, the next wait
  // reports it again at once, so nothing is stranded.
  watch.events = EPOLLIN;
  watch.data.u64 = key;
  if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, client->handle(), &watch) != 0) {
    LOG(LOG_DEBUG, "epoll registration of a media port failed");
    return no_cid;
  }
  port = client->port();
  udp_client* raw = client.get();
  try {
    ports_.emplace(key, std::move(client));
    // Only a viewer's port is routed on opening. An audio-out port gets nothing until
    // set_audio_listener adds it, and in-ports are never destinations.
    if (role == stream_kind::video_out) {
      raw->publisher_cid = publisher;
      video_routes_[publisher].emplace(key, raw);
    }
  } catch (const std::bad_alloc&) {
    LOG(LOG_DEBUG, "try-catch in sock insert");
    // raw is still valid whichever insertion threw: a failed ports_ insertion leaves the object
    // with client, a failed route insertion leaves it with ports_. unroute and erase both accept a
    // missing entry, so one cleanup serves both cases, and it must run before the erase that may
    // destroy the port.
    unroute(raw);
    unwatch(raw);
    ports_.erase(key);
    port = 0;
    return no_cid;
  }
  // The relay thread needs no wake: the port is in the epoll set it waits on.
  ++next_port_key_;
  // The send ring is set up here, once, rather than on the relay thread with the first datagram.
  sender_.usable();
  return key;
}

void udp_server::unwatch(udp_client* port) {
  if (epoll_fd_ >= 0 && port->handle() >= 0) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, port->handle(), nullptr);
}

// Needs ports_mutex_. Missing entries are harmless, so it may be called for a port that was never
// routed.
void udp_server::unroute(udp_client* port) {
  if (port->role == stream_kind::audio_out) {
    audio_listeners_.erase(port->port_key);
  } else if (port->role == stream_kind::video_out) {
    auto route = video_routes_.find(port->publisher_cid);
    if (route != video_routes_.end()) route->second.erase(port->port_key);
  }
}

// An unknown key is ignored, so closing a port that the relay thread has already deleted as failed
// does nothing. Holding the mutex keeps the relay thread from reading or sending on the port while
// it goes.
void udp_server::close_port(uint64_t port_key) {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  auto it = ports_.find(port_key);
  if (it == ports_.end()) return;
  unroute(it->second.get());
  unwatch(it->second.get());
  ports_.erase(it);
}

// ---------------------------------------------------------------- links

bool udp_server::register_link(uint64_t cid, uint8_t audio, uint8_t video, uint16_t& audio_in_port,
                               uint16_t& audio_out_port, uint16_t& video_in_port, port_range* range,
                               traffic_stats* stats, uint32_t peer_address) {
  // Held through link->open, so no other call sees a half-registered link; opening a port takes
  // ports_mutex_ inside it, which is the permitted order.
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  audio_in_port = audio_out_port = video_in_port = 0;
  if (links_.count(cid) != 0) {
    // Each connection registers once; a second call must neither replace the link nor open ports.
    LOG(LOG_DEBUG, "Multimedia link for cid %s already registered", cid_text(cid).c_str());
    return false;
  }
  std::unique_ptr<multimedia_link> link;
  try {
    link = std::make_unique<multimedia_link>(this);
    link->open(cid, audio, video, range, stats, peer_address);
    audio_in_port = link->audio_in_port;
    audio_out_port = link->audio_out_port;
    video_in_port = link->video_in_port;
    links_.emplace(cid, std::move(link));
  } catch (const std::bad_alloc&) {
    // The numbers are zeroed again because they may already have been copied from the link when
    // the insertion failed.
    link.reset();  // closes whatever it opened
    audio_in_port = audio_out_port = video_in_port = 0;
    return false;
  }
  LOG(LOG_DEBUG, "Registered new multimedia link (ports: %d, %d, %d) for cid %s", audio_out_port, audio_in_port,
      video_in_port, cid_text(cid).c_str());
  return true;
}

void udp_server::remove_link(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto it = links_.find(cid);
  if (it == links_.end()) return;
  std::unique_ptr<multimedia_link> link = std::move(it->second);
  // The link leaves the map before its ports close, so the loop below visits only the remaining
  // links. Each of those drops its connector to the departing publisher.
  links_.erase(it);
  LOG(LOG_DEBUG, "Removed multimedia link for cid %s", cid_text(cid).c_str());
  link->close_all();
  link.reset();
  for (auto& [other, viewer] : links_) viewer->remove_connector(cid);

  std::lock_guard<ranked_mutex> ports_lock(ports_mutex_);
  audio_ignore_.erase(cid);
  // The cid can appear both as a talker, which is the map key, and as a listener inside other
  // talkers' sets; both are cleared so that a later client with the same cid starts without old
  // ignores.
  for (auto& [talker, listeners] : audio_ignore_) listeners.erase(cid);
  if (audio_source_ == cid) {
    LOG(LOG_DEBUG, "Cleared audio source (previous CID was %s) on client exit", cid_text(cid).c_str());
    audio_source_ = no_cid;
  }
}

void udp_server::close_link_port(uint64_t cid, stream_kind which) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto it = links_.find(cid);
  if (it != links_.end()) it->second->close_port(which);
}

void udp_server::forget_link_port(uint64_t cid, uint64_t port_key) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto it = links_.find(cid);
  if (it != links_.end()) it->second->forget_port(port_key);
}

bool udp_server::describe_link(uint64_t cid, link_view& out) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto it = links_.find(cid);
  if (it == links_.end()) return false;
  const multimedia_link& l = *it->second;
  out.audio_in_port = l.audio_in_port;
  out.audio_out_port = l.audio_out_port;
  out.video_in_port = l.video_in_port;
  out.audio_in_key = l.audio_in_key;
  out.audio_out_key = l.audio_out_key;
  out.video_in_key = l.video_in_key;
  out.audio_open = l.audio_open;
  out.video_open = l.video_open;
  // The map is copied while the lock is held, so the caller can walk it after the link has changed
  // or gone.
  out.connectors = l.connectors;
  return true;
}

uint64_t udp_server::audio_source() {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  return audio_source_;
}

size_t udp_server::open_port_count() {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  return ports_.size();
}

// ---------------------------------------------------------------- routing

void udp_server::select_audio_source(uint64_t cid) {
  // Both locks are needed: the links give the audio-out keys and the ports are changed through
  // them. Since a pass holds ports_mutex_ while it reads and sends, the source cannot change
  // between queueing a datagram and flushing it.
  std::lock_guard<ranked_mutex> links_lock(links_mutex_);
  std::lock_guard<ranked_mutex> ports_lock(ports_mutex_);
  LOG(LOG_MAIN, "Selected new audio source (previous CID was %s, new CID is %s)", cid_text(audio_source_).c_str(),
      cid_text(cid).c_str());
  audio_source_ = cid;
  // Every link's open audio-out port is rebased, including ports that are not listening at the
  // moment.
  for (auto& [link_cid, link] : links_) {
    if (link->audio_out_key == multimedia_link::no_key) continue;
    auto port = ports_.find(link->audio_out_key);
    if (port != ports_.end()) port->second->rebase_sequence();
  }
}

void udp_server::clear_audio_source() {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  audio_source_ = no_cid;
}

void udp_server::set_audio_listener(uint64_t cid, int32_t remove) {
  std::lock_guard<ranked_mutex> links_lock(links_mutex_);
  auto link = links_.find(cid);
  if (link == links_.end() || link->second->audio_out_key == multimedia_link::no_key) return;
  std::lock_guard<ranked_mutex> ports_lock(ports_mutex_);
  uint64_t key = link->second->audio_out_key;
  auto port = ports_.find(key);
  // A link can still carry the key of a port the relay thread has deleted, because the link is
  // told later through forget_link_port; the lookup catches that gap.
  if (port == ports_.end()) return;
  if (remove != 0) {
    audio_listeners_.erase(key);
  } else {
    // Adding a port that already listens changes nothing, as emplace keeps the existing entry.
    audio_listeners_.emplace(key, port->second.get());
  }
}

void udp_server::ignore_audio(uint64_t listener, uint64_t talker) {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  // Keyed by talker, so a flush needs one lookup for its sender and then only tests each listener.
  // Repeating an ignore has no effect.
  audio_ignore_[talker].insert(listener);
}

void udp_server::unignore_audio(uint64_t listener, uint64_t talker) {
  std::lock_guard<ranked_mutex> lock(ports_mutex_);
  auto entry = audio_ignore_.find(talker);
  if (entry == audio_ignore_.end()) return;
  entry->second.erase(listener);
  if (entry->second.empty()) audio_ignore_.erase(entry);
}

int32_t udp_server::connect_video(uint64_t viewer, uint64_t publisher, port_range* range, traffic_stats* stats) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto publisher_link = links_.find(publisher);
  auto viewer_link = links_.find(viewer);
  // Both sides must have a link, but the new port belongs to the viewer, whose link opens it.
  if (publisher_link == links_.end() || viewer_link == links_.end()) {
    LOG(LOG_DEBUG, "Unable to find anyone to map");
    return 0;
  }
  return viewer_link->second->register_connector(range, stats, publisher);
}

void udp_server::remove_video_channel(uint64_t viewer, uint64_t publisher) {
  std::lock_guard<ranked_mutex> lock(links_mutex_);
  auto viewer_link = links_.find(viewer);
  // Nothing is done when the publisher's link is gone, since remove_link has already taken its
  // connector from every viewer.
  if (links_.count(publisher) == 0 || viewer_link == links_.end()) return;
  viewer_link->second->remove_connector(publisher);
}

// ---------------------------------------------------------------- relay thread

void udp_server::relay_audio(uint8_t* datagram, size_t length, uint64_t sender) {
  // Audio from anyone but the selected source is dropped here, before it costs any send.
  if (length > max_relayed_datagram || sender != audio_source_) return;
  queue_relayed(datagram, length, sender, stream_kind::audio_in);
}

void udp_server::relay_video(uint8_t* datagram, size_t length, uint64_t sender) {
  if (length > max_relayed_datagram || length < datagram_type_size) return;
  queue_relayed(datagram, length, sender, stream_kind::video_in);
}

void udp_server::queue_relayed(uint8_t* datagram, size_t length, uint64_t sender, stream_kind kind) {
  // A batch has one sender and one kind, because its destinations are looked up once for the whole
  // batch. With room for 64 datagrams, a 65th from the same sender first sends the 64 and then
  // starts a new batch.
  if (!relayed_.empty() && (relayed_.full() || sender != relayed_sender_ || kind != relayed_kind_)) flush_relayed();
  relayed_sender_ = sender;
  relayed_kind_ = kind;
  relayed_.add(datagram, length);
}

void udp_server::flush_relayed() {
  if (relayed_.empty()) return;
  uint64_t sender = relayed_sender_;
  if (relayed_kind_ == stream_kind::audio_in) {
    auto ignore = audio_ignore_.find(sender);
    const std::set<uint64_t>* ignored = ignore == audio_ignore_.end() ? nullptr : &ignore->second;
    for (auto& [key, port] : audio_listeners_) {
      // The talker does not hear their own audio back.
      if (port->cid == sender) continue;
      if (ignored && ignored->count(port->cid) != 0) continue;
      port->send_many(relayed_, true, &sender_);
    }
  } else {
    auto route = video_routes_.find(sender);
    if (route != video_routes_.end()) {
      for (auto& [key, port] : route->second) port->send_many(relayed_, false, &sender_);
    }
  }
  // Submitted before the batch is cleared, and before the receive buffers holding the datagrams
  // are read into again.
  sender_.submit();
  relayed_.clear();
}

void udp_server::poll_sockets(int32_t wait_ms, int wake) {
  std::unique_lock<ranked_mutex> lock(ports_mutex_);
  if (wake != watched_wake_) watch_wake(wake);
  int timeout = wait_limit(wait_ms);
  lock.unlock();
  // Room-server operations go on while the thread waits; a port they close meanwhile may still be
  // reported, and its key is no longer in ports_ afterwards.
  int n = epoll_fd_ < 0 ? 0 : ::epoll_wait(epoll_fd_, events_.data(), max_events, timeout);
  // Cleared even when the wait fails, so the keys of the previous pass are not served twice. The
  // health check below still runs in that case.
  ready_.clear();
  for (int i = 0; i < n; ++i) {  // n < 0 (EINTR): nothing is known ready
    if (events_[i].data.u64 == wake_tag) {
      drain_wake(wake);
    } else {
      ready_.push_back(ready_port{events_[i].data.u64, events_[i].events});
    }
  }
  // check_and_serve_ports walks this list beside ports_ and relies on ascending keys.
  std::sort(ready_.begin(), ready_.end());
  lock.lock();

  failed_.clear();
  uint64_t now = clock_ms();
  // next_check_ starts at 0, so the first pass normally runs a check. Later ones count from the
  // time of the last check, so a late check is not followed by a burst of catch-up checks.
  if (next_check_ < now) {
    next_check_ = now + check_period_ms;
    check_and_serve_ports();
  } else {
    serve_ready_ports();
  }
  delete_failed_ports();
}

void udp_server::watch_wake(int wake) {
  if (epoll_fd_ < 0) return;
  if (watched_wake_ >= 0) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_wake_, nullptr);
  // Reset first, so that after a failed registration the next pass sees a difference and tries
  // again.
  watched_wake_ = -1;
  if (wake < 0) return;
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.u64 = wake_tag;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake, &watch) == 0) watched_wake_ = wake;
}

int32_t udp_server::wait_limit(int32_t wait_ms) {
  if (wait_ms <= 0) return 0;
  uint64_t now = clock_ms();
  // The check runs once the clock has passed next_check_.
  uint64_t until_check = next_check_ < now ? 0 : next_check_ - now + 1;
  if (until_check < static_cast<uint64_t>(wait_ms)) wait_ms = static_cast<int32_t>(until_check);
  // On the hand-driven clock a wait lasts at most 1 ms of real time, so a test that moves the clock
  // sees its check soon.
  if (clock_is_manual() && wait_ms > 1) wait_ms = 1;
  return wait_ms;
}

void udp_server::serve_port(udp_client* port, uint32_t events) {
  // epoll reports EPOLLERR without being asked. It is passed on to the read as well, because an
  // error left pending would make every following wait return at once.
  if ((events & (EPOLLIN | EPOLLERR)) == 0) return;
  if (!port->read_ready(batch_, read_budget)) failed_.push_back(port);
}

void udp_server::serve_ready_ports() {
  for (const ready_port& ready : ready_) {
    // A port closed during the wait is no longer in ports_.
    auto it = ports_.find(ready.key);
    if (it == ports_.end()) continue;
    serve_port(it->second.get(), ready.events);
  }
}

void udp_server::check_and_serve_ports() {
  // Every open port is checked, also one opened during the wait; the ready ports are walked beside
  // them, both in key order, for what each one has waiting.
  size_t at = 0;
  for (auto& [key, port_ptr] : ports_) {
    udp_client* port = port_ptr.get();
    while (at < ready_.size() && ready_[at].key < key) ++at;
    uint32_t events = at < ready_.size() && ready_[at].key == key ? ready_[at].events : 0;
    if (!port->second_tick()) {
      failed_.push_back(port);
      // A port that fails its check is not read, which also keeps it from entering failed_ twice;
      // delete_failed_ports needs each port listed once.
      continue;
    }
    serve_port(port, events);
  }
}

void udp_server::delete_failed_ports() {
  if (failed_.empty()) return;
  for (udp_client* port : failed_) {
    unroute(port);
    unwatch(port);
    uint64_t cid = port->cid;
    uint64_t key = port->port_key;
    // Ownership is taken out of the map so that the port has left the table by the time the event
    // is posted; the object itself is destroyed only afterwards.
    auto owned = std::move(ports_[key]);
    ports_.erase(key);
    post_event(media_event_port_failed, cid, key);
    owned.reset();
  }
  failed_.clear();
}

}  // namespace pls
