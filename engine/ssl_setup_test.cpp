#include "engine/ssl_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

struct command_result {
  int status = -1;
  std::string output;
};

// Runs a shell command with no input; its exit status and what it printed on stdout and stderr.
command_result run(const std::string& command) {
  command_result r;
  FILE* f = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  int status = pclose(f);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

X509* read_certificate(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  return x;
}

class ssl_setup_test : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ssl_init()); }
  void TearDown() override { clock_set_real(); }

  std::string cert_path() const { return dir.path() + "cert.pem"; }
  // The context the server makes of a certificate it generated for 127.0.0.1.
  void make_server_context(SSL_CTX** ctx) {
    config_file2 store;
    store.open(dir.path() + "pl_server.conf", false);
    ASSERT_EQ(generate_certificate("127.0.0.1", cert_path().c_str(), &store), CERT_OK);
    ASSERT_EQ(create_ssl_context(cert_path().c_str(), store.get_secret("SSL_certificate_param").c_str(), ctx),
              SSL_CONTEXT_OK);
  }
  temp_folder dir;
};

TEST_F(ssl_setup_test, certificate_content_as_openssl_shows_it) {
  const struct {
    const char* host;
    const char* alt_name;  // null: no subjectAltName
    int extensions;
  } cases[] = {
      {nullptr, nullptr, 3},
      {"", nullptr, 3},
      {"127.0.0.1", "IP Address:127.0.0.1, URI:https://127.0.0.1/", 4},
      {"chat.example.org", "DNS:chat.example.org, URI:https://chat.example.org/", 4},
  };
  clock_set_manual(0, 1800000000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(null)");
    ASSERT_EQ(generate_certificate(c.host, cert_path().c_str(), nullptr), CERT_OK);
    command_result x = run("openssl x509 -in '" + cert_path() + "' -noout -text");
    ASSERT_EQ(x.status, 0) << x.output;
    for (const char* part :
         {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption",
          "Issuer: O = Dovatrek LC, CN = Pelorin Server", "Subject: O = Dovatrek LC, CN = Pelorin Server",
          "Public-Key: (2048 bit)", "Exponent: 65537", "Not Before: Jan 15 08:00:00 2027 GMT",
          "Not After : Jan 14 08:00:00 2030 GMT", "X509v3 Basic Constraints: critical", "CA:FALSE",
          "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment",
          "X509v3 Extended Key Usage:", "TLS Web Server Authentication"})
      EXPECT_TRUE(contains(x.output, part)) << part << "\n" << x.output;
    if (c.alt_name) {
      EXPECT_TRUE(contains(x.output, "X509v3 Subject Alternative Name:")) << x.output;
      EXPECT_TRUE(contains(x.output, c.alt_name)) << x.output;
    } else {
      EXPECT_FALSE(contains(x.output, "Subject Alternative Name")) << x.output;
    }

    X509* cert = read_certificate(cert_path());
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(X509_get_ext_count(cert), c.extensions);
    X509_free(cert);
  }
}

// Certificate checkers ask for at least 64 random bits in the serial; a serial must be positive.
TEST_F(ssl_setup_test, serial_number_is_sixteen_random_bytes_and_positive) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(generate_certificate("127.0.0.1", cert_path().c_str(), nullptr), CERT_OK);
    X509* cert = read_certificate(cert_path());
    ASSERT_NE(cert, nullptr);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // V_ASN1_NEG_INTEGER for a negative one
    EXPECT_EQ(ASN1_STRING_length(serial), 16);
    seen.insert(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                            static_cast<size_t>(ASN1_STRING_length(serial))));
    X509_free(cert);
    // The number as openssl reads it back: 32 hexadecimal digits.
    command_result x = run("openssl x509 -in '" + cert_path() + "' -noout -serial");
    ASSERT_EQ(x.status, 0) << x.output;
    ASSERT_EQ(x.output.rfind("serial=", 0), 0u) << x.output;
    EXPECT_EQ(x.output.find_first_of("\r\n"), 7u + 32u) << x.output;
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ssl_setup_test, stored_pass_phrase_opens_the_key_and_a_wrong_one_does_not) {
  config_file2 store;
  store.open(dir.path() + "pl_server.conf", false);
  ASSERT_EQ(generate_certificate("127.0.0.1", cert_path().c_str(), &store), CERT_OK);

  std::string pass = store.get_secret("SSL_certificate_param");
  ASSERT_EQ(pass.size(), 21u);
  EXPECT_EQ(pass.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  EXPECT_NE(store.get_value("SSL_certificate_param"), pass);  // stored enciphered

  std::string pem;
  read_file(cert_path(), pem, "r");
  EXPECT_LT(pem.find("BEGIN CERTIFICATE"), pem.find("BEGIN ENCRYPTED PRIVATE KEY")) << pem;
  EXPECT_FALSE(contains(pem, "BEGIN PRIVATE KEY"));
  EXPECT_FALSE(contains(pem, "BEGIN RSA PRIVATE KEY"));

  // The key block is enciphered with DES-EDE3-CBC.
  std::string key_only = pem.substr(pem.find("-----BEGIN ENCRYPTED PRIVATE KEY"));
  write_text_file(dir.path() + "key.pem", key_only);
  command_result parsed = run("openssl asn1parse -in '" + dir.path() + "key.pem'");
  EXPECT_TRUE(contains(parsed.output, "des-ede3-cbc")) << parsed.output;

  {
    scoped_env env("PLS_TEST_PASS", pass);
    command_result ok = run("openssl rsa -in '" + cert_path() + "' -passin env:PLS_TEST_PASS -noout -check");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_TRUE(contains(ok.output, "RSA key ok")) << ok.output;
  }
  {
    scoped_env env("PLS_TEST_PASS", pass.substr(1) + "x");
    command_result wrong = run("openssl rsa -in '" + cert_path() + "' -passin env:PLS_TEST_PASS -noout");
    EXPECT_NE(wrong.status, 0) << wrong.output;
  }

  struct stat st {};
  ASSERT_EQ(::stat(cert_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ssl_setup_test, a_new_certificate_replaces_file_and_pass_phrase) {
  config_file2 store;
  store.open(dir.path() + "pl_server.conf", false);
  write_text_file(cert_path(), "old contents");
  ASSERT_EQ(generate_certificate(nullptr, cert_path().c_str(), &store), CERT_OK);
  std::string first = store.get_secret("SSL_certificate_param");
  ASSERT_EQ(generate_certificate(nullptr, cert_path().c_str(), &store), CERT_OK);
  std::string second = store.get_secret("SSL_certificate_param");
  EXPECT_NE(first, second);

  SSL_CTX* ctx = nullptr;
  EXPECT_EQ(create_ssl_context(cert_path().c_str(), first.c_str(), &ctx), SSL_CONTEXT_NO_KEY);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(create_ssl_context(cert_path().c_str(), second.c_str(), &ctx), SSL_CONTEXT_OK);
  ASSERT_NE(ctx, nullptr);
  SSL_CTX_free(ctx);
}

TEST_F(ssl_setup_test, generate_certificate_failures) {
  config_file2 store;
  store.open(dir.path() + "pl_server.conf", false);
  // A host that would add names of its own through the extension syntax.
  EXPECT_EQ(generate_certificate("a.example,IP:10.0.0.1", cert_path().c_str(), &store), CERT_FAILED);
  EXPECT_EQ(generate_certificate("bad host", cert_path().c_str(), &store), CERT_FAILED);
  // A folder that does not exist.
  EXPECT_EQ(generate_certificate(nullptr, (dir.path() + "missing/cert.pem").c_str(), &store), CERT_FILE_FAILED);
  EXPECT_FALSE(store.has_value("SSL_certificate_param"));
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(ssl_setup_test, create_ssl_context_result_codes) {
  config_file2 store;
  store.open(dir.path() + "pl_server.conf", false);
  ASSERT_EQ(generate_certificate("localhost", cert_path().c_str(), &store), CERT_OK);
  std::string pass = store.get_secret("SSL_certificate_param");

  std::string pem;
  read_file(cert_path(), pem, "r");
  std::string cert_only = dir.path() + "cert_only.pem";
  write_text_file(cert_only, pem.substr(0, pem.find("-----BEGIN ENCRYPTED PRIVATE KEY")));
  std::string garbage = dir.path() + "garbage.pem";
  write_text_file(garbage, "not a certificate\n");

  const struct {
    const char* name;
    std::string file;
    const char* pass;
    int expected;
  } cases[] = {
      {"certificate and key", cert_path(), pass.c_str(), SSL_CONTEXT_OK},
      {"wrong pass phrase", cert_path(), "wrong", SSL_CONTEXT_NO_KEY},
      {"empty pass phrase", cert_path(), "", SSL_CONTEXT_NO_KEY},
      {"file with a certificate only", cert_only, pass.c_str(), SSL_CONTEXT_NO_KEY},
      {"missing file", dir.path() + "missing.pem", pass.c_str(), SSL_CONTEXT_NO_CERT},
      {"not a certificate", garbage, pass.c_str(), SSL_CONTEXT_NO_CERT},
  };
  for (const auto& c : cases) {
    SSL_CTX* ctx = reinterpret_cast<SSL_CTX*>(1);
    EXPECT_EQ(create_ssl_context(c.file.c_str(), c.pass, &ctx), c.expected) << c.name;
    EXPECT_EQ(ctx == nullptr, c.expected != SSL_CONTEXT_OK) << c.name;
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name;
    SSL_CTX_free(ctx);
  }

  // Without a file or a pass phrase: a context without certificate.
  SSL_CTX* bare = nullptr;
  EXPECT_EQ(create_ssl_context(nullptr, nullptr, &bare), SSL_CONTEXT_OK);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(SSL_CTX_get0_certificate(bare), nullptr);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(bare), TLS1_2_VERSION);
  SSL_CTX_free(bare);
}

// A TLS server on 127.0.0.1 that takes one connection and runs the handshake on it.
class one_shot_tls_server {
 public:
  explicit one_shot_tls_server(SSL_CTX* ctx) : ctx_(ctx) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(wake_) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~one_shot_tls_server() {
    finish();
    ::close(fd_);
    for (int f : wake_)
      if (f >= 0) ::close(f);
  }
  int port() const { return port_; }
  // Called once the client has ended: a client that connected is already in the backlog and is served;
  // one that never connected (its own library refused to offer what it was asked) ends the wait at once.
  void finish() {
    if (wake_[1] >= 0) {
      [[maybe_unused]] ssize_t woke = ::write(wake_[1], "x", 1);
    }
    if (thread_.joinable()) thread_.join();
  }
  bool connected = false;
  bool handshake_ok = false;
  std::string version;

 private:
  void serve() {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 20000) < 1 || (p[0].revents & POLLIN) == 0) return;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    connected = true;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      handshake_ok = true;
      version = SSL_get_version(ssl);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    ::close(c);
  }

  SSL_CTX* ctx_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

// The TLS 1.2 suites of a server context that break the policy: anything but an ECDHE key exchange,
// signed with RSA or ECDSA, with AES-GCM or ChaCha20-Poly1305. TLS 1.3 suites are all forward secret
// AEAD ones. This reads the context itself, so it does not depend on what the local client can offer.
std::vector<std::string> suites_outside_policy(SSL_CTX* ctx) {
  std::vector<std::string> outside;
  STACK_OF(SSL_CIPHER)* suites = SSL_CTX_get_ciphers(ctx);
  for (int i = 0; i < sk_SSL_CIPHER_num(suites); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(suites, i);
    if (std::string(SSL_CIPHER_get_version(c)) == "TLSv1.3") continue;
    const int kx = SSL_CIPHER_get_kx_nid(c);
    const int auth = SSL_CIPHER_get_auth_nid(c);
    const int cipher = SSL_CIPHER_get_cipher_nid(c);
    const bool sound = kx == NID_kx_ecdhe && (auth == NID_auth_rsa || auth == NID_auth_ecdsa) &&
                       SSL_CIPHER_is_aead(c) &&
                       (cipher == NID_aes_128_gcm || cipher == NID_aes_256_gcm || cipher == NID_chacha20_poly1305);
    if (!sound) outside.push_back(SSL_CIPHER_get_name(c));
  }
  return outside;
}

TEST_F(ssl_setup_test, server_context_allows_only_forward_secret_aead_suites) {
  SSL_CTX* ctx = nullptr;
  ASSERT_NO_FATAL_FAILURE(make_server_context(&ctx));
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
  EXPECT_EQ(suites_outside_policy(ctx), std::vector<std::string>{});
  EXPECT_FALSE(SSL_CTX_get_ciphers(ctx) == nullptr || sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(ctx)) == 0);
  SSL_CTX_free(ctx);

  // The check itself: a context that allows any one of these is caught. A suite this machine's library
  // does not have cannot be put in a context, so that row says so and checks nothing.
  const struct {
    const char* name;
    const char* suites;
  } unsound[] = {
      {"DHE with GCM", "DHE-RSA-AES128-GCM-SHA256"},
      {"static RSA with GCM", "AES256-GCM-SHA384"},
      {"static RSA with CBC", "AES128-SHA"},
      {"ECDHE with CBC", "ECDHE-RSA-AES128-SHA256"},
      {"anonymous ECDH", "AECDH-AES128-SHA@SECLEVEL=0"},
      {"null encryption", "ECDHE-RSA-NULL-SHA@SECLEVEL=0"},
  };
  for (const auto& c : unsound) {
    SCOPED_TRACE(c.name);
    SSL_CTX* loose = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(loose, nullptr);
    const std::string list = std::string("ECDHE+AESGCM:") + c.suites;
    if (SSL_CTX_set_cipher_list(loose, c.suites) != 1 || SSL_CTX_set_cipher_list(loose, list.c_str()) != 1) {
      ERR_clear_error();
      std::printf("[   NOTE   ] %s: this machine's OpenSSL has no such suite; row not checked\n", c.name);
    } else {
      EXPECT_NE(suites_outside_policy(loose), std::vector<std::string>{});
    }
    SSL_CTX_free(loose);
  }
}

TEST_F(ssl_setup_test, tls_server_speaks_tls12_and_tls13_only_with_forward_secret_aead_suites) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that leaves early must not end the test process
  SSL_CTX* ctx = nullptr;
  ASSERT_NO_FATAL_FAILURE(make_server_context(&ctx));

  const struct {
    const char* name;
    const char* client_options;
    bool accepted;
    const char* version;
  } cases[] = {
      {"TLS 1.2", "-tls1_2", true, "TLSv1.2"},
      {"TLS 1.3", "-tls1_3", true, "TLSv1.3"},
      // The client's own security level would refuse these before the server is asked; level 0 lets
      // it offer them, so the refusal below is the server's.
      {"TLS 1.0", "-tls1 -cipher DEFAULT@SECLEVEL=0", false, nullptr},
      {"TLS 1.1", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false, nullptr},
      {"anonymous suites", "-tls1_2 -cipher aNULL@SECLEVEL=0", false, nullptr},
      {"null encryption", "-tls1_2 -cipher eNULL@SECLEVEL=0", false, nullptr},
      // Static RSA key exchange (no forward secrecy) and CBC suites.
      {"static RSA with CBC", "-tls1_2 -cipher AES128-SHA", false, nullptr},
      {"static RSA with GCM", "-tls1_2 -cipher AES256-GCM-SHA384", false, nullptr},
      {"ECDHE with CBC", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA", false, nullptr},
      {"DHE with GCM", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false, nullptr},
      {"ECDHE with AES-GCM", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true, "TLSv1.2"},
      {"ECDHE with ChaCha20", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true, "TLSv1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    one_shot_tls_server server(ctx);
    ASSERT_GT(server.port(), 0);
    command_result client =
        run("openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) + " -brief " + c.client_options);
    server.finish();
    // The local client would not offer it (the machine's policy, or a library built without it): the
    // server was never asked. The context check above covers what the server would answer. A suite the
    // server should take is skipped only where the client says itself that it has none to offer.
    const bool client_has_none = contains(client.output, "no cipher match") ||
                                 contains(client.output, "no protocols available") ||
                                 contains(client.output, "no ciphers available");
    if (!server.connected && (!c.accepted || client_has_none)) {
      std::printf("[   NOTE   ] %s: the local client cannot offer it; handshake row not run\n", c.name);
      continue;
    }
    EXPECT_TRUE(server.connected) << client.output;
    EXPECT_EQ(server.handshake_ok, c.accepted) << client.output;
    if (c.accepted) {
      EXPECT_EQ(client.status, 0) << client.output;
      EXPECT_EQ(server.version, c.version);
      EXPECT_TRUE(contains(client.output, std::string("Protocol version: ") + c.version)) << client.output;
    } else {
      EXPECT_NE(client.status, 0) << client.output;
    }
  }
  SSL_CTX_free(ctx);
}

}  // namespace

}  // namespace pls
