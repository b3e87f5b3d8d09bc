#pragma once
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pls {

// The machine's running processes, read from /proc, and a way to end one exactly. Programs are matched
// by the exact path of their executable, never by a bare name, so a stranger's program that happens to be
// called the same is never touched. Stateless; any thread.

struct process_entry {
  pid_t pid = 0;
  std::string exe_path;                // empty when it cannot be read (another user's process, a kernel thread)
  uid_t uid = static_cast<uid_t>(-1);  // the owner (effective user); -1 when it cannot be read
};

// Every process whose entry could be read.
std::vector<process_entry> list_processes();

// The executable of `pid` as the kernel names it; empty when unreadable. A program whose file has been
// replaced or removed since it started still reads as its old path.
std::string process_exe_path(pid_t pid);

// True when a process whose executable the kernel names `running` runs the program file at `wanted` (a
// canonical path): the same path, or that path marked " (deleted)" because an upgrade replaced the file.
bool same_program(const std::string& running, const std::string& wanted);

// The processes running the program at `exe_path` (made canonical first), this process excepted.
std::vector<pid_t> find_processes_by_path(const std::string& exe_path);

// Start time of `pid` in clock ticks since boot: with the pid it names one process for good, because a
// pid that is used again gets a later start time. Nothing when the process is gone.
std::optional<uint64_t> process_start_time(pid_t pid);

// The value of the environment variable `name` that `pid` started with; nothing when unset or unreadable
// (another user's process).
std::optional<std::string> process_environment_value(pid_t pid, const std::string& name);

// Who listens on a TCP port, as /proc tells it: the socket's owner always, the process and its program
// name only when this account may look into it (its own processes, or any as root).
struct port_listener {
  uid_t uid = static_cast<uid_t>(-1);
  pid_t pid = 0;        // 0 when unknown
  std::string program;  // the process's command name; empty when unknown
};

// The listener on TCP `port` (IPv4 or IPv6, any local address); nothing when no socket listens there.
std::optional<port_listener> find_port_listener(uint16_t port);

// True while the process exists and has not yet ended (a finished child that is not yet reaped counts as
// ended).
bool process_alive(pid_t pid);

// Waits up to `timeout_ms` for the process to end; true when it has.
bool wait_process_end(pid_t pid, int timeout_ms);

enum class end_result { ended, not_found, refused };

// Asks the process to end (SIGTERM); when it is still there after `grace_ms`, kills it (SIGKILL) and waits
// a short while more. With `expected_exe`, the process is touched only while it still runs that program.
// `refused` when the signal was not permitted or it outlived the kill.
end_result end_process(pid_t pid, int grace_ms, const std::string& expected_exe = {});

// Ends every process running the program at `exe_path` (this one excepted), pass after pass until a pass
// finds none left or no pass makes progress. Returns how many it ended.
int end_processes_by_path(const std::string& exe_path, int grace_ms);

}  // namespace pls
