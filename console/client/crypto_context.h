#pragma once
#include <array>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace pls {

// Makes the ciphers that OpenSSL 3 keeps apart from its default set (Blowfish among them) available
// to lookups by name, by loading the "legacy" provider beside the "default" one into the process's
// library context. Idempotent and thread-safe; false when either provider cannot be loaded.
bool load_legacy_ciphers();

// One symmetric cipher with its key, one message digest and one HMAC, each chosen by its OpenSSL name,
// with whole-buffer operations on byte strings. One object per user; not shared between threads
// without outside locking.
class crypto_context {
 public:
  static constexpr uint32_t max_key_size = 32;
  static constexpr uint32_t max_hmac_key_size = 32;
  static constexpr uint32_t max_iv_size = 16;
  static constexpr uint32_t max_digest_size = 64;
  static constexpr uint32_t max_hmac_size = 64;

  crypto_context() = default;
  ~crypto_context();
  crypto_context(const crypto_context&) = delete;
  crypto_context& operator=(const crypto_context&) = delete;

  // Without a key, `length` random bytes (the cipher's default key length for 0) become the key.
  // A cipher of variable key length uses at most its default length of the key: Blowfish takes the
  // first 16 bytes of a longer key, and saved files rely on it. A fixed-length cipher needs its length.
  bool set_cipher(const char* name, const void* key, uint32_t length);
  bool set_digest(const char* name);
  // Without a key, `length` random bytes (16 for 0) become the key.
  bool set_hmac(const char* name, const void* key, uint32_t length);

  // The IV counts only for a mode other than ECB and must then have the cipher's IV length; an empty
  // IV means all zero. Empty input gives empty output. Standard block padding.
  bool encrypt(const std::string& in, std::string& out, const std::string& iv = "");
  bool decrypt(const std::string& in, std::string& out, const std::string& iv = "");
  // False without a digest or for empty input.
  bool digest(const std::string& in, std::string& out);
  bool digest(const void* data, uint32_t length, void* out, uint32_t* out_length);
  bool verify_digest(const void* data, uint32_t length, const void* expected, uint32_t expected_length);
  bool verify_digest(const std::string& data, const std::string& expected);
  bool hmac(const std::string& in, std::string& out);
  bool verify_hmac(const std::string& data, const std::string& expected);

  static bool random_bytes(uint32_t n, void* out);
  static bool random_string(uint32_t n, std::string& out);

  // The ciphertext length for `n` bytes of plaintext; 0 without a cipher or for 0.
  uint32_t encrypted_size(uint32_t n) const;
  uint32_t digest_size() const;
  uint32_t block_size() const;
  // 0 for ECB or without a cipher.
  uint32_t iv_length() const;
  uint32_t hmac_size() const;

  const std::string& cipher_name() const { return cipher_name_; }
  const std::string& digest_name() const { return digest_name_; }
  const std::string& hmac_name() const { return hmac_name_; }
  std::string key() const { return std::string(reinterpret_cast<const char*>(key_.data()), key_length_); }
  std::string hmac_key() const {
    return std::string(reinterpret_cast<const char*>(hmac_key_.data()), hmac_key_length_);
  }
  uint32_t key_length() const { return key_length_; }
  uint32_t hmac_key_length() const { return hmac_key_length_; }

  bool copy_cipher(const crypto_context& other);
  bool copy_digest(const crypto_context& other);
  bool copy_hmac(const crypto_context& other);
  // Any failure resets everything.
  bool copy_all(const crypto_context& other);

  void reset_cipher();
  void reset_digest();
  void reset_hmac();
  void reset_all();

 private:
  bool run_cipher(EVP_CIPHER_CTX* context, const std::string& in, std::string& out, const std::string& iv);
  bool keyed_cipher(const char* name, const void* key, uint32_t length);

  std::string cipher_name_;
  const EVP_CIPHER* cipher_ = nullptr;
  std::array<uint8_t, max_key_size> key_{};
  uint32_t key_length_ = 0;
  EVP_CIPHER_CTX* encrypt_context_ = nullptr;
  EVP_CIPHER_CTX* decrypt_context_ = nullptr;
  std::array<uint8_t, max_iv_size> zero_iv_{};

  std::string digest_name_;
  const EVP_MD* digest_type_ = nullptr;
  EVP_MD_CTX* digest_context_ = nullptr;

  std::string hmac_name_;
  const EVP_MD* hmac_type_ = nullptr;
  std::array<uint8_t, max_hmac_key_size> hmac_key_{};
  uint32_t hmac_key_length_ = 0;
};

}  // namespace pls
