#include "engine/aes_evp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace pls {

namespace {

// The ciphers fetched once: OpenSSL would otherwise look each one up in its providers at every call.
struct fetched_ciphers {
  // [mode][key size: 16, 24, 32]
  EVP_CIPHER* cipher[5][3] = {};
  fetched_ciphers() {
    static const char* const names[5][3] = {{"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"},
                                            {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"},
                                            {"AES-128-CFB", "AES-192-CFB", "AES-256-CFB"},
                                            {"AES-128-OFB", "AES-192-OFB", "AES-256-OFB"},
                                            {"AES-128-CTR", "AES-192-CTR", "AES-256-CTR"}};
    for (int m = 0; m < 5; ++m)
      for (int k = 0; k < 3; ++k) cipher[m][k] = EVP_CIPHER_fetch(nullptr, names[m][k], nullptr);
  }
  ~fetched_ciphers() {
    for (auto& row : cipher)
      for (EVP_CIPHER* c : row) EVP_CIPHER_free(c);
  }
};

const EVP_CIPHER* cipher_for(aes_evp_mode mode, size_t key_bytes) {
  static const fetched_ciphers fetched;
  const int size = key_bytes == 16 ? 0 : key_bytes == 24 ? 1 : key_bytes == 32 ? 2 : -1;
  if (size < 0) return nullptr;
  return fetched.cipher[static_cast<int>(mode)][size];
}

// One context per thread, reused; keyed again only when the cipher, the key or the direction changes,
// since keying costs more than a short message's blocks. The key it holds is cleansed when replaced.
struct thread_cipher {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = nullptr;
  uint8_t key[32] = {};
  bool encrypt = false;
  ~thread_cipher() {
    OPENSSL_cleanse(key, sizeof key);
    EVP_CIPHER_CTX_free(context);
  }
  bool start(const EVP_CIPHER* c, const uint8_t* k, size_t key_bytes, const uint8_t* iv, bool enc) {
    if (!context) return false;
    if (c == cipher && enc == encrypt && CRYPTO_memcmp(k, key, key_bytes) == 0) {
      // Same key: only the feedback block starts afresh.
      return EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, enc ? 1 : 0) == 1;
    }
    cipher = nullptr;
    if (EVP_CipherInit_ex(context, c, nullptr, k, iv, enc ? 1 : 0) != 1) return false;
    EVP_CIPHER_CTX_set_padding(context, 0);
    OPENSSL_cleanse(key, sizeof key);
    std::memcpy(key, k, key_bytes);
    cipher = c;
    encrypt = enc;
    return true;
  }
};

}  // namespace

bool aes_evp(aes_evp_mode mode, bool encrypt, const uint8_t* key, size_t key_bytes, const uint8_t* iv,
             const uint8_t* in, size_t length, uint8_t* out) {
  const EVP_CIPHER* cipher = cipher_for(mode, key_bytes);
  thread_local thread_cipher state;
  if (!cipher || length % 16 != 0 || !state.start(cipher, key, key_bytes, iv, encrypt)) return false;
  // OpenSSL counts in int: a longer buffer goes in pieces of whole blocks, the feedback carried on.
  constexpr size_t piece = size_t{1} << 30;
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(piece, length - done);
    int written = 0;
    if (EVP_CipherUpdate(state.context, out + done, &written, in + done, static_cast<int>(n)) != 1) {
      state.cipher = nullptr;
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace pls
