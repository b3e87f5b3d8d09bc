#pragma once
// What the relay benchmarks share: client sockets on loopback, a clock for stamps, and the two reference
// relays that ours is measured against: one thread, one socket per input, either recv then send to each
// destination, or recvmmsg then one sendmmsg of every datagram to every destination.
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/port_range.h"
#include "engine/udp_receive_batch.h"
#include "engine/udp_socket.h"
#include "server/relay/media_datagram.h"
#include "server/relay/udp_server.h"

namespace pls {

inline uint32_t bench_loopback() { return htonl(INADDR_LOOPBACK); }

inline sockaddr_in bench_to_port(uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = bench_loopback();
  to.sin_port = htons(port);
  return to;
}

// CPU seconds a thread has used so far (its CPU clock); 0 when the clock cannot be read.
inline double bench_thread_cpu_seconds(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline clockid_t bench_cpu_clock_of(std::thread& t) {
  clockid_t c = CLOCK_THREAD_CPUTIME_ID;
  pthread_getcpuclockid(t.native_handle(), &c);
  return c;
}

// Our relay, which notes its thread's CPU clock when the thread starts.
class cpu_clocked_relay : public udp_server {
 public:
  using udp_server::udp_server;
  void on_thread_started(uint32_t thread_id) override {
    udp_server::on_thread_started(thread_id);
    clockid_t c;
    if (pthread_getcpuclockid(pthread_self(), &c) == 0) cpu_clock_.store(c);
    started_ = true;
  }
  bool started() const { return started_; }
  double cpu_seconds() const { return started_ ? bench_thread_cpu_seconds(cpu_clock_.load()) : 0; }

 private:
  std::atomic<clockid_t> cpu_clock_{CLOCK_THREAD_CPUTIME_ID};
  std::atomic<bool> started_{false};
};

inline int64_t bench_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One client-side socket on 127.0.0.1, non-blocking.
struct bench_endpoint {
  static constexpr int client_buffer = 4 << 20;
  port_range any{0, 0};
  udp_socket socket{&any};
  explicit bench_endpoint(int receive_buffer = client_buffer) {
    socket.bind_in_range(receive_buffer, client_buffer, bench_loopback());
    socket.set_non_blocking(true);
  }
  uint16_t port() const { return socket.bound_port(); }
  sockaddr_in address() const { return bench_to_port(port()); }
  void send(uint16_t port, const uint8_t* d, size_t n) {
    sockaddr_in to = bench_to_port(port);
    socket.send_to(d, n, 0, &to, sizeof to);
  }
};

// Sends connect datagrams to a relay port until its 4-byte reply comes; false when none came.
inline bool bench_connect(bench_endpoint& e, uint16_t port) {
  uint8_t d[4];
  make_type_datagram(datagram_connect, d);
  uint8_t reply[64];
  for (int attempt = 0; attempt < 100; ++attempt) {
    e.send(port, d, sizeof d);
    if (e.socket.wait_readable(1) == 1) {
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      if (e.socket.receive_from(reply, sizeof reply, 0, &from, &fl) == 4) return true;
    }
  }
  return false;
}

// What arrived at a set of receivers while traffic ran: counts and the latency of each datagram, whose
// send time (bench_now_ns) lies at `stamp_at`; shorter datagrams (keep-alives) are not counted.
struct bench_arrivals {
  uint64_t received = 0;
  std::vector<int64_t> latencies;
  double p50_ms = 0, p99_ms = 0;
  std::atomic<bool> listening{false};

  // Reads until `sending` is false and the receivers were quiet for `quiet_ns`; then sorts the latencies.
  void collect(const std::vector<bench_endpoint*>& receivers, const std::atomic<bool>& sending, size_t stamp_at,
               int64_t quiet_ns) {
    std::vector<pollfd> fds;
    for (auto* r : receivers) fds.push_back({r->socket.handle(), POLLIN, 0});
    // Read in batches, so the receivers keep up with the fastest relay measured.
    udp_receive_batch batch(64, 4096);
    int64_t quiet_since = 0;
    listening = true;
    for (;;) {
      int ready = ::poll(fds.data(), fds.size(), 2);
      int64_t t = bench_now_ns();
      if (ready <= 0) {
        if (!sending && quiet_since == 0) quiet_since = t;
        if (!sending && t - quiet_since > quiet_ns) break;
        continue;
      }
      quiet_since = 0;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        for (;;) {
          int n = receivers[i]->socket.receive_many(batch, batch.slots());
          if (n <= 0) break;
          int64_t now = bench_now_ns();
          for (unsigned k = 0; k < static_cast<unsigned>(n); ++k) {
            if (batch.truncated(k) || batch.length(k) < stamp_at + sizeof(int64_t)) continue;
            int64_t sent;
            std::memcpy(&sent, batch.data(k) + stamp_at, sizeof sent);
            latencies.push_back(now - sent);
            ++received;
          }
          if (static_cast<unsigned>(n) < batch.slots()) break;
        }
      }
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    p50_ms = latencies[latencies.size() / 2] / 1e6;
    p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] / 1e6;
  }

  // The sender calls this before its first datagram. A new thread may be placed on the sender's core and
  // not run until the sender's busy wait is preempted (several ms): the first round would then count
  // that start-up as the relay's latency. Yielding lets it in.
  void wait_until_listening() const {
    while (!listening.load()) std::this_thread::yield();
  }
};

// The reference relay that reads and sends one datagram per system call. Its in-sockets queue as much as our in-ports
// do, so the two compare relaying, not queue lengths.
class reference_relay {
 public:
  struct route_spec {
    udp_port_buffers buffers;
    std::vector<sockaddr_in> destinations;
  };

  explicit reference_relay(const std::vector<route_spec>& specs) {
    for (const route_spec& s : specs) {
      auto r = std::make_unique<route>(s.buffers.rcvbuf);
      r->dest = s.destinations;
      routes_.push_back(std::move(r));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~reference_relay() {
    stop_ = true;
    thread_.join();
  }
  reference_relay(const reference_relay&) = delete;
  reference_relay& operator=(const reference_relay&) = delete;

  // Where the input `index` (in the order of the specs) is taken.
  uint16_t input_port(size_t index) const { return routes_[index]->in.port(); }
  double cpu_seconds() { return bench_thread_cpu_seconds(bench_cpu_clock_of(thread_)); }

 private:
  struct route {
    explicit route(int rcvbuf) : in(rcvbuf) {}
    bench_endpoint in;
    std::vector<sockaddr_in> dest;
  };

  void run() {
    pthread_setname_np(pthread_self(), "ref_relay");  // its own name in profiles
    std::vector<pollfd> fds;
    for (auto& r : routes_) fds.push_back({r->in.socket.handle(), POLLIN, 0});
    uint8_t buffer[4096];
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        for (;;) {
          sockaddr_in from{};
          socklen_t fl = sizeof from;
          ssize_t n = routes_[i]->in.socket.receive_from(buffer, sizeof buffer, 0, &from, &fl);
          if (n <= 0) break;
          for (const auto& d : routes_[i]->dest) routes_[i]->in.socket.send_to(buffer, n, 0, &d, sizeof d);
        }
      }
    }
  }

  std::vector<std::unique_ptr<route>> routes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The reference relay that batches: the inputs wait in one epoll set; a ready input is read with recvmmsg
// (up to `batch` datagrams) and everything read goes to every destination of that input with one
// sendmmsg from the input's socket. In-sockets as large as ours, as above.
class batched_reference_relay {
 public:
  using route_spec = reference_relay::route_spec;
  static constexpr unsigned batch = 64;

  explicit batched_reference_relay(const std::vector<route_spec>& specs) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < specs.size(); ++i) {
      auto r = std::make_unique<route>(specs[i].buffers.rcvbuf);
      r->dest = specs[i].destinations;
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = i;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, r->in.socket.handle(), &e);
      routes_.push_back(std::move(r));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~batched_reference_relay() {
    stop_ = true;
    thread_.join();
    ::close(epoll_);
  }
  batched_reference_relay(const batched_reference_relay&) = delete;
  batched_reference_relay& operator=(const batched_reference_relay&) = delete;

  uint16_t input_port(size_t index) const { return routes_[index]->in.port(); }
  double cpu_seconds() { return bench_thread_cpu_seconds(bench_cpu_clock_of(thread_)); }

 private:
  struct route {
    explicit route(int rcvbuf) : in(rcvbuf) {}
    bench_endpoint in;
    std::vector<sockaddr_in> dest;
  };

  void run() {
    pthread_setname_np(pthread_self(), "ref_batched");  // its own name in profiles
    udp_receive_batch in(batch, 4096);
    std::vector<mmsghdr> out;
    std::vector<iovec> vectors;
    epoll_event events[16];
    while (!stop_) {
      int n = ::epoll_wait(epoll_, events, 16, 5);
      for (int e = 0; e < n; ++e) {
        route& r = *routes_[events[e].data.u64];
        int got = r.in.socket.receive_many(in, batch);
        if (got <= 0) continue;
        size_t count = static_cast<size_t>(got) * r.dest.size();
        out.assign(count, mmsghdr{});
        vectors.resize(count);
        size_t m = 0;
        for (unsigned k = 0; k < static_cast<unsigned>(got); ++k) {
          if (in.truncated(k)) continue;
          for (sockaddr_in& d : r.dest) {
            vectors[m] = iovec{in.data(k), in.length(k)};
            out[m].msg_hdr.msg_iov = &vectors[m];
            out[m].msg_hdr.msg_iovlen = 1;
            out[m].msg_hdr.msg_name = &d;
            out[m].msg_hdr.msg_namelen = sizeof d;
            ++m;
          }
        }
        for (size_t at = 0; at < m;) {
          unsigned chunk = static_cast<unsigned>(std::min<size_t>(m - at, 1024));
          int sent = ::sendmmsg(r.in.socket.handle(), out.data() + at, chunk, MSG_DONTWAIT);
          at += sent > 0 ? static_cast<size_t>(sent) : 1;
        }
      }
    }
  }

  int epoll_ = -1;
  std::vector<std::unique_ptr<route>> routes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pls
