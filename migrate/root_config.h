#pragma once
// The server's root configuration ("pl_server.conf" made from the installer's sample) and the
// installation identity ("pl_server.dat"). Free functions; called on the installer's thread.
#include <array>
#include <cstdint>
#include <string>

namespace pls {

inline constexpr const char* root_config_name = "pl_server.conf";
inline constexpr const char* root_config_sample_name = "pl_server.conf.sample";
inline constexpr const char* identity_name = "pl_server.dat";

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

// A new random identity: 16 bytes laid out as a GUID (version 4), false when no random bytes.
struct identity_guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
};
bool make_identity_guid(identity_guid& out);
// 32 lower-case hexadecimal digits in the order of the GUID's usual text form.
std::string identity_text(const identity_guid& guid);
// The four words that the server's reader makes of identity_text(guid).
std::array<uint32_t, 4> identity_words(const identity_guid& guid);

// The file bytes for an identity text: the 4-byte little-endian length of its Base64 form, then the
// RSA blocks made with `private_key_der`. Empty when the key is unusable.
std::string identity_file_bytes(const std::string& text, const std::string& private_key_der);

enum class identity_result { written, exists, no_folder, failed };
// Writes `common_folder` + "pl_server.dat" for a new identity unless the file exists already.
identity_result update_root_config_in(const std::string& common_folder, const std::string& private_key_der);

// The identity private key built into the plug-in (DER RSAPrivateKey).
const std::string& identity_private_key_der();

}  // namespace pls
