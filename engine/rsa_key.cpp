#include "engine/rsa_key.h"

#include <iterator>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "engine/utils.h"

namespace pls {

namespace {

constexpr unsigned long public_exponent = 65537;
// OpenSSL's own generator refuses keys below this size; smaller ones are built from primes here.
constexpr int smallest_openssl_key = 512;
constexpr int smallest_key = 32;
constexpr int prime_attempts = 100;

struct bn_ctx_free {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct bn_free {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct pkey_ctx_free {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct param_bld_free {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct params_free {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free>;
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free>;

bn_ptr new_bn() { return bn_ptr(BN_new()); }

// Miller-Rabin with these bases decides primality exactly below 3.3 * 10^24 (more than 81 bits), so the
// primes of the small keys need no random rounds; larger ones go to OpenSSL's own test.
constexpr int exact_prime_bits = 81;
constexpr BN_ULONG exact_bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
// Below 2^64 these seven bases decide it exactly as well.
constexpr int bases64_bits = 64;
constexpr BN_ULONG bases64[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
// Small primes a candidate is divided by before any exponentiation.
constexpr BN_ULONG sieve_primes[] = {3,  5,  7,  11, 13, 17, 19, 23,  29,  31,  37,  41,  43,  47,  53,  59, 61,
                                     67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139};

// 1 prime, 0 composite, -1 failure; `n` odd and above the largest base.
int exact_is_prime(const BIGNUM* n, BN_CTX* ctx, BN_MONT_CTX* mont) {
  bn_ptr d = new_bn(), n1 = new_bn(), x = new_bn(), a = new_bn();
  if (!d || !n1 || !x || !a || !BN_sub(n1.get(), n, BN_value_one()) || !BN_copy(d.get(), n1.get())) return -1;
  int s = 0;
  while (!BN_is_odd(d.get())) {
    if (!BN_rshift1(d.get(), d.get())) return -1;
    ++s;
  }
  bool small = BN_num_bits(n) <= bases64_bits;
  const BN_ULONG* bases = small ? bases64 : exact_bases;
  size_t count = small ? std::size(bases64) : std::size(exact_bases);
  for (size_t i = 0; i < count; ++i) {
    if (!BN_set_word(a.get(), bases[i]) || !BN_nnmod(a.get(), a.get(), n, ctx)) return -1;
    if (BN_is_zero(a.get())) continue;
    if (!BN_mod_exp_mont(x.get(), a.get(), d.get(), n, ctx, mont)) return -1;
    if (BN_is_one(x.get()) || BN_cmp(x.get(), n1.get()) == 0) continue;
    bool witness = true;
    for (int r = 1; r < s && witness; ++r) {
      if (!BN_mod_sqr(x.get(), x.get(), n, ctx)) return -1;
      if (BN_cmp(x.get(), n1.get()) == 0) witness = false;
    }
    if (witness) return 0;
  }
  return 1;
}

// A random prime of exactly `bits` bits with its top two bits set (so two of them multiply to exactly
// twice as many bits), as BN_generate_prime_ex2 makes, but decided exactly for small sizes.
bool generate_prime(BIGNUM* p, int bits, BN_CTX* ctx) {
  if (bits > exact_prime_bits || bits < 8)
    return BN_generate_prime_ex2(p, bits, 0, nullptr, nullptr, nullptr, ctx) == 1;
  std::unique_ptr<BN_MONT_CTX, void (*)(BN_MONT_CTX*)> mont(BN_MONT_CTX_new(), BN_MONT_CTX_free);
  if (!mont) return false;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (!BN_priv_rand_ex(p, bits, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ODD, 0, ctx)) return false;
    bool divisible = false;
    for (BN_ULONG q : sieve_primes) {
      BN_ULONG r = BN_mod_word(p, q);
      if (r == static_cast<BN_ULONG>(-1)) return false;
      if (r == 0) {
        divisible = true;
        break;
      }
    }
    if (divisible) continue;
    if (!BN_MONT_CTX_set(mont.get(), p, ctx)) return false;
    int prime = exact_is_prime(p, ctx, mont.get());
    if (prime < 0) return false;
    if (prime == 1) return true;
  }
  return false;
}

// DER of a length, then of an INTEGER (a leading zero byte keeps it positive), then of a SEQUENCE.
void der_length(std::string& out, size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
    return;
  }
  std::string bytes;
  for (; length != 0; length >>= 8) bytes.insert(bytes.begin(), static_cast<char>(length & 0xff));
  out += static_cast<char>(0x80 | bytes.size());
  out += bytes;
}

bool der_integer(std::string& out, const BIGNUM* value) {
  std::string bytes(static_cast<size_t>(BN_num_bytes(value)), '\0');
  if (BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data())) != static_cast<int>(bytes.size())) return false;
  if (bytes.empty() || (static_cast<unsigned char>(bytes[0]) & 0x80)) bytes.insert(bytes.begin(), '\0');
  out += '\x02';
  der_length(out, bytes.size());
  out += bytes;
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return true;
}

bool der_sequence(std::string& out, std::initializer_list<const BIGNUM*> values) {
  std::string body;
  for (const BIGNUM* v : values)
    if (!der_integer(body, v)) return false;
  out = "\x30";
  der_length(out, body.size());
  out += body;
  OPENSSL_cleanse(body.data(), body.size());
  return true;
}

// Two primes whose product has exactly `bits` bits, and the CRT values, assembled into a key pair; the
// DER texts (PKCS #1) are written straight from the numbers, which costs far less than OpenSSL's encoders
// for keys made once per connection.
EVP_PKEY* generate_small_key(int bits, std::string& public_der, std::string& private_der) {
  std::unique_ptr<BN_CTX, bn_ctx_free> ctx(BN_CTX_new());
  bn_ptr p = new_bn(), q = new_bn(), n = new_bn(), e = new_bn(), d = new_bn(), p1 = new_bn(), q1 = new_bn(),
         phi = new_bn(), dmp1 = new_bn(), dmq1 = new_bn(), iqmp = new_bn();
  if (!ctx || !p || !q || !n || !e || !d || !p1 || !q1 || !phi || !dmp1 || !dmq1 || !iqmp) return nullptr;
  if (!BN_set_word(e.get(), public_exponent)) return nullptr;
  const int p_bits = (bits + 1) / 2, q_bits = bits - p_bits;
  bool found = false;
  for (int attempt = 0; attempt < prime_attempts && !found; ++attempt) {
    // The generator sets the top two bits of each prime, so the product has exactly p_bits + q_bits bits.
    if (!generate_prime(p.get(), p_bits, ctx.get()) || !generate_prime(q.get(), q_bits, ctx.get())) return nullptr;
    if (BN_cmp(p.get(), q.get()) == 0) continue;
    if (BN_cmp(p.get(), q.get()) < 0) std::swap(p, q);
    if (!BN_mul(n.get(), p.get(), q.get(), ctx.get()) || BN_num_bits(n.get()) != bits) continue;
    if (!BN_sub(p1.get(), p.get(), BN_value_one()) || !BN_sub(q1.get(), q.get(), BN_value_one()) ||
        !BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()))
      return nullptr;
    // e must be invertible modulo (p-1)(q-1); otherwise try other primes.
    if (BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()) == nullptr) {
      ERR_clear_error();
      continue;
    }
    if (!BN_mod(dmp1.get(), d.get(), p1.get(), ctx.get()) || !BN_mod(dmq1.get(), d.get(), q1.get(), ctx.get()) ||
        BN_mod_inverse(iqmp.get(), q.get(), p.get(), ctx.get()) == nullptr)
      return nullptr;
    found = true;
  }
  if (!found) return nullptr;

  bn_ptr zero = new_bn();
  if (!zero || !der_sequence(public_der, {n.get(), e.get()}) ||
      !der_sequence(private_der,
                    {zero.get(), n.get(), e.get(), d.get(), p.get(), q.get(), dmp1.get(), dmq1.get(), iqmp.get()}))
    return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, param_bld_free> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, params_free> params(OSSL_PARAM_BLD_to_param(bld.get()));
  pkey_ctx_ptr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !pctx || EVP_PKEY_fromdata_init(pctx.get()) <= 0 ||
      EVP_PKEY_fromdata(pctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0)
    return nullptr;
  return key;
}

EVP_PKEY* generate_openssl_key(int bits) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
      EVP_PKEY_generate(ctx.get(), &key) <= 0)
    return nullptr;
  return key;
}

template <typename Encoder>
bool export_der(EVP_PKEY* key, Encoder encode, std::string& out) {
  unsigned char* der = nullptr;
  int len = encode(key, &der);
  if (len <= 0 || der == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_clear_free(der, static_cast<size_t>(len));
  return true;
}

}  // namespace

rsa_key::rsa_key() = default;

rsa_key::~rsa_key() {
  free_key();
  OPENSSL_cleanse(private_der_.data(), private_der_.size());
  public_der_.clear();
  private_der_.clear();
}

void rsa_key::free_key() {
  EVP_PKEY_free(key_);
  key_ = nullptr;
}

bool rsa_key::generate(int bits) {
  if (bits < smallest_key) return false;
  free_key();
  bits_ = bits;
  bool ok;
  if (bits < smallest_openssl_key) {
    key_ = generate_small_key(bits, public_der_, private_der_);
    ok = key_ != nullptr;
  } else {
    key_ = generate_openssl_key(bits);
    ok = key_ != nullptr && export_der(key_, i2d_PublicKey, public_der_) &&
         export_der(key_, i2d_PrivateKey, private_der_);
  }
  if (!ok) ERR_clear_error();
  return ok;
}

bool rsa_key::init_from_pub_key() {
  free_key();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(public_der_.data());
  key_ = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(public_der_.size()));
  if (key_ == nullptr) ERR_clear_error();
  return key_ != nullptr;
}

bool rsa_key::init_from_priv_key() {
  free_key();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(private_der_.data());
  key_ = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(private_der_.size()));
  if (key_ == nullptr) ERR_clear_error();
  return key_ != nullptr;
}

int rsa_key::block_size() const { return key_ ? EVP_PKEY_get_size(key_) : 0; }

rsa_blob rsa_key::private_encrypt(const std::string& text) const {
  return transform_encode(text, primitive::private_op);
}
rsa_blob rsa_key::public_encrypt(const std::string& text) const { return transform_encode(text, primitive::public_op); }
std::string rsa_key::public_decrypt(const rsa_blob& blob) const { return transform_decode(blob, primitive::public_op); }
std::string rsa_key::private_decrypt(const rsa_blob& blob) const {
  return transform_decode(blob, primitive::private_op);
}

// Raw RSA (no padding) on whole blocks in place: the private operation is x^d mod n, the public one
// x^e mod n. A block the primitive refuses (a value not below the modulus) keeps its bytes.
namespace {

bool transform_blocks(EVP_PKEY* key, bool private_op, std::string& buffer, size_t block, size_t upto) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) return false;
  int init = private_op ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get());
  if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) {
    ERR_clear_error();
    return false;
  }
  std::vector<unsigned char> out(block);
  for (size_t off = 0; off < upto; off += block) {
    auto* in = reinterpret_cast<unsigned char*>(&buffer[off]);
    size_t out_len = out.size();
    int r = private_op ? EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, in, block)
                       : EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, block);
    if (r > 0 && out_len == block)
      std::copy(out.begin(), out.end(), in);
    else
      ERR_clear_error();
  }
  OPENSSL_cleanse(out.data(), out.size());
  return true;
}

}  // namespace

rsa_blob rsa_key::transform_encode(const std::string& text, primitive op) const {
  rsa_blob blob;
  if (key_ == nullptr || text.empty()) return blob;
  const size_t block = static_cast<size_t>(block_size());
  if (block == 0) return blob;
  std::string t = base64_encode(text);
  std::string buffer((t.size() + block - 1) / block * block, '\0');
  std::copy(t.begin(), t.end(), buffer.begin());
  if (!transform_blocks(key_, op == primitive::private_op, buffer, block, t.size())) return blob;
  blob.data = std::move(buffer);
  blob.length = static_cast<uint32_t>(t.size());
  return blob;
}

std::string rsa_key::transform_decode(const rsa_blob& blob, primitive op) const {
  if (key_ == nullptr) return std::string();
  const size_t block = static_cast<size_t>(block_size());
  // A partial last block would be read past its end: such a blob is refused.
  if (block == 0 || blob.data.empty() || blob.data.size() % block != 0) return std::string();
  if (blob.length > blob.data.size()) return std::string();
  std::string buffer = blob.data;
  if (!transform_blocks(key_, op == primitive::private_op, buffer, block, buffer.size())) return std::string();
  std::string text = base64_decode(buffer.substr(0, blob.length));
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return text;
}

rsa_blob rsa_key::raw_public(const rsa_blob& blob) const { return transform_raw(blob, primitive::public_op); }
rsa_blob rsa_key::raw_private(const rsa_blob& blob) const { return transform_raw(blob, primitive::private_op); }

rsa_blob rsa_key::transform_raw(const rsa_blob& blob, primitive op) const {
  rsa_blob out;
  if (key_ == nullptr || blob.length == 0) return out;
  const size_t block = static_cast<size_t>(block_size());
  if (block == 0) return out;
  const size_t covered = (static_cast<size_t>(blob.length) + block - 1) / block * block;
  // The blocks that cover the length must really be there: a short blob is refused, never read past.
  if (blob.data.size() < covered) return out;
  std::string buffer = blob.data.substr(0, covered);
  if (!transform_blocks(key_, op == primitive::private_op, buffer, block, covered)) return out;
  out.data = std::move(buffer);
  out.length = blob.length;
  return out;
}

}  // namespace pls
