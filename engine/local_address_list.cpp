#include "engine/local_address_list.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace pls {

bool local_address_list::refresh() {
  count_ = 0;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  for (addrinfo* a = found; a != nullptr && count_ < max_addresses; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    // The resolver may list an address twice (two lines of the hosts file, say).
    if (std::find(addresses_.begin(), addresses_.begin() + count_, address) != addresses_.begin() + count_) continue;
    addresses_[count_++] = address;
  }
  ::freeaddrinfo(found);
  return count_ > 0;
}

}  // namespace pls
