#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace pls {

// Connections that have not passed their first step yet (a first message, a login), counted per
// address and in all, with a cap on each. A full table makes room instead of refusing: it gives up the
// oldest entry of the /24 network that holds the most, so a crowd from many addresses cannot keep a
// newcomer from elsewhere out for as long as it keeps its connections open. The per-address cap still
// refuses, since it only stops the address that reached it.
// Keys are connection ids, which grow with age. Not thread-safe: its owner guards it.
class admission_table {
 public:
  // What the table did since its owner last took the counts, for the owner's periodic log line.
  struct counts {
    uint64_t refused = 0;
    uint64_t evicted = 0;
    uint32_t last_evicted_network = 0;  // network order
    bool any() const { return refused != 0 || evicted != 0; }
  };

  struct outcome {
    bool admitted = false;
    // An entry was given up to make room (it is out of the table already): the caller closes it.
    bool evicted = false;
    uint64_t evicted_key = 0;
    uint32_t evicted_address = 0;  // network order
  };

  admission_table(size_t per_address, size_t total) : per_address_(per_address), total_(total) {}

  void set_caps(size_t per_address, size_t total) {
    per_address_ = per_address;
    total_ = total;
  }
  // `address` in network order. A key already held stays as it is (admitted).
  outcome add(uint64_t key, uint32_t address);
  // False when the key was not held.
  bool erase(uint64_t key);
  bool contains(uint64_t key) const { return entries_.count(key) != 0; }
  size_t size() const { return entries_.size(); }
  size_t from(uint32_t address) const;
  size_t cap() const { return total_; }
  size_t cap_per_address() const { return per_address_; }
  // More than half of the total is taken: the time to be strict with connections that sent nothing.
  bool above_half() const { return entries_.size() * 2 > total_; }
  void clear();
  const counts& counted() const { return counts_; }
  // The counts so far; they start again at zero.
  counts take_counts();

  // The /24 network of an address, both in network order.
  static uint32_t network_of(uint32_t address);

 private:
  // The oldest key of the network holding the most (of the networks holding the most, the one with the
  // oldest key); 0 when the table is empty. A scan of the networks: it runs only when the table is full.
  uint64_t eviction_candidate() const;

  size_t per_address_;
  size_t total_;
  std::map<uint64_t, uint32_t> entries_;  // key -> address
  std::map<uint32_t, size_t> by_address_;
  std::map<uint32_t, std::set<uint64_t>> by_network_;
  counts counts_;
};

}  // namespace pls
