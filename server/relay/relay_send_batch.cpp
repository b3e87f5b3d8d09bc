/*
 * Queues borrowed datagram pointers in fixed arrays; each message gets three iovecs, so 8 slots
 * hold 24 of them.
 */
#include "server/relay/relay_send_batch.h"

namespace pls {

relay_send_batch::relay_send_batch(unsigned slots)
    : data_(slots), lengths_(slots), headers_(slots), vectors_(slots * vectors_per_message), sequences_(slots) {}

bool relay_send_batch::add(uint8_t* data, size_t length) {
  if (full()) return false;
  data_[count_] = data;
  lengths_[count_] = length;
  ++count_;
  return true;
}

}  // namespace pls
