/*
 * Requests are held back here while the server's queued answers take too much, and let go as the
 * queues drain. hold() either lets a request through or puts it into waiting_, and serve() takes
 * the waiting ones out again, run only from on_timer() and on_closed(). Both judge by rule(),
 * built afresh from the byte count of each tenant, which assign() also hands to the server.
 * requests_waiting_ is copied from waiting_ after every change to it, so that other threads need
 * not touch waiting_ itself.
 */
#include "engine/answers_budget.h"

#include <algorithm>

#include "engine/tcp_server.h"

namespace pls {

answers_budget::answers_budget(tcp_server& server, size_t bytes) : server_(server), bytes_(bytes) {
  server_.count_queued_bytes();
}

answers_budget::tenant& answers_budget::tenant_named(const std::string& name) { return tenants_[name]; }

size_t answers_budget::queued(const std::string& name) const {
  auto it = tenants_.find(name);
  return it == tenants_.end() ? 0 : it->second.queued->load(std::memory_order_relaxed);
}

fair_share answers_budget::rule() const {
  fair_share rule(bytes_, server_.queued_bytes_total());
  for (const auto& [name, t] : tenants_)
    rule.count(t.queued->load(std::memory_order_relaxed), waiting_.tenant_waits(name));
  // may_push() may run on another thread, where walking tenants_ would race with the work thread,
  // so it reads this stored count instead.
  tenants_taking_part_.store(rule.active(), std::memory_order_relaxed);
  return rule;
}

std::shared_ptr<const std::atomic<size_t>> answers_budget::tenant_queue(uint64_t cid) {
  auto it = tenant_of_.find(cid);
  return tenant_named(it == tenant_of_.end() ? std::string() : it->second).queued;
}

bool answers_budget::may_push(const std::atomic<size_t>& queued) const {
  const fair_share now(bytes_, server_.queued_bytes_total(), tenants_taking_part_.load(std::memory_order_relaxed));
  return now.may_serve(queued.load(std::memory_order_relaxed));
}

bool answers_budget::may_serve(const std::string& name) const { return rule().may_serve(queued(name)); }

void answers_budget::assign(uint64_t cid, const std::string& name) {
  auto [at, fresh] = tenant_of_.try_emplace(cid, name);
  if (!fresh && at->second == name) return;
  // try_emplace() left the old name in place, so the old tenant's count goes down before the name
  // is overwritten. A fresh connection was counted nowhere yet.
  if (!fresh) --tenant_named(at->second).connections;
  at->second = name;
  tenant& t = tenant_named(name);
  ++t.connections;
  server_.set_queue_tenant(cid, t.queued);
}

bool answers_budget::hold(uint64_t cid, const std::string& request, std::vector<uint64_t>& to_close) {
  if (!tenant_of_.count(cid)) assign(cid, std::string());
  const std::string& name = tenant_of_.at(cid);
  // A connection with requests waiting queues behind them even when its tenant may be served, so a
  // later request cannot overtake an earlier one.
  if (!waiting_.holds(cid) && may_serve(name)) return false;
  to_close = waiting_.add(cid, name, request);
  requests_waiting_ = waiting_.bytes();
  return true;
}

void answers_budget::serve(const request_handler& handle) {
  if (waiting_.empty()) return;
  // Who holds unread bytes is asked once per round; a connection served in it is taken to hold its answer.
  std::vector<uint64_t> holding = server_.connections_holding();
  const auto holds_unread = [&](uint64_t k) { return std::binary_search(holding.begin(), holding.end(), k); };
  uint64_t cid = 0;
  std::string request;
  for (;;) {
    // Judged once per take: what the tenants hold changes only as a taken request is handled.
    const fair_share now = rule();
    const auto servable = [&](const std::string& name) { return now.may_serve(queued(name)); };
    if (!waiting_.take(cid, request, servable, holds_unread)) break;
    requests_waiting_ = waiting_.bytes();
    // Inserted in its sorted place, as binary_search() needs: with 3 and 9 holding, taking 5 gives
    // 3, 5, 9.
    if (auto at = std::lower_bound(holding.begin(), holding.end(), cid); at == holding.end() || *at != cid)
      holding.insert(at, cid);
    handle(cid, request);
  }
}

void answers_budget::close_stalled() {
  const fair_share now = rule();
  std::vector<const std::atomic<size_t>*> over;
  for (const auto& [name, t] : tenants_)
    if (now.stalled(t.queued->load(std::memory_order_relaxed)) && !never_closed_.count(name))
      over.push_back(t.queued.get());
  server_.close_held_queues(over, fair_share::stall_ms);
}

void answers_budget::on_timer(const request_handler& handle) {
  close_stalled();
  forget_idle_tenants();
  serve(handle);
}

void answers_budget::on_closed(uint64_t cid, const request_handler& handle) {
  // Dropped before serve(), which could otherwise hand a closed connection's request to the
  // handler.
  waiting_.drop(cid);
  requests_waiting_ = waiting_.bytes();
  auto it = tenant_of_.find(cid);
  if (it != tenant_of_.end()) {
    --tenant_named(it->second).connections;
    tenant_of_.erase(it);
  }
  serve(handle);
}

void answers_budget::forget_idle_tenants() {
  for (auto it = tenants_.begin(); it != tenants_.end();) {
    // All three must hold: a tenant erased while bytes are still queued would come back under its
    // name with a new count at zero.
    if (it->second.connections == 0 && it->second.queued->load(std::memory_order_relaxed) == 0 &&
        !waiting_.tenant_waits(it->first)) {
      it = tenants_.erase(it);
    } else {
      ++it;
    }
  }
}

// The bound and the names given to never_close() stay.
void answers_budget::clear() {
  waiting_.clear();
  tenants_.clear();
  tenant_of_.clear();
  requests_waiting_ = 0;
}

}  // namespace pls
