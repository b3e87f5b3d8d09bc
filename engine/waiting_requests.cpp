#include "engine/waiting_requests.h"

#include <algorithm>

namespace pls {

std::vector<uint64_t> waiting_requests::add(uint64_t cid, const std::string& request) {
  std::vector<uint64_t> closed;
  auto own = sessions_.find(cid);
  const size_t wanted = (own == sessions_.end() ? 0 : own->second.bytes) + request.size();
  if (wanted > caps_.per_session || request.size() > caps_.total) {
    drop(cid);
    closed.push_back(cid);
    return closed;
  }
  // Room is made by the connections holding the most, counting this one with its new request.
  while (bytes_ + request.size() > caps_.total) {
    const uint64_t biggest = largest();
    if (biggest == cid || wanted > sessions_.at(biggest).bytes) {
      drop(cid);
      closed.push_back(cid);
      return closed;
    }
    drop(biggest);
    closed.push_back(biggest);
  }
  auto [at, fresh] = sessions_.try_emplace(cid);
  if (fresh) turns_.push_back(cid);
  at->second.requests.push_back(request);
  at->second.bytes += request.size();
  bytes_ += request.size();
  return closed;
}

bool waiting_requests::take(uint64_t& cid, std::string& request) {
  if (turns_.empty()) return false;
  cid = turns_.front();
  turns_.pop_front();
  session& s = sessions_[cid];
  request = std::move(s.requests.front());
  s.requests.pop_front();
  s.bytes -= request.size();
  bytes_ -= request.size();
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
  bytes_ -= it->second.bytes;
  sessions_.erase(it);
  turns_.erase(std::remove(turns_.begin(), turns_.end(), cid), turns_.end());
}

void waiting_requests::clear() {
  sessions_.clear();
  turns_.clear();
  bytes_ = 0;
}

uint64_t waiting_requests::largest() const {
  auto it = std::max_element(sessions_.begin(), sessions_.end(),
                             [](const auto& a, const auto& b) { return a.second.bytes < b.second.bytes; });
  return it->first;
}

}  // namespace pls
