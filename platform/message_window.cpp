#include "platform/message_window.h"

#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pls {

namespace {

// A window that gets connections it never reads keeps at most this many; the oldest go first.
constexpr size_t max_clients = 32;
constexpr int full_backlog_wait_ms = 500;

constexpr const char* tmp_folder_prefix = "/tmp/pls-windows-";
constexpr const char* home_folder_name = ".pls-windows/";
constexpr const char* lock_file_name = ".lock";

// Where this user's windows live: a private folder in /tmp named after the user, or, when another user
// has taken that name first, one in the home folder. Each user's names are apart from every other user's,
// and no other user can take one, so nobody can shut out another's program by holding its name.
std::vector<std::string> candidate_folders() {
  std::vector<std::string> out = {tmp_folder_prefix + std::to_string(::geteuid()) + "/"};
  std::string home = account_home_folder();
  if (!home.empty()) out.push_back(home + home_folder_name);
  return out;
}

// The folders that may hold a window of this user now, in the order they are chosen.
std::vector<std::string> existing_folders() {
  std::vector<std::string> out;
  for (const std::string& folder : candidate_folders())
    if (is_private_folder(folder)) out.push_back(folder);
  return out;
}

// The folder a new window goes into, made when missing; empty when none can be had.
std::string folder_for_new_window() {
  std::string why;
  return first_private_folder(candidate_folders(), why);
}

// The socket's file name inside the folder. The class's length goes into it so that ("ab","c") and
// ("a","bc") never meet; "/" and "%" are escaped.
std::string window_file_name(const std::string& class_name, const std::string& title) {
  // $PLS_WINDOW_NAMESPACE keeps the windows of one test run (and the programs it starts) apart from
  // every other run of the same user.
  const std::string space = window_namespace();
  std::string raw = space.empty() ? std::string() : space + "#";
  raw += std::to_string(class_name.size()) + "-" + class_name + title;
  std::string name;
  for (char c : raw) {
    if (c == '%')
      name += "%25";
    else if (c == '/')
      name += "%2F";
    else
      name += c;
  }
  return name;
}

bool make_address(const std::string& path, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() + 1 > sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// A message on the wire: four bytes, little-endian.
void encode(uint32_t message, unsigned char (&buf)[4]) {
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<unsigned char>(message >> (8 * i));
}

uint32_t decode(const unsigned char* buf) {
  return uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
}

int64_t now_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Non-blocking throughout, so a hung owner never hangs the program that wants it to quit: a full
// backlog is retried for a short while and then counts as no window. `refused` tells a name whose owner
// has gone (its socket file left behind) from other failures.
int connect_path(const std::string& path, bool* refused = nullptr) {
  if (refused) *refused = false;
  sockaddr_un addr;
  socklen_t len;
  if (!make_address(path, addr, len)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int64_t give_up = now_ms() + full_backlog_wait_ms;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || now_ms() >= give_up) break;
    ::poll(nullptr, 0, 10);
  }
  if (refused) *refused = errno == ECONNREFUSED;
  ::close(fd);
  return -1;
}

int connect_to(const std::string& class_name, const std::string& title) {
  if (class_name.empty()) return -1;
  for (const std::string& folder : existing_folders()) {
    int fd = connect_path(folder + window_file_name(class_name, title));
    if (fd >= 0) return fd;
  }
  return -1;
}

// Holds the folder's lock file while a window is being made, so two programs never both take a name.
class folder_lock {
 public:
  explicit folder_lock(const std::string& folder)
      : fd_(::open((folder + lock_file_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~folder_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool peer_allowed(int fd) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

}  // namespace

std::string window_namespace() {
  const char* space = std::getenv(window_namespace_variable);
  return space != nullptr ? std::string(space) : std::string();
}

message_window::message_window() : interrupt_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

message_window::~message_window() {
  destroy();
  if (interrupt_fd_ >= 0) ::close(interrupt_fd_);
}

void message_window::interrupt() {
  uint64_t one = 1;
  if (interrupt_fd_ >= 0) (void)!::write(interrupt_fd_, &one, sizeof one);
}

message_window::create_result message_window::create(const std::string& class_name, const std::string& title,
                                                     bool quit_on_signals) {
  if (is_open() || class_name.empty()) return create_result::failed;
  std::string folder = folder_for_new_window();
  if (folder.empty()) return create_result::failed;
  std::string path = folder + window_file_name(class_name, title);
  sockaddr_un addr;
  socklen_t len;
  if (!make_address(path, addr, len)) return create_result::failed;
  folder_lock lock(folder);
  if (!lock.ok()) return create_result::failed;
  if (window_exists(class_name, title)) return create_result::exists;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return create_result::failed;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (errno != EADDRINUSE) {
      ::close(fd);
      return create_result::failed;
    }
    // A socket file left behind by an owner that ended without closing it: nobody answers there.
    bool refused = false;
    int probe = connect_path(path, &refused);
    if (probe >= 0) ::close(probe);
    if (probe >= 0 || !refused) {
      ::close(fd);
      return probe >= 0 ? create_result::exists : create_result::failed;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      ::close(fd);
      return create_result::failed;
    }
  }
  if (::listen(fd, 16) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return create_result::failed;
  }
  if (quit_on_signals) {
    signals_ = std::make_unique<quit_signal_watch>();
    if (!signals_->active()) {
      signals_.reset();
      ::close(fd);
      ::unlink(path.c_str());
      return create_result::failed;
    }
  }
  struct stat st {};
  ::stat(path.c_str(), &st);
  path_ = path;
  inode_ = st.st_ino;
  listen_fd_ = fd;
  return create_result::created;
}

void message_window::destroy() {
  for (int fd : clients_) ::close(fd);
  clients_.clear();
  queue_.clear();
  last_from_ = -1;
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    // Only our own socket file: a later owner of the name may have replaced it.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) ::unlink(path_.c_str());
  }
  listen_fd_ = -1;
  path_.clear();
  signals_.reset();
}

void message_window::accept_clients() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!peer_allowed(fd)) {
      ::close(fd);
      continue;
    }
    if (clients_.size() >= max_clients) drop_client(0);
    clients_.push_back(fd);
  }
}

void message_window::drop_client(size_t index) {
  // A later client may get the same descriptor: nothing of the gone one is answered there.
  const int fd = clients_[index];
  for (queued& q : queue_)
    if (q.from == fd) q.from = -1;
  if (last_from_ == fd) last_from_ = -1;
  ::close(fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

void message_window::read_client(size_t index) {
  for (;;) {
    unsigned char buf[16];
    ssize_t n = ::recv(clients_[index], buf, sizeof buf, MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      drop_client(index);
      return;
    }
    // One message per packet: exactly four bytes, little-endian. Anything else is not ours.
    if (n == 4) queue_.push_back({clients_[index], decode(buf)});
  }
}

std::optional<uint32_t> message_window::wait_message(int timeout_ms) {
  if (!is_open()) return std::nullopt;
  const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (signals_ && signals_->pending()) {
      last_from_ = -1;
      return quit_message;
    }
    if (!queue_.empty()) {
      const queued q = queue_.front();
      queue_.pop_front();
      last_from_ = q.from;
      return q.message;
    }
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({interrupt_fd_, POLLIN, 0});
    if (signals_) fds.push_back({signals_->fd(), POLLIN, 0});
    size_t first_client = fds.size();
    for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
    int wait = -1;
    if (deadline >= 0) wait = static_cast<int>(std::max<int64_t>(0, deadline - now_ms()));
    int r = ::poll(fds.data(), fds.size(), wait);
    if (r < 0 && errno == EINTR) continue;  // a quit signal shows up through pending() next round
    if (r < 0) return std::nullopt;
    if (r == 0 && wait >= 0) {
      if (signals_ && signals_->pending()) return quit_message;
      return std::nullopt;
    }
    // Read clients from the back so dropping one keeps the earlier indices valid.
    for (size_t i = fds.size(); i-- > first_client;)
      if (fds[i].revents) read_client(i - first_client);
    if (fds[0].revents & POLLIN) accept_clients();
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!::read(interrupt_fd_, &count, sizeof count);
      return std::nullopt;
    }
  }
}

bool message_window::reply(uint32_t message) {
  if (last_from_ < 0) return false;
  unsigned char buf[4];
  encode(message, buf);
  for (;;) {
    // Never waits: a sender that reads no answers only loses its own.
    ssize_t n = ::send(last_from_, buf, sizeof buf, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof buf);
  }
}

void message_window::run_until_quit() {
  while (is_open()) {
    auto m = wait_message(-1);
    if (m && *m == quit_message) return;
  }
}

window_ref::~window_ref() {
  if (fd_ >= 0) ::close(fd_);
}

window_ref::window_ref(window_ref&& other) noexcept : fd_(other.fd_), pid_(other.pid_), uid_(other.uid_) {
  other.fd_ = -1;
}

window_ref& window_ref::operator=(window_ref&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    pid_ = other.pid_;
    uid_ = other.uid_;
    other.fd_ = -1;
  }
  return *this;
}

bool window_ref::post(uint32_t message) {
  if (fd_ < 0) return false;
  unsigned char buf[4];
  encode(message, buf);
  for (;;) {
    ssize_t n = ::send(fd_, buf, sizeof buf, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof buf);
  }
}

std::optional<uint32_t> window_ref::wait_reply(int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  const int64_t deadline = now_ms() + std::max(timeout_ms, 0);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, deadline - now_ms())));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    unsigned char buf[16];
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;  // the owner closed the connection
    // As on the owner's side: exactly four bytes make a message.
    if (n == 4) return decode(buf);
  }
}

window_ref find_window(const std::string& class_name, const std::string& title) {
  window_ref ref;
  int fd = connect_to(class_name, title);
  if (fd < 0) return ref;
  ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    ::close(fd);
    return ref;
  }
  ref.fd_ = fd;
  ref.pid_ = cred.pid;
  ref.uid_ = cred.uid;
  return ref;
}

std::string window_socket_path(const std::string& class_name, const std::string& title) {
  std::string folder = folder_for_new_window();
  return folder.empty() ? std::string() : folder + window_file_name(class_name, title);
}

std::string window_name_refusal(const std::string& class_name, const std::string& title) {
  const std::string path = window_socket_path(class_name, title);
  constexpr size_t longest = sizeof(sockaddr_un{}.sun_path) - 1;
  if (path.empty() || path.size() <= longest) return std::string();
  const std::string space = window_namespace();
  return std::string(window_namespace_variable) + " is " + std::to_string(space.size()) +
         " characters long; with it the window's socket name in " + folder_for_new_window() + " takes " +
         std::to_string(path.size()) + " bytes, and a socket name has at most " + std::to_string(longest) +
         ": choose a shorter one";
}

bool window_exists(const std::string& class_name, const std::string& title) {
  return find_window(class_name, title).valid();
}

bool post_quit(const std::string& class_name, const std::string& title) {
  window_ref w = find_window(class_name, title);
  return w.valid() && w.post(message_window::quit_message);
}

}  // namespace pls
