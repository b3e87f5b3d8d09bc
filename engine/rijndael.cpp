/*
 * Enciphers and deciphers with Rijndael for keys and blocks of 16, 24 or 32 bytes, in ECB, CBC or
 * CFB mode. AES blocks are passed to OpenSSL; wider ones run through the round functions here,
 * with tables built on first use. set_key must come first, and errors are reported by throwing the
 * int 1. In CBC and CFB chain_ carries over from one call to the next, so successive calls
 * continue one message until reset_chain or set_key starts afresh.
 */
#include "engine/rijndael.h"

#include <cstring>

#include <openssl/crypto.h>

#include "engine/aes_evp.h"
#include "engine/rijndael_field.h"

namespace pls {

namespace {

// The field's S-box plus the MixColumns products, which this byte-oriented cipher looks up one at a time.
struct rijndael_tables : rijndael_field {
  // Multiples by 2 and 3 serve enciphering, the other four deciphering. Products are taken in the
  // cipher's field, so mul2[0x80] is 0x1b and not 0x100.
  uint8_t mul2[256], mul3[256], mul9[256], mul11[256], mul13[256], mul14[256];

  rijndael_tables() {
    for (int x = 0; x < 256; ++x) {
      uint8_t b = static_cast<uint8_t>(x);
      mul2[x] = mul(b, 2);
      mul3[x] = mul(b, 3);
      mul9[x] = mul(b, 9);
      mul11[x] = mul(b, 11);
      mul13[x] = mul(b, 13);
      mul14[x] = mul(b, 14);
    }
  }
};

const rijndael_tables& tables() {
  // A function-local static is built once, at first use, even when several threads arrive
  // together.
  static const rijndael_tables t;
  return t;
}

// Row shifts by block width: 4 and 6 columns shift by 0,1,2,3; 8 columns by 0,1,3,4.
const int* row_shifts(int columns) {
  static const int narrow[4] = {0, 1, 2, 3};
  static const int wide[4] = {0, 1, 3, 4};
  return columns == 8 ? wide : narrow;
}

bool valid_size(int n) { return n == 16 || n == 24 || n == 32; }

// XOR undoes itself, so the same step serves both directions.
void add_round_key(uint8_t* state, const uint8_t* key, int bytes) {
  for (int i = 0; i < bytes; ++i) state[i] ^= key[i];
}

}  // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() {
  // A plain memset on an object about to die may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(key_, sizeof(key_));
  OPENSSL_cleanse(round_keys_, sizeof(round_keys_));
  OPENSSL_cleanse(initial_chain_, sizeof(initial_chain_));
  OPENSSL_cleanse(chain_, sizeof(chain_));
}

// The arguments are checked before a member changes, so a refused call leaves the previous key in
// force. A chain, when given, must hold block_size bytes; null stands for a chain of zeros.
void CRijndael::set_key(const uint8_t* key, const uint8_t* chain, int key_length, int block_size) {
  if (key == nullptr || !valid_size(key_length) || !valid_size(block_size)) throw 1;
  key_length_ = key_length;
  block_size_ = block_size;
  columns_ = block_size / 4;
  const int key_words = key_length / 4;
  // The larger of key and block width sets the rounds: a 16-byte key with 24-byte blocks gives 6 +
  // 6 = 12.
  rounds_ = (key_words > columns_ ? key_words : columns_) + 6;

  // Cleared first so that a shorter key leaves no remainder of a longer one behind it.
  std::memset(key_, 0, sizeof(key_));
  std::memcpy(key_, key, key_length);
  // AES blocks go through OpenSSL, which keys its own schedule; only the wider blocks need ours.
  OPENSSL_cleanse(round_keys_, sizeof(round_keys_));
  if (!is_aes()) expand_round_keys();

  if (chain != nullptr)
    std::memcpy(initial_chain_, chain, block_size);
  else
    std::memset(initial_chain_, 0, sizeof(initial_chain_));
  std::memcpy(chain_, initial_chain_, sizeof(chain_));
  initialised_ = true;
}

void CRijndael::expand_round_keys() {
  const rijndael_tables& t = tables();
  const int key_words = key_length_ / 4;
  // One round key for the start and one per round: 6 columns and 12 rounds need 6 * 13 = 78 words,
  // or 312 bytes.
  const int total_words = columns_ * (rounds_ + 1);
  uint8_t* w = round_keys_;
  std::memcpy(w, key_, key_length_);
  uint8_t rcon = 1;
  for (int i = key_words; i < total_words; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, w + 4 * (i - 1), 4);
    // The first word of each key-length group is rotated by one byte, substituted and mixed with
    // rcon. temp[0] is kept aside because it is overwritten before the last byte needs it.
    if (i % key_words == 0) {
      uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(t.sbox[temp[1]] ^ rcon);
      temp[1] = t.sbox[temp[2]];
      temp[2] = t.sbox[temp[3]];
      temp[3] = t.sbox[first];
      // Doubling in the field gives 1, 2, 4 and so on up to 0x80, then 0x1b.
      rcon = rijndael_tables::xtime(rcon);
    } else if (key_words > 6 && i % key_words == 4) {
      // Reached only with 32-byte keys of 8 words, at words 12, 20, 28 and so on, which are
      // substituted without rotation.
      for (uint8_t& b : temp) b = t.sbox[b];
    }
    for (int j = 0; j < 4; ++j) w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - key_words) + j] ^ temp[j]);
  }
}

void CRijndael::check_ready() const {
  if (!initialised_) throw 1;
}

void CRijndael::check_length(size_t length) const {
  check_ready();
  // No padding is added, so the length must be whole blocks. Zero is refused because run_aes reads
  // the 16 bytes that end at `length`. check_ready has to go first: without a key block_size_ is
  // not yet set for the division.
  if (length == 0 || length % static_cast<size_t>(block_size_) != 0) throw 1;
}

void CRijndael::encrypt_block(const uint8_t* in, uint8_t* out) const {
  check_ready();
  if (is_aes()) {
    if (!aes_evp(aes_evp_mode::ecb, true, key_, static_cast<size_t>(key_length_), nullptr, in, 16, out)) throw 1;
    return;
  }
  const rijndael_tables& t = tables();
  const int bytes = block_size_;
  const int* shift = row_shifts(columns_);
  // The rounds work on local copies and `out` is written only at the end, so in and out may be the
  // same buffer.
  uint8_t state[max_block];
  uint8_t tmp[max_block];
  std::memcpy(state, in, bytes);
  add_round_key(state, round_keys_, bytes);
  for (int round = 1; round <= rounds_; ++round) {
    // SubBytes and ShiftRows together: byte (column c, row r) comes from column c + shift[r].
    for (int c = 0; c < columns_; ++c)
      for (int r = 0; r < 4; ++r) tmp[c * 4 + r] = t.sbox[state[((c + shift[r]) % columns_) * 4 + r]];
    // The last round leaves out the column mixing, which is why deciphering can begin directly
    // with the inverse row shift.
    if (round != rounds_) {
      for (int c = 0; c < columns_; ++c) {
        const uint8_t* a = tmp + c * 4;
        uint8_t* o = state + c * 4;
        o[0] = static_cast<uint8_t>(t.mul2[a[0]] ^ t.mul3[a[1]] ^ a[2] ^ a[3]);
        o[1] = static_cast<uint8_t>(a[0] ^ t.mul2[a[1]] ^ t.mul3[a[2]] ^ a[3]);
        o[2] = static_cast<uint8_t>(a[0] ^ a[1] ^ t.mul2[a[2]] ^ t.mul3[a[3]]);
        o[3] = static_cast<uint8_t>(t.mul3[a[0]] ^ a[1] ^ a[2] ^ t.mul2[a[3]]);
      }
    } else {
      std::memcpy(state, tmp, bytes);
    }
    add_round_key(state, round_keys_ + round * bytes, bytes);
  }
  std::memcpy(out, state, bytes);
  OPENSSL_cleanse(state, sizeof(state));
  OPENSSL_cleanse(tmp, sizeof(tmp));
}

void CRijndael::decrypt_block(const uint8_t* in, uint8_t* out) const {
  check_ready();
  if (is_aes()) {
    if (!aes_evp(aes_evp_mode::ecb, false, key_, static_cast<size_t>(key_length_), nullptr, in, 16, out)) throw 1;
    return;
  }
  const rijndael_tables& t = tables();
  const int bytes = block_size_;
  const int* shift = row_shifts(columns_);
  uint8_t state[max_block];
  uint8_t tmp[max_block];
  std::memcpy(state, in, bytes);
  // Deciphering starts with the round key added last and walks back to the first.
  add_round_key(state, round_keys_ + rounds_ * bytes, bytes);
  for (int round = rounds_ - 1; round >= 0; --round) {
    // Inverse ShiftRows and SubBytes together.
    for (int c = 0; c < columns_; ++c)
      for (int r = 0; r < 4; ++r) tmp[((c + shift[r]) % columns_) * 4 + r] = t.inv_sbox[state[c * 4 + r]];
    // Enciphering mixes the columns and then adds the key, so here the key comes off before the
    // mixing is undone. This order lets both directions use the same round keys.
    add_round_key(tmp, round_keys_ + round * bytes, bytes);
    // Round key 0 was added before any mixing took place, so the last pass has none to undo.
    if (round != 0) {
      for (int c = 0; c < columns_; ++c) {
        const uint8_t* a = tmp + c * 4;
        uint8_t* o = state + c * 4;
        o[0] = static_cast<uint8_t>(t.mul14[a[0]] ^ t.mul11[a[1]] ^ t.mul13[a[2]] ^ t.mul9[a[3]]);
        o[1] = static_cast<uint8_t>(t.mul9[a[0]] ^ t.mul14[a[1]] ^ t.mul11[a[2]] ^ t.mul13[a[3]]);
        o[2] = static_cast<uint8_t>(t.mul13[a[0]] ^ t.mul9[a[1]] ^ t.mul14[a[2]] ^ t.mul11[a[3]]);
        o[3] = static_cast<uint8_t>(t.mul11[a[0]] ^ t.mul13[a[1]] ^ t.mul9[a[2]] ^ t.mul14[a[3]]);
      }
    } else {
      std::memcpy(state, tmp, bytes);
    }
  }
  std::memcpy(out, state, bytes);
  OPENSSL_cleanse(state, sizeof(state));
  OPENSSL_cleanse(tmp, sizeof(tmp));
}

void CRijndael::run_aes(const uint8_t* in, uint8_t* out, size_t length, mode m, bool encrypt) {
  const aes_evp_mode evp = m == CBC ? aes_evp_mode::cbc : m == CFB ? aes_evp_mode::cfb : aes_evp_mode::ecb;
  // Both chaining modes go on from the last ciphertext block: the output's when enciphering, the input's
  // when deciphering (kept before an in-place write overwrites it).
  uint8_t next_chain[16];
  // check_length has run in both callers, so there are at least 16 bytes to step back over.
  std::memcpy(next_chain, in + length - 16, 16);
  if (!aes_evp(evp, encrypt, key_, static_cast<size_t>(key_length_), evp == aes_evp_mode::ecb ? nullptr : chain_, in,
               length, out))
    throw 1;
  if (evp != aes_evp_mode::ecb) std::memcpy(chain_, encrypt ? out + length - 16 : next_chain, 16);
}

void CRijndael::encrypt(const uint8_t* in, uint8_t* out, size_t length, mode m) {
  check_length(length);
  if (is_aes()) return run_aes(in, out, length, m, true);
  const size_t bytes = static_cast<size_t>(block_size_);
  uint8_t block[max_block];
  for (size_t off = 0; off < length; off += bytes) {
    const uint8_t* src = in + off;
    uint8_t* dst = out + off;
    if (m == CBC) {
      // CBC mixes the plaintext with the previous ciphertext block before enciphering. The result
      // goes into `block`, so src has been read in full before dst is written, even in place.
      for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<uint8_t>(src[i] ^ chain_[i]);
      encrypt_block(block, dst);
      std::memcpy(chain_, dst, bytes);
    } else if (m == CFB) {
      // CFB enciphers the chain and XORs the result over the data; the ciphertext just written
      // becomes the next chain.
      encrypt_block(chain_, block);
      for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(block[i] ^ src[i]);
      std::memcpy(chain_, dst, bytes);
    } else {
      encrypt_block(src, dst);
    }
  }
  OPENSSL_cleanse(block, sizeof(block));
}

void CRijndael::decrypt(const uint8_t* in, uint8_t* out, size_t length, mode m) {
  check_length(length);
  if (is_aes()) return run_aes(in, out, length, m, false);
  const size_t bytes = static_cast<size_t>(block_size_);
  uint8_t block[max_block];
  uint8_t saved[max_block];
  for (size_t off = 0; off < length; off += bytes) {
    const uint8_t* src = in + off;
    uint8_t* dst = out + off;
    // The input block becomes the next chain; keep it before an in-place write overwrites it.
    std::memcpy(saved, src, bytes);
    if (m == CBC) {
      decrypt_block(saved, block);
      for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(block[i] ^ chain_[i]);
      std::memcpy(chain_, saved, bytes);
    } else if (m == CFB) {
      // CFB deciphers with encrypt_block too: it needs the same key stream that was XORed over the
      // plaintext, and XOR removes it again.
      encrypt_block(chain_, block);
      for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(block[i] ^ saved[i]);
      std::memcpy(chain_, saved, bytes);
    } else {
      decrypt_block(saved, dst);
    }
  }
  OPENSSL_cleanse(block, sizeof(block));
  OPENSSL_cleanse(saved, sizeof(saved));
}

void CRijndael::reset_chain() {
  check_ready();
  // Returns to the state right after set_key, needed for instance before deciphering with the same
  // object what it has just enciphered in CBC or CFB.
  std::memcpy(chain_, initial_chain_, sizeof(chain_));
}

}  // namespace pls
