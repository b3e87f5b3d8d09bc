#pragma once
// The installation identity ("pl_server.dat" in the machine-wide data folder): the installer plug-in
// writes it once with the private half of the identity key, the server reads it with the public half
// built into the program. Free functions; callers' threads.
#include <array>
#include <cstdint>
#include <string>

namespace pls {

inline constexpr const char* identity_file_name = "pl_server.dat";
inline constexpr size_t server_id_text_length = 32;

// ---- writer (the installer plug-in)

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
// The four words that parse_server_id makes of identity_text(guid).
std::array<uint32_t, 4> identity_words(const identity_guid& guid);

// The file bytes for an identity text: the 4-byte little-endian length of its Base64 form, then the
// RSA blocks made with `private_key_der`. Empty when the key is unusable.
std::string identity_file_bytes(const std::string& text, const std::string& private_key_der);

enum class identity_result { written, exists, no_folder, failed };
// Writes `common_folder` + "pl_server.dat" for a new identity unless the file exists already.
identity_result write_installation_identity(const std::string& common_folder, const std::string& private_key_der);

// ---- reader (the server)

// The public half of the identity key (DER RSAPublicKey), built into the program.
const std::string& identity_public_key();
// Reads and deciphers `folder` + "pl_server.dat" into `text`. False, with `error` saying why, when the
// file is unreadable, 4 bytes or shorter, or does not decipher to exactly 32 characters.
bool read_installation_identity(const std::string& folder, std::string& text, std::string& error);

// One byte from at most the first two characters of `text`: hexadecimal digits in either case; the
// first other character ends the conversion with the value reached.
uint8_t parse_hex_byte(const char* text);
// Four words from the first 32 characters of `text` (which the caller guarantees), eight characters a
// word, the first pair most significant.
void parse_server_id(const std::string& text, uint32_t id[4]);

}  // namespace pls
