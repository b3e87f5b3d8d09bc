/*
 * Turns passwords into salted PBKDF2-HMAC-SHA256 texts and checks a given password against a
 * stored text, which may be a hash, a damaged hash or clear text. parse_hash draws that line with
 * a strict reading, and the public checks rest on it; derive does the costly work both for making
 * and for checking a hash. password_check_login stands on top of password_matches and adds a decoy
 * for accounts without a usable value. The decoy is the only state kept between calls, built at
 * the first login check.
 */
#include "engine/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pls {

namespace {

// The trailing '$' belongs to the prefix, so the iteration count starts right behind it.
constexpr const char* hash_prefix = "pbkdf2-sha256$";
// What every stored hash starts with, even one cut short after a few characters.
constexpr const char* damaged_hash_mark = "pbkdf2";
// Applies to new hashes only; parse_hash accepts salts of 1 to 64 bytes.
constexpr size_t salt_bytes = 16;
constexpr size_t hash_bytes = 32;
// A stored value is read from files an administrator may edit: bound what it can make us compute.
constexpr uint32_t max_iterations = 10000000;
constexpr size_t max_salt_bytes = 64;

std::string to_hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Accepts both cases although to_hex writes lower case; -1 marks a character that is no hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text is refused, which is how an empty salt or hash part makes parse_hash fail. On a bad
// digit `out` is left partly filled, so callers must not use it after false.
bool from_hex(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

struct parsed_hash {
  uint32_t iterations = 0;
  std::string salt;
  std::string hash;
};

// Fills `out` only on success; a refused text leaves it as it was.
bool parse_hash(const std::string& stored, parsed_hash& out) {
  const std::string prefix = hash_prefix;
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  // In "pbkdf2-sha256$1$73616c74$..." the prefix takes 14 characters, so iter_end is 15 and
  // salt_end 24, and the salt is the 8 characters from position 16.
  size_t iter_end = stored.find('$', prefix.size());
  if (iter_end == std::string::npos) return false;
  size_t salt_end = stored.find('$', iter_end + 1);
  if (salt_end == std::string::npos) return false;
  std::string iter_text = stored.substr(prefix.size(), iter_end - prefix.size());
  // Eight digits are enough for max_iterations and too few to overflow strtoul. The digit check
  // below is needed because strtoul itself would take a sign or leading spaces.
  if (iter_text.empty() || iter_text.size() > 8) return false;
  for (char c : iter_text)
    if (c < '0' || c > '9') return false;
  unsigned long iterations = std::strtoul(iter_text.c_str(), nullptr, 10);
  if (iterations < 1 || iterations > max_iterations) return false;
  parsed_hash result;
  result.iterations = static_cast<uint32_t>(iterations);
  if (!from_hex(stored.substr(iter_end + 1, salt_end - iter_end - 1), result.salt)) return false;
  if (result.salt.size() > max_salt_bytes) return false;
  // Takes the whole rest of the text, so a further '$' or trailing characters fail as hex.
  if (!from_hex(stored.substr(salt_end + 1), result.hash)) return false;
  if (result.hash.size() != hash_bytes) return false;
  out = std::move(result);
  return true;
}

// The array reference makes the compiler check the digest size. Both callers keep iterations
// within max_iterations, so the cast to int cannot overflow.
bool derive(const std::string& password, const std::string& salt, uint32_t iterations,
            unsigned char (&digest)[hash_bytes]) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                           static_cast<int>(iterations), EVP_sha256(), hash_bytes, digest) == 1;
}

}  // namespace

std::string password_hash_with_salt(const std::string& password, const std::string& salt, uint32_t iterations) {
  // The same bounds as in parse_hash, so that a hash made here can be read back; outside them the
  // result is empty.
  if (iterations < 1 || iterations > max_iterations || salt.empty() || salt.size() > max_salt_bytes) return "";
  unsigned char digest[hash_bytes];
  if (!derive(password, salt, iterations, digest)) return "";
  std::string out = hash_prefix;
  out += std::to_string(iterations);
  out += '$';
  out += to_hex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  out += '$';
  out += to_hex(digest, hash_bytes);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

namespace {

// A password nobody knows, for the decoy hash.
std::string random_bytes_text() {
  unsigned char bytes[16] = {};
  RAND_bytes(bytes, sizeof bytes);
  return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

}  // namespace

std::string password_hash(const std::string& password, uint32_t iterations) {
  unsigned char salt[salt_bytes];
  // Without random bytes there is no salt, so an empty text is returned instead of a hash.
  if (RAND_bytes(salt, sizeof salt) != 1) return "";
  return password_hash_with_salt(password, std::string(reinterpret_cast<char*>(salt), sizeof salt), iterations);
}

bool password_is_hashed(const std::string& stored) {
  parsed_hash parsed;
  return parse_hash(stored, parsed);
}

bool password_is_damaged_hash(const std::string& stored) {
  // compare looks at no more characters than `stored` has, so a text shorter than the mark, such
  // as "pbk", differs from it and counts as clear.
  return stored.compare(0, std::strlen(damaged_hash_mark), damaged_hash_mark) == 0 && !password_is_hashed(stored);
}

bool password_matches(const std::string& stored, const std::string& given) {
  parsed_hash parsed;
  if (parse_hash(stored, parsed)) {
    unsigned char digest[hash_bytes];
    if (!derive(given, parsed.salt, parsed.iterations, digest)) return false;
    // Reading hash_bytes from parsed.hash stays in bounds because parse_hash accepts only hashes
    // of exactly that size.
    bool same = CRYPTO_memcmp(digest, parsed.hash.data(), hash_bytes) == 0;
    OPENSSL_cleanse(digest, sizeof digest);
    return same;
  }
  // A hash that was damaged is no clear password: its text must not open the door.
  if (password_is_damaged_hash(stored)) return false;
  // A clear value from an older file. Comparing digests keeps the time independent of where the texts
  // differ and of their lengths.
  unsigned char a[SHA256_DIGEST_LENGTH];
  unsigned char b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), a);
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), b);
  return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

bool password_check_login(const std::string* stored, const std::string& given) {
  // A hash of a random password nobody knows: what a missing account is compared with.
  static const std::string decoy = password_hash(random_bytes_text());
  // An empty stored value must count as no password here: password_matches("", "") is true and
  // would let an empty password in.
  bool known = stored && !stored->empty();
  if (known && password_is_hashed(*stored)) return password_matches(*stored, given);
  password_matches(decoy, given);  // only the work counts: the decoy never lets anybody in
  return known && password_matches(*stored, given);
}

std::string password_for_storage(const std::string& value) {
  if (value.empty() || password_is_hashed(value)) return value;
  return password_hash(value);
}

}  // namespace pls
