#pragma once
// Slows password guessing without ever locking the owner out. Failed logins are counted per account
// and per address; an attempt for an account, or from an address, with more than a few recent failures
// is checked and answered only after a delay that doubles with each further failure, up to a ceiling.
// The right password still gets in after at most that ceiling, whatever a guesser does, and counts fade
// after a quiet spell. It also remembers, per account, the addresses that logged in to it, so that the
// owner's usual addresses can be told from new ones. Every table is bounded, so guessing from many
// addresses costs no unbounded memory.
// Thread-safe (its own mutex, held only for table look-ups); callers must not hold it across a hash.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "platform/ranked_mutex.h"

namespace pls {

class login_throttle {
 public:
  static constexpr uint32_t free_failures = 3;
  static constexpr uint64_t first_delay_ms = 1000;
  static constexpr uint64_t max_delay_ms = 30000;
  static constexpr uint64_t forget_after_ms = 15 * 60 * 1000;
  static constexpr size_t max_entries = 10000;  // per table
  // Addresses remembered per account: the most recent, so one account used from many addresses (a room's
  // password handed around) turns over its own list only.
  static constexpr size_t known_per_account = 16;

  // How long an attempt for `account` from `address` waits before it is checked (clock_ms).
  uint64_t delay_ms(const std::string& account, uint32_t address);
  // The same, with whose failures set it, for the console to be told why it waits: the address's own,
  // or the account's from any address (an address that failed no more than the account counts as its).
  struct delay {
    uint64_t ms = 0;
    bool from_address = false;
  };
  delay delay_of_attempt(const std::string& account, uint32_t address);
  // The outcome of a checked attempt: a failure counts against both, a success clears both.
  void record(const std::string& account, uint32_t address, bool success);
  // A login from `address` to `account` succeeded: the address is known to the account for the server's
  // life (or until newer ones push it out).
  void remember(const std::string& account, uint32_t address);
  bool known(const std::string& account, uint32_t address);
  // The account's password changed: no address is known to it any more, since each proved only the old one.
  void forget(const std::string& account);

  // For tests: entries held in both failure tables; addresses remembered in all.
  size_t entries();
  size_t known_entries();

 private:
  struct failures {
    uint32_t count = 0;
    uint64_t last_ms = 0;
  };
  template <class Key>
  static uint64_t delay_of(std::map<Key, failures>& table, const Key& key, uint64_t now);
  template <class Key>
  static void count_failure(std::map<Key, failures>& table, const Key& key, uint64_t now);

  struct known_addresses {
    std::vector<uint32_t> recent;  // the newest last
    uint64_t last_ms = 0;
  };

  ranked_mutex mutex_{lock_rank::login_throttle};
  std::map<std::string, failures> accounts_;
  std::map<uint32_t, failures> addresses_;
  std::map<std::string, known_addresses> known_;
};

}  // namespace pls
