#include "engine/logger.h"
#include "engine/tcp_server.h"
#include "platform/ranked_mutex.h"

namespace pls {

void tcp_server::send_close_request(uint64_t cid) { send_close_request(cid, 2); }

void tcp_server::close_gracefully(uint64_t cid) { send_data(std::string(), cid); }

bool tcp_server::get_data(std::string& data, uint64_t& cid, int32_t& code) {
  std::lock_guard<ranked_mutex> lock(events_mutex);
  if (events.empty()) return false;
  try {
    server_event& e = events.front();
    data = e.data;
    cid = e.cid;
    code = e.code;
  } catch (...) {
    LOG(LOG_ERRORS, "catch() while parsing server buffer in get_data()");
    return false;
  }
  events.pop_front();
  // The event left the queue: what connections charged for it is the taker's now.
  ++take_epoch_;
  return true;
}

}  // namespace pls
