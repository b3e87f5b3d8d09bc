#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/fields_by_name.h"

namespace pls {

// The requests of a server's connections that wait until the answers queued for all of them leave room
// for theirs: each connection's in the order they came, the connections taken in turn. What waits is
// bounded per connection and in all; a request that would pass either bound closes the connection that
// holds the most. Owned by a server; used only on its work thread.
class waiting_requests {
 public:
  // Given by name only: `{.per_session = ..., .total = ...}`.
  struct caps {
    [[no_unique_address]] fields_by_name by_name{};
    size_t per_session = 0;
    size_t total = 0;
  };

  explicit waiting_requests(caps limits) : caps_(limits) {}

  // Queues `request` behind what `cid` has waiting. Returns the connections that are to be closed for it
  // (their requests gone already): `cid` itself when it would pass its own bound, else those holding the
  // most while the total would pass its bound.
  std::vector<uint64_t> add(uint64_t cid, const std::string& request);
  // The oldest request of the next connection in turn; false when nothing waits.
  bool take(uint64_t& cid, std::string& request);
  // A closed connection's requests go.
  void drop(uint64_t cid);
  bool holds(uint64_t cid) const { return sessions_.count(cid) != 0; }
  bool empty() const { return sessions_.empty(); }
  size_t bytes() const { return bytes_; }
  void clear();

 private:
  struct session {
    std::deque<std::string> requests;
    size_t bytes = 0;
  };
  // The connection holding the most bytes.
  uint64_t largest() const;

  caps caps_;
  std::map<uint64_t, session> sessions_;
  std::deque<uint64_t> turns_;  // the connections in sessions_, next in turn first
  size_t bytes_ = 0;
};

}  // namespace pls
