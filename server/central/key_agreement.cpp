/*
 * Answers a Diffie-Hellman offer: agree_key() reads the prime, generator and peer value, checks
 * them, draws a private exponent and derives a 32-byte key plus the public value to send back. The
 * cheap checks run before the costly primality test. Both outputs are written only once nothing
 * can fail any more.
 */
#include "server/central/key_agreement.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ranked_mutex.h"
#include "server/central/binary_stream.h"

namespace pls {

namespace {

struct bn_free {
  // Wipes the number before freeing it, since this type also holds the private exponent and the
  // secret.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct ctx_free {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free>;

bn_ptr parse_mpi(const std::string& field) {
  // An MPI starts with a four-byte length, so a shorter field cannot be one.
  if (field.size() < 4) return nullptr;
  return bn_ptr(
      BN_mpi2bn(reinterpret_cast<const unsigned char*>(field.data()), static_cast<int>(field.size()), nullptr));
}

// 1 < value < p - 1
bool in_open_range(const BIGNUM* value, const BIGNUM* p_minus_1) {
  return !BN_is_negative(value) && BN_cmp(value, BN_value_one()) > 0 && BN_cmp(value, p_minus_1) < 0;
}

// The primality test of a 2048-bit prime takes about a third of a second on the room server's work
// thread, and the service offers the same group every time: primes that passed are remembered.
bool is_known_prime(const std::string& mpi_bytes, const BIGNUM* p, BN_CTX* ctx) {
  static ranked_mutex mutex{lock_rank::key_agreement};
  static std::set<std::string> known;
  constexpr size_t max_known = 8;
  {
    std::lock_guard<ranked_mutex> lock(mutex);
    if (known.count(mpi_bytes)) return true;
  }
  // Tested without the lock, so other threads need not wait; two threads testing the same prime
  // merely insert it twice.
  if (BN_check_prime(p, ctx, nullptr) != 1) return false;
  std::lock_guard<ranked_mutex> lock(mutex);
  if (known.size() >= max_known) known.clear();
  known.insert(mpi_bytes);
  return true;
}

}  // namespace

void fill_short_secret(uint8_t* buffer, size_t size, size_t secret_length) {
  // With size 256 and a secret of 254 bytes, buffer[254] becomes buffer[2] + 1 and buffer[255]
  // becomes buffer[1] + 1. The secret must have at least one byte, as k = 0 would read
  // buffer[size].
  for (size_t k = secret_length; k < size; ++k) buffer[k] = static_cast<uint8_t>(buffer[size - k] + 1);
}

key_agreement_result agree_key(const std::string& offer_payload, uint8_t key[32], std::string& own_public_mpi) {
  binary_stream offer(offer_payload);
  offer.read_u32();
  std::string p_bytes = offer.read_string16();
  bn_ptr p = parse_mpi(p_bytes);
  bn_ptr g = parse_mpi(offer.read_string16());
  bn_ptr peer = parse_mpi(offer.read_string16());
  if (!p || !g || !peer) return key_agreement_result::offer_malformed;

  std::unique_ptr<BN_CTX, ctx_free> ctx(BN_CTX_new());
  bn_ptr p_minus_1(BN_dup(p.get()));
  if (!ctx || !p_minus_1 || !BN_sub_word(p_minus_1.get(), 1)) return key_agreement_result::failed;
  if (BN_is_negative(p.get()) || BN_num_bits(p.get()) < min_offer_prime_bits ||
      BN_num_bits(p.get()) > max_offer_prime_bits)
    return key_agreement_result::offer_refused;
  // A peer value of 0, 1 or p - 1 would leave the secret at 0, 1 or p - 1 whatever the private
  // exponent.
  if (!in_open_range(g.get(), p_minus_1.get()) || !in_open_range(peer.get(), p_minus_1.get()))
    return key_agreement_result::offer_refused;
  if (!is_known_prime(p_bytes, p.get(), ctx.get())) return key_agreement_result::offer_refused;

  bn_ptr own_private(BN_secure_new());
  bn_ptr own_public(BN_new());
  bn_ptr secret(BN_secure_new());
  if (!own_private || !own_public || !secret) return key_agreement_result::failed;
  // Same private size as the library's own key generation for a group without a subgroup order.
  if (!BN_priv_rand(own_private.get(), BN_num_bits(p.get()) - 1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY))
    return key_agreement_result::failed;
  BN_set_flags(own_private.get(), BN_FLG_CONSTTIME);
  if (!BN_mod_exp_mont_consttime(own_public.get(), g.get(), own_private.get(), p.get(), ctx.get(), nullptr) ||
      !BN_mod_exp_mont_consttime(secret.get(), peer.get(), own_private.get(), p.get(), ctx.get(), nullptr))
    return key_agreement_result::failed;

  // The buffer has the prime's size; the secret is written unpadded, as the peer computes it.
  size_t size = static_cast<size_t>(BN_num_bytes(p.get()));
  // At least 32 bytes, so the copy into the key stays inside the buffer.
  std::vector<uint8_t> buffer(size < 32 ? 32 : size, 0);
  size_t length = static_cast<size_t>(BN_bn2bin(secret.get(), buffer.data()));
  // BN_bn2bin() drops leading zero bytes, so a secret can be shorter than the prime.
  if (length < size) fill_short_secret(buffer.data(), size, length);
  for (int i = 0; i < 32; ++i) key[i] = buffer[i];
  OPENSSL_cleanse(buffer.data(), buffer.size());

  // Called with null, it only returns the length needed.
  int mpi_length = BN_bn2mpi(own_public.get(), nullptr);
  own_public_mpi.assign(static_cast<size_t>(mpi_length), '\0');
  BN_bn2mpi(own_public.get(), reinterpret_cast<unsigned char*>(own_public_mpi.data()));
  return key_agreement_result::agreed;
}

}  // namespace pls
