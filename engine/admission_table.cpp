/*
 * Holds keyed entries under a total cap and a per-address cap, and picks an older entry to give up
 * when a newcomer finds them full. entries_ is the main record; by_address_ counts entries per
 * address, and two maps, for kept and other entries, group the keys by network and progress. These
 * must agree at all times, so add, erase and set_progress update them together. Age is read from
 * the keys: the sets are ordered and the lowest key goes first.
 */
#include "engine/admission_table.h"

#include <arpa/inet.h>

namespace pls {

// Addresses are in network byte order, so the mask is applied in host order. It clears the last
// octet, putting 256 addresses in one network.
uint32_t admission_table::network_of(uint32_t address) { return htonl(ntohl(address) & 0xFFFFFF00u); }

size_t admission_table::from(uint32_t address) const {
  auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second;
}

// The victim must be held, as at() throws otherwise. Its address is copied out before erase
// removes the entry.
void admission_table::evict(uint64_t victim, outcome& out) {
  out.evicted = true;
  out.evicted_key = victim;
  out.evicted_address = entries_.at(victim).address;
  erase(victim);
  ++counts_.evicted;
  counts_.last_evicted_network = network_of(out.evicted_address);
}

admission_table::outcome admission_table::add(uint64_t key, uint32_t address, standing of,
                                              const give_up_filter& may_give_up) {
  outcome out;
  // A key already held is admitted as it stands: its address, standing and progress are not
  // updated and nothing is evicted.
  if (entries_.count(key) != 0) {
    out.admitted = true;
    return out;
  }
  const bool kept = of == standing::kept;
  if (caps_.total == 0 || caps_.per_address == 0) {
    ++counts_.refused;
    return out;
  }
  if (from(address) >= caps_.per_address) {
    uint64_t victim = 0;
    // At a full address only a kept newcomer may displace an entry, and only one of the same
    // address; others are refused.
    if (!kept || !oldest_of(address, may_give_up, victim)) {
      ++counts_.refused;
      return out;
    }
    evict(victim, out);
  } else if (entries_.size() >= caps_.total) {
    uint64_t victim = 0;
    // Entries that are not kept are tried first; a kept one is considered only for a kept
    // newcomer.
    if (!eviction_candidate(by_network_, may_give_up, victim) &&
        !(kept && eviction_candidate(kept_by_network_, may_give_up, victim))) {
      // Every entry is being verified, or kept from a newcomer that is not: it is refused until one leaves.
      ++counts_.refused;
      return out;
    }
    evict(victim, out);
  }
  // Below a cap lowered under what is held, each newcomer gives up one entry and is refused: the table
  // shrinks as it turns over.
  if (entries_.size() >= caps_.total || from(address) >= caps_.per_address) {
    // With the total cap lowered to 3 and 5 entries held, the eviction leaves 4, so the newcomer
    // is refused while the outcome still reports the eviction.
    ++counts_.refused;
    return out;
  }
  entry e;
  e.address = address;
  e.of = of;
  entries_.emplace(key, e);
  ++by_address_[address];
  file(key, e);
  out.admitted = true;
  return out;
}

// Entries being verified are only counted, not listed by key, so they can never be chosen. A null
// filter permits any key.
bool admission_table::oldest_of(uint32_t address, const give_up_filter& may_give_up, uint64_t& victim) const {
  // Its entries from before it was kept go first.
  for (const network_map* networks : {&by_network_, &kept_by_network_}) {
    auto it = networks->find(network_of(address));
    if (it == networks->end()) continue;
    for (const std::set<uint64_t>* keys : {&it->second.idle, &it->second.progressing})
      for (uint64_t key : *keys)
        if (entries_.at(key).address == address && (!may_give_up || may_give_up(key))) {
          victim = key;
          return true;
        }
  }
  return false;
}

bool admission_table::set_progress(uint64_t key, progress level) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  if (it->second.level == level) return true;
  // Unfiling uses the entry's current level to find its place, so it must come before the level
  // changes.
  unfile(key, it->second);
  it->second.level = level;
  file(key, it->second);
  return true;
}

bool admission_table::erase(uint64_t key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // A copy, because unfile still needs the address, standing and level after the entry is gone.
  entry e = it->second;
  entries_.erase(it);
  auto count = by_address_.find(e.address);
  // A count that reaches 0 is removed, so the map holds only addresses in use.
  if (count != by_address_.end() && --count->second == 0) by_address_.erase(count);
  unfile(key, e);
  return true;
}

void admission_table::file(uint64_t key, const entry& e) {
  network& n = networks_of(e.of)[network_of(e.address)];
  switch (e.level) {
    case progress::none: n.idle.insert(key); break;
    case progress::some: n.progressing.insert(key); break;
    case progress::verifying: ++n.verifying; break;
  }
}

void admission_table::unfile(uint64_t key, const entry& e) {
  network_map& networks = networks_of(e.of);
  auto it = networks.find(network_of(e.address));
  if (it == networks.end()) return;
  network& n = it->second;
  switch (e.level) {
    case progress::none: n.idle.erase(key); break;
    case progress::some: n.progressing.erase(key); break;
    case progress::verifying:
      if (n.verifying != 0) --n.verifying;
      break;
  }
  // Empty networks are dropped, which keeps the eviction scan to those that hold something.
  if (n.size() == 0) networks.erase(it);
}

void admission_table::clear() {
  entries_.clear();
  by_address_.clear();
  by_network_.clear();
  kept_by_network_.clear();
}

// Reading also resets, so each call covers the time since the last one; clear leaves these counts
// alone.
admission_table::counts admission_table::take_counts() {
  counts taken = counts_;
  counts_ = counts();
  return taken;
}

bool admission_table::eviction_candidate(const network_map& networks, const give_up_filter& may_give_up,
                                         uint64_t& victim) {
  // Rank of a network: its size, then whether it holds an entry without progress, then its candidate's age.
  bool found = false;
  size_t best_size = 0;
  bool best_idle = false;
  uint64_t best_key = 0;
  // A network's candidate: its oldest entry without progress, else its oldest with some, that may go.
  auto first_of = [&](const std::set<uint64_t>& keys, uint64_t& key) {
    for (uint64_t k : keys)
      if (!may_give_up || may_give_up(k)) {
        key = k;
        return true;
      }
    return false;
  };
  for (const auto& [address, n] : networks) {
    uint64_t key = 0;
    bool idle = first_of(n.idle, key);
    // A network with nothing that may go is skipped, however large it is.
    if (!idle && !first_of(n.progressing, key)) continue;
    size_t size = n.size();
    // Of networks with sizes 5, 5 and 3 the third loses at once; between the first two, one with
    // an idle candidate wins, and if they are alike the lower key does.
    bool better = !found || size > best_size || (size == best_size && (idle != best_idle ? idle : key < best_key));
    if (!better) continue;
    found = true;
    best_size = size;
    best_idle = idle;
    best_key = key;
  }
  if (found) victim = best_key;
  return found;
}

}  // namespace pls
