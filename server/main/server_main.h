#pragma once
// The entry of the server program: command line, folders, installation identity and the run modes
// (console, daemon, service). Runs on the process's main thread.
#include <cstdint>
#include <string>

namespace pls {

// What start-up settles before it acts; the service wrapper reads the same values in service mode.
struct startup_values {
  std::string profile_folder;   // ends in "/" (or is empty)
  std::string config_path;      // normally profile_folder + "pl_server.conf"
  std::string commands_path;    // the program's folder + "commands.inc"
  std::string server_id_text;   // the deciphered identity: 32 hexadecimal characters when valid
};

inline constexpr const char* config_file_name = "pl_server.conf";
inline constexpr const char* identity_file_name = "pl_server.dat";
inline constexpr const char* commands_file_name = "commands.inc";
inline constexpr const char* certificate_file_name = "cert.pem";
inline constexpr const char* daemon_window_class = "xplsServerCl";
inline constexpr const char* daemon_window_title = "xplsServerWn";
inline constexpr const char* service_name = "pelorin_server";
inline constexpr const char* profile_registry_key = "SOFTWARE\\Pelorin\\Pelorin Server";
inline constexpr const char* profile_registry_value = "LocalProfile";
inline constexpr size_t server_id_text_length = 32;

// The program: returns the exit code (0, or -1 when an action or the start failed).
int server_main(int argc, char** argv);

// One byte from at most the first two characters of `text`: hexadecimal digits in either case; the
// first other character ends the conversion with the value reached.
uint8_t parse_hex_byte(const char* text);
// Four words from the first 32 characters of `text` (which the caller guarantees), eight characters a
// word, the first pair most significant.
void parse_server_id(const std::string& text, uint32_t id[4]);
// The machine-wide data folder + "Pelorin Server/", created when missing; empty on any failure.
std::string get_common_data_folder();
bool file_exists(const std::string& path);
// True only when the service layer reports the server's service as running.
bool is_service_running();

// The public half of the installation identity key (DER RSAPublicKey), built into the program.
const std::string& identity_public_key();
// Reads and deciphers `folder` + "pl_server.dat" into `text`. False, with `error` saying why, when the
// file is unreadable, 4 bytes or shorter, or does not decipher to exactly 32 characters.
bool read_installation_identity(const std::string& folder, std::string& text, std::string& error);

}  // namespace pls
