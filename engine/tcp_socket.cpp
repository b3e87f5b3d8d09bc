/*
 * Keeps one socket handle plus what is known about it, and turns the system's poll results into a
 * three-way answer: usable, closed here, or no socket. Calls return -1 early while the handle is
 * negative, and close() is the one place that gives the handle back, so a failure found while
 * polling leaves the object in the same state as one that never had a socket. shutdown_send()
 * starts a deadline that the polling methods check before they ask the system anything. A
 * thread-local value lets a listener mark the handle it just accepted, which spares the adopting
 * constructor's user further setup calls.
 */
#include "engine/tcp_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "engine/clock.h"

namespace pls {

namespace {

// The handle this thread's listener is handing over (-1: none).
thread_local int handed_over = -1;

}  // namespace

// The earlier value is kept and put back by the destructor, so handovers nest: an inner one hides
// the outer only for its own scope.
tcp_socket_in::handover::handover(int handle) : saved_(handed_over) { handed_over = handle; }

tcp_socket_in::handover::~handover() { handed_over = saved_; }

// The test for handle >= 0 matters because handed_over is -1 when idle: without it, adopting -1
// would count as prepared. prepared_ copies non_blocking_, which works because the class declares
// non_blocking_ first.
tcp_socket_in::tcp_socket_in(int handle)
    : sock_(handle), non_blocking_(handle >= 0 && handle == handed_over), prepared_(non_blocking_) {}

tcp_socket_in::~tcp_socket_in() { close(); }

void tcp_socket_in::close() {
  if (sock_ < 0) return;
  ::close(sock_);
  // Forgetting the handle makes a second close() harmless; the kernel may already have given the
  // same number to another descriptor.
  sock_ = -1;
  non_blocking_ = false;
  prepared_ = false;
}

int tcp_socket_in::create() {
  sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  non_blocking_ = false;
  prepared_ = false;
  return sock_;
}

int tcp_socket_in::connect(const sockaddr_in& remote) {
  if (sock_ < 0) return -1;
  return ::connect(sock_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
}

int tcp_socket_in::bind(const sockaddr_in& local) {
  if (sock_ < 0) return -1;
  return ::bind(sock_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

int tcp_socket_in::listen(int backlog) {
  if (sock_ < 0) return -1;
  return ::listen(sock_, backlog);
}

bool tcp_socket_in::local_name(sockaddr_in& out) const {
  socklen_t length = sizeof out;
  return sock_ >= 0 && ::getsockname(sock_, reinterpret_cast<sockaddr*>(&out), &length) == 0;
}

int tcp_socket_in::accept(sockaddr_in* remote, socklen_t* length) {
  if (sock_ < 0) return -1;
  // The flags are set by the accept itself, which is what lets the constructor take a handed-over
  // handle as non-blocking without asking.
  return ::accept4(sock_, reinterpret_cast<sockaddr*>(remote), length, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

ssize_t tcp_socket_in::receive(void* buffer, size_t size, int flags) {
  if (sock_ < 0) return -1;
  return ::recv(sock_, buffer, size, flags);
}

ssize_t tcp_socket_in::send(const void* data, size_t length, int flags) {
  if (sock_ < 0) return -1;
  return ::send(sock_, data, length, flags | MSG_NOSIGNAL);
}

ssize_t tcp_socket_in::send_parts(const iovec* parts, size_t count) {
  if (sock_ < 0) return -1;
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  return ::sendmsg(sock_, &message, MSG_NOSIGNAL);
}

int tcp_socket_in::set_option(int level, int option, const void* value, socklen_t length) {
  if (sock_ < 0) return -1;
  return ::setsockopt(sock_, level, option, value, length);
}

int tcp_socket_in::set_non_blocking(bool on) {
  if (sock_ < 0) return -1;
  // Only switching on has this shortcut; switching off goes to the system each time.
  if (on && non_blocking_) return 0;
  int fl = ::fcntl(sock_, F_GETFL, 0);
  if (fl < 0) return -1;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  if (::fcntl(sock_, F_SETFL, fl) < 0) return -1;
  // Recorded only after both fcntl calls succeed, so a failure leaves the previous knowledge in
  // place.
  non_blocking_ = on;
  return 0;
}

void tcp_socket_in::set_receive_buffer(int size) { ::setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size); }

void tcp_socket_in::set_send_buffer(int size) { ::setsockopt(sock_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size); }

// Reading SO_ERROR also clears it, so a second call returns 0 for the same failure. When the query
// itself fails, errno is returned, which callers here treat like a pending error.
int tcp_socket_in::pending_error() {
  if (sock_ < 0) return -1;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

bool tcp_socket_in::grace_over() const { return shutdown_deadline_ != 0 && shutdown_deadline_ < calendar_now(); }

short tcp_socket_in::poll_events() {
  if (sock_ < 0) return 0;
  if (shutdown_deadline_ != 0) {
    if (grace_over()) {
      close();
      return 0;
    }
    // Once the sending side is shut down, the system reports the socket writable all the time, so
    // asking for POLLOUT would make each poll return at once.
    return POLLIN;
  }
  return POLLIN | POLLOUT;
}

int tcp_socket_in::poll_result(short revents, bool& readable, bool& writable) {
  readable = false;
  writable = false;
  // Covers a socket that poll_events() closed just before; its stale revents are not looked at.
  if (sock_ < 0) return -1;
  if (revents & POLLNVAL) {
    close();
    return -1;
  }
  if (revents & POLLERR) {
    // A pending error (a refused connect, a reset) means the socket is finished; without one the
    // condition is only a half-closed stream, which the next read reports.
    if (pending_error() != 0) {
      close();
      return -1;
    }
  }
  // A hang-up is reported through reading: recv() then returns 0.
  readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (shutdown_deadline_ == 0) writable = (revents & POLLOUT) != 0;
  return 1;
}

int tcp_socket_in::poll(bool& readable, bool& writable) {
  readable = false;
  writable = false;
  short events = poll_events();
  // Zero events means no socket or an ended grace, so there is nothing to ask.
  if (events == 0) return -1;
  pollfd p{sock_, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    close();
    return -1;
  }
  // With nothing ready the result is still 1, both flags false: the socket is alive but idle.
  return poll_result(r == 0 ? 0 : p.revents, readable, writable);
}

int tcp_socket_in::wait_readable(int seconds) {
  if (sock_ < 0) return -1;
  if (grace_over()) {
    close();
    return -1;
  }
  pollfd p{sock_, POLLIN, 0};
  int r;
  do {
    // poll() takes a negative timeout as endless, so negative seconds become 0; 2 seconds become
    // 2000 ms.
    r = ::poll(&p, 1, seconds < 0 ? 0 : seconds * 1000);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (r > 0 && (p.revents & POLLNVAL))) {
    close();
    return -1;
  }
  if (r > 0 && (p.revents & POLLERR) && pending_error() != 0) {
    close();
    return -1;
  }
  return (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) ? 1 : 0;
}

int tcp_socket_in::shutdown_send(int seconds) {
  // The first deadline stands, so repeated calls cannot prolong the grace.
  if (shutdown_deadline_ != 0) return 0;
  shutdown_deadline_ = calendar_now() + seconds;
  if (sock_ < 0) return -1;
  return ::shutdown(sock_, SHUT_WR);
}

}  // namespace pls
