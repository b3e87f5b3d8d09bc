/*
 * Wraps OpenSSL ciphers, digests and HMACs, chosen by name, as three independent settings in one
 * object. A set call first clears its own setting and fills it again only on success, so after a
 * failure the matching operations return false. The cipher keeps one context per direction, keyed
 * once and restarted with an IV for each message. Names and keys are kept as well, which lets the
 * copy methods rebuild a setting through the ordinary set calls.
 */
#include "console/client/crypto_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pls {

// The providers are loaded once per process and stay loaded; concurrent first callers wait for
// that load, and later ones get its stored result.
bool load_legacy_ciphers() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // Loading any provider by hand stops OpenSSL from loading "default" by itself, so both are named.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    loaded = standard != nullptr && legacy != nullptr;
  });
  return loaded;
}

crypto_context::~crypto_context() { reset_all(); }

// Works on a fresh or half-built object too, because OpenSSL's free functions accept null.
// OPENSSL_cleanse() wipes the key in a way the compiler cannot drop as a dead store.
void crypto_context::reset_cipher() {
  EVP_CIPHER_CTX_free(encrypt_context_);
  EVP_CIPHER_CTX_free(decrypt_context_);
  encrypt_context_ = nullptr;
  decrypt_context_ = nullptr;
  cipher_ = nullptr;
  cipher_name_.clear();
  OPENSSL_cleanse(key_.data(), key_.size());
  key_length_ = 0;
}

void crypto_context::reset_digest() {
  EVP_MD_CTX_free(digest_context_);
  digest_context_ = nullptr;
  digest_type_ = nullptr;
  digest_name_.clear();
}

void crypto_context::reset_hmac() {
  hmac_name_.clear();
  hmac_type_ = nullptr;
  OPENSSL_cleanse(hmac_key_.data(), hmac_key_.size());
  hmac_key_length_ = 0;
}

void crypto_context::reset_all() {
  reset_cipher();
  reset_digest();
  reset_hmac();
}

// A null key asks for a random one: of `length` bytes, or of the cipher's default length when that
// is 0. The old cipher is gone even if the arguments are then rejected, and `key` must not point
// into this object's own key_, which is wiped first.
bool crypto_context::set_cipher(const char* name, const void* key, uint32_t length) {
  reset_cipher();
  if (length > max_key_size || (key != nullptr && length == 0) || name == nullptr) return false;
  if (!keyed_cipher(name, key, length)) {
    reset_cipher();
    return false;
  }
  return true;
}

// Fills the members as it goes and returns false midway on a failure; set_cipher() relies on that
// and clears what is left.
bool crypto_context::keyed_cipher(const char* name, const void* key, uint32_t length) {
  // The result is not tested here: a cipher whose provider is absent fails at EVP_CipherInit_ex()
  // below.
  load_legacy_ciphers();
  encrypt_context_ = EVP_CIPHER_CTX_new();
  decrypt_context_ = EVP_CIPHER_CTX_new();
  cipher_name_ = name;
  cipher_ = EVP_get_cipherbyname(name);
  if (encrypt_context_ == nullptr || decrypt_context_ == nullptr || cipher_ == nullptr) return false;

  if (key != nullptr) {
    std::copy_n(static_cast<const uint8_t*>(key), length, key_.begin());
  } else {
    if (length == 0) length = static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher_));
    if (length > max_key_size || !random_bytes(length, key_.data())) return false;
  }
  // Keeps the full length, not the shortened one used for keying, so copy_cipher() can pass on the
  // whole key.
  key_length_ = length;
  // A variable-length cipher is keyed with at most its default length of the key: saved files were
  // written that way (Blowfish takes the first 16 bytes of the store's 21-byte key). A shorter key is
  // used as it is. A fixed-length cipher takes only a key of its own length.
  uint32_t effective = length;
  // For example, a 32-byte key for AES-128 is rejected because 32 is not 16, while a 10-byte
  // Blowfish key stays at 10.
  const auto standard = static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher_));
  if (EVP_CIPHER_get_flags(cipher_) & EVP_CIPH_VARIABLE_LENGTH)
    effective = std::min(length, standard);
  else if (length != standard)
    return false;
  // The order matters: the cipher is selected without a key, then the key length is set, and only
  // then is the key scheduled, so that it is read at the chosen length.
  for (EVP_CIPHER_CTX* context : {encrypt_context_, decrypt_context_}) {
    const int encrypting = context == encrypt_context_ ? 1 : 0;
    if (EVP_CipherInit_ex(context, cipher_, nullptr, nullptr, nullptr, encrypting) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(effective)) != 1 ||
        EVP_CipherInit_ex(context, nullptr, nullptr, key_.data(), nullptr, encrypting) != 1)
      return false;
  }
  return true;
}

bool crypto_context::set_digest(const char* name) {
  reset_digest();
  if (name == nullptr) return false;
  const EVP_MD* type = EVP_get_digestbyname(name);
  if (type == nullptr) return false;
  digest_context_ = EVP_MD_CTX_new();
  // A trial start, so a digest that cannot run is refused now and not at first use.
  if (digest_context_ == nullptr || EVP_DigestInit_ex(digest_context_, type, nullptr) != 1) {
    reset_digest();
    return false;
  }
  digest_type_ = type;
  digest_name_ = name;
  return true;
}

bool crypto_context::set_hmac(const char* name, const void* key, uint32_t length) {
  reset_hmac();
  if (name == nullptr || length > max_hmac_key_size || (key != nullptr && length == 0)) return false;
  const EVP_MD* type = EVP_get_digestbyname(name);
  if (type == nullptr) return false;
  if (key != nullptr) {
    std::copy_n(static_cast<const uint8_t*>(key), length, hmac_key_.begin());
  } else {
    // With neither key nor length given, the random key is 16 bytes, whatever the digest.
    if (length == 0) length = 16;
    if (!random_bytes(length, hmac_key_.data())) return false;
  }
  hmac_key_length_ = length;
  // Set after the key is in place: a non-null type is what hmac() takes as ready.
  hmac_type_ = type;
  hmac_name_ = name;
  return true;
}

// `in` and `out` must be different strings, since `out` is cleared before `in` is read. On failure
// `out` stays empty. An IV of the wrong size fails even for empty input, while ECB ignores the IV
// altogether.
bool crypto_context::run_cipher(EVP_CIPHER_CTX* context, const std::string& in, std::string& out,
                                const std::string& iv) {
  out.clear();
  if (cipher_ == nullptr) return false;
  const uint8_t* start_iv = zero_iv_.data();
  if (!iv.empty() && EVP_CIPHER_get_mode(cipher_) != EVP_CIPH_ECB_MODE) {
    if (iv.size() != iv_length()) return false;
    start_iv = reinterpret_cast<const uint8_t*>(iv.data());
  }
  // Empty input gives empty output, with no padding block; encrypted_size(0) agrees.
  if (in.empty()) return true;
  // Restarts with the key already scheduled; only the IV is new.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, start_iv, -1) != 1) return false;
  // Leaves room for a padding block: 16 bytes under AES-CBC give 16 from the update and 16 from
  // the final call, 32 of the 33 reserved.
  std::vector<uint8_t> buffer(in.size() + block_size() + 1);
  int written = 0;
  int last = 0;
  if (EVP_CipherUpdate(context, buffer.data(), &written, reinterpret_cast<const uint8_t*>(in.data()),
                       static_cast<int>(in.size())) != 1)
    return false;
  // When decrypting with a padded block cipher, this is where bad padding or a truncated last
  // block is reported.
  if (EVP_CipherFinal_ex(context, buffer.data() + written, &last) != 1) return false;
  out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written + last));
  return true;
}

bool crypto_context::encrypt(const std::string& in, std::string& out, const std::string& iv) {
  return run_cipher(encrypt_context_, in, out, iv);
}

bool crypto_context::decrypt(const std::string& in, std::string& out, const std::string& iv) {
  return run_cipher(decrypt_context_, in, out, iv);
}

// Restarts the shared context on each call, so no state carries over between messages. `out` needs
// room for digest_size() bytes, and empty data is refused.
bool crypto_context::digest(const void* data, uint32_t length, void* out, uint32_t* out_length) {
  if (digest_type_ == nullptr || length == 0) return false;
  unsigned int size = 0;
  if (EVP_DigestInit_ex(digest_context_, digest_type_, nullptr) != 1 ||
      EVP_DigestUpdate(digest_context_, data, length) != 1 ||
      EVP_DigestFinal_ex(digest_context_, static_cast<unsigned char*>(out), &size) != 1)
    return false;
  if (out_length != nullptr) *out_length = size;
  return true;
}

bool crypto_context::digest(const std::string& in, std::string& out) {
  out.clear();
  uint8_t buffer[EVP_MAX_MD_SIZE];
  uint32_t size = 0;
  if (in.size() > UINT32_MAX || !digest(in.data(), static_cast<uint32_t>(in.size()), buffer, &size)) return false;
  out.assign(reinterpret_cast<const char*>(buffer), size);
  return true;
}

bool crypto_context::verify_digest(const void* data, uint32_t length, const void* expected, uint32_t expected_length) {
  uint8_t buffer[EVP_MAX_MD_SIZE];
  uint32_t size = 0;
  // With no digest set, an expected length of 0 passes the first test, but digest() then fails, so
  // nothing verifies.
  if (expected_length != digest_size() || !digest(data, length, buffer, &size)) return false;
  // CRYPTO_memcmp() takes the same time wherever the bytes differ, so timing does not tell how
  // much of a guess matched.
  return size == expected_length && CRYPTO_memcmp(buffer, expected, size) == 0;
}

bool crypto_context::verify_digest(const std::string& data, const std::string& expected) {
  if (data.size() > UINT32_MAX || expected.size() > UINT32_MAX) return false;
  return verify_digest(data.data(), static_cast<uint32_t>(data.size()), expected.data(),
                       static_cast<uint32_t>(expected.size()));
}

bool crypto_context::hmac(const std::string& in, std::string& out) {
  out.clear();
  if (hmac_type_ == nullptr || in.empty()) return false;
  uint8_t buffer[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(hmac_type_, hmac_key_.data(), static_cast<int>(hmac_key_length_),
           reinterpret_cast<const uint8_t*>(in.data()), in.size(), buffer, &size) == nullptr)
    return false;
  out.assign(reinterpret_cast<const char*>(buffer), size);
  return true;
}

bool crypto_context::verify_hmac(const std::string& data, const std::string& expected) {
  std::string mac;
  // The size test comes first, so the comparison never reads past the end of `expected`.
  return expected.size() == hmac_size() && hmac(data, mac) &&
         CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) == 0;
}

bool crypto_context::random_bytes(uint32_t n, void* out) {
  return n == 0 || RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) == 1;
}

bool crypto_context::random_string(uint32_t n, std::string& out) {
  out.clear();
  if (n == 0) return true;
  std::string bytes(n, '\0');
  // Filled in a local string, so `out` stays empty if the generator fails.
  if (!random_bytes(n, bytes.data())) return false;
  out = std::move(bytes);
  return true;
}

// Padding always adds between one byte and a full block: with 16-byte blocks, 5 becomes 16 and 16
// becomes 32. A block size of 1 means a stream-like cipher, whose output is as long as its input.
uint32_t crypto_context::encrypted_size(uint32_t n) const {
  const uint32_t block = block_size();
  if (block == 0 || n == 0) return 0;
  if (block == 1) return n;
  return n - n % block + block;
}

uint32_t crypto_context::digest_size() const {
  return digest_type_ == nullptr ? 0 : static_cast<uint32_t>(EVP_MD_get_size(digest_type_));
}

uint32_t crypto_context::block_size() const {
  return cipher_ == nullptr ? 0 : static_cast<uint32_t>(EVP_CIPHER_get_block_size(cipher_));
}

// Zero means that no IV is used, either for ECB or because no cipher is set.
uint32_t crypto_context::iv_length() const {
  if (cipher_ == nullptr || EVP_CIPHER_get_mode(cipher_) == EVP_CIPH_ECB_MODE) return 0;
  return static_cast<uint32_t>(EVP_CIPHER_get_iv_length(cipher_));
}

uint32_t crypto_context::hmac_size() const {
  return hmac_type_ == nullptr ? 0 : static_cast<uint32_t>(EVP_MD_get_size(hmac_type_));
}

// A source without a cipher counts as success and leaves this object's own cipher in place.
// Otherwise the same name and full key go through set_cipher(), which works out the same effective
// length.
bool crypto_context::copy_cipher(const crypto_context& other) {
  if (&other == this || other.cipher_name_.empty() || other.key_length_ == 0) return true;
  const std::array<uint8_t, max_key_size> key = other.key_;
  return set_cipher(other.cipher_name_.c_str(), key.data(), other.key_length_);
}

bool crypto_context::copy_digest(const crypto_context& other) {
  if (&other == this || other.digest_name_.empty()) return true;
  return set_digest(other.digest_name_.c_str());
}

bool crypto_context::copy_hmac(const crypto_context& other) {
  if (&other == this || other.hmac_name_.empty()) return true;
  const std::array<uint8_t, max_hmac_key_size> key = other.hmac_key_;
  return set_hmac(other.hmac_name_.c_str(), key.data(), other.hmac_key_length_);
}

// All or nothing on failure: if one part cannot be copied, the parts already copied are cleared
// too.
bool crypto_context::copy_all(const crypto_context& other) {
  if (&other == this) return true;
  if (copy_cipher(other) && copy_digest(other) && copy_hmac(other)) return true;
  reset_all();
  return false;
}

}  // namespace pls
