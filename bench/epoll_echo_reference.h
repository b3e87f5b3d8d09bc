#pragma once
// What the TCP benchmarks share: the reference they measure the engine against (a minimal echo server on
// one thread with one level-triggered epoll set, what this machine can do without any design of ours
// around it), and the set-up of their processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pls {

// Thousands of connections need more descriptors than the default soft limit.
inline void raise_fd_limit() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

// A listening socket on 127.0.0.1 with a system-chosen port (backlog SOMAXCONN); -1 on failure.
inline int listen_on_loopback(uint16_t& port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, SOMAXCONN);
  socklen_t length = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return listener;
}

// The reference: one thread, one level-triggered epoll set over the listener and every connection;
// each read is written straight back, and what the socket does not take waits for EPOLLOUT.
[[noreturn]] inline void run_epoll_echo(int listener) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  std::map<int, std::string> pending;  // bytes a full socket did not take yet
  std::vector<epoll_event> ready(1024);
  char buffer[32768];
  for (;;) {
    int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < n; ++i) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        for (;;) {
          int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      auto drop = [&] {
        pending.erase(fd);
        close(fd);
      };
      if (ready[i].events & EPOLLOUT) {
        std::string& rest = pending[fd];
        ssize_t w = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (w > 0) rest.erase(0, static_cast<size_t>(w));
        if (rest.empty()) {
          pending.erase(fd);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = fd;
          epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
        }
        continue;
      }
      ssize_t r = recv(fd, buffer, sizeof buffer, 0);
      if (r == 0 || (r < 0 && errno != EAGAIN)) {
        drop();
        continue;
      }
      if (r < 0) continue;
      ssize_t w = send(fd, buffer, static_cast<size_t>(r), MSG_NOSIGNAL);
      if (w < 0) w = 0;
      if (w < r) {
        pending[fd].append(buffer + w, static_cast<size_t>(r - w));
        epoll_event cev{};
        cev.events = EPOLLOUT;
        cev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
      }
    }
  }
}

}  // namespace pls
