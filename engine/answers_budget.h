#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/tcp_connection_proto.h"
#include "engine/waiting_requests.h"

namespace pls {

class tcp_server;

// What the queues of all connections of one server may hold together. Each connection may hold two of the
// longest answers its peer takes, which one peer needs; the sum over many needs a bound of its own. Past
// it the requests that would queue more wait, in turn with the other connections', until the queues drain
// below it: an answer begun below it goes whole, so the sum stays within one answer more. While the sum is
// over it, a connection whose queued answers have waited stalled_reader_ms without its socket taking a
// byte reads nothing: it is closed, so that the connections that read get their turn.
// Owned by its server, made before its connections register (it has the server count their queues); used
// on the server's work thread but for the mirrored counts, which any thread reads.
class answers_budget {
 public:
  static constexpr size_t default_bytes = 64 * 1024 * 1024;
  static constexpr uint64_t stalled_reader_ms = 20000;
  // The requests that wait, per connection (what one may have in flight to its server) and in all.
  static constexpr waiting_requests::caps default_waiting{
      .per_session = tcp_connection_proto::default_input_queue_limit, .total = 16 * 1024 * 1024};

  explicit answers_budget(tcp_server& server);

  // Whether a request of `cid` waits: it has requests waiting already, or the queues are over the bound.
  // Then it is queued, and `to_close` gets the connections the waiting requests' own bounds give up
  // (their requests gone already), for the server to close.
  bool hold(uint64_t cid, const std::string& request, std::vector<uint64_t>& to_close);
  // The waiting requests, in turn, to `handle` while the queues are below the bound.
  void serve(const std::function<void(uint64_t cid, const std::string& request)>& handle);
  // The timer's part: while over the bound, the connections whose peers read nothing are closed.
  void close_stalled();
  // A closed connection's requests go.
  void forget(uint64_t cid);
  bool holds(uint64_t cid) const { return waiting_.holds(cid); }
  void clear();

  // The bound (default_bytes; tests use small ones), and the bytes of the requests waiting. Any thread.
  void set_bytes(size_t bytes) { bytes_ = bytes; }
  size_t requests_waiting() const { return requests_waiting_.load(); }

 private:
  bool over() const;

  tcp_server& server_;
  waiting_requests waiting_{default_waiting};
  std::atomic<size_t> requests_waiting_{0};
  std::atomic<size_t> bytes_{default_bytes};
};

}  // namespace pls
