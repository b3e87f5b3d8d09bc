#pragma once
#include <cstdint>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {
class config_file;

// Process-wide TLS set-up, the server's TLS context and its self-signed certificate "cert.pem".
// TLS profile: TLS 1.2 at least, TLS 1.2 suites ECDHE with AES-GCM or ChaCha20-Poly1305 only (TLS 1.3
// suites as OpenSSL has them), generated certificates RSA-2048 signed with SHA-256. Every function may be called from
// any thread.

// Once at start, before any TLS object exists. OpenSSL 3 starts itself and does its own locking;
// this only makes the start explicit. False when the library cannot start.
bool ssl_init();
// Once at stop. OpenSSL 3 cleans up at exit: nothing to do.
void ssl_cleanup();
// As an engine thread ends (0: the calling thread). OpenSSL 3 frees per-thread state itself.
void ssl_thread_cleanup(uint64_t thread_id);

// Result codes of create_ssl_context.
enum : int {
  SSL_CONTEXT_OK = 0,
  SSL_CONTEXT_FAILED = 1,   // no context, or the cipher list or protocol floor refused
  SSL_CONTEXT_NO_CERT = 2,  // the certificate cannot be loaded from the file
  SSL_CONTEXT_NO_KEY = 3,   // the private key cannot be loaded (wrong pass phrase, no key, no match)
};

// A new context for both roles. When both `certificate_file` and `pass_phrase` are given, loads the
// certificate and then the private key (PEM) from that one file; the pass phrase is used only while
// the key is read and is not kept. `out` stays null on failure.
int create_ssl_context(const char* certificate_file, const char* pass_phrase, SSL_CTX** out);

// Result codes of generate_certificate.
enum : int {
  CERT_OK = 0,
  CERT_FAILED = 1,       // pass phrase, certificate, name, key, version, serial, validity, extension,
                         // signature, or a host name that is not a plain DNS name or IPv4 address
  CERT_FILE_FAILED = 5,  // the file cannot be written
  CERT_NO_KEY = 6,       // no key could be generated
};

// The configuration key under which the certificate's pass phrase is stored (enciphered).
inline constexpr const char* ssl_certificate_param_key = "SSL_certificate_param";

// Makes a self-signed server certificate valid for 3 × 365 days, with a new RSA key, and replaces
// `certificate_file` (mode 0600) with the certificate followed by the private key enciphered with
// DES-EDE3-CBC under a fresh 21-character pass phrase. The serial number is 16 random bytes (positive).
// With a host, the certificate names it as subjectAltName (an IP address for dotted IPv4, else a DNS name,
// and the https URI). On success, when `store` is given, the pass phrase is stored there with set_secret
// under "SSL_certificate_param" (the caller saves the store).
int generate_certificate(const char* host, const char* certificate_file, config_file* store);

// The name a certificate for this machine is made for: its host name when generate_certificate takes it
// (a plain DNS name or IPv4 address), else empty (then the certificate names no host).
std::string this_machine_certificate_host();

}  // namespace pls
