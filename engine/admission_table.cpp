#include "engine/admission_table.h"

#include <arpa/inet.h>

namespace pls {

uint32_t admission_table::network_of(uint32_t address) { return htonl(ntohl(address) & 0xFFFFFF00u); }

size_t admission_table::from(uint32_t address) const {
  auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second;
}

admission_table::outcome admission_table::add(uint64_t key, uint32_t address) {
  outcome out;
  if (entries_.count(key) != 0) {
    out.admitted = true;
    return out;
  }
  if (total_ == 0 || from(address) >= per_address_) {
    ++counts_.refused;
    return out;
  }
  if (entries_.size() >= total_) {
    uint64_t victim = eviction_candidate();
    auto it = entries_.find(victim);
    if (it == entries_.end()) return out;
    out.evicted = true;
    out.evicted_key = victim;
    out.evicted_address = it->second;
    erase(victim);
    ++counts_.evicted;
    counts_.last_evicted_network = network_of(out.evicted_address);
    // Below a cap lowered under what is held, each newcomer gives up one entry and is refused: the table
    // shrinks as it turns over.
    if (entries_.size() >= total_) {
      ++counts_.refused;
      return out;
    }
  }
  entries_.emplace(key, address);
  ++by_address_[address];
  by_network_[network_of(address)].insert(key);
  out.admitted = true;
  return out;
}

bool admission_table::erase(uint64_t key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  uint32_t address = it->second;
  entries_.erase(it);
  auto count = by_address_.find(address);
  if (count != by_address_.end() && --count->second == 0) by_address_.erase(count);
  auto network = by_network_.find(network_of(address));
  if (network != by_network_.end()) {
    network->second.erase(key);
    if (network->second.empty()) by_network_.erase(network);
  }
  return true;
}

void admission_table::clear() {
  entries_.clear();
  by_address_.clear();
  by_network_.clear();
}

admission_table::counts admission_table::take_counts() {
  counts taken = counts_;
  counts_ = counts();
  return taken;
}

uint64_t admission_table::eviction_candidate() const {
  const std::set<uint64_t>* chosen = nullptr;
  for (const auto& [network, keys] : by_network_) {
    if (keys.empty()) continue;
    if (!chosen || keys.size() > chosen->size() || (keys.size() == chosen->size() && *keys.begin() < *chosen->begin()))
      chosen = &keys;
  }
  return chosen ? *chosen->begin() : 0;
}

}  // namespace pls
