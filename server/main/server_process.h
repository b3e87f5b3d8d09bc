#pragma once
// The entry of the server program: command line, folders, installation identity and the run modes
// (console, daemon, service). Runs on the process's main thread.
#include <cstdint>
#include <string>

#include "platform/profile_lock.h"
#include "server/identity/installation_identity.h"

namespace pls {

// What start-up settles before it acts; the service wrapper reads the same values in service mode.
struct startup_values {
  std::string profile_folder;  // ends in "/" (or is empty)
  std::string config_path;     // normally profile_folder + "pl_server.conf"
  std::string commands_path;   // the program's folder + "commands.inc"
  std::string server_id_text;  // the deciphered identity: 32 hexadecimal characters when valid
};

inline constexpr const char* commands_file_name = "commands.inc";
inline constexpr const char* daemon_window_class = "xplsServerCl";
inline constexpr const char* daemon_window_title = "xplsServerWn";
inline constexpr const char* service_name = "pelorin_server";
inline constexpr const char* profile_registry_key = "SOFTWARE\\Pelorin\\Pelorin Server";
inline constexpr const char* profile_registry_value = "LocalProfile";
// Printed by console and daemon modes once the server has stopped and saved its files.
inline constexpr const char* stopped_cleanly_line = "Pelorin Server stopped cleanly.";

// The program: returns the exit code (0, or -1 when an action or the start failed).
int server_main(int argc, char** argv);

// The machine-wide data folder + "Pelorin Server/", created when missing; empty on any failure.
std::string get_common_data_folder();
// True only when the service layer reports the server's service as running.
bool is_service_running();

// The refusal of a start on a profile folder another server holds, naming that server's pid when it
// said it.
std::string profile_in_use_line(const std::string& folder);
// The refusal of a start whose profile lock could not be taken for `why` (any result but acquired).
std::string profile_lock_refusal(const std::string& folder, profile_lock::result why);

// What start-up says of a profile folder that accounts besides the server's may write, each reason naming
// the folder and the chmod that makes it the server account's alone, and each caller giving its "Error: "
// or "Warning: ": `refusal` when every account may replace its files, for the server must not start on
// it; `warning` when its group may, or every account may add files to it (sticky). Both empty otherwise,
// also when the folder cannot be looked at (taking the profile lock then says why).
struct profile_folder_verdict {
  std::string refusal;
  std::string warning;
};
profile_folder_verdict check_profile_folder(const std::string& folder);

}  // namespace pls
