/*
 * Opens, binds, polls, reads and writes one datagram socket and counts the bytes that pass. Both
 * ways of binding end in finish_bind, which learns the port, and the waiting methods go through
 * poll_for. Failures while binding or polling lead to close(), which puts the object back to its
 * unbound state, ready to bind again. A failed receive or send leaves the socket open and errno
 * set for the caller.
 */
#include "engine/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "engine/clock.h"
#include "engine/port_range.h"
#include "engine/udp_receive_batch.h"

namespace pls {

namespace {
// After this many failed ports in a row the search pauses briefly, so a long busy stretch of the
// range does not hog the processor.
constexpr int failures_before_pause = 10;
constexpr uint32_t failure_pause_ms = 10;
}  // namespace

udp_socket::udp_socket(port_range* ports) : ports_(ports) {}

udp_socket::~udp_socket() { close(); }

bool udp_socket::open_socket() {
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return sock_ >= 0;
}

bool udp_socket::bind_in_range(int receive_buffer_size, int send_buffer_size, uint32_t address, uint32_t max_tries) {
  if (sock_ >= 0) return false;
  if (ports_ == nullptr) return false;
  if (!open_socket()) return false;

  uint16_t port = ports_->next_port();
  uint32_t tries = ports_->port_count();
  // The limit can shorten the search but never lengthen it: with 25 ports, 10 gives 10 tries,
  // while 0 or 100 gives 25.
  if (max_tries != 0 && max_tries < tries) tries = max_tries;
  bool in_use = false;
  int failures = 0;
  while (tries > 0) {
    --tries;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
      return finish_bind(receive_buffer_size, send_buffer_size);
    }
    // Saved at once, because later calls may overwrite errno.
    int error = errno;
    if (error == EADDRINUSE) {
      in_use = true;
    } else if (error == EINVAL && in_use) {
      // Some stacks leave a socket unusable after a bind that met a busy port: start again on a fresh one.
      in_use = false;
      ::close(sock_);
      sock_ = -1;
      if (!open_socket()) {
        close();
        return false;
      }
    } else {
      close();
      return false;
    }
    // Taken even after the last try, so a search that fails moves the shared cursor one port
    // further than it tried.
    port = ports_->next_port();
    // The count goes up first, so the pause comes at the 11th failure, then at the 22nd.
    if (++failures > failures_before_pause) {
      sleep_ms(failure_pause_ms);
      failures = 0;
    }
  }
  close();
  return false;
}

bool udp_socket::finish_bind(int receive_buffer_size, int send_buffer_size) {
  sockaddr_in name{};
  socklen_t length = sizeof name;
  // Reading the port back also covers a bind to port 0, where only the system knows which one it
  // picked.
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&name), &length) != 0) {
    close();
    return false;
  }
  bound_port_ = ntohs(name.sin_port);
  ::setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_size, sizeof receive_buffer_size);
  ::setsockopt(sock_, SOL_SOCKET, SO_SNDBUF, &send_buffer_size, sizeof send_buffer_size);
  return true;
}

bool udp_socket::bind_port(uint16_t port, int receive_buffer_size, int send_buffer_size, uint32_t address) {
  if (sock_ >= 0) return false;
  if (!open_socket()) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  local.sin_port = htons(port);
  if (::bind(sock_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close();
    return false;
  }
  return finish_bind(receive_buffer_size, send_buffer_size);
}

int udp_socket::close() {
  // Lets the destructor run after poll_for has closed the socket, without closing a descriptor
  // number that may by then belong to something else.
  if (sock_ < 0) return -1;
  ::close(sock_);
  sock_ = -1;
  bound_port_ = 0;
  bytes_in_ = 0;
  bytes_out_ = 0;
  return 0;
}

int udp_socket::poll_for(short events, int timeout_ms) {
  pollfd p{sock_, events, 0};
  int r;
  do {
    // A signal that interrupts the wait is no socket error and must not reach the close below.
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  // Only a failed call or a bad descriptor closes the socket; POLLERR is passed on in the revents
  // for the caller to judge.
  if (r < 0 || (r > 0 && (p.revents & POLLNVAL))) {
    close();
    return -1;
  }
  return r > 0 ? p.revents : 0;
}

namespace {
// A wait in whole seconds as poll's milliseconds; negative means no wait, huge ones stop below INT_MAX.
int wait_ms(int seconds) { return seconds < 0 ? 0 : (seconds > 2000000 ? 2000000000 : seconds * 1000); }
}  // namespace

int udp_socket::wait_readable(int seconds) {
  if (sock_ < 0) return -1;
  int revents = poll_for(POLLIN, wait_ms(seconds));
  if (revents < 0) return -1;
  return (revents & (POLLIN | POLLERR)) ? 1 : 0;
}

int udp_socket::wait_writable(int seconds) {
  if (sock_ < 0) return -1;
  int revents = poll_for(POLLOUT, wait_ms(seconds));
  if (revents < 0) return -1;
  // A pending error ends this wait as writable, whereas poll() reports it as readable.
  return (revents & (POLLOUT | POLLERR)) ? 1 : 0;
}

int udp_socket::poll(bool& readable, bool& writable) {
  readable = false;
  writable = false;
  if (sock_ < 0) return -1;
  int revents = poll_for(POLLIN | POLLOUT, 0);
  if (revents < 0) return -1;
  // An error waiting on the socket counts as readable: the next receive reports it.
  readable = (revents & (POLLIN | POLLERR)) != 0;
  writable = (revents & POLLOUT) != 0;
  return 1;
}

ssize_t udp_socket::receive_from(void* buffer, size_t size, int flags, sockaddr_in* from, socklen_t* from_length) {
  if (sock_ < 0) return -1;
  // With MSG_TRUNC Linux returns the datagram's real length, not the part copied: 100 bytes read
  // into a buffer of 50 give 100, which is how the check below finds a cut one.
  int call_flags = flags | MSG_TRUNC;
  for (;;) {
    // recvfrom overwrites the length with the size of the address it stored, so the caller's value
    // is kept for the next round.
    socklen_t length_in = from_length ? *from_length : 0;
    ssize_t n = ::recvfrom(sock_, buffer, size, call_flags, reinterpret_cast<sockaddr*>(from), from_length);
    if (n < 0) return -1;
    if (static_cast<size_t>(n) <= size) {
      bytes_in_ += static_cast<uint32_t>(n);
      return n;
    }
    // A cut datagram would reach the relay as a valid but wrong packet: drop it and look for the next.
    if (from_length) *from_length = length_in;
    // The caller may have been promised only one datagram, so after a drop even a blocking socket
    // must not wait for another.
    call_flags |= MSG_DONTWAIT;
  }
}

int udp_socket::receive_many(udp_receive_batch& batch, unsigned count) {
  if (sock_ < 0) return -1;
  if (count > batch.slots()) count = batch.slots();
  mmsghdr* headers = batch.prepare(count);
  int n;
  do {
    n = ::recvmmsg(sock_, headers, count, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i) {
    // A truncated datagram still fills a slot and counts in the result, so the caller has to check
    // truncated() for each slot.
    if (!batch.truncated(static_cast<unsigned>(i))) bytes_in_ += headers[i].msg_len;
  }
  return n;
}

ssize_t udp_socket::send_to(const void* data, size_t length, int flags, const sockaddr_in* to, socklen_t to_length) {
  if (sock_ < 0) return -1;
  // MSG_NOSIGNAL makes a failure come back through errno instead of as SIGPIPE.
  ssize_t n = ::sendto(sock_, data, length, flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), to_length);
  if (n >= 0) bytes_out_ += static_cast<uint32_t>(n);
  return n;
}

int udp_socket::set_non_blocking(bool on) {
  if (sock_ < 0) return -1;
  // The present flags are read first so that changing O_NONBLOCK keeps the others.
  int fl = ::fcntl(sock_, F_GETFL, 0);
  if (fl < 0) return -1;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return ::fcntl(sock_, F_SETFL, fl) < 0 ? -1 : 0;
}

}  // namespace pls
