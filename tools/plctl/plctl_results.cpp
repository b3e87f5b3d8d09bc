// plctl's words for the control server's result codes: each code's name and what the user can do next.
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "console/client/pls_control_client.h"
#include "server/console_link/ipc_interface.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "tools/plctl/plctl.h"

namespace pls {

namespace {

// One row of advice. The name is a plain literal, while next_step is a std::string because some
// rows are joined at run time from see_the_log or room_name_rule().
struct result_words {
  const char* name;
  std::string next_step;  // what to do; empty for ok
};

// The server's log is where a failure it cannot name in a code is told.
const std::string see_the_log = "the server's log (the log folder of its profile) says why";

// Built on the first call and then kept, so room_name_rule() is asked once per process. The rows
// copy see_the_log, which is itself set up at program start, so this must not be called from
// another file's static initialiser. If two codes had the same value, the map would keep the first
// row and silently drop the second.
const std::map<uint32_t, result_words>& result_table() {
  static const std::map<uint32_t, result_words> table = {
      {control_result::ok, {"ok", ""}},
      {control_result::failed, {"failed", "the server could not do it: " + see_the_log}},
      {control_result::not_authenticated,
       {"not_authenticated", "the session is no longer logged in: run the command again to log in anew"}},
      {control_result::not_allowed,
       {"not_allowed",
        "this login may not do that: a room's remote access login reaches its own room only; use "
        "the server's remote control login, or --local on the server's machine"}},
      {control_result::unknown_room,
       {"unknown_room",
        "the server has no room of that name: plctl rooms lists its rooms, plctl room add NAME "
        "adds one"}},
      {control_result::room_not_online,
       {"room_not_online",
        "the room must be online for that: plctl room start ROOM signs it on, and plctl rooms "
        "shows state=online once it is"}},
      {control_result::room_offline,
       {"room_offline", "the room is offline: plctl room start ROOM signs it on, then try again"}},
      {control_result::room_not_offline,
       {"room_not_offline", "the room is running: plctl room stop ROOM stops it, then try again"}},
      {control_result::nothing_to_do,
       {"nothing_to_do",
        "nothing changed: it is so already (a room of that name exists, or the room is already "
        "started or stopped); plctl rooms shows the rooms and their states"}},
      {control_result::cert_write_error,
       {"cert_write_error",
        "the server could not write its certificate file into its profile folder: check the "
        "disk's free space and that the server's account may write there"}},
      {control_result::cert_load_error,
       {"cert_load_error",
        "the server could not load its certificate or key: the server's log names the file; "
        "replace it or make a new certificate"}},
      {control_result::bad_room_name, {"bad_room_name", "the name is refused: " + room_name_rule()}},
      {control_result::disk_failed,
       {"disk_failed",
        "the server could not write its files, and nothing changed: check the disk's free space and "
        "that the server's account may write the folder"}},
      {control_result::password_not_set,
       {"password_not_set",
        "the room has no logon password stored: give it with --logon-password PASSWORD "
        "(--save-password keeps it for the next start)"}},
      {control_result::cs_kicked,
       {"cs_kicked",
        "the Central Server did not take the room's sign-on: check the room's name and logon "
        "password; the server's log says what the Central Server answered"}},
      {control_result::signed_off,
       {"signed_off", "the room was stopped before its start finished: plctl room start ROOM starts it again"}},
  };
  return table;
}

}  // namespace

// The number always comes first, so a code without a row still tells the user something: it comes
// out as the number followed by "unknown".
std::string result_text(uint32_t code) {
  auto it = result_table().find(code);
  return std::to_string(code) + " " + (it != result_table().end() ? it->second.name : "unknown");
}

// Picks the advice for a whole command's result code. An empty folder means the caller does not
// know where the server keeps its files; only disk_failed looks at it, and for every other code it
// is ignored.
std::string result_next_step(uint32_t code, const std::string& folder) {
  if (code == control_result::ok) return std::string();
  auto it = result_table().find(code);
  // A code without a row still gets a sentence, so an empty result from this function means ok.
  // This differs from finish_next_step, which returns empty for a reason it does not know.
  if (it == result_table().end()) return "the server answered a code this plctl does not know: " + see_the_log;
  std::string step = it->second.next_step;
  // The only code whose advice depends on the machine. The table's text is used just for the
  // remote case; with a folder known, disk_failed_step writes the whole sentence itself.
  if (code == control_result::disk_failed) {
    // Over the network plctl cannot know the folder: it says where to find it.
    if (folder.empty())
      return step +
             " (its profile folder, or the room's folder in it: plctl link on the server's machine names the profile)";
    // A local session sees the server's folder and the disk it is on.
    std::error_code error;
    // The error_code overload does not throw. The code itself is not read: whatever keeps the
    // folder from being looked up leaves this false.
    const bool there = std::filesystem::is_directory(folder, error);
    // Both facts are measured here and handed over, so disk_failed_step touches no disk and its
    // words depend on its arguments alone.
    return disk_failed_step(folder, there, free_space_of(folder));
  }
  return step;
}

// Returns the free bytes and inodes, or nullopt when no folder on the way up could be measured.
// With /srv/pls/rooms/a where rooms is gone, the tries go a, rooms, then /srv/pls, which answers.
std::optional<disk_space> free_space_of(const std::string& folder) {
  // A folder that is gone is measured at the nearest one above it that is there: the same disk, most often.
  std::filesystem::path at(folder);
  // A relative path runs out by becoming empty: "a/b", "a", "". The limit of 64 steps bounds the
  // walk whatever the path looks like.
  for (int up = 0; up < 64 && !at.empty(); ++up, at = at.parent_path()) {
    struct statvfs fs {};
    // f_bavail and f_favail count what an unprivileged account may use, not the reserve kept for
    // root. Blocks are in units of f_frsize: 256 blocks of 4096 bytes make 1048576 bytes. The cast
    // comes before the multiplication so that the product is 64 bits wide even where the fields
    // are narrower.
    if (::statvfs(at.c_str(), &fs) == 0)
      return disk_space{static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize, static_cast<uint64_t>(fs.f_favail)};
    // The parent of "/" is "/" again and never empty, so without this the loop would measure the
    // root over and over until the limit.
    if (at == at.root_path()) break;
  }
  return std::nullopt;
}

// Tests the causes in a fixed order: full disk, missing folder, then access rights. When space is
// nullopt the full-disk test is skipped, and the answer rests on folder_there.
std::string disk_failed_step(const std::string& folder, bool folder_there, std::optional<disk_space> space) {
  const std::string failed = "the server could not write its files, and nothing changed: ";
  // A full disk is the likeliest cause and the one to name first: a room being added has no folder left
  // after the add is undone, so a missing folder alone proves nothing.
  if (space && (space->bytes < full_disk_bytes || space->files == 0)) {
    // A disk can have plenty of free bytes and still refuse new files because its inodes are used
    // up. The text names that, as the KiB figure beside it may then look large.
    const std::string inodes = space->files == 0 ? ", and no free inodes" : "";
    // The division rounds down, so 1536 bytes shows as 1 KiB and anything under 1024 bytes as 0
    // KiB.
    return failed + "the disk of " + folder + " is full (" + std::to_string(space->bytes / 1024) + " KiB free" +
           inodes + "): free some space there, then try again";
  }
  // Reached only when the disk has room or could not be measured, so here the missing folder is
  // the best explanation left.
  if (!folder_there)
    return failed + "its folder " + folder +
           " is gone (deleted or moved while the server runs); stop the server and start it again";
  // Rounded down as well: 5.5 MiB shows as 5. With no measurement the bracket is left out rather
  // than showing a zero.
  const std::string free =
      space ? " (its disk has " + std::to_string(space->bytes / (1024 * 1024)) + " MiB free)" : std::string();
  return failed + "check that the server's account may write the folder " + folder + free +
         "; the server's log names the error";
}

// Words for the refusal of a single item, such as a key, a nick or a ban. The codes come from
// several families but share one switch, so their values must stay distinct: a new constant equal
// to one already listed will not compile.
std::string failure_next_step(uint32_t code) {
  switch (code) {
    case control_refusal::unknown_key:
      return "the server has no such key here: plctl config get ROOM KEY lists the keys";
    case control_refusal::read_only: return "the key is read-only: the server sets it itself";
    case control_refusal::breaks_rule:
      return "the value breaks the key's rule: docs/configuration.md gives each key's range";
    // Worded apart from the table's row for the same code, since here one value was being written
    // and it keeps its old setting. No folder is passed in, so nothing is measured.
    case control_result::disk_failed:
      return "the server could not write the file, and the value stays as it was: check the disk's free space "
             "and the rights of the server's profile folder";
    case roles_manager::oplist_bad_nick: return "the nick is refused: a nick is " + nickname_rule();
    case roles_manager::oplist_bad_role: return "the role is refused: the roles are USER FRIEND OPERATOR OPPLUS OWNER";
    case BAN_BAD_NICK: return "a ban needs --nick N or --ip A, and a nick is " + nickname_rule();
    case BAN_BAD_ADDRESS: return "the ban's address is refused: --ip takes a dotted IPv4 address (10.0.0.1)";
    case BAN_BAD_MASK: return "the ban's mask is refused: --mask takes a dotted IPv4 mask (255.255.255.0)";
    case BAN_BAD_PERIOD: return "the ban's period is refused: --period -1 (no end) to 4";
    default: return "the server refused this item with a code this plctl does not know: " + see_the_log;
  }
}

// Turns the reason a session ended into advice. The lookup is by the reason's text, and an empty
// result means there is no advice for it, so a caller must be ready for that.
std::string finish_next_step(const std::string& reason) {
  using namespace client;
  // Set on the server's machine, over its local link.
  const std::string settings = "in its pl_server.conf (plctl --local config set - KEY VALUE on its machine)";
  // Filled once, on the first call, with settings copied into the rows that need it. The silence
  // limit is cut to whole seconds: 2500 ms would read as 2 s.
  static const std::map<std::string, std::string> steps = {
      {control_reason::not_supported_version,
       "the server speaks another version of the control link: use the plctl built with that server"},
      {control_reason::remote_control_disabled,
       "the server takes no consoles over the network: set remote_control_enabled=on, with remote_control_login "
       "and remote_control_password, " +
           settings + ", or use --local there"},
      {control_reason::ssl_not_initialized,
       "the server has no certificate it can use for TLS: its log names the file; plserver -g makes a new one"},
      {control_reason::login_or_password_not_set,
       "the server has no remote_control_login or remote_control_password: set both " + settings},
      {control_reason::wrong_logon,
       "check --login and --password: the server's remote_control_login and remote_control_password"},
      {control_reason::connection_timeout, "the server stopped waiting for this session: run the command again"},
      {control_reason::connection_closed,
       "the server closed the connection (it stopped or restarted): run the command again once it runs"},
      {control_reason::server_busy, "the server is busy with other logins, try again in a moment"},
      {reason_no_answer, "the server holds the local link but sent nothing for " +
                             std::to_string(ipc_interface::silence_limit_ms / 1000) +
                             " s: it may hang; its log says more, and a restart frees the link"},
      {reason_tls_closed, "the server ended the TLS connection: run the command again; the server's log says why"},
      {reason_tls_required,
       "what answered there did not start TLS, so no login was sent: check that --remote names the server's "
       "server_port"},
      {reason_certificate_changed,
       "the server shows another certificate than at the first login: if it was made anew on purpose, plctl "
       "sessions remove NAME (plctl sessions list shows it) lets the next login keep the new one"},
  };
  // The match is exact, including case: a reason with any detail added to it finds no row.
  auto it = steps.find(reason);
  return it == steps.end() ? std::string() : it->second;
}

}  // namespace pls
