#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pls {

// The rule by which the connections of one server share a bound of queued answers among their tenants (the
// sessions of one room; the owner's). Below the bound every answer goes. Past it, a tenant below its share
// (the bound over the tenants that hold bytes or have answers waiting) is still served, up to twice the
// bound in all; the others wait their turn. While the sum is over the bound, a tenant over its share loses
// its connections whose queues have held bytes stall_ms without draining (they read nothing, or a trickle);
// a tenant at or under its share is never closed for the others' bytes. So the sum stays within twice the
// bound and one answer more, and a tenant whose peers read nothing delays only itself.
//
// Every server that bounds what its connections hold together decides through it: the control and web
// servers (answers_budget) and the room server (its rooms' held pictures and lists). A value made afresh for
// each decision on its owner's work thread: the server gives its bound and the sum of its queues, then
// count()s each of its tenants.
class fair_share {
 public:
  static constexpr uint64_t stall_ms = 20000;

  // `total`: what all the server's queues hold now, its tenants' and any counted to none.
  fair_share(size_t bound, size_t total) : bound_(bound), total_(total) {}
  // The same with the tenants taking part counted already (as another thread last saw them).
  fair_share(size_t bound, size_t total, size_t active) : bound_(bound), total_(total), active_(active) {}

  // A tenant that holds bytes or has answers waiting takes part in the share; one that does neither does not.
  void count(size_t held, bool waits) {
    if (held != 0 || waits) ++active_;
  }
  size_t active() const { return active_; }
  size_t share() const { return bound_ / std::max<size_t>(active_, 1); }
  // Whether an answer of a tenant holding `held` may be queued now.
  bool may_serve(size_t held) const { return total_ < bound_ || (total_ < 2 * bound_ && held < share()); }
  // Whether the tenant's connections that have not drained for stall_ms are to be closed.
  bool stalled(size_t held) const { return total_ >= bound_ && held > share(); }

 private:
  size_t bound_;
  size_t total_;
  size_t active_ = 0;
};

}  // namespace pls
