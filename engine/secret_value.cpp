#include "engine/secret_value.h"

#include <cstdint>
#include <random>
#include <vector>

#include <openssl/crypto.h>

#include "engine/rijndael.h"
#include "engine/secret_key_material.h"

namespace pls {

namespace {

constexpr size_t cipher_block = 16;
// Longest stored form that is read back; longer ones come from texts above 4030 characters.
constexpr size_t max_stored_length = 8095;

// The key is rebuilt for every call and wiped after it, so it never sits whole in memory for long.
// A generator object of our own: reseeding the process-wide C generator would disturb its other users.
struct secret_key {
  uint8_t bytes[16];
  secret_key() {
    std::mt19937 gen(secret_key_seed);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>((gen() % 255) ^ secret_key_table[i]);
  }
  ~secret_key() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Wipes a buffer that held plain text before it is freed.
struct wiped_buffer {
  std::vector<uint8_t> data;
  explicit wiped_buffer(size_t n) : data(n, 0) {}
  ~wiped_buffer() {
    if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
  }
};

// Value of an upper-case hexadecimal digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool secret_encrypt(const std::string& plain, std::string& out_hex) {
  if (plain.empty()) {
    out_hex.clear();
    return true;
  }
  if (plain.find('\0') != std::string::npos) return false;
  const size_t n = plain.size();
  const size_t total = (n + 2 + cipher_block - 1) / cipher_block * cipher_block;
  wiped_buffer padded(total);
  std::copy(plain.begin(), plain.end(), padded.data.begin());
  // padded[n] and padded[n + 1] stay 0; so does padded[n + 2] when padding follows. The padding bytes
  // only make equal texts differ; they are not part of the value.
  if (n + 2 < total) {
    std::mt19937 pad(std::random_device{}());
    for (size_t i = n + 3; i < total; ++i) padded.data[i] = static_cast<uint8_t>(pad() % 255);
  }
  std::vector<uint8_t> cipher(total);
  try {
    secret_key key;
    const uint8_t zero_chain[cipher_block] = {};
    CRijndael aes;
    aes.set_key(key.bytes, zero_chain, 16, 16);
    aes.encrypt(padded.data.data(), cipher.data(), total, CRijndael::ECB);
  } catch (int) {
    return false;
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(total * 2);
  for (uint8_t b : cipher) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  out_hex = std::move(hex);
  return !out_hex.empty();
}

bool secret_decrypt(const std::string& hex, std::string& out_plain) {
  if (hex.empty()) {
    out_plain.clear();
    return true;
  }
  if (hex.size() % cipher_block != 0 || hex.size() > max_stored_length) return false;
  const size_t count = hex.size() / 2;
  std::vector<uint8_t> cipher(count);
  for (size_t i = 0; i < count; ++i) {
    // A pair is read digit by digit; a character outside 0-9 A-F ends it with what was read so far.
    int value = 0;
    for (size_t j = 0; j < 2; ++j) {
      int d = hex_digit(hex[2 * i + j]);
      if (d < 0) break;
      value = value * 16 + d;
    }
    cipher[i] = static_cast<uint8_t>(value);
  }
  wiped_buffer plain(count);
  try {
    secret_key key;
    const uint8_t zero_chain[cipher_block] = {};
    CRijndael aes;
    aes.set_key(key.bytes, zero_chain, 16, 16);
    aes.decrypt(cipher.data(), plain.data.data(), count, CRijndael::ECB);
  } catch (int) {
    return false;
  }
  size_t end = 0;
  while (end < count && plain.data[end] != 0) ++end;
  out_plain.assign(reinterpret_cast<const char*>(plain.data.data()), end);
  return !out_plain.empty();
}

}  // namespace pls
