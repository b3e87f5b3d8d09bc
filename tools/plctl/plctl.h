#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pls {

// The control client's command-line driver: lets tests and people use the console's control client
// without its windows. Commands (the saved sessions live in the per-user data folder):
//   plctl sessions list
//   plctl sessions save-remote HOST PORT LOGIN PASSWORD [--save-password]   (PASSWORD "-": read a line
//                                                                          from standard input)
//   plctl sessions remove NAME
//   plctl link          which server holds the local console link (pid, main port, profile folder)
// and, over a control session (--local, or --remote HOST:PORT --login L --password P; the saved session
// of a remote server keeps the certificate it met first; PASSWORD "-" reads it from standard input):
//   plctl OPTIONS login | rooms | stats [ROOM] | watch [--for SECONDS]
//   plctl OPTIONS room add|remove|start|stop NAME
//   plctl OPTIONS oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK
//   plctl OPTIONS banlist get ROOM | add ROOM [--nick N] [--ip A] [--mask M] [--allow] | remove ROOM ID
//   plctl OPTIONS config get ROOM KEY | set ROOM KEY VALUE          (ROOM "-": the server's settings)
//   plctl register NAME PASSWORD --email E [--homepage H] [--description D] [--cs HOST:PORT]
// `watch` prints the pushes it follows (rooms, op lists, users, settings) once it has printed "watching";
// a local `login` prints the server it reached (main port, rooms, link). Result codes are printed with
// their names ("commit result 6 room_offline"), and a refusal adds one line on `err` of what to do; an
// unknown role, an option plctl does not take (named with the nearest one) and an option of another
// command are refused before anything is sent.
// `--help` prints the whole usage. The client's log lines go to console_logs/ in the per-user data folder.
// Answers go to `out`; a failure is one line on `err` and a non-zero result: 1 usage, 2 the session
// ended (its reason is printed), 3 login refused, 4 refused before reaching the server (its result is
// printed), 5 the server answered with an error, 6 no answer in time.
int run_plctl(const std::vector<std::string>& args, FILE* out, FILE* err);
// The commands over a control session (everything but "sessions" and "link").
int run_control_command(const std::vector<std::string>& args, FILE* out, FILE* err);
// "link": which server holds the local console link (PLS_IPC_NAMESPACE picks the link), as "pid=",
// "port=", "profile=" and "service=" lines; 4 (said on `err`) when none does.
int show_link_holder(const std::vector<std::string>& args, FILE* out, FILE* err);
// The refusal when no server holds the local console link of this process's PLS_IPC_NAMESPACE: which
// link that was, and where the name of another server's link is printed.
std::string no_link_holder_text();
// The line a local session prints on stderr once it reached a server: which one it was (pid, port,
// profile). Empty when no server says.
std::string reached_local_server_line();
// The profile folder of the server that holds the local console link; empty when none does.
std::string local_profile_folder();

// The options plctl takes before a value (--nick N) and those that take none (--allow), in the order
// their names are offered for a mistyped one.
const std::vector<std::string>& plctl_value_options();
const std::vector<std::string>& plctl_flag_options();
// All of them: the refusal of an unknown option names the nearest.
const std::vector<std::string>& plctl_options();

// The refusal of the words `extra` that `command` does not take, with its `usage` line.
std::string extra_words_text(const std::vector<std::string>& extra, const std::string& command,
                             const std::string& usage);

// A control result code as plctl prints it: the number and its name ("13 bad_room_name").
std::string result_text(uint32_t code);
// What to do after a reply with that result: one line, empty for ok. `folder` is the folder the server
// failed to write (disk_failed) when plctl knows it, else empty.
std::string result_next_step(uint32_t code, const std::string& folder);
// What a disk offers for new files: bytes and inodes this account may use.
struct disk_space {
  uint64_t bytes = 0;
  uint64_t files = 0;
};
// Below this a disk counts as full: a settings file or a list is written whole, and a few KiB of them fail.
inline constexpr uint64_t full_disk_bytes = 256 * 1024;
// What the disk of `folder` (or of the nearest folder above it that is there) offers; none when it cannot
// be looked at.
std::optional<disk_space> free_space_of(const std::string& folder);
// What to do after the server failed to write in `folder` (a local session's, which plctl can look at):
// a full disk first, then a folder that is gone, else the account's rights, with the server's log for the
// error it met.
std::string disk_failed_step(const std::string& folder, bool folder_there, std::optional<disk_space> space);
// What to do about one item a commit refused (the code printed on its "failed code=" line).
std::string failure_next_step(uint32_t code);
// What to do after a session ended for `reason` (the server's or the client's word); empty when there is
// nothing to add.
std::string finish_next_step(const std::string& reason);

// "$_rfc_" + address + ":" + port: the saved name of a remote full-control session.
std::string remote_session_name(const std::string& address, uint16_t port);
// The saved name of the local server's session, the console's and plctl's alike.
inline constexpr const char* saved_local_session_name = "$_lfc_$";

}  // namespace pls
