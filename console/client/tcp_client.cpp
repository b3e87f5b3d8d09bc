/*
 * Opens outgoing IPv4 connections on top of tcp_server and tracks each by its cid. connect enters
 * the cid in connecting_; on_event moves it to connected_ or drops it, and leaves an outcome for a
 * caller that waits. mutex_ guards these sets, and the on_connected and on_closed handlers run
 * without it, so they may call is_connected or is_connecting.
 */
#include "console/client/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace pls {

tcp_client::tcp_client() : tcp_server(true) {}

// Once this destructor has finished, the base can no longer reach this class's on_event, so the
// stop belongs here.
tcp_client::~tcp_client() { stop(); }

bool tcp_client::resolve(const std::string& host, uint32_t& address) {
  if (host.empty()) return false;
  in_addr parsed{};
  // A dotted address needs no lookup. Both paths give network byte order, which connect stores
  // unswapped, while the port goes through htons.
  if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
    address = parsed.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ok = true;
    break;
  }
  freeaddrinfo(found);
  return ok;
}

bool tcp_client::connect(uint32_t address, uint16_t port, uint64_t* out_cid, int32_t value, bool wait) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = address;
  std::unique_ptr<tcp_connection_proto> connection = make_connection(remote, value);
  if (!connection) return false;
  const uint64_t cid = connection->cid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registered before the connection starts: its event may arrive before create_connection
    // returns, and on_event ignores a cid it does not find here.
    connecting_.insert(cid);
    if (wait) waited_.insert(cid);
  }
  if (!create_connection(std::move(connection), 0)) {
    std::lock_guard<std::mutex> lock(mutex_);
    connecting_.erase(cid);
    waited_.erase(cid);
    return false;
  }
  if (!wait) {
    if (out_cid) *out_cid = cid;
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Every event wakes all waiters, so each looks for its own cid; an outcome that came before the
  // wait is found at once. Waiting on the thread that delivers the events would hold up the very
  // event awaited.
  changed_.wait(lock, [&] { return outcomes_.count(cid) != 0; });
  const bool opened = outcomes_[cid];
  outcomes_.erase(cid);
  waited_.erase(cid);
  if (opened && out_cid) *out_cid = cid;
  return opened;
}

bool tcp_client::connect_by_name(const std::string& host, uint16_t port, uint64_t* out_cid, int32_t value, bool wait) {
  uint32_t address = 0;
  if (!resolve(host, address)) return false;
  return connect(address, port, out_cid, value, wait);
}

bool tcp_client::is_connecting(uint64_t cid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return connecting_.count(cid) != 0;
}

bool tcp_client::is_connected(uint64_t cid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_.count(cid) != 0;
}

void tcp_client::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (direction != 2) return;
  if (code == EV_CONNECTED) {
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      known = connecting_.erase(cid) != 0;
      if (known) connected_.insert(cid);
      if (known && waited_.count(cid)) outcomes_[cid] = true;
    }
    changed_.notify_all();
    if (known) on_connected(cid);
    return;
  }
  if (code == EV_CONNECTION_CLOSED) {
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool was_connecting = connecting_.erase(cid) != 0;
      known = was_connecting || connected_.erase(cid) != 0;
      if (was_connecting && waited_.count(cid)) outcomes_[cid] = false;
    }
    changed_.notify_all();
    // A cid in neither set was never announced or has already been closed, so on_closed runs at
    // most once for a connection.
    if (!known) return;
    on_closed(cid);
    remove_connection(cid);
    return;
  }
  on_other_event(data, cid, code);
}

}  // namespace pls
