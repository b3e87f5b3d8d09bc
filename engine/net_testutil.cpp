/*
 * Gives tests real loopback sockets, free ports and reads bounded by a deadline. Listening and
 * connecting helpers hand the caller an open descriptor, or -1 after closing what they had opened.
 * The port finders probe by binding and start from counters shared across the process. The timed
 * readers fix one end time at the start and wait through a common poll helper, so many small
 * arrivals cannot stretch the time-out.
 */
#include "engine/net_testutil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "engine/tcp_connection_proto.h"

namespace pls {

// The condition runs before the clock is read, so even a zero time-out tests it once. After the
// deadline it gets a last try, in case it came true during the final sleep.
bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t loopback_ip() { return htonl(INADDR_LOOPBACK); }

sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = loopback_ip();
  a.sin_port = htons(port);
  return a;
}

// Walks the process's own descriptors instead of connecting, so the listener sees no extra
// connection.
bool listening_in_this_process(uint16_t port) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    // The directory stream being read has a descriptor in the list too.
    if (fd == dirfd(fds)) continue;
    int accepting = 0;
    socklen_t length = sizeof accepting;
    // The query fails for descriptors that are not sockets, and yields 0 for sockets that do not
    // listen.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) continue;
    if (local_port(fd) == port) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

uint16_t local_port(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

// Binding to port 0 lets the kernel choose; `port` is written only on success.
int listen_loopback(uint16_t& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback_address(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  port = local_port(fd);
  return fd;
}

uint16_t first_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0, last = 0;
  // An unreadable file or a start outside 1025 to 65535 falls back to 32768, the usual Linux start
  // of the range.
  if (range >> first >> last && first > 1024 && first <= 65535) return static_cast<uint16_t>(first);
  return 32768;
}

namespace {

// True when nothing holds `port` on any address, TIME-WAIT remains included (for TCP).
bool port_is_free(uint16_t port, int type = SOCK_STREAM) {
  // SO_REUSEADDR is left unset, because with it a port in TIME-WAIT could be bound and would pass
  // as free. The probe is closed before returning, so the port is not reserved for the caller.
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return free;
}

}  // namespace

uint16_t free_server_port() {
  // Below the ephemeral range and above the ports the servers' own default ranges use.
  const uint32_t top = first_ephemeral_port();
  // With a top of 32768 the candidates are 12000 to 32767, a span of 20768. A low top leaves too
  // little room above 12000, so the search then begins just past the privileged ports.
  const uint32_t bottom = top > 14000 ? 12000 : 1025;
  const uint32_t span = top - bottom;
  // Each process starts somewhere else and walks on, so one process never gets a port twice in a row
  // and processes running side by side rarely meet.
  static std::atomic<uint32_t> next{static_cast<uint32_t>(getpid()) * 7919u + static_cast<uint32_t>(time(nullptr))};
  for (uint32_t attempt = 0; attempt < span; ++attempt) {
    const auto port = static_cast<uint16_t>(bottom + next.fetch_add(1) % span);
    if (port_is_free(port)) return port;
  }
  // Zero means that a full pass over the span found no free port.
  return 0;
}

udp_port_block free_udp_port_block(uint32_t count) {
  const uint32_t top = first_ephemeral_port();
  const uint32_t bottom = top > 14000 ? 12000 : 1025;
  if (count == 0 || count > top - bottom) return {};
  // Counts the first ports whose whole block stays below `top`. For 10 ports under 32768 there are
  // 20759 starts; the last is 32758, and its block ends at 32767.
  const uint32_t starts = top - bottom - count + 1;
  // As for TCP ports: each process starts somewhere else, so suites side by side rarely look at one block.
  static std::atomic<uint32_t> next{static_cast<uint32_t>(getpid()) * 104729u + static_cast<uint32_t>(time(nullptr))};
  // Stepping by `count` moves past the whole rejected block, so a pass tries about starts / count
  // blocks rather than each possible start.
  for (uint32_t attempt = 0; attempt < starts; attempt += count) {
    const uint32_t first = bottom + next.fetch_add(count) % starts;
    uint32_t port = first;
    while (port < first + count && port_is_free(static_cast<uint16_t>(port), SOCK_DGRAM)) ++port;
    // Only a block whose ports were all free gets this far; the returned last port is inclusive.
    if (port == first + count) return {static_cast<uint16_t>(first), static_cast<uint16_t>(port - 1)};
  }
  return {};
}

int connect_loopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback_address(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Binds before connecting so that the server sees `source` as the peer address; the local port
// stays 0 for the kernel to pick. A `source` that is not a dotted IPv4 address gives -1.
int connect_loopback_from(const std::string& source, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote = loopback_address(port);
  if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The last part runs from 1 to 250, avoiding 0 and 255: n = 249 ends in ".0.250" and n = 250 in
// ".1.1".
std::string numbered_loopback(uint8_t block, int n) {
  return "127." + std::to_string(block) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

int accept_loopback(int& client, sockaddr_in& remote) {
  uint16_t port = 0;
  int listener = listen_loopback(port);
  // Connecting before accepting works on one thread, since the kernel completes the handshake into
  // the listener's backlog.
  client = connect_loopback(port);
  socklen_t length = sizeof remote;
  int accepted = client < 0 ? -1 : accept(listener, reinterpret_cast<sockaddr*>(&remote), &length);
  // Closing the listener leaves the accepted connection open; the caller closes both ends.
  close(listener);
  return accepted;
}

socket_setup setup_of(int fd) {
  socket_setup setup;
  socklen_t length = sizeof setup.receive_buffer;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &setup.receive_buffer, &length);
  length = sizeof setup.send_buffer;
  getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &setup.send_buffer, &length);
  int flags = fcntl(fd, F_GETFL);
  // A failed fcntl returns -1, which has every bit set and would otherwise read as non-blocking.
  setup.non_blocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  return setup;
}

// Linux adjusts requested buffer sizes, doubling them and applying limits, so the expected values
// are read back from a real socket rather than taken from the arguments.
socket_setup setup_with_buffers(int receive, int send) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
  socket_setup setup = setup_of(fd);
  close(fd);
  return setup;
}

socket_setup accepted_setup() {
  return setup_with_buffers(tcp_connection_proto::socket_receive_buffer, tcp_connection_proto::socket_send_buffer);
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the test process.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        // A full send buffer is waited on in 100 ms slices and then tried again, with no overall
        // deadline, so the peer must keep reading.
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Waits until `fd` has something to read (data, end of stream or an error) or `end` passes;
// false on time-out or a failed poll.
bool readable_before(int fd, std::chrono::steady_clock::time_point end) {
  for (;;) {
    // Worked out again on each round, so interrupted polls do not extend the wait. Less than a
    // whole millisecond left rounds to 0 and counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

bool read_exact(int fd, size_t size, std::string& out, int timeout_ms) {
  out.clear();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  while (out.size() < size) {
    if (!readable_before(fd, end)) return false;
    // Never asks for more than is missing, so bytes after `size` stay in the socket for the next
    // read. On failure `out` keeps what had arrived.
    size_t want = size - out.size();
    ssize_t n = recv(fd, buffer, want < sizeof buffer ? want : sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool wait_for_eof(int fd, int timeout_ms, std::string* rest) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  for (;;) {
    if (!readable_before(fd, end)) return false;
    // MSG_DONTWAIT keeps a blocking socket from hanging past the deadline if the poll's readiness
    // has gone.
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return true;  // a reset ends the stream too
    }
    // Data before the end is appended to `rest` without clearing it, or dropped when `rest` is
    // null.
    if (rest) rest->append(buffer, static_cast<size_t>(n));
  }
}

bool is_open_and_quiet(int fd) {
  char c;
  // Peeking leaves a waiting byte for the next reader. Only "would block" means open and quiet: 0
  // is end of stream, 1 is pending data.
  ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

uint64_t raise_fd_limit(uint64_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < wanted) {
    // An unprivileged process may raise its soft limit only up to the hard one.
    r.rlim_cur = wanted < r.rlim_max ? wanted : r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    // Read again so that the result is the limit in force, even if raising it failed; it can be
    // below `wanted`.
    getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur;
}

int open_fd_count() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++count;
  }
  closedir(d);
  return count - 1;  // the directory's own descriptor
}

std::string pattern_bytes(uint32_t seed, size_t offset, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Each byte depends only on the seed and its absolute position, so a stream can be made or
    // checked in pieces: offset 4 yields the same bytes as offset 0 from index 4 on.
    uint64_t x = (offset + i) * 2654435761u + seed * 40503u;
    out[i] = static_cast<char>((x >> 7) ^ (x >> 17) ^ seed);
  }
  return out;
}

}  // namespace pls
