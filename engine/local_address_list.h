#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pls {

// The IPv4 addresses of this host's name, as its resolver gives them (at most max_addresses).
// No lock: its owner uses it from one thread at a time.
class local_address_list {
 public:
  static constexpr size_t max_addresses = 10;

  // Reads the host name and its IPv4 addresses again. False (the list then empty) when the name cannot
  // be read or resolves to no IPv4 address.
  bool refresh();

  size_t count() const { return count_; }
  // The address at `index` in network byte order; 0 for an index at or past count().
  uint32_t address(size_t index) const { return index < count_ ? addresses_[index] : 0; }

 private:
  std::array<uint32_t, max_addresses> addresses_{};
  size_t count_ = 0;
};

}  // namespace pls
