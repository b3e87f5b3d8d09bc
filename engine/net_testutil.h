#pragma once
// Helpers for tests that talk to the engine's sockets over 127.0.0.1.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pls {

// Polls `condition` every millisecond of real time until it holds or `timeout_ms` passed. The default
// only bounds a failing wait: it is long enough for a machine with twice as many busy loops as cores.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000);

// 127.0.0.1:port.
sockaddr_in loopback_address(uint16_t port);
uint32_t loopback_ip();  // network order

// A listening TCP socket on 127.0.0.1 with a system-chosen port; -1 on failure.
int listen_loopback(uint16_t& port, int backlog = 64);
// A TCP port that a server may bind on every interface (0.0.0.0) right now, 0 on failure. It lies below
// the kernel's range of ephemeral ports, which any program's outgoing connection may take before the
// server binds, and is free of TIME-WAIT remains as well.
uint16_t free_server_port();
// An inclusive block of UDP ports.
struct udp_port_block {
  uint16_t first = 0;
  uint16_t last = 0;
};
// `count` consecutive UDP ports that nothing holds on any address right now, below the ephemeral range,
// for a server configured with exactly that range; {0, 0} when no such block was found. Another program
// may still take one of them later, as it may any free port.
udp_port_block free_udp_port_block(uint32_t count);
// The first port of the kernel's ephemeral range (ip_local_port_range; 32768 when it cannot be read).
uint16_t first_ephemeral_port();
// A blocking connect to 127.0.0.1:port; -1 on failure.
int connect_loopback(uint16_t port);
// The same from the loopback address `source` ("127.x.y.z"), as from a machine of its own; -1 on failure.
int connect_loopback_from(const std::string& source, uint16_t port);
// The `n`th (from 0) of the loopback addresses 127.<block>.x.y, y from 1 to 250: many sources for one test.
std::string numbered_loopback(uint8_t block, int n);
// A fresh connection over 127.0.0.1: returns the accepted (server) end, with the client end in `client`
// and the client's address in `remote`; -1 on failure.
int accept_loopback(int& client, sockaddr_in& remote);
// The port a socket is bound to (0 on failure).
uint16_t local_port(int fd);
// True while a socket of this process listens on the TCP port. Tests that check a listener closed ask
// this rather than trying to connect: tests running beside them may take the freed port at once.
bool listening_in_this_process(uint16_t port);

// Writes all bytes (blocking socket); false on error.
bool write_all(int fd, const std::string& data);
// Reads exactly `size` bytes within `timeout_ms`; false on timeout, error or end of stream.
bool read_exact(int fd, size_t size, std::string& out, int timeout_ms = 5000);
// Waits for the peer to end the stream: true once recv returns 0 or a reset; bytes before it go to `rest`.
bool wait_for_eof(int fd, int timeout_ms = 5000, std::string* rest = nullptr);
// True when nothing can be read now and the stream is still open.
bool is_open_and_quiet(int fd);

// How the system has a socket set up: its buffer sizes (as getsockopt reports them) and its mode.
struct socket_setup {
  int receive_buffer = -1;
  int send_buffer = -1;
  bool non_blocking = false;
  bool operator==(const socket_setup&) const = default;
};
socket_setup setup_of(int fd);
// What the system reports for a non-blocking TCP socket whose buffers were set to these sizes on it.
socket_setup setup_with_buffers(int receive, int send);
// What an accepted connection's socket should report: the engine's buffer sizes.
socket_setup accepted_setup();

// Raises the soft open-file limit to at least `wanted` (bounded by the hard limit); the limit reached.
uint64_t raise_fd_limit(uint64_t wanted);

// Counts the descriptors of this process.
int open_fd_count();

// A byte pattern that depends on a seed and a position, so reordering or loss is visible.
std::string pattern_bytes(uint32_t seed, size_t offset, size_t size);

}  // namespace pls
