#pragma once
#include <cstddef>
#include <cstdint>

namespace pls {

// The block cipher of the Central Server link: AES (FIPS-197) for 128/192/256-bit keys, with the buffer
// modes selected by number; the block work is OpenSSL's (the processor's AES instructions where it has them,
// no key-dependent table lookups). A keyed context is only read by the buffer and block operations, so it
// may be shared between threads; aes_set_key must not run while it is in use. A thread that used the key
// keeps a copy until it uses another or ends (engine/aes_evp.h), also after the owner wipes the context.
enum aes_mode : int32_t { aes_ecb = 1, aes_cbc = 2, aes_cfb = 3, aes_ofb = 5, aes_ctr = 6 };

struct aes_context {
  uint8_t key[32] = {};   // the key bytes in use (key_bytes of them)
  int32_t key_bytes = 0;  // 16, 24 or 32; 0 before aes_set_key
  int32_t rounds = 0;
  int32_t mode = 0;
};

// 32 bytes or more: AES-256 from the first 32; 24 to 31: AES-192; shorter: AES-128 from the first 16
// (the caller supplies at least 16). The mode is not touched.
void aes_set_key(aes_context& context, size_t key_length, const uint8_t* key);
// Each operation is false when it did nothing usable: the context has no key (or one OpenSSL does not
// take), its mode is unknown, or OpenSSL refused; the output is then not to be sent or read.
bool aes_encrypt_block(const aes_context& context, const uint8_t in[16], uint8_t out[16]);
bool aes_decrypt_block(const aes_context& context, const uint8_t in[16], uint8_t out[16]);
// Process length / 16 whole blocks in the context's mode; trailing bytes are neither read nor written
// (fewer than 16 bytes: nothing to do, true with a key). The feedback block is only read: every call
// starts from the caller's block. Input and output may be the same buffer.
bool aes_encrypt_buffer(const aes_context& context, const uint8_t* input, size_t length, uint8_t* output,
                        const uint8_t feedback[16]);
bool aes_decrypt_buffer(const aes_context& context, const uint8_t* input, size_t length, uint8_t* output,
                        const uint8_t feedback[16]);

}  // namespace pls
