#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/central/aes_cipher.h"
#include "server/central/binary_stream.h"

namespace pls {

// The two AES-256 contexts (sending, receiving) of one Central Server link and the sealed layout
// [u16 LE plain length][u16 LE cipher length][ciphertext]. Every message starts from the all-zero
// feedback block of its direction. Owned by one session (or the stand-in's connection); one thread.
class sealed_cipher {
 public:
  sealed_cipher();
  ~sealed_cipher();
  sealed_cipher(const sealed_cipher&) = delete;
  sealed_cipher& operator=(const sealed_cipher&) = delete;

  // Keys both contexts with the first 32 bytes of `key` and cipher feedback mode.
  void set_key(const uint8_t key[32]);

  // Pads to whole blocks (zeros) and enciphers; the plain length is the text's own length. None when the
  // cipher refused (no key set, or OpenSSL failed).
  std::optional<std::string> encrypt(const std::string& plaintext) const;
  // The first plain_length bytes. None when the ciphertext is not whole blocks, when the plain length is
  // beyond the deciphered data, or when the cipher refused.
  std::optional<std::string> decrypt(const std::string& ciphertext, uint16_t plain_length) const;

  enum class seal_result { sealed, too_long, refused };
  // The whole sealed layout appended to `sealed`; nothing is appended when it would not fit 16-bit
  // lengths (too_long) or the cipher refused (refused: nothing can be sealed under this key).
  seal_result seal(const std::string& plaintext, std::string& sealed) const;
  // Reads the sealed layout from the stream's cursor; false with an empty plaintext when malformed.
  bool unseal(binary_stream& stream, std::string& plaintext) const;

 private:
  aes_context send_;
  aes_context receive_;
  uint8_t send_feedback_[16] = {};
  uint8_t receive_feedback_[16] = {};
};

}  // namespace pls
