#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/fair_share.h"
#include "engine/tcp_connection_proto.h"
#include "engine/waiting_requests.h"

namespace pls {

class tcp_server;

// What the queues of all connections of one server may hold together, shared fairly among its tenants.
// Each connection may hold two of the longest answers its peer takes, which one peer needs; the sum over
// many needs a bound of its own. A tenant is a group of connections whose crowd must not delay the others
// (the sessions of one room; the owner's). Which tenant is served and which loses its stalled connections
// is fair_share's rule, which the room server applies too: below the bound every request goes at once;
// past it a tenant below its share is still served, up to twice the bound in all, and one over its share
// waits, in turn with its own connections, until it is back under it. Within the turn, a connection whose
// queue holds nothing unread goes before those whose queues hold, so that a crowd of a tenant that reads
// nothing cannot take the turns of its connections that read. While the sum is over the bound, a
// connection of a tenant over its share whose queue has held bytes fair_share::stall_ms without draining is
// closed, but never one of a tenant named in never_close() (the owner's sessions).
// Bytes a peer did not ask for (a push of a list's change) pass the same rule through may_push, so that
// they too keep the sum within twice the bound and one answer more.
//
// What its owner does, on its work thread:
//  - makes it before its connections register (it has the server count their queues), with the server's
//    own bound;
//  - assign()s each connection to its tenant once that is known, and again when it changes;
//  - passes each request that may wait through hold(), and handles it at once when that says false;
//  - calls on_timer() from its timer and on_closed() for every connection that closed, both with the
//    handler of a request: they close what stalls and serve what may go now;
//  - clear()s it once its threads are joined.
// The mirrored counts (requests_waiting, and what may_push reads) may be read on any thread.
class answers_budget {
 public:
  using request_handler = std::function<void(uint64_t cid, const std::string& request)>;
  // The requests that wait, per connection (what one may have in flight to its server) and in all.
  static constexpr waiting_requests::caps default_waiting{
      .per_session = tcp_connection_proto::default_input_queue_limit, .total = 16 * 1024 * 1024};

  answers_budget(tcp_server& server, size_t bytes);

  // The connection's answers count to `tenant` from now on (what it holds moves there). A connection never
  // assigned is of the tenant named "".
  void assign(uint64_t cid, const std::string& tenant);
  // The stall close never closes a connection of `tenant` (its answers still count in the sum).
  void never_close(const std::string& tenant) { never_closed_.insert(tenant); }
  // Whether a request of `cid` waits: it has requests waiting already, or its tenant may not be served now.
  // Then it is queued, and `to_close` gets the connections the waiting requests' own bounds give up
  // (their requests gone already), for the server to close.
  bool hold(uint64_t cid, const std::string& request, std::vector<uint64_t>& to_close);
  // The timer's part: closes the connections that held their tenant's share too long, then serves.
  void on_timer(const request_handler& handle);
  // A closed connection's requests go, and what it held is free for the others'.
  void on_closed(uint64_t cid, const request_handler& handle);
  bool holds(uint64_t cid) const { return waiting_.holds(cid); }
  // The count of what the queues of an assign()ed connection's tenant hold, for may_push on another thread;
  // it lives as long as the pointer.
  std::shared_ptr<const std::atomic<size_t>> tenant_queue(uint64_t cid);
  // Whether bytes its peer did not ask for (a push of a list's change) may be queued now for a connection
  // of the tenant whose queues hold `queued`: the rule, with the tenants taking part as the work thread
  // last counted them. Past it a server tells the peer to fetch the list again instead. Any thread.
  bool may_push(const std::atomic<size_t>& queued) const;
  void clear();

  // The bound (the server's own; tests use small ones), and the bytes of the requests waiting. Any thread.
  void set_bytes(size_t bytes) { bytes_ = bytes; }
  size_t requests_waiting() const { return requests_waiting_.load(); }

 private:
  struct tenant {
    std::shared_ptr<std::atomic<size_t>> queued = std::make_shared<std::atomic<size_t>>(0);
    size_t connections = 0;
  };

  tenant& tenant_named(const std::string& name);
  size_t queued(const std::string& name) const;
  // The rule as the queues stand now.
  fair_share rule() const;
  bool may_serve(const std::string& name) const;
  void serve(const request_handler& handle);
  void close_stalled();
  // Tenants with no connection and nothing queued go.
  void forget_idle_tenants();

  tcp_server& server_;
  waiting_requests waiting_{default_waiting};
  std::map<std::string, tenant> tenants_;
  std::map<uint64_t, std::string> tenant_of_;  // the connections assigned to a tenant
  std::set<std::string> never_closed_;
  std::atomic<size_t> requests_waiting_{0};
  mutable std::atomic<size_t> tenants_taking_part_{0};  // as rule() last counted them
  std::atomic<size_t> bytes_;
};

}  // namespace pls
