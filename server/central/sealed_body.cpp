/*
 * Seals and opens message bodies with one AES context per direction. seal() pads and enciphers
 * through encrypt() and puts both lengths in front; unseal() reads the lengths, checks them and
 * hands the block data to decrypt(). set_key must come first, since a cipher without a key
 * refuses. The methods that process messages are const and leave the feedback blocks unchanged, so
 * no message depends on an earlier one.
 */
#include "server/central/sealed_body.h"

#include <openssl/crypto.h>

#include <utility>

namespace pls {

sealed_cipher::sealed_cipher() { send_.mode = receive_.mode = aes_cfb; }

sealed_cipher::~sealed_cipher() {
  // The schedules are the link's key in another form.
  OPENSSL_cleanse(&send_, sizeof send_);
  OPENSSL_cleanse(&receive_, sizeof receive_);
}

void sealed_cipher::set_key(const uint8_t key[32]) {
  aes_set_key(send_, 32, key);
  aes_set_key(receive_, 32, key);
  send_.mode = receive_.mode = aes_cfb;
}

std::optional<std::string> sealed_cipher::encrypt(const std::string& plaintext) const {
  std::string buffer = plaintext;
  // Rounds up to whole blocks: 17 bytes become 32, 16 stay 16 and 0 stay 0.
  buffer.resize((plaintext.size() + 15) / 16 * 16, '\0');
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  if (!aes_encrypt_buffer(send_, data, buffer.size(), data, send_feedback_)) {
    // What is left may be the padded plaintext itself.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return std::nullopt;
  }
  return buffer;
}

std::optional<std::string> sealed_cipher::decrypt(const std::string& ciphertext, uint16_t plain_length) const {
  if (ciphertext.size() % 16 != 0 || plain_length > ciphertext.size()) return std::nullopt;
  std::string buffer(ciphertext.size(), '\0');
  if (!aes_decrypt_buffer(receive_, reinterpret_cast<const uint8_t*>(ciphertext.data()), ciphertext.size(),
                          reinterpret_cast<uint8_t*>(buffer.data()), receive_feedback_))
    return std::nullopt;
  // Cuts off the padding. The check above ensures that this only ever shortens the buffer.
  buffer.resize(plain_length);
  return buffer;
}

sealed_cipher::seal_result sealed_cipher::seal(const std::string& plaintext, std::string& sealed) const {
  // The padded size is what must fit: 65530 bytes pad to 65536 and are refused, while 65520 is the
  // longest text that passes. The casts below therefore lose nothing.
  if (!fits_u16((plaintext.size() + 15) / 16 * 16)) return seal_result::too_long;
  std::optional<std::string> cipher = encrypt(plaintext);
  if (!cipher) return seal_result::refused;
  binary_stream s;
  s.write_u16_le(static_cast<uint16_t>(plaintext.size()));
  s.write_u16_le(static_cast<uint16_t>(cipher->size()));
  s.write_bytes(*cipher);
  sealed += s.bytes;
  return seal_result::sealed;
}

bool sealed_cipher::unseal(binary_stream& stream, std::string& plaintext) const {
  plaintext.clear();
  uint16_t plain_length = stream.read_u16_le();
  uint16_t cipher_length = stream.read_u16_le();
  // On this failure the cursor stays just behind the two lengths; past this check it moves over
  // the ciphertext even if decrypt() then refuses.
  if (cipher_length % 16 != 0 || cipher_length > stream.available()) return false;
  std::string cipher;
  if (cipher_length) cipher = stream.bytes.substr(stream.read_pos, cipher_length);
  stream.read_pos += cipher_length;
  std::optional<std::string> plain = decrypt(cipher, plain_length);
  if (!plain) return false;
  plaintext = std::move(*plain);
  return true;
}

}  // namespace pls
