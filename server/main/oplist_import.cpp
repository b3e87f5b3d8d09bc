/*
 * Runs the command-line import of an op list into one room. Three checks for a running server come
 * first (service, daemon window, profile lock), and only then is the argument split and the merge
 * handed to import_oplist_into_room. The remaining code turns the result into one line of text and
 * an exit code.
 */
#include "server/main/oplist_import.h"

#include <cstdio>
#include <vector>

#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/message_window.h"
#include "platform/profile_lock.h"
#include "server/main/server_process.h"
#include "server/rooms/oplist_import_file.h"
#include "server/rooms/profile_files.h"
#include "server/rooms/room_folder.h"

namespace pls {

namespace {

constexpr int exit_ok = 0;
// As a POSIX exit status, -1 reaches the shell as 255.
constexpr int exit_failed = -1;

// Splits at every "," and " " without merging neighbours.
std::vector<std::string> split_argument(const std::string& text) {
  // Starting with one part makes n separators give n + 1 parts: "a,b" gives two, but "a, b" gives
  // "a", "" and "b". A file path or room name can therefore contain neither separator.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ',' || c == ' ')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

int run_oplist_import(const std::string& profile_folder, const std::string& argument) {
  if (is_service_running()) {
    std::fputs("Server is running as system service. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  if (window_exists(daemon_window_class, daemon_window_title)) {
    std::fputs("Server is running. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  // A server in any mode holds the profile's lock; its files must not change under it.
  std::string lock_folder = profile_folder.empty() ? std::string("./") : profile_folder;
  // An empty profile folder is the current one: the lock is looked up under "./", while the paths
  // below go without a prefix.
  if (profile_lock::is_held(lock_folder)) {
    std::fputs("Server is running. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  std::vector<std::string> parts = split_argument(argument);
  if (parts.size() != 2) {
    std::fputs("Valid parameters are: filename,roomname\n", stderr);
    return exit_failed;
  }
  const std::string& file = parts[0];
  const std::string& room = parts[1];
  std::string room_config = profile_folder + room + "/" + room_config_file_name;
  // Only `imported` leaves the switch, and leaving it means success; a new result needs a case
  // that returns exit_failed.
  switch (import_oplist_into_room(profile_folder, room, file)) {
    case room_oplist_import::imported: break;
    case room_oplist_import::no_room:
      std::fprintf(stderr, "Unable to find %s room configuration file\n", room_config.c_str());
      return exit_failed;
    case room_oplist_import::no_file:
      std::fprintf(stderr, "Unable to find %s oplist file to import\n", file.c_str());
      return exit_failed;
    case room_oplist_import::nothing_to_import:
      std::fputs("Unable to migrate oplist - nothing to import\n", stderr);
      return exit_failed;
    case room_oplist_import::config_not_written:
      std::fprintf(stderr, "Error: cannot write %s: %s\n", room_config.c_str(),
                   last_write_error().empty() ? "no reason given" : last_write_error().c_str());
      return exit_failed;
    case room_oplist_import::folder_refused:
      std::fprintf(stderr, "Error: the room's folder is not used: %s\n",
                   room_folder_fault(profile_folder + room).c_str());
      return exit_failed;
  }
  std::printf("Oplist successfully migrated\n");
  return exit_ok;
}

}  // namespace pls
