#include "engine/waiting_requests.h"

#include <algorithm>

namespace pls {

std::vector<uint64_t> waiting_requests::add(uint64_t cid, const std::string& tenant, const std::string& request) {
  auto own = sessions_.find(cid);
  const size_t held = own == sessions_.end() ? 0 : own->second.bytes;
  // A connection that waits already keeps the tenant it came with.
  const std::string& own_tenant = own == sessions_.end() ? tenant : own->second.tenant;
  if (held + request.size() > caps_.per_session || request.size() > caps_.total) {
    drop(cid);
    return {cid};
  }
  // Who makes room is chosen first, on the counts as they would be: when the newcomer itself is to go,
  // nobody goes before it for nothing.
  std::vector<uint64_t> closed;
  size_t total = bytes_ + request.size();
  if (total > caps_.total) {
    // Only a full total needs the tenants' counts as they would be.
    std::map<std::string, size_t> tenant_bytes = tenants_;
    tenant_bytes[own_tenant] += request.size();
    while (total > caps_.total) {
      const uint64_t biggest = largest(cid, own_tenant, held + request.size(), tenant_bytes, closed);
      if (biggest == cid) {
        drop(cid);
        return {cid};
      }
      const session& s = sessions_.at(biggest);
      tenant_bytes[s.tenant] -= s.bytes;
      total -= s.bytes;
      closed.push_back(biggest);
    }
  }
  for (uint64_t gone : closed) drop(gone);
  auto [at, fresh] = sessions_.try_emplace(cid);
  if (fresh) {
    turns_.push_back(cid);
    at->second.tenant = tenant;
  }
  at->second.requests.push_back(request);
  at->second.bytes += request.size();
  tenants_[at->second.tenant] += request.size();
  bytes_ += request.size();
  return closed;
}

bool waiting_requests::take(uint64_t& cid, std::string& request,
                            const std::function<bool(const std::string& tenant)>& may_serve,
                            const std::function<bool(uint64_t cid)>& holds_unread) {
  auto next = turns_.end();
  for (auto it = turns_.begin(); it != turns_.end(); ++it) {
    if (!may_serve(sessions_.at(*it).tenant)) continue;
    if (!holds_unread || !holds_unread(*it)) {
      next = it;
      break;
    }
    if (next == turns_.end()) next = it;  // the first that holds, should none of the turn hold nothing
  }
  if (next == turns_.end()) return false;
  cid = *next;
  turns_.erase(next);
  session& s = sessions_.at(cid);
  request = std::move(s.requests.front());
  s.requests.pop_front();
  s.bytes -= request.size();
  take_bytes(s.tenant, request.size());
  if (s.requests.empty()) {
    sessions_.erase(cid);
  } else {
    turns_.push_back(cid);
  }
  return true;
}

void waiting_requests::drop(uint64_t cid) {
  auto it = sessions_.find(cid);
  if (it == sessions_.end()) return;
  take_bytes(it->second.tenant, it->second.bytes);
  sessions_.erase(it);
  turns_.erase(std::remove(turns_.begin(), turns_.end(), cid), turns_.end());
}

void waiting_requests::clear() {
  sessions_.clear();
  tenants_.clear();
  turns_.clear();
  bytes_ = 0;
}

void waiting_requests::take_bytes(const std::string& tenant, size_t bytes) {
  bytes_ -= bytes;
  auto it = tenants_.find(tenant);
  if (it == tenants_.end()) return;
  it->second -= bytes;
  if (it->second == 0) tenants_.erase(it);
}

uint64_t waiting_requests::largest(uint64_t cid, const std::string& own_tenant, size_t wanted,
                                   const std::map<std::string, size_t>& tenant_bytes,
                                   const std::vector<uint64_t>& gone) const {
  // The newcomer's tenant first: of two tenants holding as much, its own gives way.
  const std::string* most = &own_tenant;
  for (const auto& [t, bytes] : tenant_bytes)
    if (bytes > tenant_bytes.at(*most)) most = &t;
  uint64_t biggest = cid;
  size_t biggest_bytes = *most == own_tenant ? wanted : 0;
  for (const auto& [k, s] : sessions_) {
    if (k == cid || s.tenant != *most || std::find(gone.begin(), gone.end(), k) != gone.end()) continue;
    // Of two holding as much, the one that waits already goes: the newcomer keeps its place.
    if (biggest == cid ? s.bytes < biggest_bytes : s.bytes <= biggest_bytes) continue;
    biggest = k;
    biggest_bytes = s.bytes;
  }
  return biggest;
}

}  // namespace pls
