/*
 * Keeps services as files in one state folder and launches, controls and reports on them. install
 * writes a config record; start writes a status record with a fresh token, then launches the
 * command with that token in its environment. The launched process claims the record with the
 * token in run_dispatcher, receives the codes that control writes to a named pipe, and records its
 * state through set_status. Code that changes a record holds the folder's lock file, while lookup
 * and control read without it. A recorded pid counts only together with its start time.
 */
#include "platform/service_manager.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/ranked_mutex.h"
#include "platform/record_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pls {

namespace {

constexpr size_t max_name_length = 256;
constexpr const char* config_suffix = ".service";
constexpr const char* status_suffix = ".status";
constexpr const char* control_suffix = ".control";
constexpr const char* output_suffix = ".log";
constexpr const char* lock_name = ".lock";

// ---- small key=value files; values escape "%", CR and LF ----

using kv_lines = std::vector<std::pair<std::string, std::string>>;

// Splits each line at its first equals sign, so "env=A=b" gives the key env and the value A=b.
// Lines without one are skipped, and a last line without a newline is still read. Repeated keys
// are kept in file order, which parse_config needs to rebuild a command from its arg lines.
kv_lines parse_kv(const std::string& text) {
  kv_lines out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(line.substr(0, eq), unescape_record_value(line.substr(eq + 1)));
  }
  return out;
}

// Text that holds no number gives 0, so a damaged field reads as zero instead of failing the whole
// record.
uint32_t to_u32(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

// Changes ASCII letters only, so the result does not depend on the locale and bytes of other
// characters stay as they are.
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- the two records ----

std::string format_config(const service_config& c) {
  std::string out = "name=" + escape_record_value(c.name) + "\n";
  out += "display_name=" + escape_record_value(c.display_name) + "\n";
  out += "description=" + escape_record_value(c.description) + "\n";
  out += std::string("start_type=") + (c.autostart ? "auto" : "demand") + "\n";
  // One line per argument keeps order, count and empty arguments: parse_config appends them again
  // one by one, and "arg=" comes back as an empty string.
  for (const auto& arg : c.command) out += "arg=" + escape_record_value(arg) + "\n";
  for (const auto& entry : c.environment) out += "env=" + escape_record_value(entry) + "\n";
  return out;
}

service_config parse_config(const std::string& text) {
  service_config c;
  for (const auto& [k, v] : parse_kv(text)) {
    if (k == "name")
      c.name = v;
    else if (k == "display_name")
      c.display_name = v;
    else if (k == "description")
      c.description = v;
    else if (k == "start_type")
      c.autostart = v != "demand";
    else if (k == "arg")
      c.command.push_back(v);
    else if (k == "env")
      c.environment.push_back(v);
  }
  return c;
}

// What the status file holds: the reported status plus who runs the service.
struct status_record {
  service_status status;
  // Stays 0 from the moment start writes the record until the launched process is known.
  pid_t pid = 0;
  uint64_t start_time = 0;  // of pid, so a reused pid is never taken for the service
  std::string token;        // handed to the launched process; proves it was started by us
  bool claimed = false;     // the launched process has entered its dispatcher
};

std::string format_status(const status_record& r) {
  const service_status& s = r.status;
  std::string out;
  out += "service_type=" + std::to_string(s.service_type) + "\n";
  out += "current_state=" + std::to_string(s.current_state) + "\n";
  out += "controls_accepted=" + std::to_string(s.controls_accepted) + "\n";
  out += "win32_exit_code=" + std::to_string(s.win32_exit_code) + "\n";
  out += "service_exit_code=" + std::to_string(s.service_exit_code) + "\n";
  out += "check_point=" + std::to_string(s.check_point) + "\n";
  out += "wait_hint=" + std::to_string(s.wait_hint) + "\n";
  out += "pid=" + std::to_string(r.pid) + "\n";
  out += "start_time=" + std::to_string(r.start_time) + "\n";
  // Needs no escaping, since random_token produces nothing but hex digits.
  out += "token=" + r.token + "\n";
  out += std::string("claimed=") + (r.claimed ? "1" : "0") + "\n";
  return out;
}

// Unknown keys are ignored, absent ones keep the defaults of status_record, and a repeated key
// takes its last value.
status_record parse_status(const std::string& text) {
  status_record r;
  service_status& s = r.status;
  for (const auto& [k, v] : parse_kv(text)) {
    if (k == "service_type")
      s.service_type = to_u32(v);
    else if (k == "current_state")
      s.current_state = to_u32(v);
    else if (k == "controls_accepted")
      s.controls_accepted = to_u32(v);
    else if (k == "win32_exit_code")
      s.win32_exit_code = to_u32(v);
    else if (k == "service_exit_code")
      s.service_exit_code = to_u32(v);
    else if (k == "check_point")
      s.check_point = to_u32(v);
    else if (k == "wait_hint")
      s.wait_hint = to_u32(v);
    else if (k == "pid")
      r.pid = static_cast<pid_t>(std::strtol(v.c_str(), nullptr, 10));
    else if (k == "start_time")
      r.start_time = std::strtoull(v.c_str(), nullptr, 10);
    else if (k == "token")
      r.token = v;
    else if (k == "claimed")
      r.claimed = v == "1";
  }
  return r;
}

// Both pid and start time have to match. If pid 4321 was recorded with start time 900 and the
// process now holding 4321 started at 1500, the service is gone and this returns false.
bool record_process_alive(const status_record& r) {
  if (r.pid <= 0) return false;
  auto started = process_start_time(r.pid);
  return started && *started == r.start_time && process_alive(r.pid);
}

// A status whose process has gone reads as stopped, whatever it last said.
service_status effective_status(const status_record& r) {
  service_status s = r.status;
  // A pid of 0 means the launch has not been recorded yet, so there is no process to test and the
  // stored state is passed on as it is.
  if (s.current_state != service_stopped && r.pid > 0 && !record_process_alive(r)) {
    s.current_state = service_stopped;
    s.check_point = 0;
    s.wait_hint = 0;
  }
  return s;
}

// Exclusive hold on the state folder's lock file for as long as it lives.
class folder_lock {
 public:
  // flock belongs to the open file, not to the process, so a second folder_lock on the same folder
  // blocks even within one thread. A method that holds one must not call another that takes one,
  // such as set_status. The folder has to exist already, because the open creates only the lock
  // file.
  explicit folder_lock(const std::string& folder) {
    fd_ = ::open((folder + lock_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~folder_lock() {
    // Closing the descriptor drops the lock. The file itself stays: if it were unlinked, a waiter
    // on the old file and a newcomer on a fresh one could both hold a lock.
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Gives 32 hex digits from 16 random bytes, or an empty string when the kernel supplies none;
// start refuses to launch with an empty token.
std::string random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high half of the byte comes first: 0xA7 gives hex[10] and hex[7], so "a7".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Succeeds only with all len bytes. End of file before that counts as failure, which
// launch_detached uses to notice that nothing more was reported.
bool read_full(int fd, void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::read(fd, static_cast<char*>(buf) + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The variable name of a "NAME=value" entry; empty when it has none.
std::string entry_name(const std::string& entry) {
  size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(0, eq);
}

// The whole environment of a service: fixed values, then its recorded entries, then the layer's markers.
// Nothing of the caller's environment passes (a user's PATH or LD_PRELOAD must not reach a service that may
// run as root).
std::vector<std::string> service_environment(const std::vector<std::string>& recorded,
                                             const std::vector<std::string>& markers) {
  std::vector<std::string> env = {std::string("PATH=") + file_service_manager::service_path, "LANG=C"};
  passwd entry{};
  passwd* account = nullptr;
  // getpwuid_r puts the account's strings into this buffer, so it has to outlive the copies made
  // below. Without an account entry, HOME, USER and LOGNAME are simply not set here.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &account) == 0 && account) {
    env.push_back(std::string("HOME=") + account->pw_dir);
    env.push_back(std::string("USER=") + account->pw_name);
    env.push_back(std::string("LOGNAME=") + account->pw_name);
  }
  // Recorded entries with a marker's name are dropped, so a config cannot replace the name, token
  // or folder that run_dispatcher and from_environment rely on in the launched process.
  std::vector<std::string> reserved;
  for (const auto& marker : markers) reserved.push_back(entry_name(marker));
  for (const auto& entry : recorded) {
    std::string name = entry_name(entry);
    if (name.empty() || std::find(reserved.begin(), reserved.end(), name) != reserved.end()) continue;
    // A recorded value replaces a fixed one of that name.
    std::erase_if(env, [&](const std::string& e) { return entry_name(e) == name; });
    env.push_back(entry);
  }
  env.insert(env.end(), markers.begin(), markers.end());
  return env;
}

// Starts `argv` detached (own session, no terminal, standard input on /dev/null, standard output and error
// on `output_fd` (or /dev/null when it is negative), reparented to init so nobody has to reap it) with
// exactly `environment`. Everything the child needs is prepared before fork: a multi-threaded caller may
// only run async-signal-safe calls between fork and exec.
// Returns the pid, or -errno when the program could not be started.
pid_t launch_detached(const std::vector<std::string>& argv, std::vector<std::string> environment, int output_fd) {
  // These arrays point into the strings of environment and argv_copy, so neither vector may change
  // between here and execve. Both arrays end in a null pointer, as execve requires.
  std::vector<char*> envp, args;
  for (auto& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int report[2];
  // Close-on-exec makes the pipe tell the outcome: a successful execve closes the service's write
  // end by itself.
  if (::pipe2(report, O_CLOEXEC) != 0) return -errno;
  // The caller's buffered output goes out now: a child that leaves without exec must not write a copy
  // (a sanitizer's _exit flushes stdio).
  std::fflush(nullptr);
  pid_t middle = ::fork();
  if (middle < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return -err;
  }
  if (middle == 0) {
    ::setsid();
    // The second fork comes after setsid, so the service is in the new session without leading it
    // and cannot gain a controlling terminal by opening one.
    pid_t service = ::fork();
    if (service == 0) {
      // execve keeps ignored signals and the blocked mask, so a caller that ignores SIGTERM, for
      // example, would pass that on to the service. Both are put back to their defaults here.
      struct sigaction dfl = {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < 32; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // dup2 makes copies without the close-on-exec flag, so descriptors 0 to 2 survive execve
      // although output_fd was opened with that flag.
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(output_fd >= 0 ? output_fd : null, 1);
        ::dup2(output_fd >= 0 ? output_fd : null, 2);
        if (null > 2) ::close(null);
      }
      if (::chdir("/") != 0) ::_exit(127);
      // Nothing of the caller's (sockets, locks) leaks into the service; the report pipe is close-on-exec.
      unsigned keep = static_cast<unsigned>(report[1]);
      if (keep > 3) ::syscall(SYS_close_range, 3u, keep - 1, 0u);
      if (::syscall(SYS_close_range, keep + 1, ~0u, 0u) != 0)
        for (unsigned fd = keep + 1; fd < 65536; ++fd) ::close(static_cast<int>(fd));
      ::execve(args[0], args.data(), envp.data());
      // Reached only when execve has failed, because it does not return on success.
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    int32_t pid_or_error = service > 0 ? service : -errno;
    ssize_t ignored = ::write(report[1], &pid_or_error, sizeof pid_or_error);
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  // The parent's write end has to be closed before these reads, or end of file would never arrive
  // after a successful execve and the second read would hang.
  int32_t pid_or_error = 0;
  bool have_pid = read_full(report[0], &pid_or_error, sizeof pid_or_error);
  int exec_error = 0;
  bool exec_failed = have_pid && pid_or_error > 0 && read_full(report[0], &exec_error, sizeof exec_error);
  ::close(report[0]);
  ::waitpid(middle, nullptr, 0);
  // The middle process ended without reporting anything, so there is no errno of its own to hand
  // back.
  if (!have_pid) return -ECHILD;
  if (pid_or_error <= 0) return pid_or_error;
  if (exec_failed) return -exec_error;
  return pid_or_error;
}

// Up to `limit` bytes from the start of a file; empty when it cannot be read. A symbolic link is not
// followed.
std::string read_file_start(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out(limit, '\0');
  size_t got = 0;
  // A read may return less than asked, so this goes on until the limit, end of file or an error;
  // what was read before an error is kept.
  while (got < limit) {
    ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// Interrogate is allowed in every state but stopped, the rest only while running or paused. A
// service's own request needs no accept bit: with a running service, 200 passes and 300 does not.
bool control_allowed(const service_status& s, uint32_t code) {
  if (code == service_control_interrogate) return s.current_state != service_stopped;
  if (s.current_state != service_running && s.current_state != service_paused) return false;
  switch (code) {
    case service_control_stop: return s.controls_accepted & service_accept_stop;
    case service_control_shutdown: return s.controls_accepted & service_accept_shutdown;
    case service_control_pause:
    case service_control_continue: return s.controls_accepted & service_accept_pause_continue;
    default: return code >= 128 && code <= 255;  // the service's own requests
  }
}

// start() runs whatever command the record names, often as root: a record (or a folder) that another user
// could have written is not trusted.
bool safe_from_others(const std::string& path, bool folder) {
  struct stat st;
  // lstat looks at the record's own directory entry, so a symbolic link in its place is refused as
  // not being a regular file.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  // Mode 0644 passes, while 0664 has the group write bit 0020 left after the mask and is refused.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// ---- service_manager ----

bool service_manager::valid_name(const std::string& name) {
  // The name becomes part of file names in the state folder. Slashes are refused and so is a
  // leading dot, which keeps a name from leaving the folder or hiding its files; "web-1.2" passes,
  // "../web" does not.
  if (name.empty() || name.size() > max_name_length || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Not installed and unreadable both come back empty here; a caller that has to tell them apart
// needs lookup.
std::optional<service_info> service_manager::query(const std::string& name) {
  service_info info;
  if (lookup(name, info) != service_lookup::found) return std::nullopt;
  return info;
}

bool service_manager::is_running(const std::string& name) {
  auto info = query(name);
  return info && info->status.current_state == service_running;
}

// ---- file_service_manager: managing ----

file_service_manager::file_service_manager(std::string state_folder) : folder_(std::move(state_folder)) {
  // Paths are built by plain concatenation, so the slash has to be there. An empty folder stays
  // empty, and the managing methods take that as having no state folder and fail.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

// start hands its folder to the service in env_folder, so a manager built this way inside the
// service works on the same records. With neither the variable nor a base folder, the result has
// an empty folder.
std::unique_ptr<file_service_manager> file_service_manager::from_environment() {
  std::string dir = env_value(env_folder);
  if (dir.empty()) {
    std::string base = common_app_data_base();
    if (!base.empty()) dir = base + "pls-services/";
  }
  return std::make_unique<file_service_manager>(dir);
}

service_install_result file_service_manager::install(const service_config& config) {
  // The program needs an absolute path because execve searches no PATH and the launched process
  // first changes to the root folder.
  if (!valid_name(config.name) || config.command.empty() || config.command[0].empty() || config.command[0][0] != '/')
    return service_install_result::failed;
  if (folder_.empty() || !make_folders(folder_, 0755)) return service_install_result::failed;
  folder_lock lock(folder_);
  if (!lock.ok()) return service_install_result::failed;
  if (path_exists(folder_ + config.name + config_suffix)) return service_install_result::exists;
  // Removed while still running: the old instance has to stop first.
  if (auto status = read_whole_file(folder_ + config.name + status_suffix))
    if (record_process_alive(parse_status(*status))) return service_install_result::failed;

  service_config c = config;
  if (c.display_name.empty()) c.display_name = c.name;
  if (DIR* d = ::opendir(folder_.c_str())) {
    std::string suffix = config_suffix;
    bool clash = false;
    while (dirent* e = ::readdir(d)) {
      std::string file = e->d_name;
      // Skips files that are not config records, and one named just ".service", which has no
      // service name in front.
      if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      auto text = read_whole_file(folder_ + file);
      if (!text) continue;
      service_config other = parse_config(*text);
      std::string other_display = other.display_name.empty() ? other.name : other.display_name;
      // Names and display names share one namespace without regard to case, hence the four
      // comparisons: a new service "web" clashes with one displayed as "Web", whatever that one's
      // own name is.
      if (fold(other_display) == fold(c.display_name) || fold(other.name) == fold(c.display_name) ||
          fold(other_display) == fold(c.name) || fold(other.name) == fold(c.name))
        clash = true;
    }
    ::closedir(d);
    if (clash) return service_install_result::display_name_in_use;
  }
  return write_file_atomic(folder_ + c.name + config_suffix, format_config(c), 0644) ? service_install_result::installed
                                                                                     : service_install_result::failed;
}

service_remove_result file_service_manager::remove(const std::string& name) {
  if (!valid_name(name) || folder_.empty()) return service_remove_result::failed;
  if (!is_folder(folder_)) return service_remove_result::not_installed;
  folder_lock lock(folder_);
  if (!lock.ok()) return service_remove_result::failed;
  std::string config = folder_ + name + config_suffix;
  if (!path_exists(config)) return service_remove_result::not_installed;
  // Removing the record does not stop a running instance. Its status, control pipe and output stay
  // for it to use, and run_dispatcher deletes them at its end; until then install refuses the
  // name.
  if (::unlink(config.c_str()) != 0) return service_remove_result::failed;
  auto status = read_whole_file(folder_ + name + status_suffix);
  if (!status || !record_process_alive(parse_status(*status))) {
    ::unlink((folder_ + name + status_suffix).c_str());
    ::unlink((folder_ + name + control_suffix).c_str());
    ::unlink((folder_ + name + output_suffix).c_str());
  }
  return service_remove_result::removed;
}

// The lock covers reading, changing and writing, so two simultaneous changes cannot overwrite each
// other. change runs with the lock held and therefore must not call back into methods that take
// it.
bool file_service_manager::update_config(const std::string& name, const std::function<void(service_config&)>& change) {
  if (!valid_name(name) || folder_.empty()) return false;
  folder_lock lock(folder_);
  if (!lock.ok()) return false;
  auto text = read_whole_file(folder_ + name + config_suffix);
  if (!text) return false;
  service_config c = parse_config(*text);
  change(c);
  return write_file_atomic(folder_ + name + config_suffix, format_config(c), 0644);
}

bool file_service_manager::set_autostart(const std::string& name, bool on) {
  return update_config(name, [on](service_config& c) { c.autostart = on; });
}

bool file_service_manager::set_description(const std::string& name, const std::string& text) {
  return update_config(name, [&text](service_config& c) { c.description = text; });
}

service_lookup file_service_manager::lookup(const std::string& name, service_info& info) {
  if (!valid_name(name)) return service_lookup::not_installed;
  if (folder_.empty()) return service_lookup::unreadable;
  // Only a record that is not there means not installed; a folder or record that cannot be read says
  // nothing either way.
  const std::string config_path = folder_ + name + config_suffix;
  struct stat st;
  if (::stat(config_path.c_str(), &st) != 0)
    return errno == ENOENT ? service_lookup::not_installed : service_lookup::unreadable;
  auto config = read_whole_file(config_path);
  if (!config) return service_lookup::unreadable;
  info = service_info{};
  info.config = parse_config(*config);
  const std::string status_path = folder_ + name + status_suffix;
  // A missing status file is normal for a service that was never started and leaves the default
  // status in info. The lstat below separates that from a file that exists but cannot be read.
  if (auto text = read_whole_file(status_path)) {
    status_record r = parse_status(*text);
    info.status = effective_status(r);
    // A stopped service's old pid is not handed out, because the number may belong to another
    // process by now.
    if (info.status.current_state != service_stopped) info.pid = r.pid;
  } else if (::lstat(status_path.c_str(), &st) == 0 || errno != ENOENT) {
    return service_lookup::unreadable;
  }
  info.output = read_file_start(folder_ + name + output_suffix, service_output_limit);
  return service_lookup::found;
}

bool file_service_manager::start(const std::string& name) {
  if (!valid_name(name) || folder_.empty()) return false;
  folder_lock lock(folder_);
  if (!lock.ok()) return false;
  std::string config_path = folder_ + name + config_suffix;
  // Both are checked under the lock and before the record is read, because the command below comes
  // from it.
  if (!safe_from_others(folder_, true) || !safe_from_others(config_path, false)) return false;
  auto config_text = read_whole_file(config_path);
  if (!config_text) return false;
  service_config config = parse_config(*config_text);
  if (config.command.empty() || config.command[0].empty() || config.command[0][0] != '/') return false;
  std::string status_path = folder_ + name + status_suffix;
  if (auto text = read_whole_file(status_path)) {
    // A record still saying running after its process died reads as stopped here, so a crashed
    // service can be started again.
    status_record old = parse_status(*text);
    if (effective_status(old).current_state != service_stopped && (old.pid == 0 || record_process_alive(old)))
      return false;  // already running (or being started)
  }

  std::string fifo = folder_ + name + control_suffix;
  struct stat st;
  // Something other than a FIFO under this name is removed and replaced. An existing FIFO is
  // reused, hence EEXIST is no failure, and the chmod afterwards sets its mode, which mkfifo
  // leaves alone.
  if (::lstat(fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return false;
  ::chmod(fifo.c_str(), 0600);

  // The record with its token has to be on disk before the launch, since run_dispatcher compares
  // the token from its environment with this file and gives up when they differ.
  status_record r;
  r.status.current_state = service_start_pending;
  r.token = random_token();
  if (r.token.empty() || !write_file_atomic(status_path, format_status(r), 0600)) return false;

  // What the service prints (above all why it could not start) is kept until its next start.
  int output = ::open((folder_ + name + output_suffix).c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  pid_t pid = launch_detached(config.command,
                              service_environment(config.environment, {std::string(env_name) + "=" + name,
                                                                       std::string(env_token) + "=" + r.token,
                                                                       std::string(env_folder) + "=" + folder_}),
                              output);
  if (output >= 0) ::close(output);
  if (pid <= 0) {
    // launch_detached returns a negative errno, so a missing program gives -2 and is stored as
    // exit code 2 (ENOENT). Clearing the token leaves nothing that a process could claim.
    r.status.current_state = service_stopped;
    r.status.win32_exit_code = static_cast<uint32_t>(-pid);
    r.token.clear();
    write_file_atomic(status_path, format_status(r), 0600);
    return false;
  }
  // The service may already have claimed its record; keep what it wrote and add who it is.
  if (auto text = read_whole_file(status_path)) r = parse_status(*text);
  // With pid and start time on record, effective_status can notice the death of a program that
  // never reaches its dispatcher.
  r.pid = pid;
  r.start_time = process_start_time(pid).value_or(0);
  write_file_atomic(status_path, format_status(r), 0600);
  // True means the program was launched, not that it is ready: the state stays at start pending
  // until the service reports another.
  return true;
}

bool file_service_manager::control(const std::string& name, uint32_t code) {
  if (!valid_name(name) || folder_.empty()) return false;
  auto text = read_whole_file(folder_ + name + status_suffix);
  if (!text) return false;
  status_record r = parse_status(*text);
  // The pipe is read only by a process that has entered its dispatcher, so an unclaimed record
  // gets no controls.
  if (!r.claimed || !record_process_alive(r) || !control_allowed(r.status, code)) return false;
  // Without a reader (the dispatcher has gone) the open fails at once instead of blocking.
  int fd = ::open((folder_ + name + control_suffix).c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Lowest byte first, as read_requests puts it together again: code 200 travels as 200, 0, 0, 0.
  unsigned char buf[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                          static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  ssize_t n;
  do n = ::write(fd, buf, sizeof buf);  // four bytes to a pipe arrive whole
  while (n < 0 && errno == EINTR);
  ::close(fd);
  // Success means the code is in the pipe; whether the handler has acted on it shows only in a
  // later status.
  return n == static_cast<ssize_t>(sizeof buf);
}

// ---- file_service_manager: inside the service ----

bool file_service_manager::run_dispatcher(const std::string& name, main_function main) {
  if (!valid_name(name) || folder_.empty() || !main) return false;
  if (env_value(env_name) != name) return false;
  std::string token = env_value(env_token);
  if (token.empty()) return false;
  std::string status_path = folder_ + name + status_suffix;
  {
    // This block ends the lock before main runs. Held any longer, it would block each set_status
    // call of the service and other processes' start and remove.
    folder_lock lock(folder_);
    if (!lock.ok()) return false;
    auto text = read_whole_file(status_path);
    if (!text) return false;
    status_record r = parse_status(*text);
    // A record can be claimed once and only with its token. A pid of 0 is accepted because start
    // may not have recorded the process yet; any other pid has to be this process.
    if (r.claimed || r.token != token || (r.pid != 0 && r.pid != ::getpid())) return false;
    r.claimed = true;
    r.pid = ::getpid();
    r.start_time = process_start_time(r.pid).value_or(0);
    if (!write_file_atomic(status_path, format_status(r), 0600)) return false;
  }
  // Programs the service starts are not services themselves.
  ::unsetenv(env_name);
  ::unsetenv(env_token);

  // Opening for writing as well keeps one writer on the pipe, so it does not reach end of file
  // when a control caller closes its end; otherwise the poll would keep waking with nothing to
  // read.
  int fifo = ::open((folder_ + name + control_suffix).c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fifo < 0) return false;
  if (!dispatch_.begin(name)) {
    ::close(fifo);
    return false;
  }
  auto read_requests = [this, fifo] {
    unsigned char buf[64];
    ssize_t n = ::read(fifo, buf, sizeof buf);
    // The buffer holds 16 codes of four bytes; any left in the pipe wake the poll again. A failed
    // read gives a negative n, so the loop does not run.
    for (ssize_t i = 0; i + 4 <= n; i += 4)
      dispatch_.deliver(uint32_t(buf[i]) | uint32_t(buf[i + 1]) << 8 | uint32_t(buf[i + 2]) << 16 |
                        uint32_t(buf[i + 3]) << 24);
  };
  const bool ran = dispatch_.run(main, fifo, read_requests, service_control_shutdown);
  ::close(fifo);
  if (!ran) {
    dispatch_.end();
    return false;
  }
  // Covers a main that returned without reporting stopped, or without any report at all. This has
  // to come before end, because set_status takes the service's name from dispatch_ and fails once
  // it is cleared.
  if (dispatch_.last_reported() != service_stopped) {
    service_status s;
    s.current_state = service_stopped;
    set_status(s);
  }
  dispatch_.end();
  // A service removed while it ran goes completely once it has stopped.
  folder_lock lock(folder_);
  if (!path_exists(folder_ + name + config_suffix)) {
    ::unlink(status_path.c_str());
    ::unlink((folder_ + name + control_suffix).c_str());
    ::unlink((folder_ + name + output_suffix).c_str());
  }
  return true;
}

// Succeeds only between begin and end in run_dispatcher, so a service has to register from within
// its main function.
bool file_service_manager::register_control_handler(const std::string& name, control_handler handler) {
  return dispatch_.register_handler(name, std::move(handler));
}

bool file_service_manager::set_status(const service_status& status) {
  // Keeps the file and the last reported state in step: with two threads reporting at once, one
  // finishes both updates before the other begins.
  std::lock_guard<ranked_mutex> guard(status_mutex_);
  const std::string dispatched = dispatch_.name();
  if (dispatched.empty()) return false;
  std::string status_path = folder_ + dispatched + status_suffix;
  folder_lock lock(folder_);
  if (!lock.ok()) return false;
  // The stored record is read first so that pid, start time, token and claimed survive; only the
  // status part is replaced.
  status_record r;
  if (auto text = read_whole_file(status_path)) r = parse_status(*text);
  r.status = status;
  if (!write_file_atomic(status_path, format_status(r), 0600)) return false;
  // Noted only after the write succeeded, so if a stopped report could not be stored,
  // run_dispatcher still sees another state and tries once more.
  dispatch_.reported(status.current_state);
  return true;
}

}  // namespace pls
