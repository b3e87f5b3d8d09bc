#pragma once
#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/tcp_server.h"

namespace pls {

// A tcp_server that opens connections instead of accepting them: it keeps the connections still
// connecting apart from the open ones and turns the core's events into on_connected, on_closed and
// on_other_event for the derived client, on the work thread. The notifications run after this class's
// lock is released, so a derived class may call connect from inside them and from under its own locks.
class tcp_client : public tcp_server {
 public:
  tcp_client();
  ~tcp_client() override;

  // Starts a connection to `address` (network order) and `port` (host order); `value` goes to
  // make_connection. With `wait` it returns only once the socket thread reported the connection open
  // (true) or closed (false). False at once when no connection object can be made or started.
  bool connect(uint32_t address, uint16_t port, uint64_t* out_cid, int32_t value, bool wait);
  // The same for a dotted address or a host name (its first IPv4 address); false when it does not resolve.
  bool connect_by_name(const std::string& host, uint16_t port, uint64_t* out_cid, int32_t value, bool wait);
  // A dotted IPv4 text read at once, else the first address of the host name (a blocking look-up).
  static bool resolve(const std::string& host, uint32_t& address);

  bool is_connecting(uint64_t cid);
  bool is_connected(uint64_t cid);

 protected:
  bool accept_connection(tcp_connection_proto*) override { return false; }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

  // The connection object for an outgoing connection (state 2, with its cid and connect deadline).
  virtual std::unique_ptr<tcp_connection_proto> make_connection(const sockaddr_in& address, int32_t value) = 0;
  virtual void on_connected(uint64_t) {}
  virtual void on_closed(uint64_t) {}
  virtual void on_other_event(std::string&, uint64_t, int32_t) {}

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<uint64_t> connected_;
  std::set<uint64_t> connecting_;
  // Connections a caller of connect waits for, and how each turned out (a derived client may close a
  // connection from on_connected before the waiter looks).
  std::set<uint64_t> waited_;
  std::map<uint64_t, bool> outcomes_;
};

}  // namespace pls
