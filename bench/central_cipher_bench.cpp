// Cost of the Central Server link's cipher work on the room server's work thread: sealing and opening
// one envelope-sized message, and one key agreement with the 2048-bit group. Each row runs a reference
// beside ours in the same run (bench/side_by_side.h): OpenSSL's own calls doing the same cipher work
// (AES-256 in CFB mode from a zero feedback block; the two modular powers of an agreement) without our
// layout, checks or copies.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <string>

#include "bench/side_by_side.h"
#include "server/central/aes_cipher.h"
#include "server/central/binary_stream.h"
#include "server/central/key_agreement.h"
#include "server/central/sealed_body.h"

namespace pls {

namespace {

// AES-256-CFB over `length` bytes from a zero feedback block, by OpenSSL's EVP calls.
void evp_cfb(EVP_CIPHER_CTX* ctx, const uint8_t key[32], bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
  static const uint8_t zero[16] = {};
  int written = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key, zero, encrypt ? 1 : 0);
  EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length));
}

void aes256_cfb_encrypt(benchmark::State& state) {
  uint8_t key[32] = {1};
  aes_context ctx;
  aes_set_key(ctx, 32, key);
  ctx.mode = aes_cfb;
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  std::string out(data.size(), '\0'), ref_out(data.size(), '\0');
  uint8_t fb[16] = {};
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  time_side_by_side(
      state, 16,
      [&] {
        aes_encrypt_buffer(ctx, in, data.size(), reinterpret_cast<uint8_t*>(out.data()), fb);
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        evp_cfb(evp, key, true, in, data.size(), reinterpret_cast<uint8_t*>(ref_out.data()));
        benchmark::DoNotOptimize(ref_out.data());
      });
  if (out != ref_out) state.SkipWithError("the reference enciphers otherwise");
  EVP_CIPHER_CTX_free(evp);
}
BENCHMARK(aes256_cfb_encrypt)->Arg(1024)->Arg(65520);

// The reference seals as the layout needs (zero padding to whole blocks, two 16-bit lengths) and opens it.
void seal_and_unseal(benchmark::State& state) {
  uint8_t key[32] = {2};
  sealed_cipher cipher;
  cipher.set_key(key);
  std::string plain(static_cast<size_t>(state.range(0)), 'y');
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  std::string padded, sealed_ref, back_ref;
  time_side_by_side(
      state, 4,
      [&] {
        std::string sealed;
        cipher.seal(plain, sealed);
        binary_stream s(sealed);
        std::string back;
        cipher.unseal(s, back);
        benchmark::DoNotOptimize(back.data());
      },
      [&] {
        padded.assign(plain);
        padded.resize((plain.size() + 15) / 16 * 16, '\0');
        sealed_ref.resize(4 + padded.size());
        const uint16_t lengths[2] = {static_cast<uint16_t>(plain.size()), static_cast<uint16_t>(padded.size())};
        sealed_ref.replace(0, 4, reinterpret_cast<const char*>(lengths), 4);
        evp_cfb(evp, key, true, reinterpret_cast<const uint8_t*>(padded.data()), padded.size(),
                reinterpret_cast<uint8_t*>(sealed_ref.data()) + 4);
        back_ref.resize(padded.size());
        evp_cfb(evp, key, false, reinterpret_cast<const uint8_t*>(sealed_ref.data()) + 4, padded.size(),
                reinterpret_cast<uint8_t*>(back_ref.data()));
        back_ref.resize(plain.size());
        benchmark::DoNotOptimize(back_ref.data());
      });
  if (back_ref != plain) state.SkipWithError("the reference does not open what it sealed");
  EVP_CIPHER_CTX_free(evp);
}
BENCHMARK(seal_and_unseal)->Arg(256)->Arg(16384);

// The reference: a private value of the prime's size and the two constant-time powers (our public value,
// the shared secret), without reading the offer or checking the group.
void key_agreement_2048(benchmark::State& state) {
  BIGNUM* p = BN_get_rfc3526_prime_2048(nullptr);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  BIGNUM* y = BN_new();
  BN_set_word(y, 123456789);
  auto mpi = [](const BIGNUM* n) {
    std::string o(static_cast<size_t>(BN_bn2mpi(n, nullptr)), '\0');
    BN_bn2mpi(n, reinterpret_cast<unsigned char*>(o.data()));
    return o;
  };
  binary_stream offer;
  offer.write_u32(0);
  offer.write_string16(mpi(p));
  offer.write_string16(mpi(g));
  offer.write_string16(mpi(y));
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* own_private = BN_secure_new();
  BIGNUM* own_public = BN_new();
  BIGNUM* secret = BN_secure_new();
  time_side_by_side(
      state, 1,
      [&] {
        uint8_t key[32];
        std::string own;
        benchmark::DoNotOptimize(agree_key(offer.bytes, key, own));
      },
      [&] {
        BN_priv_rand(own_private, BN_num_bits(p) - 1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        BN_set_flags(own_private, BN_FLG_CONSTTIME);
        BN_mod_exp_mont_consttime(own_public, g, own_private, p, ctx, nullptr);
        BN_mod_exp_mont_consttime(secret, y, own_private, p, ctx, nullptr);
        benchmark::DoNotOptimize(secret);
      });
  BN_clear_free(own_private);
  BN_free(own_public);
  BN_clear_free(secret);
  BN_CTX_free(ctx);
  BN_free(p);
  BN_free(g);
  BN_free(y);
}
BENCHMARK(key_agreement_2048)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pls
