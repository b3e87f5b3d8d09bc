/*
 * Gives tests guards for process-wide state and helpers for child processes. Each scoped guard
 * changes its setting in the constructor and puts the old one back in the destructor, so guards
 * over the same setting must end in the reverse order of their making. The time zone and IPC
 * guards hold a scoped_env and add their own step around it. The child helpers fork, then rely on
 * wait_child for a bounded wait and on kill_child when that wait fails; run_program is
 * start_program followed by finish_program, with files carrying the output between them.
 */
#include "platform/testutil.h"

#include "platform/ipc_name.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pls {

temp_folder::temp_folder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the chosen name over the six X's, so it needs
  // this string's own writable buffer.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pls-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

// FTW_DEPTH visits a folder after its contents, so it is empty when remove reaches it. FTW_PHYS
// keeps the walk from following symbolic links: the link goes, its target stays.
temp_folder::~temp_folder() {
  ::nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

scoped_env::scoped_env(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, because setenv may invalidate the pointer getenv returned. An unset
  // variable leaves old_ empty, which the destructor tells apart from one set to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string source_root() {
  if (const char* set = std::getenv("PLS_SOURCE_DIR"); set && *set) return set;
  return PLS_SOURCE_ROOT;
}

scoped_env::~scoped_env() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

scoped_time_zone::scoped_time_zone(const char* zone) {
  // Changing TZ is not enough by itself: tzset makes the C library load the zone from it.
  env_.emplace("TZ", zone);
  ::tzset();
}

scoped_time_zone::~scoped_time_zone() {
  // The old TZ must be back before tzset runs. Left to the member's own destructor, it would
  // return only after this body, and the test's zone would stay loaded.
  env_.reset();
  ::tzset();
}

scoped_umask::scoped_umask(mode_t mask) : old_(::umask(mask)) {}

scoped_umask::~scoped_umask() { ::umask(old_); }

int file_mode(const std::string& path) {
  struct stat st;
  // The mask drops the file type but keeps set-uid, set-gid and sticky along with the rwx bits:
  // 0100644 gives 0644.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int64_t local_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

bool write_text_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  return static_cast<bool>(f);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

// A tag no other namespace of this machine carries: the pid alone recurs, and objects that a killed test left
// under a reused pid would be taken for this one's. It ends in a letter, so that a test looking for the
// account's number before a dot in a name never finds it at the tag's end.
std::string fresh_namespace_tag() {
  // Keeps apart the tags made within one process, where the pid is the same.
  static std::atomic<unsigned> made{0};
  std::random_device random;
  return "t" + std::to_string(::getpid()) + "x" + std::to_string(random()) + "n" + std::to_string(made++) + "t";
}

}  // namespace

scoped_ipc_namespace::scoped_ipc_namespace() : tag_(fresh_namespace_tag()) { env_.emplace("PLS_IPC_NAMESPACE", tag_); }

scoped_ipc_namespace::~scoped_ipc_namespace() {
  for (const auto& path : objects()) ::unlink(path.c_str());
}

std::vector<std::string> scoped_ipc_namespace::objects() const {
  std::vector<std::string> out;
  // The closing dot makes the whole tag match, not just the start of a longer one.
  std::string prefix = "pls." + tag_ + ".";
  std::string why;
  for (std::string folder : {std::string("/dev/shm/"), ipc_user_folder(why)}) {
    if (folder.empty()) continue;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields an empty range instead of an exception.
    // Joining folder and name below needs the folder to end in a slash.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(folder + name);
    }
  }
  return out;
}

bool plant_ipc_object(const std::string& name, mode_t mode, size_t size, std::optional<uid_t> owner) {
  const std::string path = ipc_object_path(name);
  if (path.empty()) return false;
  // O_EXCL turns an existing object into a failure instead of reusing it. The mode given to open
  // is cut by the umask, so fchmod sets the exact one afterwards.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fchmod(fd, mode) == 0;
  if (made && owner) made = ::fchown(fd, *owner, static_cast<gid_t>(-1)) == 0;
  ::close(fd);
  return made;
}

std::optional<int> wait_child(pid_t pid, int timeout_ms) {
  // Time is counted in 5 ms sleeps, not read from a clock. A limit of 12 checks at 0, 5, 10 and 15
  // and then gives up; a limit of 0 checks once. A waitpid error also gives nothing.
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 || waited >= timeout_ms) return std::nullopt;
    ::poll(nullptr, 0, 5);
  }
}

void kill_child(pid_t pid) {
  // kill takes 0 and negative numbers as process groups or as every process it may signal, so the
  // -1 of a failed fork must stop here.
  if (pid <= 0) return;
  if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
}

pid_t start_program(const std::string& path, const std::vector<std::string>& args, const std::string& in_path,
                    const std::string& out_path, const std::string& err_path, const std::function<bool()>& in_child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Runs before the files are opened, so relative paths follow any change of folder it makes.
    // _exit skips the exit handlers and buffered output copied from the parent.
    if (!in_child()) ::_exit(126);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

program_result finish_program(pid_t pid, int timeout_ms, const std::string& out_path, const std::string& err_path) {
  program_result r;
  if (pid < 0) return r;
  const std::optional<int> status = wait_child(pid, timeout_ms);
  if (!status) kill_child(pid);
  // A child ended by a signal has no exit code and gives -1, as a time-out does.
  r.code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  r.out = file_bytes(out_path);
  r.err = file_bytes(err_path);
  return r;
}

program_result run_program(const std::string& path, const std::vector<std::string>& args, int timeout_ms) {
  // Must outlive finish_program, which reads both files out of it.
  temp_folder outputs;
  const std::string out_path = outputs.file("out"), err_path = outputs.file("err");
  return finish_program(start_program(path, args, "/dev/null", out_path, err_path), timeout_ms, out_path, err_path);
}

ready_pipe::ready_pipe() {
  if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

ready_pipe::~ready_pipe() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void ready_pipe::signal() {
  char c = 1;
  ssize_t ignored = ::write(fds_[1], &c, 1);
  (void)ignored;
}

bool ready_pipe::wait(int timeout_ms) {
  pollfd p{fds_[0], POLLIN, 0};
  // poll also reports a hang-up, so the read decides whether a byte really came.
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  char c;
  return ::read(fds_[0], &c, 1) == 1;
}

}  // namespace pls

namespace pls {

pid_t hold_in_child(const std::function<bool()>& take) {
  ready_pipe ready;
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!take()) ::_exit(2);
    ready.signal();
    for (;;) ::pause();  // a holder that never cleans up: only SIGKILL ends it
  }
  if (ready.wait(5000)) return child;
  // Also reaps a child that has already left with code 2.
  kill_child(child);
  return -1;
}

}  // namespace pls

namespace pls {

int run_as_account(uid_t uid, const std::function<int()>& act) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(uid) != 0) ::_exit(255);
    ::_exit(act() & 0xff);
  }
  std::optional<int> status = wait_child(child, 10000);
  if (!status) {
    kill_child(child);
    return -1;
  }
  // 255 is kept for a failed switch of account, so an act that returns 255 or -1 also reads as -1
  // here.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) == 255) return -1;
  return WEXITSTATUS(*status);
}

}  // namespace pls
