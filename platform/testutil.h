#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pls {

// Helpers for tests of the platform layers and of their callers.

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  // Ends in "/".
  const std::string& path() const { return path_; }
  // path() + name.
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The source tree: $PLS_SOURCE_DIR where CTest sets it, else the folder the test binary was built from, so a
// test binary also runs by itself.
std::string source_root();

// Sets (or, with nothing, unsets) one environment variable and restores the old value when it goes.
class scoped_env {
 public:
  scoped_env(std::string name, std::optional<std::string> value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Gives the shared objects this process makes (ipc_name.h) a tag of their own, so that tests running side
// by side never share one; every object with the tag is removed when it goes. Forked or started children
// inherit the tag.
class scoped_ipc_namespace {
 public:
  scoped_ipc_namespace();
  ~scoped_ipc_namespace();
  scoped_ipc_namespace(const scoped_ipc_namespace&) = delete;
  scoped_ipc_namespace& operator=(const scoped_ipc_namespace&) = delete;
  const std::string& tag() const { return tag_; }
  // Paths of the objects that carry the tag (in /dev/shm and in this account's folder of objects).
  std::vector<std::string> objects() const;

 private:
  std::string tag_;
  std::optional<scoped_env> env_;
};

// Makes the shared object `name` (ipc_name.h) the way another local account could before our programs
// run: a new file of `size` bytes with `mode`, handed to `owner` when one is given (root only). False when
// it cannot be made so (it exists already, or the mode or owner cannot be set).
bool plant_ipc_object(const std::string& name, mode_t mode, size_t size = 0, std::optional<uid_t> owner = {});

// Puts the process in time zone `zone` (a TZ value such as "UTC0" or "EST5EDT,M3.2.0,M11.1.0") and
// restores the old zone when it goes.
class scoped_time_zone {
 public:
  explicit scoped_time_zone(const char* zone);
  ~scoped_time_zone();
  scoped_time_zone(const scoped_time_zone&) = delete;
  scoped_time_zone& operator=(const scoped_time_zone&) = delete;

 private:
  std::optional<scoped_env> env_;
};

// Gives the process the umask `mask` (programs it starts inherit it) and restores the old one when it goes.
class scoped_umask {
 public:
  explicit scoped_umask(mode_t mask);
  ~scoped_umask();
  scoped_umask(const scoped_umask&) = delete;
  scoped_umask& operator=(const scoped_umask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of `path`; -1 when it cannot be read.
int file_mode(const std::string& path);

// Seconds since 1970 of a wall-clock time in the current time zone (daylight saving time found by the zone).
int64_t local_seconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Writes `data` to `path` plainly (test fixtures).
bool write_text_file(const std::string& path, const std::string& data);

// The whole of a file's bytes; "" when it is missing.
std::string file_bytes(const std::string& path);

// Waits up to `timeout_ms` for the child to end and reaps it; its wait status, or nothing on time-out.
std::optional<int> wait_child(pid_t pid, int timeout_ms);

// Kills (SIGKILL) and reaps a child a failed test left behind; nothing when it is already gone.
void kill_child(pid_t pid);

// A program run to its end: its exit code (-1 when it did not exit by itself within the time; it is
// killed then) and what it wrote on standard output and standard error. Its standard input is empty.
struct program_result {
  int code = -1;
  std::string out;
  std::string err;
};
program_result run_program(const std::string& path, const std::vector<std::string>& args, int timeout_ms = 20000);

// The two halves of run_program, for a child that needs more: forks and runs `path` with `args`, stdin from
// `in_path`, stdout and stderr into the given files (made anew). `in_child` runs in the child first (its
// environment, its folder); false ends the child with 126. -1 when no child could be made.
pid_t start_program(
    const std::string& path, const std::vector<std::string>& args, const std::string& in_path,
    const std::string& out_path, const std::string& err_path,
    const std::function<bool()>& in_child = [] { return true; });
// Waits up to `timeout_ms` for the child (killed after that), then reads its exit code and output files.
program_result finish_program(pid_t pid, int timeout_ms, const std::string& out_path, const std::string& err_path);

// Forks a child that runs `take` (taking a lock, a marker, ...) and then holds on until it is killed;
// returns once the child has taken it. The child's pid, or -1 when it could not take it in 5 seconds.
pid_t hold_in_child(const std::function<bool()>& take);

// The account tests hand objects to, or act as, when they run as root ("nobody").
inline constexpr uid_t other_account = 65534;

// Runs `act` in a forked child that has become account `uid` (user and group); its exit code is what
// `act` returns. -1 when the child could not be made or become `uid`, or did not end in 10 seconds.
int run_as_account(uid_t uid, const std::function<int()>& act);

// A pipe through which a forked child tells its parent it is ready (one byte).
class ready_pipe {
 public:
  ready_pipe();
  ~ready_pipe();
  void signal();              // in the child
  bool wait(int timeout_ms);  // in the parent
 private:
  int fds_[2] = {-1, -1};
};

}  // namespace pls
