// A main-port connection fed a client's first bytes in chunks whose sizes come from the input (each chunk
// is a length byte followed by that many stream bytes). At most one event may be posted (the first
// message, or the close of a connection that held too much before it), and once the first message is
// seen every later byte must be kept, in order: what the connection holds for the hand-off is always a
// suffix of the stream. What it charges to the server's budget stays within its cap and is all given
// back when it goes.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/traffic_stats.h"
#include "server/main/pls_main_connection.h"
#include "server/main/pls_main_server.h"

namespace pls {

namespace {

struct probe_server : pls_main_server {
  probe_server() : pls_main_server(nullptr) {}
  ~probe_server() override { stop(); }
  size_t queued() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    return events.size();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  probe_server server;
  traffic_stats stats;
  {
    pls_main_connection connection(-1, &stats, sockaddr_in{}, &server);
    std::string stream;
    size_t at = 0;
    while (at < size) {
      size_t n = data[at++];
      if (n > size - at) n = size - at;
      if (n == 0) continue;
      const char* chunk = reinterpret_cast<const char*>(data + at);
      connection.on_data(chunk, static_cast<int32_t>(n));
      if (server.bytes_before_first_messages() > pls_main_connection::max_bytes_before_first_message) abort();
      stream.append(chunk, n);
      at += n;
    }
    if (server.queued() > 1) abort();
    if (connection.handed_over() && connection.refused()) abort();
    if ((connection.handed_over() || connection.refused()) != (server.queued() == 1)) abort();
    std::string following = connection.take_following_bytes();
    if (following.size() > stream.size()) abort();
    if (stream.compare(stream.size() - following.size(), following.size(), following) != 0) abort();
  }
  if (server.bytes_before_first_messages() != 0) abort();
  return 0;
}

}  // namespace pls
