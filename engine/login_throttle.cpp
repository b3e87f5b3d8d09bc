/*
 * Keeps two failure tables, by account and by address, and a separate list of addresses per
 * account. A caller asks for the delay before checking a password, then reports the outcome
 * through record(), which feeds the next delay. The public methods take the mutex and the two
 * table helpers rely on it being held. Failure entries age out when they are next looked up or
 * when a full table needs room; remembered addresses do not age.
 */
#include "engine/login_throttle.h"

#include <algorithm>

#include "engine/clock.h"
#include "platform/ranked_mutex.h"

namespace pls {

template <class Key>
uint64_t login_throttle::delay_of(std::map<Key, failures>& table, const Key& key, uint64_t now) {
  auto it = table.find(key);
  if (it == table.end()) return 0;
  // A gap of exactly forget_after_ms still counts; one millisecond more drops the entry.
  if (now - it->second.last_ms > forget_after_ms) {
    table.erase(it);
    return 0;
  }
  uint32_t count = it->second.count;
  if (count < free_failures) return 0;
  // Five failures give 2 doublings, so 1000 << 2 = 4000 ms. Stopping at 16 keeps the shift valid
  // however large the count grows.
  uint32_t doublings = std::min<uint32_t>(count - free_failures, 16);
  return std::min<uint64_t>(first_delay_ms << doublings, max_delay_ms);
}

template <class Key>
void login_throttle::count_failure(std::map<Key, failures>& table, const Key& key, uint64_t now) {
  auto it = table.find(key);
  if (it == table.end()) {
    // Only a key not yet in the table can push others out, so a full table still counts its
    // present keys without a scan.
    if (table.size() >= max_entries) {
      // Room for the newcomer: quiet entries go first, else the one whose last failure is oldest.
      for (auto e = table.begin(); e != table.end();)
        e = now - e->second.last_ms > forget_after_ms ? table.erase(e) : std::next(e);
      if (table.size() >= max_entries)
        table.erase(std::min_element(table.begin(), table.end(),
                                     [](const auto& a, const auto& b) { return a.second.last_ms < b.second.last_ms; }));
    }
    it = table.emplace(key, failures{}).first;
  } else if (now - it->second.last_ms > forget_after_ms) {
    // The faded entry is reused, and the increment below makes this failure the first of a new
    // run.
    it->second.count = 0;
  }
  ++it->second.count;
  it->second.last_ms = now;
}

uint64_t login_throttle::delay_ms(const std::string& account, uint32_t address) {
  return delay_of_attempt(account, address).ms;
}

login_throttle::delay login_throttle::delay_of_attempt(const std::string& account, uint32_t address) {
  uint64_t now = clock_ms();
  std::lock_guard<ranked_mutex> lock(mutex_);
  const uint64_t for_account = delay_of(accounts_, account, now);
  const uint64_t for_address = delay_of(addresses_, address, now);
  // A tie goes to the address, but two zero delays report from_address as false.
  return for_address >= for_account ? delay{for_address, for_address != 0} : delay{for_account, false};
}

void login_throttle::record(const std::string& account, uint32_t address, bool success) {
  uint64_t now = clock_ms();
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (success) {
    accounts_.erase(account);
    addresses_.erase(address);
    return;
  }
  count_failure(accounts_, account, now);
  count_failure(addresses_, address, now);
}

void login_throttle::remember(const std::string& account, uint32_t address) {
  uint64_t now = clock_ms();
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = known_.find(account);
  if (it == known_.end()) {
    // Nothing is dropped for age here; a full table loses the account whose last login is oldest.
    if (known_.size() >= max_entries)
      known_.erase(std::min_element(known_.begin(), known_.end(),
                                    [](const auto& a, const auto& b) { return a.second.last_ms < b.second.last_ms; }));
    it = known_.emplace(account, known_addresses{}).first;
  }
  std::vector<uint32_t>& recent = it->second.recent;
  // Taking the address out first avoids duplicates and moves it to the newest place. It also means
  // a repeat login to a full list pushes no other address out.
  recent.erase(std::remove(recent.begin(), recent.end(), address), recent.end());
  if (recent.size() >= known_per_account) recent.erase(recent.begin());
  recent.push_back(address);
  it->second.last_ms = now;
}

bool login_throttle::known(const std::string& account, uint32_t address) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = known_.find(account);
  return it != known_.end() &&
         std::find(it->second.recent.begin(), it->second.recent.end(), address) != it->second.recent.end();
}

void login_throttle::forget(const std::string& account) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  known_.erase(account);
}

size_t login_throttle::entries() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return accounts_.size() + addresses_.size();
}

size_t login_throttle::known_entries() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& [account, addresses] : known_) n += addresses.recent.size();
  return n;
}

}  // namespace pls
