/*
 * Runs the HTTPS administration site, from accepting a socket to choosing which handler answers.
 * accept_connection takes a TLS context reference for each connection and opens its login state;
 * the close event gives both back. In between, the authentication's check proves a room's password
 * once per connection and remembers it, and leaves a delay that answer_delay_ms collects for the
 * answer. The handler tree made by build_handlers must exist before connections are accepted. The
 * connection tables are each guarded by their own mutex, and slow work such as password hashing is
 * done outside the locks.
 */
#include "server/web_admin/pls_web_server.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <utility>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/password_hash.h"
#include "engine/ssl_setup.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/server_manager.h"
#include "server/tls/tls_connection.h"
#include "server/web/gh_handler.h"
#include "server/web/http_connection.h"
#include "server/web/http_message.h"
#include "server/web/root_handler.h"
#include "server/web_admin/admin_forms.h"
#include "server/web_admin/banlist_handler.h"
#include "server/web_admin/config_handler.h"
#include "server/web_admin/oplist_handler.h"
#include "server/web_admin/ssi_handler.h"

namespace pls {

namespace {

std::string peer_text(const sockaddr_in& remote) {
  return address_text(remote) + ":" + std::to_string(ntohs(remote.sin_port));
}

// The notice of a room that cannot be administered now: the browser shows it and the connection ends.
void notice(http_response& response, const std::string& text) {
  std::string page = admin_error_page("Authentication", text);
  response.clear();
  // The status is 200 and not 401, because a 401 would make the browser ask for the password again
  // although it was right.
  response.set_status(200, "Ok", 1, 1);
  response.headers.set("Date", http_date());
  // The length has to be taken before the page is moved into the body below.
  response.headers.set("Content-Length", std::to_string(page.size()));
  response.headers.set("Content-Type", "text/html");
  response.headers.set("Connection", "close");
  response.body = std::move(page);
}

// "scheme://host[:port]" of an Origin or Referer value, lower-cased; empty when it has none.
std::string site_of(const std::string& value) {
  size_t scheme_end = value.find("://");
  if (scheme_end == std::string::npos) return std::string();
  size_t end = value.find_first_of("/?#", scheme_end + 3);
  return to_lower_ascii(value.substr(0, end));
}

// The 401 of a login: the page says which credentials count and, when failed logins slow the next
// attempt, how long its answer will wait and why, with the same wait in whole seconds as Retry-After. A
// person who retries sooner still waits: the wait counts from the attempt, not from this answer.
void refuse_login(http_request& request, http_response& response, const login_throttle::delay& next,
                  const std::string& room) {
  std::string text = admin_login_text;
  // Rounds up, so the time named is never shorter than the real wait: 1500 ms gives 2, 1 ms gives
  // 1, and 0 stays 0, which leaves out both the text and Retry-After.
  const uint64_t seconds = (next.ms + 999) / 1000;
  if (seconds != 0) {
    const std::string wait = std::to_string(seconds) + " s";
    text += next.from_address ? " This address waits " + wait + " for the answer to each login after its failed logins"
                              : " Logins to room " + room + " wait " + wait +
                                    " for their answer after its failed logins from any address";
    text += string_format(
        " (the wait doubles with each further failure, up to %llu s; a right login ends it, and so do "
        "%llu quiet minutes).",
        static_cast<unsigned long long>(login_throttle::max_delay_ms / 1000),
        static_cast<unsigned long long>(login_throttle::forget_after_ms / 60000));
  }
  basic_authentication::challenge(request, response, text);
  if (seconds != 0) response.headers.set("Retry-After", std::to_string(seconds));
}

// Equal texts, in a time that does not depend on where they differ.
bool same_text(const std::string& a, const std::string& b) {
  // The sizes must be compared first, since CRYPTO_memcmp reads the same number of bytes from both
  // texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void pls_basic_authentication::connection_opened(uint64_t cid, uint32_t address) {
  std::lock_guard<ranked_mutex> lock(connections_mutex_);
  // Replaces whatever was stored under this cid, so a connection starts with nothing proved and no
  // delay.
  connections_[cid] = connection_state{address, {}, {}, {}, 0};
}

void pls_basic_authentication::connection_closed(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(connections_mutex_);
  connections_.erase(cid);
}

std::string pls_basic_authentication::proven_room(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(connections_mutex_);
  auto it = connections_.find(cid);
  return it == connections_.end() ? std::string() : it->second.room;
}

uint32_t pls_basic_authentication::address_of(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(connections_mutex_);
  auto it = connections_.find(cid);
  return it == connections_.end() ? 0 : it->second.address;
}

uint64_t pls_basic_authentication::take_answer_delay(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(connections_mutex_);
  auto it = connections_.find(cid);
  if (it == connections_.end()) return 0;
  // Reading clears the delay, so it is applied to one answer and not to later requests on the same
  // connection.
  return std::exchange(it->second.answer_delay_ms, 0);
}

bool pls_basic_authentication::check(http_request& request, http_response& response, uint64_t cid) {
  auto credentials = basic_credentials(request);
  // A request without credentials is not counted as a failed login: nothing is recorded in the
  // throttle and the connection's state stays as it is.
  if (!credentials) {
    // A browser asks without credentials first: its prompt's page already names a wait the address has.
    refuse_login(request, response, throttle_.delay_of_attempt(std::string(), address_of(cid)), std::string());
    return false;
  }
  std::string authorization = request.headers.get("Authorization");
  config_file* store = rooms_ ? rooms_->get_room_config(credentials->first) : nullptr;
  std::string stored = store ? store->get_value(config_key::remote_access_password) : std::string();
  bool proved = false;
  uint32_t address = 0;
  {
    std::lock_guard<ranked_mutex> lock(connections_mutex_);
    auto it = connections_.find(cid);
    if (it != connections_.end()) {
      address = it->second.address;
      // Skips the hash only if the header is the one proved earlier and the room's stored password
      // is still the one it was proved against. A changed password therefore forces a new check on
      // open connections, and an empty one never counts as proved.
      proved =
          !stored.empty() && same_text(it->second.authorization, authorization) && same_text(it->second.stored, stored);
    }
  }
  if (!proved) {
    // An unknown room costs the hash a wrong password costs, so neither answer nor timing tells which
    // rooms exist.
    std::string account = "room " + to_lower_ascii(credentials->first);
    // The delay is read before this attempt is recorded, so it reflects earlier attempts only. A
    // failure now shows in the wait that the 401 below announces for the next attempt.
    uint64_t delay = throttle_.delay_ms(account, address);
    bool right = password_check_login(store ? &stored : nullptr, credentials->second);
    throttle_.record(account, address, right);
    {
      std::lock_guard<ranked_mutex> lock(connections_mutex_);
      // The lock was free during the hash, so the connection may have closed meanwhile and has to
      // be looked up again.
      auto it = connections_.find(cid);
      if (it != connections_.end()) {
        // The delay is stored for a right password too, so a login that succeeds after failures
        // still waits for its answer.
        it->second.answer_delay_ms = delay;
        if (right) {
          it->second.authorization = authorization;
          it->second.stored = stored;
          it->second.room = to_lower_ascii(credentials->first);
        }
      }
    }
    if (!right) {
      refuse_login(request, response, throttle_.delay_of_attempt(account, address), credentials->first);
      return false;
    }
  }
  control_room_info info;
  info.name = credentials->first;
  // The room's state is looked up only after the password was proved, so these notices reach only
  // someone who knows it.
  if (!control_ || !control_->get_room_info(info)) {
    notice(response, "Room " + credentials->first + " is not available.");
    return false;
  }
  if (info.state == room_offline) {
    notice(response, "Room " + credentials->first + " is offline. Please sign it on using Pelorin Server Console.");
    return false;
  }
  return true;
}

bool origin_guard::handle(http_request& request, http_response& response, uint64_t) {
  if (request.get_method() != METHOD_POST) return false;
  std::string claimed;
  if (request.headers.exists("Origin")) {
    // An Origin value has no path and is compared whole. A browser's "null" origin matches no host
    // and is refused.
    claimed = to_lower_ascii(request.headers.get("Origin"));
  } else if (request.headers.exists("Referer")) {
    claimed = site_of(request.headers.get("Referer"));
  } else {
    return false;  // not a browser's cross-site form: those always name their origin
  }
  std::string own =
      std::string(request.get_url().https() ? "https://" : "http://") + to_lower_ascii(request.headers.get("Host"));
  if (!request.headers.get("Host").empty() && claimed == own) return false;
  response.clear();
  response.set_forbidden("The form was posted from another site.", true);
  return true;
}

pls_web_server::pls_web_server(const std::string& document_root, server_manager* rooms, pls_control* control)
    : web_server(document_root, nullptr), rooms_(rooms), control_(control) {}

pls_web_server::~pls_web_server() {
  // Stopping comes first because the base class calls overrides such as on_event, which use
  // members that are gone once this destructor ends.
  stop();
  std::map<uint64_t, uint32_t> left;
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    // The swap empties the table under the lock, so the references can be released without holding
    // it.
    left.swap(tls_contexts_);
  }
  for (const auto& [cid, id] : left) control_->release_ssl_context(id);
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  for (uint32_t thread : thread_ids_) ssl_thread_cleanup(thread);
}

void pls_web_server::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(threads_mutex_);
  thread_ids_.push_back(thread_id);
}

void pls_web_server::build_handlers() {
  use_https_urls();
  auto root = std::make_unique<root_handler>();
  auto authentication = std::make_unique<pls_basic_authentication>(rooms_, control_);
  // The raw pointer is taken before ownership moves to the root handler. It is written before
  // built_ is set, and accept_connection tests built_ first, so it does not use a null pointer.
  authentication_ = authentication.get();
  root->set_authentication(std::move(authentication));
  auto files = std::make_unique<gh_handler>(document_root(), gh_handler::default_cache_capacity);
  for (const auto& [extension, type] : web_mime_types()) files->add_mime_type(extension, type);
  files->children().add_child(std::make_unique<ssi_handler>(rooms_, document_root()));
  auto posts = std::make_unique<post_handler>();
  posts->children().add_child(std::make_unique<config_handler>(control_, rooms_));
  posts->children().add_child(std::make_unique<oplist_handler>(control_, rooms_));
  posts->children().add_child(std::make_unique<banlist_handler>(control_, rooms_));
  root->children().add_child(std::move(files));
  // The guard is placed ahead of the post handler so that a form from another site is refused
  // before its action can run.
  root->children().add_child(std::make_unique<origin_guard>());
  root->children().add_child(std::move(posts));
  built_ = true;
  install_tree(std::move(root));
}

void pls_web_server::on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) {
  // Always TLS: the context is chosen when the connection is accepted.
  IncomingConnection(std::make_unique<tls_connection<http_connection>>(handle, &traffic_, remote, this, 1));
}

bool pls_web_server::accept_connection(tcp_connection_proto* connection) {
  std::string peer = peer_text(connection->remote);
  if (!built_) {
    LOG(LOG_MAIN, "Web-server: web-server is not initialized, connection is not accepted");
    return false;
  }
  // The address is checked before a TLS context is acquired, so a refused peer leaves no reference
  // to give back.
  if (!control_->is_trusted_address(connection->remote.sin_addr.s_addr)) {
    LOG(LOG_CONNECTIONS, "Web-server: web-server refused to register non-trusted connection from %s", peer.c_str());
    return false;
  }
  uint32_t id = 0;
  SSL_CTX* context = nullptr;
  if (!control_->acquire_ssl_context(id, context)) {
    LOG(LOG_CONNECTIONS, "Web-server: connection from %s with cid %s is not accepted, could not initialize SSL",
        peer.c_str(), std::to_string(connection->cid).c_str());
    return false;
  }
  bool accepted = false;
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    // The base class finds the context for the new connection in ssl_context_, a single slot
    // shared by all accepts; the lock keeps it to one connection at a time. The table entry is
    // made under the same lock, so a close arriving on another thread waits in
    // release_connection_tls until there is an entry to remove.
    ssl_context_ = context;
    accepted = web_server::accept_connection(connection);
    ssl_context_ = nullptr;
    if (accepted) tls_contexts_[connection->cid] = id;
  }
  // A connection that was not accepted has no table entry, so its reference must be given back
  // here.
  if (!accepted) control_->release_ssl_context(id);
  if (accepted) authentication_->connection_opened(connection->cid, connection->remote.sin_addr.s_addr);
  return accepted;
}

uint64_t pls_web_server::answer_delay_ms(uint64_t cid) { return authentication_->take_answer_delay(cid); }

std::string pls_web_server::tenant_of(uint64_t cid, const std::string& request) {
  std::string room = authentication_->proven_room(cid);
  // Without a proved room the name comes from the request's own credentials. Both ways give lower
  // case, so a new connection naming "Lobby" and one that proved "lobby" share "room lobby".
  if (room.empty()) {
    http_request parsed(true);
    if (parsed.split_message(request) != http_message::split_ok) return std::string();
    auto credentials = basic_credentials(parsed);
    if (!credentials) return std::string();
    room = to_lower_ascii(credentials->first);
  }
  return "room " + room;
}

void pls_web_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (code == EV_CONNECTION_CLOSED) {
    release_connection_tls(cid);
    authentication_->connection_closed(cid);
  }
  // The base class gets every event, the close included, after this class has dropped its own
  // state for the connection.
  web_server::on_event(data, cid, code, direction);
}

void pls_web_server::release_connection_tls(uint64_t cid) {
  uint32_t id = 0;
  {
    std::lock_guard<ranked_mutex> lock(tls_mutex_);
    auto it = tls_contexts_.find(cid);
    // Erasing the entry under the lock makes a second call for the same cid return here, so a
    // reference is released only once.
    if (it == tls_contexts_.end()) return;
    id = it->second;
    tls_contexts_.erase(it);
  }
  control_->release_ssl_context(id);
}

size_t pls_web_server::held_contexts() {
  std::lock_guard<ranked_mutex> lock(tls_mutex_);
  return tls_contexts_.size();
}

uint64_t pls_web_server::bytes_received() const {
  uint64_t received = 0;
  uint64_t sent = 0;
  // get_bytes fills both counters; the sent one is dropped.
  traffic_.get_bytes(received, sent);
  return received;
}

}  // namespace pls
