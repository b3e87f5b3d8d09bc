#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace pls {

class port_range;
class udp_receive_batch;

// One IPv4 UDP socket of the media relay, bound to a port taken from a shared port_range.
// No lock: its owner uses it from one thread at a time. Closes its socket when destroyed.
class udp_socket {
 public:
  // No socket yet, port 0, counters 0. `ports` is not owned and may be null (then nothing binds).
  explicit udp_socket(port_range* ports);
  ~udp_socket();
  udp_socket(const udp_socket&) = delete;
  udp_socket& operator=(const udp_socket&) = delete;

  // Opens a socket and binds it to `address` (IPv4, network byte order; 0 = any) on the range's next
  // free port, trying each port of the range at most once; sets SO_RCVBUF/SO_SNDBUF on success.
  // False (socket closed) when every port failed or on another error; false at once when already open.
  // `max_tries` (0: the whole range) bounds the search, so an exhausted range cannot stall the caller.
  bool bind_in_range(int receive_buffer_size, int send_buffer_size, uint32_t address, uint32_t max_tries = 0);

  // Opens a socket and binds it to `address` (IPv4, network byte order; 0 = any) on `port` itself (0:
  // one the system picks), outside the range; sets SO_RCVBUF/SO_SNDBUF on success. False (socket closed)
  // when binding fails; false at once when already open.
  bool bind_port(uint16_t port, int receive_buffer_size, int send_buffer_size, uint32_t address);

  // -1 when there was no socket, else 0; resets the port and both counters.
  int close();

  // Waits up to `seconds` for a datagram: 1 readable, 0 not; -1 without a socket or on a poll error
  // (the socket is then closed).
  int wait_readable(int seconds);
  // The writing twin: waits up to `seconds` until a datagram can be sent: 1 writable, 0 not; -1 without
  // a socket or on a poll error (the socket is then closed).
  int wait_writable(int seconds);
  // Looks without waiting: sets both flags and returns 1; -1 without a socket or on a poll error (the
  // socket is then closed, the flags false).
  int poll(bool& readable, bool& writable);

  // recvfrom(); the byte count (added to bytes_in), or -1 (errno set). A datagram longer than `size`
  // is dropped whole, never handed over cut: the next waiting datagram is read instead, and -1 with
  // errno EAGAIN is returned when there is none.
  ssize_t receive_from(void* buffer, size_t size, int flags, sockaddr_in* from, socklen_t* from_length);

  // recvmmsg() without waiting: reads up to `count` (at most the batch's slots) waiting datagrams into
  // `batch`; the number read (their bytes added to bytes_in, truncated ones excepted), or -1 (errno set,
  // EAGAIN when nothing was waiting).
  int receive_many(udp_receive_batch& batch, unsigned count);

  // sendto(); the byte count (added to bytes_out), or -1 (errno set).
  ssize_t send_to(const void* data, size_t length, int flags, const sockaddr_in* to, socklen_t to_length);

  // Non-blocking mode on (true) or off; -1 without a socket or on failure, else 0.
  int set_non_blocking(bool on);

  int handle() const { return sock_; }
  bool is_open() const { return sock_ >= 0; }
  uint16_t bound_port() const { return bound_port_; }
  uint32_t bytes_in() const { return bytes_in_; }
  uint32_t bytes_out() const { return bytes_out_; }

 private:
  bool open_socket();
  // Configures a bound socket: reads back its port and sets the buffer sizes; false when it fails.
  bool finish_bind(int receive_buffer_size, int send_buffer_size);
  // poll() on the socket for `events`; the revents, or -1 after closing the socket on an error.
  int poll_for(short events, int timeout_ms);

  int sock_ = -1;
  uint16_t bound_port_ = 0;
  uint32_t bytes_in_ = 0;
  uint32_t bytes_out_ = 0;
  port_range* ports_;
};

}  // namespace pls
