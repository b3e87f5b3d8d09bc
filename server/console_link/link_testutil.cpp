/*
 * Records what the link hands its peers, and runs the link's other end as a child process whose
 * printed lines a test waits for. Events are appended under a mutex, so one thread can record
 * while another copies them out or sleeps until enough have come. The child's standard output is a
 * pipe, read into a buffer and handed out line by line; skipped lines are gone, so waits must
 * follow the order of printing.
 */
#include "server/console_link/link_testutil.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "engine/packet.h"
#include "platform/testutil.h"

namespace pls {

void recording_link_peer::add(std::string event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

std::vector<std::string> recording_link_peer::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool recording_link_peer::wait_events(size_t count, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts from the peer's creation, so a second wait needs the new total, not the number of
  // further events.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return events_.size() >= count; });
}

std::string local_console_hello() {
  packet hello(0);
  hello.add(0, "@@SERVICE_CHNL#");
  hello.add(1, uint8_t{2});
  hello.add(2, uint8_t{0});
  hello.add(3, uint8_t{2});
  return hello.serialize();
}

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

link_peer_process::link_peer_process(const std::string& mode) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // If the exec fails, the child exits and the pipe ends, so wait_line returns "" without waiting
  // out its time.
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(PLS_LINK_PEER, PLS_LINK_PEER, mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];
}

link_peer_process::~link_peer_process() {
  kill_hard();
  if (out_ >= 0) ::close(out_);
}

void link_peer_process::kill_hard() {
  kill_child(pid_);
  pid_ = -1;
}

std::string link_peer_process::wait_line(const std::string& prefix, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t nl;
    while ((nl = buffered_.find('\n')) != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      if (line.rfind(prefix, 0) == 0) return line;
    }
    // Measured against one fixed deadline, so skipped lines do not lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return "";
    // A read may end inside a line; its start stays here until the newline comes.
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<packet> link_messages(recording_link_peer& peer, uint32_t id) {
  std::vector<packet> out;
  for (const std::string& e : peer.events()) {
    packet p;
    if (e.rfind("message:", 0) == 0 && p.parse(e.substr(8)) && p.id == id) out.push_back(p);
  }
  return out;
}

}  // namespace pls
