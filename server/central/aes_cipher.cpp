/*
 * Maps the link's numbered AES modes onto the OpenSSL wrapper aes_evp. A context must get its key
 * from aes_set_key, and its mode from the caller before a buffer call. Buffer and block operations
 * then meet in run, which refuses a context without a key.
 */
#include "server/central/aes_cipher.h"

#include <cstring>
#include <optional>

#include "engine/aes_evp.h"

namespace pls {

namespace {

// An unlisted number gives nothing, including the 0 of a fresh context, so a forgotten mode fails
// instead of picking one.
std::optional<aes_evp_mode> evp_mode(int32_t mode) {
  switch (mode) {
    case aes_ecb: return aes_evp_mode::ecb;
    case aes_cbc: return aes_evp_mode::cbc;
    case aes_cfb: return aes_evp_mode::cfb;
    case aes_ofb: return aes_evp_mode::ofb;
    case aes_ctr: return aes_evp_mode::ctr;
  }
  return std::nullopt;
}

bool run(const aes_context& context, aes_evp_mode mode, bool encrypt, const uint8_t* input, size_t length,
         uint8_t* output, const uint8_t* feedback) {
  if (context.key_bytes == 0) return false;
  return aes_evp(mode, encrypt, context.key, static_cast<size_t>(context.key_bytes),
                 mode == aes_evp_mode::ecb ? nullptr : feedback, input, length, output);
}

}  // namespace

void aes_set_key(aes_context& context, size_t key_length, const uint8_t* key) {
  const int32_t bytes = key_length >= 32 ? 32 : key_length >= 24 ? 24 : 16;
  // Clears what a longer earlier key would leave behind a shorter new one.
  std::memset(context.key, 0, sizeof context.key);
  std::memcpy(context.key, key, static_cast<size_t>(bytes));
  context.key_bytes = bytes;
  // 16, 24 and 32 bytes give 10, 12 and 14 rounds.
  context.rounds = bytes / 4 + 6;
}

bool aes_encrypt_block(const aes_context& context, const uint8_t in[16], uint8_t out[16]) {
  // One block is plain ECB whatever context.mode says, so a key is enough.
  return run(context, aes_evp_mode::ecb, true, in, 16, out, nullptr);
}

bool aes_decrypt_block(const aes_context& context, const uint8_t in[16], uint8_t out[16]) {
  return run(context, aes_evp_mode::ecb, false, in, 16, out, nullptr);
}

// Whole blocks only: trailing bytes are neither read nor written. OpenSSL works on a copy of the feedback
// block, so every call starts from the caller's block.
bool aes_encrypt_buffer(const aes_context& context, const uint8_t* input, size_t length, uint8_t* output,
                        const uint8_t feedback[16]) {
  const auto mode = evp_mode(context.mode);
  // Rounds down to whole blocks: 20 bytes become 16, 15 become 0.
  return mode && run(context, *mode, true, input, length / 16 * 16, output, feedback);
}

bool aes_decrypt_buffer(const aes_context& context, const uint8_t* input, size_t length, uint8_t* output,
                        const uint8_t feedback[16]) {
  const auto mode = evp_mode(context.mode);
  if (!mode) return false;
  // OFB and CTR decipher by enciphering the same key stream.
  const bool encrypt = *mode == aes_evp_mode::ofb || *mode == aes_evp_mode::ctr;
  return run(context, *mode, encrypt, input, length / 16 * 16, output, feedback);
}

}  // namespace pls
