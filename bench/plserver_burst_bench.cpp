// A burst of clients connecting at once to the server program itself (its listener group and main
// server), against the epoll echo reference accepting the same burst: each row runs the reference's
// burst and then the server program's, so both meet the machine's load of the same moment, and reports
// both and their ratio. The server program's burst starts once it printed the line that says its main
// server started, so it is the first burst the started server meets. Each client comes from its own
// 127.x.y.z address, so the per-address flood rule never applies. A burst counts as accepted when every
// client's connect completed, the listening socket's accept queue is empty and no handshake to its port
// is left half-open.
// A full accept queue (its length is the smaller of SOMAXCONN and net.core.somaxconn) makes the kernel
// drop SYNs, and their clients connect only after the kernel's 1 s / 3 s SYN retries: such a burst is
// labelled, with the clients whose SYN was sent again and the system's listen overflows meanwhile, so
// that retry waits are never taken for accept time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/epoll_echo_reference.h"
#include "bench/server_program.h"

namespace pls {

namespace {

using steady = std::chrono::steady_clock;

// Asks the kernel's socket diagnostics for the IPv4 TCP sockets in `states` (a mask of 1 << TCP_...)
// and calls `seen` with each one's message.
template <typename Seen>
bool diagnose_sockets(uint32_t states, Seen&& seen) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = states;
  bool done = false;
  if (send(fd, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char buffer[65536];
    while (!done) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        seen(*static_cast<inet_diag_msg*>(NLMSG_DATA(h)));
      }
    }
  }
  close(fd);
  return done;
}

// The accept queue of the socket listening on `port` (any local address), asked for listening sockets
// only (a listening socket's receive queue is its accept queue), so the answer costs the same however
// many closed connections linger; -1 when no such socket is found.
long accept_queue(uint16_t port) {
  long found = -1;
  diagnose_sockets(1u << TCP_LISTEN, [&](const inet_diag_msg& d) {
    if (ntohs(d.id.idiag_sport) == port) found = static_cast<long>(d.idiag_rqueue);
  });
  return found;
}

// Handshakes to `port` the server has not finished: a client whose last ACK met a full accept queue
// counts as connected while the server still holds only its request. This walks every connection of
// the system (milliseconds with thousands), so it is asked only once the accept queue looks empty; -1
// when the kernel did not answer.
long half_open(uint16_t port) {
  long count = 0;
  bool answered = diagnose_sockets(1u << TCP_SYN_RECV, [&](const inet_diag_msg& d) {
    if (ntohs(d.id.idiag_sport) == port) ++count;
  });
  return answered ? count : -1;
}

// The system's count of connections a full accept queue turned away ("ListenOverflows"), -1 when
// unknown. It counts every listener of the system, not only the one measured.
long listen_overflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names;
  std::string values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names);
    std::istringstream v(values);
    std::string name;
    std::string value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::strtol(value.c_str(), nullptr, 10);
    }
  }
  return -1;
}

// True when the kernel sent this connected socket's SYN more than once.
bool syn_was_retried(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_total_retrans > 0;
}

// The i-th client address: 127.1.0.1 upwards, skipping .0 and .255.
uint32_t client_address(int i) {
  uint32_t host = 0x7F010000u + static_cast<uint32_t>(i / 254) * 256u + static_cast<uint32_t>(i % 254) + 1u;
  return htonl(host);
}

struct burst_result {
  double seconds = -1;  // negative: some client never got through within the time-out
  int connected = 0;
  int syn_retried = 0;     // clients whose SYN the kernel sent again: a dropped SYN, a retry wait
  long overflows = -1;     // the system's listen overflows during the burst (-1: unknown)
  long longest_queue = 0;  // the longest accept queue seen while clients connected
  bool overflowed() const { return syn_retried > 0 || overflows > 0; }
};

// Starts n connects at once and waits until all completed and the server took them all.
burst_result burst(uint16_t port, int n, int timeout_ms) {
  burst_result result;
  std::vector<int> fds;
  std::vector<bool> done(static_cast<size_t>(n), false);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  long overflows_before = listen_overflows();
  auto start = steady::now();
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = client_address(i);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fds.push_back(fd);
  }
  auto end = start + std::chrono::milliseconds(timeout_ms);
  std::vector<pollfd> pfds;
  std::vector<int> which;
  while (steady::now() < end) {
    pfds.clear();
    which.clear();
    for (int i = 0; i < n; ++i) {
      if (done[static_cast<size_t>(i)]) continue;
      pfds.push_back(pollfd{fds[static_cast<size_t>(i)], POLLOUT, 0});
      which.push_back(i);
    }
    long queue = accept_queue(port);
    result.longest_queue = std::max(result.longest_queue, queue);
    if (pfds.empty()) {
      // The time is taken before the (slow) look for half-open handshakes, which only confirms it.
      double seconds = std::chrono::duration<double>(steady::now() - start).count();
      if (queue == 0 && half_open(port) == 0) {
        result.seconds = seconds;
        break;
      }
      usleep(200);
      continue;
    }
    poll(pfds.data(), pfds.size(), 10);
    for (size_t k = 0; k < pfds.size(); ++k) {
      if (!(pfds[k].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(pfds[k].fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) continue;  // refused or reset: it never counts as connected
      done[static_cast<size_t>(which[k])] = true;
      ++result.connected;
      if (syn_was_retried(pfds[k].fd)) ++result.syn_retried;
    }
  }
  long overflows_after = listen_overflows();
  if (overflows_before >= 0 && overflows_after >= 0) result.overflows = overflows_after - overflows_before;
  for (int fd : fds) close(fd);
  return result;
}

// A temporary profile with the server program's configuration, made the way the installer makes it.
struct reference_process {
  pid_t pid = -1;
  uint16_t port = 0;
  reference_process() {
    int listener = listen_on_loopback(port);
    pid = fork();
    if (pid == 0) {
      raise_fd_limit();
      run_epoll_echo(listener);
    }
    close(listener);
  }
  ~reference_process() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The counters of a burst under `prefix`, and a label that says when retry waits are in its time.
void report(benchmark::State& state, const std::string& prefix, const burst_result& r, std::string& label) {
  state.counters[prefix + "connected"] = r.connected;
  state.counters[prefix + "syn_retried"] = r.syn_retried;
  state.counters[prefix + "listen_overflows"] = static_cast<double>(r.overflows);
  state.counters[prefix + "longest_queue"] = static_cast<double>(r.longest_queue);
  if (r.seconds >= 0) state.counters[prefix + "accept_ms"] = r.seconds * 1000.0;
  if (r.overflowed()) {
    label += std::string(label.empty() ? "" : "; ") + prefix +
             "ACCEPT QUEUE OVERFLOWED: " + std::to_string(r.syn_retried) + " clients waited for SYN retries, " +
             std::to_string(r.overflows) + " listen overflows in the system; the time includes retry waits";
  }
}

// The reference's burst first, then the server program's; both meet the same leftovers (sockets in
// TIME_WAIT) of the bursts before them.
void BM_burst(benchmark::State& state) {
  raise_fd_limit();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    burst_result reference_result;
    {
      reference_process reference;
      reference_result = burst(reference.port, n, 60000);
    }
    testing::server_program server("plserver_burst");
    if (server.port == 0) {
      state.SkipWithError(server.failure.c_str());
      return;
    }
    burst_result ours = burst(server.port, n, 60000);
    state.counters["clients"] = n;
    std::string label;
    report(state, "ours_", ours, label);
    report(state, "ref_", reference_result, label);
    if (!label.empty()) state.SetLabel(label);
    if (ours.seconds < 0 || reference_result.seconds < 0) {
      state.SkipWithError(ours.overflowed() || reference_result.overflowed()
                              ? "not every client got through (an accept queue overflowed)"
                              : "not every client got through");
      return;
    }
    state.counters["ratio"] = ours.seconds / reference_result.seconds;
  }
}

BENCHMARK(BM_burst)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace pls
