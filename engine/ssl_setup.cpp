#include "engine/ssl_setup.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {

// TLS 1.2 suites: forward-secret key exchange with AEAD ciphers only (no static RSA, no CBC). TLS 1.3
// suites are all of that kind and keep OpenSSL's defaults.
const char* const cipher_list = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";
constexpr int certificate_key_bits = 2048;
constexpr int key_attempts = 3;
constexpr long validity_seconds = 94608000;  // 3 x 365 days
constexpr size_t serial_bytes = 16;
constexpr size_t pass_phrase_length = 21;
// The file holds the private key: its owner alone may read it.
constexpr unsigned certificate_file_mode = 0600;

// ------------------------------------------------------------------ context

// Hands OpenSSL the pass phrase given as user data: the whole text with its terminating NUL must fit.
int pass_phrase_callback(char* buf, int size, int /*rwflag*/, void* userdata) {
  const std::string* pass = static_cast<const std::string*>(userdata);
  if (pass == nullptr || size <= 0 || pass->size() + 1 > static_cast<size_t>(size)) {
    if (size > 0) buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, pass->c_str(), pass->size() + 1);
  return static_cast<int>(pass->size());
}

int context_failure(SSL_CTX* ctx, int code) {
  SSL_CTX_free(ctx);
  // Leave no stale entry in this thread's error queue: it would confuse later TLS error checks.
  ERR_clear_error();
  return code;
}

// ------------------------------------------------------------------ certificate

struct x509_free {
  void operator()(X509* x) const { X509_free(x); }
};
struct pkey_free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct pkey_ctx_free {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct name_free {
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
struct ext_free {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct bio_free {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct bn_free {
  void operator()(BIGNUM* b) const { BN_free(b); }
};

// Wipes the pass phrase however the function ends.
struct wiped_text {
  std::string text;
  ~wiped_text() { OPENSSL_cleanse(text.data(), text.size()); }
};

// A host goes into the certificate through OpenSSL's extension syntax, where "," and ":" separate
// entries: only the characters of DNS names and IPv4 addresses are taken, so a host cannot add names.
bool plain_host(const std::string& host) {
  if (host.size() > 253) return false;
  for (char c : host) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// 21 characters of the Base64 alphabet from 21 random bytes.
bool make_pass_phrase(std::string& out) {
  unsigned char raw[pass_phrase_length];
  if (RAND_bytes(raw, sizeof raw) != 1) return false;
  std::string b64 = base64_encode(raw, sizeof raw);
  OPENSSL_cleanse(raw, sizeof raw);
  if (b64.size() < pass_phrase_length) return false;
  out.assign(b64, 0, pass_phrase_length);
  OPENSSL_cleanse(b64.data(), b64.size());
  return true;
}

// Up to three keys are made; a key that its check reports invalid leads to the next attempt, a check
// that fails outright ends them.
EVP_PKEY* make_key() {
  for (int attempt = 0; attempt < key_attempts; ++attempt) {
    std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free> gen(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!gen || EVP_PKEY_keygen_init(gen.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(gen.get(), certificate_key_bits) <= 0 ||
        EVP_PKEY_generate(gen.get(), &key) <= 0)
      continue;
    std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    int valid = check ? EVP_PKEY_check(check.get()) : -1;
    if (valid == 1) return key;
    EVP_PKEY_free(key);
    if (valid < 0) break;
  }
  return nullptr;
}

bool add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ext_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// 16 random bytes, the top bit cleared (a serial must be positive) and the next one set, so that the
// number always takes all 16 bytes: 126 random bits, well over the 64 that certificate checkers ask for.
bool set_serial(X509* cert) {
  unsigned char raw[serial_bytes];
  if (RAND_bytes(raw, sizeof raw) != 1) return false;
  raw[0] = static_cast<unsigned char>((raw[0] & 0x7fu) | 0x40u);
  std::unique_ptr<BIGNUM, bn_free> serial(BN_bin2bn(raw, sizeof raw, nullptr));
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool fill_certificate(X509* cert, EVP_PKEY* key, const std::string& alt_name) {
  std::unique_ptr<X509_NAME, name_free> name(X509_NAME_new());
  if (!name) return false;
  auto add_entry = [&](const char* field, const char* text) {
    return X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(text), -1,
                                      -1, 0) == 1;
  };
  if (!add_entry("O", "Dovatrek LC") || !add_entry("CN", "Pelorin Server")) return false;
  if (X509_set_subject_name(cert, name.get()) != 1 || X509_set_issuer_name(cert, name.get()) != 1) return false;
  if (X509_set_pubkey(cert, key) != 1) return false;
  if (X509_set_version(cert, X509_VERSION_3) != 1) return false;
  if (!set_serial(cert)) return false;
  time_t now = static_cast<time_t>(calendar_now());
  if (X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &now) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert), 0, validity_seconds, &now) == nullptr)
    return false;
  if (!add_extension(cert, NID_basic_constraints, "critical, CA:FALSE") ||
      !add_extension(cert, NID_key_usage, "critical, digitalSignature, keyEncipherment") ||
      !add_extension(cert, NID_ext_key_usage, "serverAuth"))
    return false;
  if (!alt_name.empty() && !add_extension(cert, NID_subject_alt_name, alt_name)) return false;
  return X509_sign(cert, key, EVP_sha256()) > 0;
}

// The certificate, then the key enciphered under the pass phrase, as one PEM text.
bool pem_text(X509* cert, EVP_PKEY* key, const std::string& pass, std::string& out) {
  std::unique_ptr<BIO, bio_free> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1 ||
      PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_des_ede3_cbc(), pass.data(), static_cast<int>(pass.size()),
                                    nullptr, nullptr) != 1)
    return false;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0 || data == nullptr) return false;
  out.assign(data, static_cast<size_t>(len));
  return true;
}

int generate(const char* host, const char* certificate_file, config_file* store) {
  std::string alt_name;
  if (host != nullptr && host[0] != '\0') {
    std::string h = host;
    if (!plain_host(h)) return CERT_FAILED;
    alt_name = std::string(is_ipv4_text(host) ? "IP:" : "DNS:") + h + ",URI:https://" + h + "/";
  }
  wiped_text pass;
  if (!make_pass_phrase(pass.text)) return CERT_FAILED;
  std::unique_ptr<EVP_PKEY, pkey_free> key(make_key());
  if (!key) return CERT_NO_KEY;
  std::unique_ptr<X509, x509_free> cert(X509_new());
  if (!cert || !fill_certificate(cert.get(), key.get(), alt_name)) return CERT_FAILED;

  wiped_text pem;
  if (!pem_text(cert.get(), key.get(), pass.text, pem.text)) return CERT_FAILED;
  if (certificate_file == nullptr || !write_file_atomic(certificate_file, pem.text, certificate_file_mode))
    return CERT_FILE_FAILED;
  if (store != nullptr) store->set_secret(ssl_certificate_param_key, pass.text);
  return CERT_OK;
}

}  // namespace

bool ssl_init() {
  return OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
}

void ssl_cleanup() {}

void ssl_thread_cleanup(uint64_t /*thread_id*/) {}

int create_ssl_context(const char* certificate_file, const char* pass_phrase, SSL_CTX** out) {
  if (out == nullptr) return SSL_CONTEXT_FAILED;
  *out = nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_method());
  if (ctx == nullptr) return context_failure(nullptr, SSL_CONTEXT_FAILED);
  SSL_CTX_set_options(ctx, SSL_OP_ALL);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(ctx, cipher_list) != 1)
    return context_failure(ctx, SSL_CONTEXT_FAILED);

  if (certificate_file != nullptr && pass_phrase != nullptr) {
    wiped_text pass;
    pass.text = pass_phrase;
    SSL_CTX_set_default_passwd_cb(ctx, pass_phrase_callback);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, &pass.text);
    int result = SSL_CONTEXT_OK;
    if (SSL_CTX_use_certificate_file(ctx, certificate_file, SSL_FILETYPE_PEM) != 1)
      result = SSL_CONTEXT_NO_CERT;
    else if (SSL_CTX_use_PrivateKey_file(ctx, certificate_file, SSL_FILETYPE_PEM) != 1)
      result = SSL_CONTEXT_NO_KEY;
    // The pass phrase is needed only while the key is read.
    SSL_CTX_set_default_passwd_cb(ctx, nullptr);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
    if (result != SSL_CONTEXT_OK) return context_failure(ctx, result);
  }
  *out = ctx;
  return SSL_CONTEXT_OK;
}

std::string this_machine_certificate_host() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  std::string host = name;
  return plain_host(host) ? host : std::string();
}

int generate_certificate(const char* host, const char* certificate_file, config_file* store) {
  int result = generate(host, certificate_file, store);
  ERR_clear_error();
  return result;
}

}  // namespace pls
