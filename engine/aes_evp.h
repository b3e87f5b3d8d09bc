#pragma once
// AES block work done by OpenSSL, for the project's own cipher interfaces (the Central Server link's
// modes, the 16-byte-block form of CRijndael): the processor's AES instructions where it has them, and no
// key-dependent table lookups for another process on the machine to time. Stateless for its callers; any
// thread. Each thread keeps one OpenSSL context, keyed at its first call and keyed again only when the
// cipher, key or direction changes (a call with the same key only restarts the feedback block). So the
// last key a thread used stays in that thread's memory until another key replaces it or the thread ends:
// a copy of the key bytes, to compare against the next call's, and OpenSSL's key schedule in the context.
// Both are cleansed when replaced and when the thread ends, not when the caller wipes its own key.
#include <cstddef>
#include <cstdint>

namespace pls {

enum class aes_evp_mode { ecb, cbc, cfb, ofb, ctr };

// Runs `length` bytes (a whole number of 16-byte blocks) from `in` to `out` (which may be the same
// buffer) with a `key_bytes` key (16, 24 or 32) in `mode`. `iv` is the first feedback or counter block,
// only read (null for ECB). CFB feeds back whole blocks; CTR counts the whole block big-endian. False when
// OpenSSL refuses, or the key size or length is not one it takes.
bool aes_evp(aes_evp_mode mode, bool encrypt, const uint8_t* key, size_t key_bytes, const uint8_t* iv,
             const uint8_t* in, size_t length, uint8_t* out);

}  // namespace pls
