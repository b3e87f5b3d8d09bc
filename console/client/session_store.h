#pragma once
// The saved-session store "session.dat": the saved sessions as one tagged packet {1 count, 2.. one
// serialized session each, in name order}, followed by its SHA-1 digest, enciphered with Blowfish-ECB
// under the store key (store_key.h). An empty file stands for no saved session.
// Free functions on bytes; the client manager reads and writes the file. Any thread, one cipher each.
#include <cstdint>
#include <string>
#include <vector>

#include "console/client/crypto_context.h"

namespace pls {

// Results of reading a store.
inline constexpr int32_t store_loaded = 0;
inline constexpr int32_t store_not_found = 1;        // missing, unreadable, or not a container
inline constexpr int32_t store_not_deciphered = -1;  // no cipher, cannot be deciphered, or a bad digest

// Results of writing a store.
inline constexpr int32_t store_written = 0;
inline constexpr int32_t store_not_written = 1;      // the file cannot be written
inline constexpr int32_t store_not_enciphered = -1;  // no cipher, or digest or encryption failed
inline constexpr int32_t store_kept_unreadable = 2;  // an unreadable file was left as it is

// The store's cipher ("bf-ecb" under the key built from `key_text`) and digest ("sha1").
bool set_up_store_cipher(crypto_context& cipher, const char* key_text);

// The serialized sessions inside a store file's bytes. The count is trusted only as far as the
// records present; a listed record that is missing comes back empty.
int32_t open_store(crypto_context& cipher, const std::string& file, std::vector<std::string>& records);

// The file's bytes for these serialized sessions (empty for none).
int32_t seal_store(crypto_context& cipher, const std::vector<std::string>& records, std::string& file);

}  // namespace pls
