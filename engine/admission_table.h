#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/place_caps.h"

namespace pls {

// Connections that have not passed their first step yet (a first message, a login), counted per
// address and in all, with a cap on each. A full table makes room instead of refusing: it gives up an
// entry of the /24 network that holds the most, so a crowd from many addresses cannot keep a newcomer
// from elsewhere out for as long as it keeps its connections open. Of equally full networks, entries
// that showed no progress go before those that did, oldest first; an entry whose login is being verified
// is never given up (its answer is on its way, and it leaves by itself). The per-address cap still
// refuses, since it only stops the address that reached it.
// An address its owner keeps places for (one it trusts, or one that proved a password before) keeps them
// here too: its entries are given up last, only for another kept newcomer and only once no other entry is
// left to give up, so a crowd of never-seen addresses cannot push them out; and a kept newcomer at its
// address's cap gives up that address's oldest entry (one without progress first) instead of being
// refused, so idle connections from the owner's own address cannot keep him out either.
// Keys are connection ids, which grow with age. Not thread-safe: its owner guards it.
class admission_table {
 public:
  // How far an entry's login has come.
  enum class progress {
    none,       // nothing yet past its first message
    some,       // it took the login's next step
    verifying,  // its login is being verified: never given up to make room
  };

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

  // Whether the owner keeps places for an address.
  enum class standing { ordinary, kept };

  explicit admission_table(place_caps caps) : caps_(caps) {}

  void set_caps(place_caps caps) { caps_ = caps; }
  // Whether an entry may be given up now; an entry it declines is passed over as one being verified is.
  using give_up_filter = std::function<bool(uint64_t key)>;

  // `address` in network order. A key already held stays as it is (admitted). A new key has no progress.
  // Without a filter any entry not being verified may be given up.
  outcome add(uint64_t key, uint32_t address, standing of = standing::ordinary,
              const give_up_filter& may_give_up = nullptr);
  // False when the key is not held.
  bool set_progress(uint64_t key, progress level);
  // False when the key was not held.
  bool erase(uint64_t key);
  bool contains(uint64_t key) const { return entries_.count(key) != 0; }
  size_t size() const { return entries_.size(); }
  size_t from(uint32_t address) const;
  size_t cap() const { return caps_.total; }
  size_t cap_per_address() const { return caps_.per_address; }
  // More than half of the total is taken: the time to be strict with connections that sent nothing.
  bool above_half() const { return entries_.size() * 2 > caps_.total; }
  void clear();
  const counts& counted() const { return counts_; }
  // The counts so far; they start again at zero.
  counts take_counts();

  // The /24 network of an address, both in network order.
  static uint32_t network_of(uint32_t address);

 private:
  struct entry {
    uint32_t address = 0;
    progress level = progress::none;
    standing of = standing::ordinary;
  };
  struct network {
    std::set<uint64_t> idle;         // no progress
    std::set<uint64_t> progressing;  // some progress
    size_t verifying = 0;
    size_t size() const { return idle.size() + progressing.size() + verifying; }
  };
  using network_map = std::map<uint32_t, network>;

  // The entry to give up among `networks`: of the networks holding the most, one with an entry without
  // progress if any, then the one whose candidate is oldest; its oldest entry without progress, else its
  // oldest with some. False when only entries being verified are held. A scan of the networks: it runs only
  // when the table is full.
  static bool eviction_candidate(const network_map& networks, const give_up_filter& may_give_up, uint64_t& victim);
  // The oldest entry of an address, one without progress first; false when all are being verified.
  bool oldest_of(uint32_t address, const give_up_filter& may_give_up, uint64_t& victim) const;
  // Gives up `victim` into `out`.
  void evict(uint64_t victim, outcome& out);
  network_map& networks_of(standing of) { return of == standing::kept ? kept_by_network_ : by_network_; }
  void file(uint64_t key, const entry& e);
  void unfile(uint64_t key, const entry& e);

  place_caps caps_;
  // Hashed: a full table takes one of each per accepted connection, on the listener's thread.
  std::unordered_map<uint64_t, entry> entries_;
  std::unordered_map<uint32_t, size_t> by_address_;
  network_map by_network_;       // ordinary entries
  network_map kept_by_network_;  // entries of kept addresses
  counts counts_;
};

}  // namespace pls
