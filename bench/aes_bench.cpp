// The AES block work of the Central Server link's cipher and of CRijndael's 16-byte blocks, done by
// OpenSSL, beside the table-based code they used before (bench/aes_tables_reference.h), in one run:
// compare each "ours" row with its "tables" row.
#include <benchmark/benchmark.h>

#include <string>

#include <openssl/evp.h>

#include "bench/aes_tables_reference.h"
#include "bench/side_by_side.h"
#include "engine/rijndael.h"
#include "server/central/aes_cipher.h"

namespace pls {
namespace {

const uint8_t key32[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                           0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                           0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

void ours_cfb256(benchmark::State& state) {
  aes_context ctx;
  aes_set_key(ctx, 32, key32);
  ctx.mode = aes_cfb;
  std::string data(static_cast<size_t>(state.range(0)), 'x'), out(data.size(), '\0');
  const uint8_t fb[16] = {};
  for (auto _ : state) {
    aes_encrypt_buffer(ctx, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       reinterpret_cast<uint8_t*>(out.data()), fb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ours_cfb256)->Arg(64)->Arg(1024)->Arg(65520);

void tables_cfb256(benchmark::State& state) {
  testing::aes_tables_reference::table_context ctx;
  testing::aes_tables_reference::set_key(ctx, 32, key32);
  std::string data(static_cast<size_t>(state.range(0)), 'x'), out(data.size(), '\0');
  const uint8_t fb[16] = {};
  for (auto _ : state) {
    testing::aes_tables_reference::cfb_encrypt(ctx, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                               reinterpret_cast<uint8_t*>(out.data()), fb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(tables_cfb256)->Arg(64)->Arg(1024)->Arg(65520);

// CRijndael's AES (16-byte blocks, 32-byte key) in CBC over a buffer, beside OpenSSL's AES-256-CBC in the
// same run (bench/side_by_side.h); and its own 32-byte blocks, which no library offers (no reference: the
// row's label says so) and which show what the byte-wise code costs.
void ours_rijndael_cbc(benchmark::State& state) {
  CRijndael cipher;
  const int block = static_cast<int>(state.range(1));
  cipher.set_key(key32, nullptr, 32, block);
  std::string data(static_cast<size_t>(state.range(0)), 'x'), out(data.size(), '\0'), ref_out(data.size(), '\0');
  auto ours = [&] {
    cipher.reset_chain();
    cipher.encrypt(reinterpret_cast<const uint8_t*>(data.data()), reinterpret_cast<uint8_t*>(out.data()), data.size(),
                   CRijndael::CBC);
    benchmark::DoNotOptimize(out.data());
  };
  if (block != 16) {
    for (auto _ : state) ours();
    state.SetLabel("no reference: no library has 32-byte AES blocks");
    return;
  }
  static const uint8_t zero[16] = {};
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  time_side_by_side(state, 16, ours, [&] {
    int written = 0;
    EVP_EncryptInit_ex(evp, EVP_aes_256_cbc(), nullptr, key32, zero);
    EVP_CIPHER_CTX_set_padding(evp, 0);
    EVP_EncryptUpdate(evp, reinterpret_cast<uint8_t*>(ref_out.data()), &written,
                      reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(ref_out.data());
  });
  EVP_CIPHER_CTX_free(evp);
  if (out != ref_out) state.SkipWithError("the reference enciphers otherwise");
}
BENCHMARK(ours_rijndael_cbc)->Args({1024, 16})->Args({1024, 32});

}  // namespace
}  // namespace pls
