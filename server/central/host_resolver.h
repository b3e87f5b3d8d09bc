#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "platform/ranked_mutex.h"

namespace pls {

// Turns a host text into an IPv4 address without blocking the caller: a dotted address is read at
// once; a name is looked up on a short-lived helper thread, whose result is delivered through the
// callback on that thread unless the request was cancelled first. One slow lookup must not stall the
// room server's work thread, which serves every room.
class host_resolver {
 public:
  // Called once with the address in network order, or with ok false when the name does not resolve.
  using done = std::function<void(bool ok, uint32_t address)>;

  // Reads a dotted IPv4 text; false for anything else.
  static bool parse_dotted(const std::string& host, uint32_t& address);

  // Starts the lookup of a name; the callback runs on the helper thread under the request's lock, so
  // cancel() returning means the callback has either finished or will never run. The callback itself may
  // cancel or destroy the resolver (its owner may go with the last reference the callback dropped): on the
  // helper thread cancel() only marks the request.
  void resolve(const std::string& host, done callback);
  void cancel();
  ~host_resolver() { cancel(); }

  // Offline: every name fails at once on the caller's thread (fuzz targets must not look names up).
  static void set_offline(bool offline);

 private:
  struct request {
    // Recursive: a cancel from inside the callback takes it again on the thread that holds it.
    ranked_recursive_mutex mutex{lock_rank::host_resolver};
    bool cancelled = false;
  };
  std::shared_ptr<request> current_;
};

}  // namespace pls
