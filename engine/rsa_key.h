#pragma once
#include <cstdint>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace pls {

// What the raw RSA transform makes of a text: whole blocks of the key's size, and the length of the
// Base64 text they carry.
struct rsa_blob {
  std::string data;
  uint32_t length = 0;
};

// One RSA key with its DER encodings (PKCS #1 RSAPublicKey and RSAPrivateKey), and the program's own
// transform: a text is turned into Base64 and the Base64 characters go through raw RSA without padding,
// block by block. Keys below 512 bits (the client protocol's key exchange) are generated here too.
// One object per user; used by one thread at a time (a key made ahead is handed to its user's thread).
class rsa_key {
 public:
  rsa_key();
  ~rsa_key();
  rsa_key(const rsa_key&) = delete;
  rsa_key& operator=(const rsa_key&) = delete;

  // A new key of `bits` bits (at least 32) with public exponent 65537; exports both DER texts.
  bool generate(int bits);

  std::string public_key() const { return public_der_; }
  std::string private_key() const { return private_der_; }
  void set_public_key(const std::string& der) { public_der_ = der; }
  void set_private_key(const std::string& der) { private_der_ = der; }

  // Build the key from the DER text set before; false (and no key) when it does not decode.
  bool init_from_pub_key();
  bool init_from_priv_key();

  bool has_key() const { return key_ != nullptr; }
  // The key itself (null without one), for checks of what was generated or loaded.
  const EVP_PKEY* evp_key() const { return key_; }
  int bits() const { return bits_; }
  // Block size of the transform: the modulus length in bytes (0 without a key).
  int block_size() const;

  // Private-key primitive over the Base64 form of `text`; {empty, 0} without a key or for an empty text.
  rsa_blob private_encrypt(const std::string& text) const;
  // Public-key primitive over the blob's blocks, then Base64 decoding: reads what private_encrypt made
  // with the matching private key. The empty text without a key, for a blob that is not a whole number
  // of blocks, or whose data is shorter than its length.
  std::string public_decrypt(const rsa_blob& blob) const;
  // Public-key primitive over the Base64 form of `text` (what a peer does with our public key).
  rsa_blob public_encrypt(const std::string& text) const;
  // Private-key inverse of public_encrypt.
  std::string private_decrypt(const rsa_blob& blob) const;

  // The bare primitives over the bytes of a blob, without Base64: every block of the key's size up to
  // the one that covers `length` goes through raw RSA (a block whose value is not below the modulus
  // keeps its bytes); the result holds those blocks and the blob's length. {empty, 0} without a key, for
  // a length of 0, or when the data holds fewer whole blocks than the length needs.
  rsa_blob raw_public(const rsa_blob& blob) const;
  rsa_blob raw_private(const rsa_blob& blob) const;

 private:
  enum class primitive { private_op, public_op };
  rsa_blob transform_encode(const std::string& text, primitive op) const;
  std::string transform_decode(const rsa_blob& blob, primitive op) const;
  rsa_blob transform_raw(const rsa_blob& blob, primitive op) const;
  bool apply(primitive op, bool encode, uint8_t* block) const;
  void free_key();

  EVP_PKEY* key_ = nullptr;
  int bits_ = 0;
  std::string public_der_;
  std::string private_der_;
};

}  // namespace pls
