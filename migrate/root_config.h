#pragma once
// The server's root configuration ("pl_server.conf" made from the installer's sample). Free functions;
// called on the installer's thread. The installation identity is server/main/identity's.
#include <string>

namespace pls {

inline constexpr const char* root_config_sample_name = "pl_server.conf.sample";

// `folder` with "\" read as "/", CR and LF removed at both ends, and a "/" appended when it is not
// empty and lacks one.
std::string normalize_folder(const std::string& folder);

// Copies the sample from `install_folder` to `data_folder` + "pl_server.conf" unless that exists, then
// sets rotate_logs=on, console_log_level=0 and log_level=0 in it, keeping its layout. Nothing when
// `data_folder` is empty. False when the file could not be written.
bool create_root_config_in(const std::string& install_folder, const std::string& data_folder);

// The identity private key built into the plug-in (DER RSAPrivateKey); the only holder of that half.
const std::string& identity_private_key_der();

}  // namespace pls
