/*
 * Looks up processes through /proc and ends them with signals. Liveness and start time both come
 * from the part of the stat file after the command name, while the exe link gives the path that
 * searches by program compare. Ending a process builds on these: a handle is opened first, then
 * liveness and program are checked, then SIGTERM is sent, and SIGKILL follows if the grace time
 * runs out. A port is traced in two steps, from the kernel's socket tables to an inode, and from
 * the inode to a process with that socket open. Nothing is cached, so each answer describes only
 * the moment it was read.
 */
#include "platform/processes.h"

#include <sys/stat.h>

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/atomic_file.h"

namespace pls {

namespace {

// After SIGKILL the kernel needs a moment to take the process down.
constexpr int after_kill_wait_ms = 2000;

// The kernel appends this to the exe link's target once the file behind a running program has been
// unlinked.
constexpr const char* deleted_suffix = " (deleted)";

// Monotonic, so a change of the wall clock neither stretches nor cuts short a deadline. 12 s and
// 345678901 ns give 12345.
long long now_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The exe link shows a resolved path, so a wanted path that goes through symlinks must be resolved
// before the two can match. A path that can't be resolved, such as one whose file is gone, is
// compared as given.
std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

// The fields of /proc/<pid>/stat after the command name (which may itself hold spaces and parentheses).
std::optional<std::string> stat_tail(pid_t pid) {
  auto text = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The last parenthesis ends the name, whatever the name holds: "7 (a) b) S 1" gives "S 1". The 2
  // skips the parenthesis and the space after it.
  size_t close = text->rfind(')');
  if (close == std::string::npos || close + 2 > text->size()) return std::nullopt;
  return text->substr(close + 2);
}

// A descriptor that names the process itself, so a signal can never reach a newcomer that got the pid.
class pid_handle {
 public:
  // Called through syscall(): the C library's header lacks C++ linkage on some systems.
  explicit pid_handle(pid_t pid) : pid_(pid) { fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
  ~pid_handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  // Reads errno as it stands at the call, so ask right after construction, before another call can
  // change it.
  int error() const { return fd_ >= 0 ? 0 : errno; }
  bool signal(int sig) const {
    // Without a descriptor the signal goes by pid. Either way errno is left for the caller to tell
    // ESRCH from other failures.
    if (fd_ >= 0) return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
    return ::kill(pid_, sig) == 0;
  }
  // True when the process has ended within the time.
  bool wait_end(int timeout_ms) const {
    if (fd_ < 0) return wait_process_end(pid_, timeout_ms);
    pollfd p{fd_, POLLIN, 0};
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
      // Worked out anew each round, so a poll cut short by a signal waits only for what remains.
      // At or past the deadline it becomes 0, which still makes one check without waiting.
      int left = static_cast<int>(deadline - now_ms());
      int r = ::poll(&p, 1, left > 0 ? left : 0);
      // A pidfd turns readable when its process ends, even if the parent has not reaped it yet.
      if (r > 0) return true;
      if (r == 0) return false;
      if (errno != EINTR) return !process_alive(pid_);
    }
  }

 private:
  pid_t pid_;
  int fd_ = -1;
};

}  // namespace

bool same_program(const std::string& running, const std::string& wanted) {
  if (running == wanted) return true;
  // An upgrade may have replaced the file under a running program: it is still that program.
  size_t n = std::char_traits<char>::length(deleted_suffix);
  // The exact length keeps out paths that merely begin alike: for "/a/b" only the 14 characters of
  // "/a/b (deleted)" pass.
  return running.size() == wanted.size() + n && running.compare(0, wanted.size(), wanted) == 0 &&
         running.compare(wanted.size(), n, deleted_suffix) == 0;
}

std::vector<process_entry> list_processes() {
  std::vector<process_entry> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Skips names that are not wholly a positive number, such as "self" or "..".
    if (!end || *end != '\0' || pid <= 0) continue;
    process_entry entry{static_cast<pid_t>(pid), process_exe_path(static_cast<pid_t>(pid))};
    struct stat st {};
    // The process may have ended since its folder was listed; its entry is then kept without
    // setting the uid.
    if (::stat((std::string("/proc/") + e->d_name).c_str(), &st) == 0) entry.uid = st.st_uid;
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return out;
}

std::string process_exe_path(pid_t pid) {
  if (pid <= 0) return {};
  char buf[PATH_MAX + 16];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  // readlink cuts a long target without saying so, so a completely filled buffer counts as a
  // failure and not as a path.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf - 1) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::vector<pid_t> find_processes_by_path(const std::string& exe_path) {
  std::vector<pid_t> found;
  if (exe_path.empty()) return found;
  std::string wanted = canonical(exe_path);
  pid_t self = ::getpid();
  for (const auto& p : list_processes())
    if (p.pid != self && !p.exe_path.empty() && same_program(p.exe_path, wanted) && process_alive(p.pid))
      found.push_back(p.pid);
  return found;
}

std::optional<uint64_t> process_start_time(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto tail = stat_tail(pid);
  if (!tail) return std::nullopt;
  // The tail starts at field 3 (state); the start time is field 22.
  size_t pos = 0;
  // Takes 19 steps, each just past the next space, from field 3 to field 22. The value counts
  // clock ticks since boot; paired with the pid it tells a process from a later one given the same
  // number.
  for (int field = 3; field < 22; ++field) {
    pos = tail->find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  return std::strtoull(tail->c_str() + pos, nullptr, 10);
}

std::optional<std::string> process_environment_value(pid_t pid, const std::string& name) {
  if (pid <= 0 || name.empty()) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  // The "=" is part of the match, so asking for "HOME" does not find "HOMEDIR=/x". A variable set
  // to nothing gives an empty string, not nullopt.
  const std::string prefix = name + "=";
  std::string entry;
  while (std::getline(in, entry, '\0'))
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return std::nullopt;
}

namespace {

constexpr const char* tcp_listen_state = "0A";

// The socket inode and owner of a listening socket on `port` in a /proc/net/tcp-style table.
bool find_listening_socket(const std::string& table, uint16_t port, unsigned long long& inode, uid_t& uid) {
  std::optional<std::string> text = read_whole_file(table);
  if (!text) return false;
  size_t start = text->find('\n');  // the heading line
  while (start != std::string::npos && start + 1 < text->size()) {
    size_t end = text->find('\n', start + 1);
    std::string line = text->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // Moved on before the checks below, so a line skipped by `continue` is not read again.
    start = end;
    char local[64] = {}, remote[64] = {}, state[8] = {};
    unsigned long long socket_inode = 0;
    unsigned owner = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line.c_str(), " %*s %63s %63s %7s %*s %*s %*s %u %*s %llu", local, remote, state, &owner,
                    &socket_inode) != 5)
      continue;
    const char* colon = std::strrchr(local, ':');
    if (!colon || std::string(state) != tcp_listen_state) continue;
    // Address and port are in hex: "0100007F:1F90" is port 8080. The address is not compared, so a
    // listener on any local address matches.
    if (std::strtoul(colon + 1, nullptr, 16) != port) continue;
    inode = socket_inode;
    uid = static_cast<uid_t>(owner);
    return true;
  }
  return false;
}

// The process that has the socket `inode` open; 0 when none this account may look into has.
pid_t process_with_socket(unsigned long long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fd_folder = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (!fds) continue;
    while (dirent* fd = ::readdir(fds)) {
      char target[128];
      ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
      // Also passes over "." and "..", which are not links.
      if (n <= 0) continue;
      target[n] = '\0';
      if (wanted == target) {
        found = static_cast<pid_t>(pid);
        break;
      }
    }
    ::closedir(fds);
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace

std::optional<port_listener> find_port_listener(uint16_t port) {
  unsigned long long inode = 0;
  port_listener listener;
  if (!find_listening_socket("/proc/net/tcp", port, inode, listener.uid) &&
      !find_listening_socket("/proc/net/tcp6", port, inode, listener.uid))
    return std::nullopt;
  // The owner is known from the table even when no process can be found for the socket.
  if (inode != 0) listener.pid = process_with_socket(inode);
  if (listener.pid != 0) {
    std::optional<std::string> comm = read_whole_file("/proc/" + std::to_string(listener.pid) + "/comm");
    if (comm) {
      while (!comm->empty() && comm->back() == '\n') comm->pop_back();
      listener.program = *comm;
    }
  }
  return listener;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  auto tail = stat_tail(pid);
  if (!tail || tail->empty()) return false;
  char state = (*tail)[0];
  // A zombie still has its /proc entry but runs nothing, so it counts as ended; otherwise a wait
  // would last until its parent reaped it.
  return state != 'Z' && state != 'X' && state != 'x';
}

bool wait_process_end(pid_t pid, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    // Checked before the deadline, so a timeout of 0 still gives a true answer for a process
    // already gone.
    if (!process_alive(pid)) return true;
    if (now_ms() >= deadline) return false;
    ::poll(nullptr, 0, 10);
  }
}

end_result end_process(pid_t pid, int grace_ms, const std::string& expected_exe) {
  if (pid <= 0 || pid == ::getpid()) return end_result::refused;
  pid_handle handle(pid);
  if (!handle.open() && handle.error() == ESRCH) return end_result::not_found;
  if (!process_alive(pid)) return end_result::not_found;
  // Checked after the handle is open: the handle now pins this very process.
  if (!expected_exe.empty() && !same_program(process_exe_path(pid), canonical(expected_exe)))
    return end_result::not_found;
  if (!handle.signal(SIGTERM)) return errno == ESRCH ? end_result::not_found : end_result::refused;
  if (handle.wait_end(grace_ms)) return end_result::ended;
  // ESRCH here means it ended just after the grace time ran out; the wait below then reports it as
  // ended.
  if (!handle.signal(SIGKILL) && errno != ESRCH) return end_result::refused;
  return handle.wait_end(after_kill_wait_ms) ? end_result::ended : end_result::refused;
}

int end_processes_by_path(const std::string& exe_path, int grace_ms) {
  int ended = 0;
  // Scans again after each pass to catch copies started meanwhile. If 2 of 3 end, the next pass
  // tries the third again; if it stays, that pass ends none and the result is 2. Processes are
  // ended one after another, so each stubborn one can add the whole grace time plus the wait after
  // SIGKILL.
  for (;;) {
    std::vector<pid_t> pids = find_processes_by_path(exe_path);
    if (pids.empty()) return ended;
    int this_pass = 0;
    for (pid_t pid : pids)
      if (end_process(pid, grace_ms, exe_path) == end_result::ended) ++this_pass;
    ended += this_pass;
    if (this_pass == 0) return ended;  // what is left refuses to go; never loop forever
  }
}

}  // namespace pls
