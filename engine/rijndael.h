#pragma once
#include <cstddef>
#include <cstdint>

namespace pls {

// The Rijndael block cipher with 16-, 24- or 32-byte keys and blocks (with 16-byte blocks it is AES, which
// OpenSSL works; the wider blocks, which no library offers, are our own), in ECB, CBC and cipher-feedback
// modes. The chain block carries over from call to call.
// One object per user; not shared between threads. Misuse (an operation before set_key, a null key,
// a size other than 16/24/32, a buffer length of 0 or not a whole number of blocks) throws the int 1.
class CRijndael {
 public:
  enum mode { ECB = 0, CBC = 1, CFB = 2 };
  static constexpr int max_block = 32;

  CRijndael();
  virtual ~CRijndael();
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;

  // key_length and block_size: 16, 24 or 32 bytes. chain: one block (null: zeros), copied into the
  // initial and the current chain.
  void set_key(const uint8_t* key, const uint8_t* chain, int key_length = 16, int block_size = 16);

  // One block of block_size() bytes; in and out may be the same buffer.
  void encrypt_block(const uint8_t* in, uint8_t* out) const;
  void decrypt_block(const uint8_t* in, uint8_t* out) const;

  // A whole buffer of `length` bytes in `mode` (any other value than CBC or CFB is ECB); in and out
  // may be the same buffer.
  void encrypt(const uint8_t* in, uint8_t* out, size_t length, mode m = ECB);
  void decrypt(const uint8_t* in, uint8_t* out, size_t length, mode m = ECB);

  // Back to the chain block given to set_key.
  void reset_chain();

  int block_size() const { return block_size_; }
  int rounds() const { return rounds_; }

 private:
  void check_ready() const;
  void check_length(size_t length) const;
  bool is_aes() const { return block_size_ == 16; }
  // The round keys of the wider blocks from key_, as Rijndael's key expansion gives them.
  void expand_round_keys();
  // AES in `m` over a whole buffer through OpenSSL; the chain follows as the byte-wise modes carry it.
  void run_aes(const uint8_t* in, uint8_t* out, size_t length, mode m, bool encrypt);

  static constexpr int max_rounds = 14;
  // Round keys as bytes in the cipher state's order (column after column), rounds + 1 of them.
  uint8_t key_[max_block] = {};
  uint8_t round_keys_[(max_rounds + 1) * max_block] = {};
  uint8_t initial_chain_[max_block] = {};
  uint8_t chain_[max_block] = {};
  int key_length_ = 0;
  int block_size_ = 0;
  int columns_ = 0;  // block_size_ / 4
  int rounds_ = 0;
  bool initialised_ = false;
};

}  // namespace pls
