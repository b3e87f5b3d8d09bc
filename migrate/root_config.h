#pragma once
// The server's root configuration ("pl_server.conf" made from the installer's sample). Free functions;
// called on the installer's thread. The installation identity is server/identity's.
#include <string>

namespace pls {

inline constexpr const char* root_config_sample_name = "pl_server.conf.sample";

// `folder` with "\" read as "/", CR and LF removed at both ends, and a "/" appended when it is not
// empty and lacks one.
std::string normalize_folder(const std::string& folder);

// Copies the sample from `install_folder` to `data_folder` + "pl_server.conf" (mode 0600) unless that
// exists, then sets rotate_logs=on, console_log_level=0 and log_level=0 in it, keeping its layout. Without
// an existing file or a sample nothing is written: a stub of three keys would be kept by every later call
// with the right folder. False, with the reason in the install log, when nothing or not all was written;
// nothing at all when `data_folder` is empty.
bool create_root_config_in(const std::string& install_folder, const std::string& data_folder);

enum class copy_result { copied, exists, no_source, failed };
// Copies `from` to `to` with `mode` (not the source's: a world-readable sample becomes a file that will hold
// secrets). An existing `to` is never replaced; a reader never sees half a copy.
copy_result copy_new_file(const std::string& from, const std::string& to, unsigned mode);

// The identity private key built into the plug-in (DER RSAPrivateKey); the only holder of that half.
const std::string& identity_private_key_der();

}  // namespace pls
