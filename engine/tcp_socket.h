#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace pls {

// One IPv4 TCP socket: a listener of the listener group, an accepted or an outgoing connection.
// No lock: its owner uses it from one thread at a time. Closes the socket when destroyed.
// Operations return -1 without touching the system when there is no socket; errors are in errno.
class tcp_socket_in {
 public:
  tcp_socket_in() = default;
  // Adopts an accepted socket handle (-1: none). The handle a listener is handing over on this thread
  // (a handover below) is known to be prepared.
  explicit tcp_socket_in(int handle);
  virtual ~tcp_socket_in();
  tcp_socket_in(const tcp_socket_in&) = delete;
  tcp_socket_in& operator=(const tcp_socket_in&) = delete;

  // socket(AF_INET, SOCK_STREAM); stores and returns the handle (-1 on failure).
  int create();
  int connect(const sockaddr_in& remote);
  int bind(const sockaddr_in& local);
  int listen(int backlog);
  // accept(); the new handle (non-blocking, close-on-exec) or -1.
  int accept(sockaddr_in* remote, socklen_t* length);
  ssize_t receive(void* buffer, size_t size, int flags);
  // Never raises SIGPIPE: a peer that went away is an error result.
  ssize_t send(const void* data, size_t length, int flags);
  // One gathered send of `count` pieces, in order; like send().
  ssize_t send_parts(const iovec* parts, size_t count);
  int set_option(int level, int option, const void* value, socklen_t length);
  // Non-blocking mode on (true) or off; 0 or -1. Asks nothing of the system when the socket is known to
  // be non-blocking already.
  int set_non_blocking(bool on);
  // SO_RCVBUF / SO_SNDBUF; a failure (or no socket) is ignored.
  void set_receive_buffer(int size);
  void set_send_buffer(int size);
  // SO_ERROR of the socket: 0 when no error is pending (for example a non-blocking connect that
  // succeeded), the error code otherwise, -1 without a socket.
  int pending_error();

  // Readiness with a zero timeout: 1 with both flags set, or -1 when the socket failed (it is then
  // closed), was already closed, or its shutdown grace has ended. During the grace only reading is asked.
  int poll(bool& readable, bool& writable);

  // The same test split in two, so that a server can ask many sockets with one poll() call:
  // poll_events() gives the events to ask (0: the socket must be treated as failed and is closed),
  // poll_result() reads what poll() returned for them, with the same result as poll().
  short poll_events();
  int poll_result(short revents, bool& readable, bool& writable);

  // Waits up to `seconds` for readability: 1 readable, 0 not, -1 failed (closed) or no socket.
  int wait_readable(int seconds);

  // Shuts down the sending side and gives the socket `seconds` of grace (after which poll() closes it).
  // 0 without doing anything when a shutdown has already begun, else the shutdown() result.
  int shutdown_send(int seconds);

  void close();
  // The address and port this socket is bound to; false without a socket or when the system cannot say.
  bool local_name(sockaddr_in& out) const;
  int handle() const { return sock_; }
  bool is_open() const { return sock_ >= 0; }
  bool shutdown_begun() const { return shutdown_deadline_ != 0; }
  int64_t shutdown_deadline() const { return shutdown_deadline_; }
  // Adopted from a listener's handover: non-blocking, with the listener's buffer sizes (which an accepted
  // socket inherits), so nothing needs setting on it.
  bool prepared() const { return prepared_; }

  // While one lives, the accepted `handle` this thread hands over is prepared: the listener made it with
  // accept() and set the buffer sizes on the listening socket. A socket accepted into a burst then costs
  // no call beyond its accept; one adopted elsewhere (or later, on another thread) is set up as usual.
  class handover {
   public:
    explicit handover(int handle);
    ~handover();
    handover(const handover&) = delete;
    handover& operator=(const handover&) = delete;

   private:
    int saved_;
  };

 private:
  bool grace_over() const;

  // calendar_now() seconds after which a socket in its send shutdown is closed; 0: none begun.
  int64_t shutdown_deadline_ = 0;
  int sock_ = -1;
  bool non_blocking_ = false;  // known to be non-blocking
  bool prepared_ = false;
};

}  // namespace pls
