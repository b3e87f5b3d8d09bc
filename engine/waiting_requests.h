#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/fields_by_name.h"

namespace pls {

// The requests of a server's connections that wait until the answers queued for them leave room for
// theirs: each connection's in the order they came, the connections taken in turn. Each connection belongs
// to a tenant (the sessions of one room, say). What waits is bounded per connection and in all; a request
// that would pass the total gives up connections of the tenant that has the most waiting, so that one
// tenant's crowd cannot push out another's requests. Owned by a server; used only on its work thread.
class waiting_requests {
 public:
  // Given by name only: `{.per_session = ..., .total = ...}`.
  struct caps {
    [[no_unique_address]] fields_by_name by_name{};
    size_t per_session = 0;
    size_t total = 0;
  };

  explicit waiting_requests(caps limits) : caps_(limits) {}

  // Queues `request` behind what `cid` (of `tenant`) has waiting. Returns the connections that are to be
  // closed for it (their requests gone already): `cid` itself when it would pass its own bound; else, while
  // the total would pass its bound, the one holding the most of the tenant holding the most (counting this
  // request), which is `cid` itself when that one is it.
  std::vector<uint64_t> add(uint64_t cid, const std::string& tenant, const std::string& request);
  // The oldest request of the next connection in turn whose tenant `may_serve` lets go; false when none.
  // Connections that `holds_unread` names (their queues hold bytes their peers have not read) come after
  // every other of the turn: a tenant's crowd that reads nothing does not take the turns of its readers.
  bool take(uint64_t& cid, std::string& request, const std::function<bool(const std::string& tenant)>& may_serve,
            const std::function<bool(uint64_t cid)>& holds_unread = {});
  // A closed connection's requests go.
  void drop(uint64_t cid);
  bool holds(uint64_t cid) const { return sessions_.count(cid) != 0; }
  // Whether a request of `tenant` waits.
  bool tenant_waits(const std::string& tenant) const { return tenants_.count(tenant) != 0; }
  bool empty() const { return sessions_.empty(); }
  size_t bytes() const { return bytes_; }
  void clear();

 private:
  struct session {
    std::string tenant;
    std::deque<std::string> requests;
    size_t bytes = 0;
  };
  // The connection holding the most of the tenant holding the most by `tenant_bytes`, `cid` counted with
  // `wanted` bytes, those `gone` left out.
  uint64_t largest(uint64_t cid, const std::string& own_tenant, size_t wanted,
                   const std::map<std::string, size_t>& tenant_bytes, const std::vector<uint64_t>& gone) const;
  void take_bytes(const std::string& tenant, size_t bytes);

  caps caps_;
  std::map<uint64_t, session> sessions_;
  std::map<std::string, size_t> tenants_;  // the bytes waiting per tenant, none at 0
  std::deque<uint64_t> turns_;             // the connections in sessions_, next in turn first
  size_t bytes_ = 0;
};

}  // namespace pls
