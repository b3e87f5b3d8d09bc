// Cost of the Central Server link's cipher work on the room server's work thread: sealing and opening
// one envelope-sized message, and one key agreement with the 2048-bit group.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include "server/central/aes_cipher.h"
#include "server/central/binary_stream.h"
#include "server/central/key_agreement.h"
#include "server/central/sealed_body.h"

namespace pls {

static void aes256_cfb_encrypt(benchmark::State& state) {
  uint8_t key[32] = {1};
  aes_context ctx;
  aes_set_key(ctx, 32, key);
  ctx.mode = aes_cfb;
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  std::string out(data.size(), '\0');
  uint8_t fb[16] = {};
  for (auto _ : state) {
    aes_encrypt_buffer(ctx, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       reinterpret_cast<uint8_t*>(out.data()), fb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(aes256_cfb_encrypt)->Arg(1024)->Arg(65520);

static void seal_and_unseal(benchmark::State& state) {
  uint8_t key[32] = {2};
  sealed_cipher cipher;
  cipher.set_key(key);
  std::string plain(static_cast<size_t>(state.range(0)), 'y');
  for (auto _ : state) {
    std::string sealed;
    cipher.seal(plain, sealed);
    binary_stream s(sealed);
    std::string back;
    cipher.unseal(s, back);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(seal_and_unseal)->Arg(256)->Arg(16384);

static void key_agreement_2048(benchmark::State& state) {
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
  for (auto _ : state) {
    uint8_t key[32];
    std::string own;
    benchmark::DoNotOptimize(agree_key(offer.bytes, key, own));
  }
  BN_free(p);
  BN_free(g);
  BN_free(y);
}
BENCHMARK(key_agreement_2048)->Unit(benchmark::kMillisecond);

}  // namespace pls
