#pragma once
// The refill's reference: a minimal server that does a room login's network work and nothing else. One
// thread, one level-triggered epoll set over the listener and every connection, as the echo reference:
// it reads each client's frames by their length prefix and answers them with bytes recorded from the
// server program itself (login_answers), so the clients read the same number and size of frames as from
// the room. No hand-off from a main port, no Central Server check, no room state beyond a count.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/epoll_echo_reference.h"

namespace pls {

// What the room answers a login with, as recorded from the server program: `key` answers the client's
// first frame (LOGIN); `welcome_head`, the user list and `welcome_tail` answer the second (CLIENT_INFO),
// the list holding one entry per user in the room; `notice` goes to every user already in at each join.
struct login_answers {
  std::string key;
  std::string welcome_head;
  std::string welcome_tail;
  std::string list_head;  // a user list frame's first bytes (marker, length, id, count field)
  size_t list_entry = 0;  // bytes per user in the list
  std::string notice;
  // Header bytes a frame is told by: marker, total length, message id.
  static constexpr size_t frame_head = 12;

  // Appends a user list frame of `users` entries: the recorded head with its length set, then filler.
  void append_list(std::string& out, size_t users) const {
    size_t at = out.size();
    out += list_head;
    out.append(users * list_entry, 'u');
    uint32_t total = static_cast<uint32_t>(out.size() - at);
    for (size_t b = 0; b < 4; ++b) out[at + 4 + b] = static_cast<char>(total >> (8 * b));
  }
};

// Serves logins on `listener` with `answers` until killed.
[[noreturn]] inline void run_login_reference(int listener, const login_answers& answers) {
  struct client {
    std::string in;   // bytes of a frame not complete yet
    std::string out;  // bytes the socket did not take yet, from `sent` on
    size_t sent = 0;
    int frames = 0;        // frames read
    bool joined = false;   // in the room: hears every later join
    bool waiting = false;  // watched for EPOLLOUT
  };
  int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  std::vector<client> clients;  // by descriptor
  std::vector<int> room;        // descriptors of the joined users, in join order
  // Short passes: what a pass gathers is sent at its end, and the clients wait for it.
  std::vector<epoll_event> ready(64);
  std::vector<char> buffer(65536);

  auto watch = [&](int fd, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_MOD, fd, &e);
  };
  // Sends what is queued; what the socket does not take waits for EPOLLOUT.
  auto flush = [&](int fd) {
    client& c = clients[static_cast<size_t>(fd)];
    if (c.sent < c.out.size()) {
      ssize_t w = send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (w > 0) c.sent += static_cast<size_t>(w);
    }
    // Sent bytes are dropped once all went, or once they are most of the buffer: no copy per send.
    if (c.sent == c.out.size()) {
      c.out.clear();
      c.sent = 0;
    } else if (c.sent > c.out.size() / 2) {
      c.out.erase(0, c.sent);
      c.sent = 0;
    }
    bool waiting = !c.out.empty();
    if (waiting != c.waiting) watch(fd, waiting ? EPOLLIN | EPOLLOUT : EPOLLIN);
    c.waiting = waiting;
  };
  // Answers are gathered per connection and sent once per pass, so a join's notices to the whole room
  // cost one send per user and pass, not one per notice.
  std::vector<int> dirty;
  auto queue = [&](int fd, const std::string& bytes) {
    client& c = clients[static_cast<size_t>(fd)];
    if (c.out.empty()) dirty.push_back(fd);
    c.out += bytes;
  };
  auto on_frame = [&](int fd) {
    client& c = clients[static_cast<size_t>(fd)];
    ++c.frames;
    if (c.frames == 1) {
      queue(fd, answers.key);
    } else if (c.frames == 2 && !c.joined) {
      c.joined = true;
      room.push_back(fd);
      queue(fd, answers.welcome_head);
      answers.append_list(clients[static_cast<size_t>(fd)].out, room.size());
      queue(fd, answers.welcome_tail);
      for (int other : room)
        if (other != fd) queue(other, answers.notice);
    }
  };

  for (;;) {
    int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < n; ++i) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        for (;;) {
          int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          if (clients.size() <= static_cast<size_t>(c)) clients.resize(static_cast<size_t>(c) + 1);
          clients[static_cast<size_t>(c)] = client{};
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      if (ready[i].events & EPOLLOUT) flush(fd);
      if (!(ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      ssize_t r = recv(fd, buffer.data(), buffer.size(), 0);
      if (r == 0 || (r < 0 && errno != EAGAIN)) {
        std::erase(room, fd);
        clients[static_cast<size_t>(fd)] = client{};
        close(fd);
        continue;
      }
      if (r < 0) continue;
      client& c = clients[static_cast<size_t>(fd)];
      c.in.append(buffer.data(), static_cast<size_t>(r));
      // Whole frames out of what came, told by the length after the marker.
      size_t at = 0;
      while (c.in.size() - at >= login_answers::frame_head) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + at + 4);
        uint32_t total = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (total < login_answers::frame_head || c.in.size() - at < total) break;
        at += total;
        on_frame(fd);
      }
      clients[static_cast<size_t>(fd)].in.erase(0, at);
    }
    for (int fd : dirty) {
      // A connection waiting for EPOLLOUT is flushed when the socket takes bytes again.
      if (clients[static_cast<size_t>(fd)].waiting) continue;
      flush(fd);
    }
    dirty.clear();
  }
}

}  // namespace pls
