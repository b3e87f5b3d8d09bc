#include "engine/tcp_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/traffic_stats.h"

namespace pls {

tcp_server::tcp_server(bool outgoing) : outgoing_(outgoing) {}

tcp_server::~tcp_server() {
  if (!cleaned_up_) {
    // Throwing from here would end the process; stopping is the sound way out of the owner's mistake.
    LOG(LOG_ERRORS, "server is not cleaned up!");
    stop();
  }
  LOG(LOG_DEBUG, "TCP server core stopped");
}

void tcp_server::start() {
  start_thread("SERVER_WORK_THREAD", 0);
  start_thread("SERVER_SOCKET_THREAD", 1);
}

void tcp_server::delete_all_connections() {
  // A listener's thread may still register a connection while the owner stops the server: take the
  // table under its mutex, and free the connections outside it.
  connection_map gone;
  {
    std::lock_guard<std::mutex> lock(connections_mutex);
    gone.swap(connections);
  }
  for (auto& [cid, connection] : gone) {
    try {
      connection.reset();
    } catch (...) {
      LOG(LOG_ERRORS, "server: catch() in ~tcp_server() / delete tcp object %p", static_cast<void*>(connection.get()));
    }
  }
}

void tcp_server::stop() {
  thread_action::stop();
  // Our threads are gone, but a listener's thread may still queue an event or register a connection.
  delete_all_connections();
  {
    std::lock_guard<std::mutex> lock(events_mutex);
    events.clear();
  }
  cleaned_up_ = true;
}

int32_t tcp_server::work(int32_t index) {
  if (index == 0) return process_events();
  if (index == 1) return poll_sockets();
  return 100;
}

void tcp_server::on_accepted_socket(uint16_t, int handle, const sockaddr_in&) {
  // Nobody here takes the socket: close it rather than leak the descriptor.
  if (handle >= 0) ::close(handle);
}

void tcp_server::hook(uint16_t, int, const sockaddr_in&) {}

void tcp_server::on_connection_added(uint64_t) {}

// ---------------------------------------------------------------- events

void tcp_server::push_event(server_event&& event, const char* failure_text) {
  try {
    std::lock_guard<std::mutex> lock(events_mutex);
    events.push_back(std::move(event));
  } catch (...) {
    LOG(LOG_ERRORS, "%s", failure_text);
  }
}

void tcp_server::insert_packet(const std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (data.size() > max_event_data) return;
  try {
    push_event(server_event{cid, code, direction, data}, "catch() in insert_packet()");
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in insert_packet()");
  }
}

void tcp_server::insert_packet(std::string&& data, uint64_t cid, int32_t code, int32_t direction) {
  if (data.size() > max_event_data) return;
  push_event(server_event{cid, code, direction, std::move(data)}, "catch() in insert_packet()");
}

void tcp_server::send_close_request(uint64_t cid, int32_t direction) {
  push_event(server_event{cid, EV_CONNECTION_CLOSED, direction, std::string()},
             "catch() in send_close_request()");
}

int32_t tcp_server::process_events() {
  uint64_t now = clock_ms();
  if (next_timer_ < now) {
    next_timer_ = clock_ms() + timer_period_ms;
    on_timer();
  }
  bool empty;
  {
    std::lock_guard<std::mutex> lock(events_mutex);
    empty = events.empty();
  }
  if (!empty) {
    std::deque<server_event> taken;
    {
      std::lock_guard<std::mutex> lock(events_mutex);
      taken.swap(events);
    }
    for (auto& e : taken) on_event(e.data, e.cid, e.code, e.direction);
  }
  return pass_ms;
}

// ---------------------------------------------------------------- cid operations

void tcp_server::send_data(const std::string& data, uint64_t cid) {
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->send(data);
}

void tcp_server::send_data(std::string&& data, uint64_t cid) {
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->send(std::move(data));
}

void tcp_server::remove_connection(uint64_t cid) {
  std::unique_ptr<tcp_connection_proto> gone;
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it == connections.end()) return;
  gone = std::move(it->second);
  connections.erase(it);
}

bool tcp_server::deliver_input(uint64_t cid, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it == connections.end()) return false;
  // In pieces no larger than one socket read, which is all on_data is promised.
  for (size_t at = 0; at < bytes.size(); at += tcp_connection_proto::receive_size) {
    size_t n = std::min(bytes.size() - at, tcp_connection_proto::receive_size);
    it->second->on_data(bytes.data() + at, static_cast<int32_t>(n));
  }
  return true;
}

void tcp_server::set_trusted(uint64_t cid, bool trusted) {
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->trusted = trusted;
}

void tcp_server::set_connection_stats(uint64_t cid, traffic_stats* stats) {
  std::lock_guard<std::mutex> lock(connections_mutex);
  auto it = connections.find(cid);
  if (it != connections.end()) it->second->stats = stats;
}

size_t tcp_server::connection_count() {
  std::lock_guard<std::mutex> lock(connections_mutex);
  return connections.size();
}

// ---------------------------------------------------------------- registration

void tcp_server::IncomingConnection(std::unique_ptr<tcp_connection_proto> connection) {
  if (!connection || connection->state != 1) return;
  if (!accept_connection(connection.get())) return;
  uint64_t cid = connection->cid;
  if (!connection->socket || connection->socket->set_non_blocking(true) != 0) {
    send_close_request(cid, 1);
    connection.reset();
    LOG(LOG_ERRORS, "server: unable to set non-blocking mode in CServer::IncomingConnection()");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(connections_mutex);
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
        push_event(server_event{cid, EV_CONNECTION_CLOSED, 1, std::string()}, "catch() in insert_packet()");
      }
      LOG(LOG_ERRORS, "server: catch() in inserting connection in CServer::IncomingConnection()");
      return;
    }
    LOG(LOG_CONNECTIONS, "Server: new connection from %s:%d registered with cid %llu", where.c_str(), port,
        static_cast<unsigned long long>(cid));
  }
  on_connection_added(cid);
}

bool tcp_server::create_connection(std::unique_ptr<tcp_connection_proto> connection, uint32_t local_address) {
  if (!connection || connection->state != 2 || !outgoing_) return false;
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
  std::lock_guard<std::mutex> lock(connections_mutex);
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
  return true;
}

// ---------------------------------------------------------------- socket thread

tcp_server::connection_map::iterator tcp_server::drop_connection(connection_map::iterator it,
                                                                 int32_t direction) {
  push_event(server_event{it->first, EV_CONNECTION_CLOSED, direction, std::string()},
             "catch() in insert_packet()");
  return connections.erase(it);
}

void tcp_server::check_connect_deadlines(uint64_t now) {
  for (auto it = connections.begin(); it != connections.end();) {
    tcp_connection_proto* c = it->second.get();
    if (c->state == 2 && !c->connected_reported && c->connect_deadline < now) {
      it = drop_connection(it, 2);
    } else {
      ++it;
    }
  }
}

bool tcp_server::serve_connection(connection_map::iterator& it, short revents) {
  if (revents == 0) return true;
  tcp_connection_proto* c = it->second.get();
  bool readable = false;
  bool writable = false;
  if (c->socket->poll_result(revents, readable, writable) < 0) {
    drop_connection(it, c->state);
    return false;
  }
  if (writable) {
    if (outgoing_ && c->state == 2 && !c->connected_reported) {
      // Writable alone does not prove the connect worked: a refused one is writable too on this platform.
      if (c->socket->pending_error() != 0) {
        drop_connection(it, c->state);
        return false;
      }
      c->connected_reported = true;
      push_event(server_event{it->first, EV_CONNECTED, 2, std::string()}, "catch() in insert_packet()");
    }
    size_t written = 0;
    while (c->has_pending_send()) {
      ssize_t n = c->send_front();
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        drop_connection(it, c->state);
        return false;
      }
      bool drained = false;
      if (!c->on_sent(n, drained)) break;
      if (n == 0) break;
      written += static_cast<size_t>(n);
      if (written >= max_bytes_per_pass) break;
    }
  }
  if (readable && !c->receive()) {
    drop_connection(it, c->state);
    return false;
  }
  if (c->send_overflowed()) {
    drop_connection(it, c->state);
    return false;
  }
  return true;
}

int32_t tcp_server::poll_sockets() {
  std::lock_guard<std::mutex> lock(connections_mutex);
  uint64_t now = clock_ms();
  if (now > next_connect_check_) {
    next_connect_check_ = now + connect_check_period_ms;
    check_connect_deadlines(now);
  }

  poll_set_.clear();
  poll_order_.clear();
  for (auto it = connections.begin(); it != connections.end();) {
    tcp_connection_proto* c = it->second.get();
    short events = (c->socket && !c->send_overflowed()) ? c->socket->poll_events() : 0;
    if (events == 0) {
      it = drop_connection(it, c->state);
      continue;
    }
    // Writability matters only with bytes to send or a connect to confirm; asking it otherwise only
    // wakes the loop for nothing.
    bool wants_write = c->has_pending_send() || (outgoing_ && c->state == 2 && !c->connected_reported);
    if (!wants_write) events &= static_cast<short>(~POLLOUT);
    poll_set_.push_back(pollfd{c->socket->handle(), events, 0});
    poll_order_.push_back(it);
    ++it;
  }
  if (poll_set_.empty()) return pass_ms;

  int ready = ::poll(poll_set_.data(), poll_set_.size(), 0);
  if (ready < 0) {
    if (errno != EINTR) LOG(LOG_ERRORS, "server: poll() failed (%d)", errno);
    return pass_ms;
  }
  for (size_t i = 0; i < poll_order_.size(); ++i) {
    serve_connection(poll_order_[i], ready == 0 ? 0 : poll_set_[i].revents);
  }
  return pass_ms;
}

}  // namespace pls
