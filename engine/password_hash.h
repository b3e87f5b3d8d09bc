#pragma once
// Stored form of passwords that are only ever compared (remote control, remote access, room and owner
// passwords): "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", salted PBKDF2-HMAC-SHA256.
// A stored value not in that form is a clear value from an older file; it is compared as it is and
// should be stored hashed at the next save. Every comparison takes the same time whatever the input.
// Free functions without shared state: any thread may call them.
#include <cstdint>
#include <string>

namespace pls {

// Iterations used for new hashes. Web administration checks the password on every request, so this is
// kept at a level that costs a few tens of milliseconds; stored values carry their own count.
constexpr uint32_t password_default_iterations = 100000;

// Hash of `password` with a fresh random salt of 16 bytes; empty when the random source fails.
std::string password_hash(const std::string& password, uint32_t iterations = password_default_iterations);

// Hash with a given salt (bytes); for tests and for checking known values.
std::string password_hash_with_salt(const std::string& password, const std::string& salt, uint32_t iterations);

// True when `stored` is a well-formed hash as written by password_hash.
bool password_is_hashed(const std::string& stored);

// True when `stored` starts as a hash does ("pbkdf2") but is not a well-formed one (cut short, edited):
// such a value is kept as it is and matches no password; it is never taken for a clear password.
bool password_is_damaged_hash(const std::string& stored);

// True when `given` is the password that `stored` holds: a hash is recomputed with its salt and
// iterations; a damaged hash matches nothing; any other stored value is a clear text compared as it is.
// Constant time in the bytes compared.
bool password_matches(const std::string& stored, const std::string& given);

// The check of a login whose account may not exist or have no password: `stored` is the account's
// stored value, null or empty when there is none. Every call does the work of one hash of the default
// strength (a missing account or a stored clear value is checked against a decoy as well), so neither
// a wrong name nor an unknown room answers sooner than a wrong password. False without a stored value.
bool password_check_login(const std::string* stored, const std::string& given);

// The value to keep on disk for `value`: unchanged when it is already a hash or empty (an empty value
// means "no password" to every reader), otherwise its hash.
std::string password_for_storage(const std::string& value);

}  // namespace pls
