#pragma once
#include <sys/types.h>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pls {

class quit_signal_watch;

// A named endpoint that other processes find by class and title and post messages to, standing where a
// hidden window would. It is a Unix socket in a folder private to the owner's user ("/tmp/pls-windows-<uid>/",
// or "~/.pls-windows/" when another user holds that name), so names are per user: another user can neither
// find a window nor take its name first. A socket file left by an owner that died is replaced.
// Messages are 32-bit codes; only processes of the owner's user (or root) are heard. SIGTERM, SIGINT
// and SIGHUP arrive as the quit message too, so every way of asking the program to stop ends the same loop.
// Owned and polled by one thread (the one that waits on it).
class message_window {
 public:
  // The code that asks the owner to quit (the value other programs post).
  static constexpr uint32_t quit_message = 0x0400;

  enum class create_result { created, exists, failed };

  message_window();
  ~message_window();
  message_window(const message_window&) = delete;
  message_window& operator=(const message_window&) = delete;

  // Opens the endpoint. `exists` when another live process owns this class and title already.
  // With `quit_on_signals`, SIGTERM, SIGINT and SIGHUP are watched while the window is open.
  create_result create(const std::string& class_name, const std::string& title, bool quit_on_signals = true);
  bool is_open() const { return listen_fd_ >= 0; }
  // Closes the endpoint; the name is free again at once.
  void destroy();

  // The next message, waiting up to `timeout_ms` (negative: no limit); nothing when the time ran out or
  // the wait was interrupted.
  std::optional<uint32_t> wait_message(int timeout_ms);
  // Ends the owner thread's current (or next) wait_message with nothing; the one call any other thread
  // may make, so a thread that waits without a limit can still be stopped.
  void interrupt();
  // Waits until the quit message (or SIGTERM / SIGINT / SIGHUP) arrives; other messages are dropped.
  void run_until_quit();
  // Answers the message wait_message returned last, to the connection it came on (window_ref::wait_reply
  // reads it); false when there is none to answer (a signal, or the sender has gone).
  bool reply(uint32_t message);

 private:
  void accept_clients();
  void read_client(size_t index);
  void drop_client(size_t index);

  int listen_fd_ = -1;
  int interrupt_fd_ = -1;  // eventfd for interrupt(), made with the object
  std::vector<int> clients_;
  struct queued {
    int from;  // the client's descriptor, -1 once it has gone
    uint32_t message;
  };
  std::deque<queued> queue_;
  int last_from_ = -1;  // the sender of the message returned last
  std::unique_ptr<quit_signal_watch> signals_;
  std::string path_;  // the socket file while open
  ino_t inode_ = 0;   // ...and its inode, so destroy() never removes a later owner's file
};

// (Names are per user; $PLS_WINDOW_NAMESPACE, when set, puts a process and its children in a space
// of their own, so concurrent test runs never find each other's windows.)
inline constexpr const char* window_namespace_variable = "PLS_WINDOW_NAMESPACE";
// This process's window space; empty when the variable is unset or empty.
std::string window_namespace();

// The socket file a window of that class and title has (or would have) for this user; empty when no
// private folder can be had. For tests that talk to a window by hand.
std::string window_socket_path(const std::string& class_name, const std::string& title);
// Why a window of that class and title cannot be made (its socket's name, which holds $PLS_WINDOW_NAMESPACE,
// is longer than a socket name may be), for a refusal at start; empty when it fits, or when no folder can
// be had (the window's creation fails for that reason of its own).
std::string window_name_refusal(const std::string& class_name, const std::string& title);

// The other side: a connection to a found window, through which messages are posted.
class window_ref {
 public:
  window_ref() = default;
  ~window_ref();
  window_ref(window_ref&& other) noexcept;
  window_ref& operator=(window_ref&& other) noexcept;

  bool valid() const { return fd_ >= 0; }
  // The process that owns the window, and its user. The name space is shared by all users: check the
  // user before acting on the process (ending it, say).
  pid_t owner_pid() const { return pid_; }
  uid_t owner_uid() const { return uid_; }
  // False when the window is gone or the message could not be sent.
  bool post(uint32_t message);
  // The owner's answer to what was posted (message_window::reply), waiting up to `timeout_ms`; nothing
  // when none came in time or the owner closed the connection.
  std::optional<uint32_t> wait_reply(int timeout_ms);

 private:
  friend window_ref find_window(const std::string& class_name, const std::string& title);
  int fd_ = -1;
  pid_t pid_ = 0;
  uid_t uid_ = 0;
};

// The window of that class and title, or an invalid ref when there is none.
window_ref find_window(const std::string& class_name, const std::string& title);
bool window_exists(const std::string& class_name, const std::string& title);
// Finds the window and posts it the quit message; false when there is no such window.
bool post_quit(const std::string& class_name, const std::string& title);

}  // namespace pls
