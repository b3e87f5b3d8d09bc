#pragma once
// A whole local installation for the console's integration tests, in a temporary folder: the profile made
// the way scripts/run makes it (the installer plug-in through installer_host, the room "Lobby" active with a
// logon password), the Central Server stand-in, a real `plserver -c` on free 127.0.0.1 ports, and handles
// for chat clients (pl10_client) and control commands (plctl) against it. The console of the same test
// process finds the server through the environment this object sets (per-user and machine-wide folders,
// registry, window and IPC name spaces) and the Central Server through its registry settings.
//
// Every program runs in a process group of its own; the destructors kill the groups, so a failed test
// leaves nothing running. Test thread only.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testutil.h"

namespace pls::testing {

// Real programs on a loaded machine: `condition` asked every `poll_ms` until it holds, for at most
// `safety_ms`; a safety net for what is waited for, never a timed check. True when it held.
bool wait_real(const std::function<bool()>& condition, int safety_ms = 60000, int poll_ms = 50);

// One program started by the harness: its own process group, standard output and error in files, its
// standard input from a pipe (kept open until close_input) or from /dev/null.
class child_program {
 public:
  struct setup {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // set in the child only
    std::string out_path;
    std::string err_path;
    bool input_pipe = false;
    // When set, standard output and error both go to this descriptor instead of the files.
    int output_fd = -1;
  };
  child_program() = default;
  ~child_program();
  child_program(const child_program&) = delete;
  child_program& operator=(const child_program&) = delete;

  bool start(const std::string& path, const setup& how);
  pid_t pid() const { return pid_; }
  // True until the program has ended and been reaped.
  bool running();
  // Waits for the end; the wait status, nothing on time-out (the program keeps running).
  std::optional<int> wait(int timeout_ms);
  // SIGTERM to the group, then SIGKILL after `timeout_ms`; the wait status when it ended by itself.
  std::optional<int> stop(int timeout_ms = 20000);
  // Kills the group at once and reaps the program.
  void kill_now();
  // A line to the program's standard input (pipe only); false once the pipe is gone.
  bool write_line(const std::string& line);
  void close_input();
  std::string output() const;
  std::string errors() const;
  // The exit code of an ended program; -1 while running, after a signal or when never started.
  int exit_code() const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
  bool group_ended_ = false;  // the group got its SIGKILL: its id may belong to others now
  std::string out_path_;
  std::string err_path_;
};

// A program run to its end.
struct command_result {
  int code = -1;  // -1: no normal exit within the time
  std::string out;
  std::string err;
};

// A chat client in a room. It joins when made; leave() ends it the way a user quits.
class chat_user {
 public:
  chat_user(std::string nick, std::unique_ptr<child_program> program)
      : nick_(std::move(nick)), program_(std::move(program)) {}
  const std::string& nick() const { return nick_; }
  // Everything the client printed so far (its transcript: "> " sent, "< " received; "closed by server").
  std::string output() const { return program_->output(); }
  // Waits until the output holds `text`.
  bool wait_for_output(const std::string& text, int safety_ms = 60000) const;
  // Waits until the room's user list came (the join went through).
  bool wait_joined(int safety_ms = 60000) const;
  // A command line as pl10_client reads it (e.g. `6 "hello all"`).
  bool say(const std::string& line) { return program_->write_line(line); }
  // "quit" and the end of the program; its exit code (-1 when it had to be killed).
  int leave(int safety_ms = 20000);
  // Waits for the program to end by itself (the server closed it); its exit code, -1 on time-out.
  int wait_end(int safety_ms = 60000);
  bool running() { return program_->running(); }
  pid_t pid() const { return program_->pid(); }

 private:
  std::string nick_;
  std::unique_ptr<child_program> program_;
};

struct live_server_options {
  // The Central Server stand-in also registers new rooms (`--registration on`).
  bool registration = false;
  // More arguments for the stand-in (e.g. {"--refuse-nick", "mallory"}).
  std::vector<std::string> standin_args;
  // Remote control by consoles over TLS with `remote_login` and `remote_password`.
  bool remote_control = true;
  std::string remote_login = "admin";
  std::string remote_password = "Remote-pass-1";
  // Further keys of pl_server.conf, set before the first start (e.g. {"log_level", "3"}).
  std::vector<std::pair<std::string, std::string>> server_keys;
  // Further keys of Lobby's pl_room.conf, set before the first start (e.g. {"remote_access_password", "x"}).
  std::vector<std::pair<std::string, std::string>> lobby_keys;
  // The console's registry settings name the stand-in as its Central Server.
  bool console_uses_standin = true;
  // The server's standard output and error are a pipe nobody reads, as a terminal stopped by Ctrl+S.
  bool output_unread = false;
};

class live_server {
 public:
  // Sets the environment of this process (and so of every program it starts) to the world's folders.
  live_server();
  ~live_server();
  live_server(const live_server&) = delete;
  live_server& operator=(const live_server&) = delete;

  // Makes the profile, starts the stand-in and the server; succeeds once the server listens.
  ::testing::AssertionResult start(const live_server_options& options = {});
  // Stops the server with SIGTERM (it writes its files back) and waits for it.
  ::testing::AssertionResult stop_server();
  // Starts the server again on the same profile and ports.
  ::testing::AssertionResult restart_server();
  // Stops everything: chat users, server, stand-in. Also done by the destructor.
  void stop_all();

  // The stand-in's log so far, as an offset: the waits below look only after it.
  size_t standin_log_mark() const { return standin_log().size(); }
  // Waits until the stand-in's log after `from` holds `text` (e.g. "register room=Room3 ").
  bool wait_standin_log(const std::string& text, size_t from = 0, int safety_ms = 60000) const;
  // Waits until `room` signed on to the stand-in after `from` (its login, then "authorized").
  bool wait_room_signed_on(const std::string& room = "Lobby", size_t from = 0, int safety_ms = 60000) const;

  // A chat client joining `room` as `nick`, with more pl10_client arguments.
  std::unique_ptr<chat_user> join(const std::string& nick, const std::string& room = "Lobby",
                                  const std::vector<std::string>& extra = {});
  // plctl against the server over TLS with the profile's remote login (`plctl --remote ... ARGS`).
  command_result plctl(const std::vector<std::string>& args, int safety_ms = 90000);
  // plctl with exactly these arguments (e.g. `--local`, or another login).
  command_result plctl_raw(const std::vector<std::string>& args, int safety_ms = 90000);
  // plctl with these arguments and the console's per-user folder: its saved sessions are the console's.
  command_result plctl_as_console(const std::vector<std::string>& args, int safety_ms = 90000);

  // Files of the profile ("" when missing). The server writes its settings back every minute and at its
  // end: read what a change made after stop_server(). The op and ban lists go out the same way.
  std::string server_conf() const;
  std::string room_conf(const std::string& room) const;
  std::string room_file(const std::string& room, const std::string& name) const;
  // A key's value in pl_server.conf, or in a room's pl_room.conf; nothing when unset.
  std::optional<std::string> server_key(const std::string& key) const;
  std::optional<std::string> room_key(const std::string& room, const std::string& key) const;
  // The server's log files (log/ of the profile) joined, and what it printed to its standard output and error.
  std::string server_log() const;
  std::string server_output() const;
  // What the stand-in logged.
  std::string standin_log() const;
  // Everything above, for a failure message.
  std::string diagnostics() const;

  // The profile folder "<per-user>/Pelorin Server/" (ends in "/").
  std::string data_folder() const { return data_; }
  const std::string& root() const { return temp_.path(); }
  uint16_t main_port() const { return main_port_; }
  uint16_t standin_port() const { return auth_port_; }
  const std::string& remote_login() const { return options_.remote_login; }
  const std::string& remote_password() const { return options_.remote_password; }
  bool server_running() { return server_ && server_->running(); }
  pid_t server_pid() const { return server_ ? server_->pid() : -1; }
  pid_t standin_pid() const { return standin_ ? standin_->pid() : -1; }

 private:
  ::testing::AssertionResult make_profile();
  ::testing::AssertionResult start_standin();
  ::testing::AssertionResult start_server_program();
  command_result run(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                     int safety_ms, const std::vector<std::pair<std::string, std::string>>& env = {});
  std::string next_file(const std::string& stem);

  temp_folder temp_;
  scoped_ipc_namespace ipc_;
  std::vector<std::unique_ptr<scoped_env>> env_;
  std::string data_;
  live_server_options options_;
  uint16_t main_port_ = 0;
  uint16_t auth_port_ = 0;
  uint16_t bos_port_ = 0;
  std::unique_ptr<child_program> standin_;
  std::unique_ptr<child_program> server_;
  int files_ = 0;
  // The reading end of the pipe behind `output_unread`, held open and never read.
  int unread_output_ = -1;
};

// Another plserver of this account that holds the default local console link (PLS_IPC_NAMESPACE empty), as
// a user's demo does, on a profile of its own in a temporary folder and with window names of its own: the
// tests that run beside it show that their programs keep to a link of their own. None is started when a
// server holds the default link already; that one plays the part. Its programs get their environment from
// this object, not from the test process. Test thread only.
class default_link_server {
 public:
  default_link_server() = default;
  ~default_link_server();
  default_link_server(const default_link_server&) = delete;
  default_link_server& operator=(const default_link_server&) = delete;

  // Succeeds once a server holds the default link: the one that did already, or this one started.
  ::testing::AssertionResult start();
  // The pid of the server that holds the default link (0 before start).
  pid_t holder() const { return holder_; }
  // Whether this object started that server.
  bool started_here() const { return server_ != nullptr; }

 private:
  // The holder's pid as `plctl link` names it on the default link (0: it wrote no note yet); nothing when no
  // server holds it.
  std::optional<pid_t> holder_now();
  command_result run(const std::string& path, const std::vector<std::string>& args);
  std::vector<std::pair<std::string, std::string>> env() const;

  temp_folder temp_;
  std::unique_ptr<child_program> server_;
  pid_t holder_ = 0;
  int files_ = 0;
};

}  // namespace pls::testing
