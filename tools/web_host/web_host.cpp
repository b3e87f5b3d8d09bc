/*
 * Runs a small web server whose answers show a client how its request was understood. open()
 * builds the handler tree and then binds a loopback listener that hands its connections to this
 * object. GET and HEAD end in the echo handler and POST in the form handler below the POST
 * dispatcher, and both write their answers through answer_text. create_host_context stands apart:
 * it makes the TLS context a caller can put into the options, and the host never frees it.
 */
#include "tools/web_host/web_host.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <utility>

#include "engine/config_file.h"
#include "engine/ssl_setup.h"
#include "server/web/http_message.h"

namespace pls {

namespace {

constexpr int32_t kind_echo = 100;
constexpr int32_t kind_form = 101;

// A HEAD request gets the same fields as a GET, with the Content-Length of the text it would have
// had, but no body.
void answer_text(http_request& request, http_response& response, const std::string& type, const std::string& text) {
  response.clear();
  response.set_status(200, "OK", 1, 1);
  response.headers.set("Date", http_date());
  response.headers.set("Content-Type", type);
  response.headers.set("Content-Length", std::to_string(text.size()));
  if (request.get_method() != METHOD_HEAD) response.body = text;
}

class echo_handler : public resource_handler {
 public:
  explicit echo_handler(std::string static_body) : static_body_(std::move(static_body)) {}
  // Takes GET and HEAD on any path and declines other methods, which leaves POST to the form
  // handler.
  bool handle(http_request& request, http_response& response, uint64_t) override {
    int32_t method = request.get_method();
    if (method != METHOD_GET && method != METHOD_HEAD) return false;
    const http_url& url = request.get_url();
    if (url.path() == "/static") {
      answer_text(request, response, "text/html", static_body_);
    } else if (url.path() == "/missing") {
      response.set_not_found(std::string(), method != METHOD_HEAD);
    } else if (url.path() == "/throw") {
      throw std::runtime_error("handler failure on purpose");
    } else {
      answer_text(
          request, response, "text/plain",
          "method=" + std::to_string(method) + "\npath=" + url.path() + "\nquery=" + url.query().serialize() + "\n");
    }
    return true;
  }
  int32_t kind() const override { return kind_echo; }

 private:
  std::string static_body_;
};

class form_handler : public resource_handler {
 public:
  bool handle(http_request& request, http_response& response, uint64_t) override {
    if (request.get_url().path() != "/form") return false;
    // A chunked request has no Content-Length of its own; the value read here is the one the
    // server set after joining the chunks.
    answer_text(request, response, "text/plain",
                "length=" + request.headers.get("Content-Length") + "\nbody=" + request.body);
    return true;
  }
  int32_t kind() const override { return kind_form; }
};

}  // namespace

// The base is initialised before the member, so ssl_context is read before the options are moved
// away.
web_host::web_host(web_host_options options)
    : web_server(std::string(), options.ssl_context), options_(std::move(options)) {}

web_host::~web_host() {
  // The listener holds a pointer to this object and must go before it. Stopping here, not in the
  // base's destructor, ends the threads while the members are still alive.
  listeners_.reset();
  stop();
}

void web_host::build_handlers() {
  auto root = std::make_unique<root_handler>();
  if (!options_.user.empty()) {
    // Set on the root, so it covers both branches below. With an empty user the password has no
    // effect.
    root->set_authentication(std::make_unique<basic_authentication>(options_.user, options_.password));
  }
  root->children().add_child(std::make_unique<echo_handler>(options_.static_body));
  auto post = std::make_unique<post_handler>();
  post->children().add_child(std::make_unique<form_handler>());
  root->children().add_child(std::move(post));
  install_tree(std::move(root));
}

bool web_host::open() {
  // Connections are refused while there is no tree, so it goes in before the listener is bound.
  build_handlers();
  listeners_ = std::make_unique<tcp_listener_group>(false);
  port_ = listeners_->add_listener(listener_id, true, options_.port, 0, 0, nullptr, this, htonl(INADDR_LOOPBACK));
  return port_ != 0;
}

SSL_CTX* create_host_context(const std::string& folder) {
  std::string certificate = folder + "cert.pem";
  config_file2 store;
  store.open(folder + "host.conf", false);
  if (generate_certificate("127.0.0.1", certificate.c_str(), &store) != CERT_OK) return nullptr;
  // The store given to generate_certificate is also where the phrase for the certificate is read
  // back.
  std::string phrase = store.get_secret(ssl_certificate_param_key);
  SSL_CTX* context = nullptr;
  if (create_ssl_context(certificate.c_str(), phrase.c_str(), &context) != SSL_CONTEXT_OK) return nullptr;
  return context;
}

}  // namespace pls
