/*
 * Looks up each name on its own detached thread. Caller and thread share a request record, whose
 * lock settles whether cancel() or the callback comes first.
 */
#include "server/central/host_resolver.h"
#include "platform/ranked_mutex.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace pls {

namespace {
std::atomic<bool> offline_mode{false};
}

void host_resolver::set_offline(bool offline) { offline_mode = offline; }

bool host_resolver::parse_dotted(const std::string& host, uint32_t& address) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  address = a.s_addr;
  return true;
}

void host_resolver::resolve(const std::string& host, done callback) {
  // A resolver serves one lookup at a time: a new one, even offline, cancels the one before.
  cancel();
  if (offline_mode) {
    callback(false, 0);
    return;
  }
  auto req = std::make_shared<request>();
  current_ = req;
  std::thread([req, host, callback = std::move(callback)]() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // getaddrinfo() cannot be interrupted, so a cancelled lookup still runs to its end and only
    // its callback is skipped.
    bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result;
    uint32_t address = 0;
    if (ok) address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    if (result) freeaddrinfo(result);
    std::lock_guard<ranked_recursive_mutex> lock(req->mutex);
    if (!req->cancelled) callback(ok && address != 0, address);
  }).detach();
}

void host_resolver::cancel() {
  // Keep the request alive until its lock is released: the helper may already have dropped its share.
  std::shared_ptr<request> req = std::move(current_);
  if (!req) return;
  std::lock_guard<ranked_recursive_mutex> lock(req->mutex);
  req->cancelled = true;
}

}  // namespace pls
