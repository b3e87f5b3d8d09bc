#pragma once
// Chat clients that go down the room server's login road as cheaply as a client can (LOGIN, CLIENT_INFO
// once the key came, done at the user list) and then stay as a chat client does, answering each
// keep-alive; and the threads that keep reading the users already in the room, for the benchmarks that
// fill a room: in process over socket pairs and over TCP to the server program.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/rsa_key.h"
#include "engine/stream_framer.h"
#include "server/room_server/pl10_catalogue.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

// One read buffer per client thread: a thread reads one client at a time.
inline char* shared_read_buffer() {
  thread_local std::unique_ptr<char[]> buffer(new char[1 << 20]);
  return buffer.get();
}
constexpr size_t shared_read_size = 1 << 20;

// Header bytes a frame is told by: marker, total length, message id.
constexpr uint32_t frame_head = pl10_marker_length + 4 + 4;

inline uint32_t read_le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// One simulated chat client on its end of a socket pair: LOGIN sent, then CLIENT_INFO once the key came,
// done once its user list came; each keep-alive is answered with a PING, so the server keeps the user
// however long a benchmark holds it. Frames are cut by their length prefix straight out of the shared
// read buffer: only the key message is gathered and parsed; every other frame is counted by its id and
// skipped, so reading the room's notices costs this side little beside the server.
class road_client {
 public:
  // `socket`: the client's end of a connection to the room server (taken over; -1: failed already).
  road_client(int socket, const std::string& nick, const rsa_key& server_public)
      : fd(socket), nick_(nick), server_public_(server_public) {
    if (fd < 0) {
      failed = true;
      return;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = nick_;
    send(make_login(login));
  }
  ~road_client() {
    if (fd >= 0) ::close(fd);
  }

  void on_readable() {
    char* buffer = shared_read_buffer();
    for (;;) {
      ssize_t n = ::recv(fd, buffer, shared_read_size, 0);
      if (n > 0) {
        scan(reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(n));
        if (failed) return;
        if (static_cast<size_t>(n) < shared_read_size) return;
        continue;
      }
      if (n == 0) failed = true;
      return;
    }
  }

  int fd = -1;
  bool joined = false;
  int lists_seen = 0;
  bool failed = false;
  // The count of lists its reader keeps for all its clients (null: none yet).
  std::atomic<long>* lists_tally = nullptr;

 private:
  void scan(const unsigned char* p, size_t size) {
    while (size > 0 && !failed) {
      if (head_have_ < frame_head) {
        size_t take = std::min<size_t>(frame_head - head_have_, size);
        std::memcpy(head_ + head_have_, p, take);
        head_have_ += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        if (head_have_ < frame_head) return;
        uint32_t total = read_le32(head_ + pl10_marker_length);
        if (std::memcmp(head_, pl10_marker, pl10_marker_length) != 0 || total < frame_head) {
          failed = true;
          return;
        }
        id_ = read_le32(head_ + pl10_marker_length + 4);
        rest_ = total - frame_head;
        // Only the key is read before the user is in; the rest is counted by id.
        gather_ = !joined && id_ == MESSAGE_SERVER_KEY;
        if (gather_) payload_.assign(reinterpret_cast<const char*>(head_ + pl10_marker_length + 4), 4);
      }
      size_t take = std::min<size_t>(rest_, size);
      if (gather_) payload_.append(reinterpret_cast<const char*>(p), take);
      p += take;
      size -= take;
      rest_ -= static_cast<uint32_t>(take);
      if (rest_ == 0) {
        head_have_ = 0;
        end_of_frame();
      }
    }
  }

  void end_of_frame() {
    if (id_ == MESSAGE_USER_LIST_EX) {
      // The first is the client's own user list; each later one announces a user who joined after it.
      joined = true;
      ++lists_seen;
      if (lists_tally) lists_tally->fetch_add(1, std::memory_order_relaxed);
    } else if (id_ == MESSAGE_DISCONNECT) {
      failed = true;
    } else if (id_ == MESSAGE_KEEP_ALIVE) {
      send(packet(PACKET_TYPE_PING));
    } else if (gather_ && id_ == MESSAGE_SERVER_KEY) {
      packet message;
      std::string der;
      rsa_key key;
      if (!message.parse_indexed(payload_) || !read_server_key(message, server_public_, der)) {
        failed = true;
        return;
      }
      key.set_public_key(der);
      if (!key.init_from_pub_key()) {
        failed = true;
        return;
      }
      send(make_client_info(key, nick_, false, false, std::string(16, 'k'), 0, 160));
    }
  }

  void send(const packet& p) {
    std::string bytes = stream_framer::make_frame(pl10_marker, pl10_marker_length, p.serialize_indexed());
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) failed = true;
  }

  std::string nick_;
  const rsa_key& server_public_;
  unsigned char head_[frame_head];
  uint32_t head_have_ = 0;
  uint32_t id_ = 0;
  uint32_t rest_ = 0;
  bool gather_ = false;
  std::string payload_;
};

// Readiness of every client's socket through one epoll set, so a pass costs what is ready, not the room.
class client_poller {
 public:
  client_poller() : ep_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~client_poller() { ::close(ep_); }
  void add(road_client* c) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = c;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, c->fd, &e);
  }
  void remove(road_client* c) { ::epoll_ctl(ep_, EPOLL_CTL_DEL, c->fd, nullptr); }
  // Reads every ready client once; false when nothing came for `timeout_ms`.
  bool read_ready(int timeout_ms) {
    epoll_event events[256];
    int n = ::epoll_wait(ep_, events, 256, timeout_ms);
    if (n <= 0) return false;
    for (int k = 0; k < n; ++k) static_cast<road_client*>(events[k].data.ptr)->on_readable();
    return true;
  }

 private:
  int ep_;
};

inline double cpu_clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Threads that read the users already in the room, each with its own epoll set and share of them. A
// client handed to one is touched by that thread alone from then on.
class client_readers {
 public:
  explicit client_readers(int threads) : readers_(static_cast<size_t>(threads)), started_(threads) {
    for (auto& r : readers_) r.thread = std::thread([this, &r] { run(r); });
    started_.wait();
  }
  ~client_readers() { stop(); }

  // Hands a joined client over; the main thread no longer touches it.
  void adopt(road_client* c) {
    reader& r = readers_[next_++ % readers_.size()];
    r.lists.fetch_add(c->lists_seen, std::memory_order_relaxed);
    c->lists_tally = &r.lists;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = c;
    ::epoll_ctl(r.poller.fd(), EPOLL_CTL_ADD, c->fd, &e);
  }
  long lists() const {
    long sum = 0;
    for (const auto& r : readers_) sum += r.lists.load(std::memory_order_relaxed);
    return sum;
  }
  bool failed() const { return lost() > 0; }
  // Users whose connection ended (the server closed it or told them to go) since they were adopted.
  long lost() const { return lost_.load(std::memory_order_relaxed); }
  // Joins the threads; returns the CPU seconds they used.
  double stop() {
    stopping_.store(true);
    double cpu = 0;
    for (auto& r : readers_) {
      if (r.thread.joinable()) r.thread.join();
      cpu += r.cpu_s;
    }
    return cpu;
  }

 private:
  struct epoll_set {
    epoll_set() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~epoll_set() { ::close(fd_); }
    int fd() const { return fd_; }
    int fd_;
  };
  struct reader {
    epoll_set poller;
    std::atomic<long> lists{0};
    std::thread thread;
    double cpu_s = 0;
  };

  void run(reader& r) {
    // The read buffer is made before the constructor returns, so a count of the heap taken once the
    // first clients were read holds every reader's buffer.
    shared_read_buffer();
    started_.count_down();
    epoll_event events[256];
    while (!stopping_.load(std::memory_order_relaxed)) {
      int n = ::epoll_wait(r.poller.fd(), events, 256, 20);
      for (int k = 0; k < n; ++k) {
        auto* c = static_cast<road_client*>(events[k].data.ptr);
        c->on_readable();
        if (c->failed) {
          // Out of the set, so a closed socket does not report itself ready again and again.
          ::epoll_ctl(r.poller.fd(), EPOLL_CTL_DEL, c->fd, nullptr);
          lost_.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
    r.cpu_s = cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
  }

  std::vector<reader> readers_;
  std::latch started_;
  size_t next_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<long> lost_{0};
};

// Logs in `count` users with up to `window` in flight, each on a socket from `open_socket()`; hands them
// to `readers` to keep them in the room (null: they leave at once). False when one failed.
template <typename OpenSocket>
bool run_logins(OpenSocket&& open_socket, const rsa_key& server_public, int count, int window, client_readers* readers,
                int& serial, std::vector<std::unique_ptr<road_client>>& kept, client_poller& poller) {
  std::vector<std::unique_ptr<road_client>> flight;
  int started = 0, done = 0;
  while (done < count) {
    while (started < count && static_cast<int>(flight.size()) < window) {
      flight.push_back(std::make_unique<road_client>(open_socket(), "user" + std::to_string(serial++), server_public));
      poller.add(flight.back().get());
      ++started;
    }
    if (!poller.read_ready(2000)) {
      std::fprintf(stderr, "no answer for 2 s with %d of %d logins done\n", done, count);
      return false;
    }
    if (readers && readers->failed()) {
      std::fprintf(stderr, "a user in the room was disconnected\n");
      return false;
    }
    for (size_t k = 0; k < flight.size();) {
      if (flight[k]->failed) {
        std::fprintf(stderr, "a login failed after %d of %d\n", done, count);
        return false;
      }
      if (flight[k]->joined) {
        poller.remove(flight[k].get());
        // Users already in keep reading what the room tells them.
        if (readers) {
          readers->adopt(flight[k].get());
          kept.push_back(std::move(flight[k]));
        }
        flight.erase(flight.begin() + static_cast<long>(k));
        ++done;
      } else {
        ++k;
      }
    }
  }
  return true;
}

// Waits until every kept user has its own list and the entry of each user who joined after it:
// n + (n - 1) + ... + 1 lists in all.
inline bool drain_join_notices(const std::vector<std::unique_ptr<road_client>>& kept, const client_readers& readers) {
  const long users = static_cast<long>(kept.size());
  const long expected = users * (users + 1) / 2;
  long seen = readers.lists();
  auto last_progress = std::chrono::steady_clock::now();
  while (seen < expected) {
    if (readers.failed()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long now_seen = readers.lists();
    if (now_seen != seen) {
      seen = now_seen;
      last_progress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::seconds(5)) {
      std::fprintf(stderr, "%ld join notices still missing\n", expected - seen);
      return false;
    }
  }
  return true;
}

// The room server's public key, which the clients open message 24 with.
inline rsa_key& server_public_key() {
  static rsa_key* key = [] {
    auto* k = new rsa_key();
    k->set_public_key(pl10_room_server_public_key());
    k->init_from_pub_key();
    return k;
  }();
  return *key;
}

}  // namespace pls
