/*
 * Runs the web server on top of the TCP server: accepted sockets become plain or TLS connections,
 * and their events arrive in on_event. A request either waits in the answers budget or goes
 * through on_request to the handler tree, and its answer is sent at once or held until due. Each
 * connection has a record with its activity, request count and closing mark, guarded by
 * records_mutex_. To close a connection after its output, the code sends an empty string behind
 * the last data.
 */
#include "server/web/web_server.h"

#include <utility>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/tls/tls_connection.h"
#include "server/web/gh_handler.h"
#include "server/web/http_connection.h"

namespace pls {

// The TLS wrapper reports its failures with the code the server handles as EV_HTTP_TLS_FAILED.
static_assert(EV_HTTP_TLS_FAILED == tls_connection_core::event_tls_failed);
// This code too passes from the TLS layer to the switch in on_event unchanged, so different values
// would reach the wrong case.
static_assert(EV_HTTP_PLAIN_REQUEST == tls_connection_core::event_plain_greeting);

namespace {

std::string peer_text(const sockaddr_in& remote) {
  return address_text(remote) + ":" + std::to_string(ntohs(remote.sin_port));
}

// Every answer says that no other site may show it in a frame: the administration pages carry forms
// that a framing page could trick a logged-in administrator into submitting.
void forbid_framing(http_response& response) {
  // Browsers that know frame-ancestors go by the second field, older ones by the first.
  response.headers.set("X-Frame-Options", "DENY");
  response.headers.set("Content-Security-Policy", "frame-ancestors 'none'");
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::map<std::string, std::string>& web_mime_types() {
  static const std::map<std::string, std::string> types = {
      {"txt", "text/plain"}, {"htm", "text/html"}, {"html", "text/html"}, {"css", "text/css"},
      {"jpg", "image/jpeg"}, {"gif", "image/gif"}, {"png", "image/png"},  {"js", "application/javascript"},
  };
  return types;
}

// A null ssl_context means plain HTTP; the choice holds for all connections of this server.
web_server::web_server(std::string document_root, SSL_CTX* ssl_context)
    : tcp_server(false),
      ssl_context_(ssl_context),
      document_root_(std::move(document_root)),
      request_(ssl_context != nullptr),
      next_idle_check_(now_s() + idle_check_s) {}

// Stops while the tree, the records and the held answers still exist, because the callbacks use
// them.
web_server::~web_server() { stop(); }

uint64_t web_server::now_s() { return clock_ms() / 1000; }

void web_server::build_handlers() {
  auto root = std::make_unique<root_handler>();
  auto files = std::make_unique<gh_handler>(document_root_, gh_handler::default_cache_capacity);
  for (const auto& [extension, type] : web_mime_types()) files->add_mime_type(extension, type);
  root->children().add_child(std::move(files));
  // post_handler answers every POST offered to it, if only with 303, so a child placed after it
  // would see none.
  root->children().add_child(std::make_unique<post_handler>());
  install_tree(std::move(root));
}

// The tree must be in place before start, since accept_connection turns connections away until
// tree_ready_ is set. The root must not be null: on_request uses it unchecked.
void web_server::install_tree(std::unique_ptr<root_handler> root) {
  root_ = std::move(root);
  tree_ready_ = true;
  start();
}

// Counts connections that are closing too; a record goes only with EV_CONNECTION_CLOSED.
size_t web_server::record_count() {
  std::lock_guard<ranked_mutex> lock(records_mutex_);
  return records_.size();
}

void web_server::on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) {
  // accept_connection makes the same test and refuses a connection without the TLS part when a
  // context is set, so the two must agree.
  if (ssl_context_) {
    IncomingConnection(std::make_unique<tls_connection<http_connection>>(handle, &traffic_, remote, this, 1));
  } else {
    IncomingConnection(std::make_unique<http_connection>(handle, &traffic_, remote, this, 1));
  }
}

bool web_server::accept_connection(tcp_connection_proto* connection) {
  if (!tree_ready_) {
    LOG(LOG_MAIN, "Web-server: web-server is not initialized, connection is not accepted");
    return false;
  }
  std::lock_guard<ranked_mutex> lock(records_mutex_);
  std::string cid = std::to_string(connection->cid);
  std::string peer = peer_text(connection->remote);
  LOG(LOG_CONNECTIONS, "Web-server: new HTTP connection from %s registered with cid %s", peer.c_str(), cid.c_str());
  if (ssl_context_) {
    auto* tls = dynamic_cast<tls_connection_core*>(connection);
    if (!tls || !tls->init_ssl(ssl_context_)) {
      LOG(LOG_CONNECTIONS, "Web-server: can't initialize SSL/TLS context for connection from %s registered with cid %s",
          peer.c_str(), cid.c_str());
      return false;
    }
  }
  // Written last, so a connection whose TLS setup failed leaves no record behind.
  records_[connection->cid] = connection_record{now_s(), 0, false};
  return true;
}

// Zero sends the answer at once. Any other value puts it in held_ and makes it the connection's
// last.
uint64_t web_server::answer_delay_ms(uint64_t) { return 0; }

// Called from on_timer, so an answer leaves on the first tick at or after its due time, followed
// by the close.
void web_server::send_due_answers() {
  uint64_t now = clock_ms();
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.due_ms > now) {
      ++it;
      continue;
    }
    send_data(it->second.bytes, it->first);
    send_data(std::string(), it->first);
    it = held_.erase(it);
  }
}

void web_server::on_timer() {
  send_due_answers();
  // Runs before the lock below is taken, because a waiting request that is let through ends in
  // on_request, which locks the same mutex.
  answers_.on_timer(waiting_request_handler());
  uint64_t now = now_s();
  if (now < next_idle_check_) return;
  {
    std::lock_guard<ranked_mutex> lock(records_mutex_);
    // A connection with a held answer is already marked as closing, so this scan does not cut its
    // delay short.
    for (auto& [cid, record] : records_) {
      // One whose request waits for its turn is not idle.
      if (!record.closing && record.last_activity + idle_limit_s < now && !answers_.holds(cid)) {
        // The mark keeps the next scan from closing it again and makes on_request drop whatever
        // still arrives.
        record.closing = true;
        send_data(std::string(), cid);
      }
    }
  }
  next_idle_check_ = now + idle_check_s;
}

// Marks the record before sending the close, so requests already on their way get no answer.
void web_server::close_after_output(uint64_t cid) {
  {
    std::lock_guard<ranked_mutex> lock(records_mutex_);
    auto it = records_.find(cid);
    if (it != records_.end()) it->second.closing = true;
  }
  send_data(std::string(), cid);
}

void web_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t) {
  try {
    switch (code) {
      case EV_HTTP_REQUEST:
        // A request that must wait is kept by the budget and comes back later through
        // waiting_request_handler.
        if (!wait_for_answers(data, cid)) answer_request(data, cid);
        break;
      case EV_HTTP_PROTOCOL_ERROR:
      case EV_HTTP_TOO_LARGE: refuse_connection(cid, code); break;
      case EV_HTTP_TLS_FAILED: close_after_output(cid); break;
      case EV_HTTP_PLAIN_REQUEST: refuse_plain_request(data, cid); break;
      case EV_CONNECTION_CLOSED: {
        {
          // Held for the removal only: on_closed below may run waiting requests, and those take
          // this mutex again.
          std::lock_guard<ranked_mutex> lock(records_mutex_);
          records_.erase(cid);
        }
        // Otherwise send_due_answers would later send to a connection that is gone.
        held_.erase(cid);
        remove_connection(cid);
        // What it had queued is freed: the requests waiting for that may go now.
        answers_.on_closed(cid, waiting_request_handler());
        break;
      }
      default: break;
    }
  } catch (const std::exception& e) {
    request_failed(cid, e);
  }
}

void web_server::request_failed(uint64_t cid, const std::exception& e) {
  // A handler's failure costs its connection, never the work thread.
  LOG(LOG_ERRORS, "Web-server: request of cid %s failed: %s", std::to_string(cid).c_str(), e.what());
  close_after_output(cid);
}

// Catches failures itself because waiting requests also get here from on_timer, outside the try
// block of on_event.
void web_server::answer_request(const std::string& request, uint64_t cid) {
  try {
    on_request(request, cid);
  } catch (const std::exception& e) {
    request_failed(cid, e);
  }
  // Worked out again after the request, even a failed one, so the budget goes by the present
  // tenant and not the one from before.
  answers_.assign(cid, tenant_of(cid, request));
}

// The empty name puts all connections under one tenant.
std::string web_server::tenant_of(uint64_t, const std::string&) { return std::string(); }

// Returns true when the request was kept and must not be answered now. The tenant is set first so
// that hold can go by it. Keeping a request may cost connections, which hold lists in `closed`.
bool web_server::wait_for_answers(const std::string& data, uint64_t cid) {
  answers_.assign(cid, tenant_of(cid, data));
  std::vector<uint64_t> closed;
  if (!answers_.hold(cid, data, closed)) return false;
  for (uint64_t gone : closed) {
    LOG(LOG_CONNECTIONS,
        "Web-server: connection with cid %s is closed: too many of its requests wait for the answers queued for "
        "all connections to drain",
        std::to_string(gone).c_str());
    send_close_request(gone, 1);
  }
  return true;
}

// The function captures this server, so it must not be kept beyond the server's life.
answers_budget::request_handler web_server::waiting_request_handler() {
  return [this](uint64_t cid, const std::string& request) { answer_request(request, cid); };
}

void web_server::refuse_connection(uint64_t cid, int32_t code) {
  {
    // Marked first, so that no later request on this connection is answered after the refusal.
    std::lock_guard<ranked_mutex> lock(records_mutex_);
    auto it = records_.find(cid);
    if (it != records_.end()) it->second.closing = true;
  }
  http_response answer;
  if (code == EV_HTTP_TOO_LARGE) {
    answer.set_too_large("The request body is larger than the server accepts.", true);
  } else {
    answer.set_bad_request(std::string(), true);
  }
  answer.headers.set("Connection", "close");
  forbid_framing(answer);
  send_data(answer.serialize(), cid);
  send_data(std::string(), cid);
}

void web_server::refuse_plain_request(const std::string& data, uint64_t cid) {
  {
    std::lock_guard<ranked_mutex> lock(records_mutex_);
    auto it = records_.find(cid);
    // A connection that is gone or already closing gets no second answer.
    if (it == records_.end() || it->second.closing) return;
    it->second.closing = true;
  }
  const size_t end = data.find('\n');
  const std::string local = data.substr(0, end);
  // The address the client reached, as https (unknown only where the socket cannot say).
  const std::string address = local.empty() ? std::string("https://") : "https://" + local + "/";
  LOG(LOG_CONNECTIONS, "Web-server: plain HTTP on the HTTPS port from the connection with cid %s: answered 400, use %s",
      std::to_string(cid).c_str(), address.c_str());
  // Plain text: the client reads no TLS, and its browser shows this as it is.
  const std::string text = "This port speaks HTTPS only: open " + address + "\n";
  // When the newline is the last byte, the comparison starts exactly at the end, which is allowed
  // and finds no match.
  const bool head = end != std::string::npos && data.compare(end + 1, 5, "HEAD ") == 0;
  http_response answer;
  answer.set_status(400, "Bad Request", 1, 1);
  answer.headers.set("Date", http_date());
  answer.headers.set("Server", http_response::server_name);
  answer.headers.set("Content-Type", "text/plain; charset=utf-8");
  // Set from the text for HEAD as well, where the length is stated but the body left out.
  answer.headers.set("Content-Length", std::to_string(text.size()));
  answer.headers.set("Connection", "close");
  forbid_framing(answer);
  if (!head) answer.body = text;
  send_data(answer.serialize(), cid);
  send_data(std::string(), cid);
}

void web_server::on_request(const std::string& data, uint64_t cid) {
  uint32_t n = 0;
  {
    std::lock_guard<ranked_mutex> lock(records_mutex_);
    auto it = records_.find(cid);
    if (it == records_.end() || it->second.closing) return;
    it->second.last_activity = now_s();
    // The count includes this request; apply_keep_alive compares it with the limit.
    n = ++it->second.requests;
  }
  if (request_.split_message(data) != http_message::split_ok) {
    // A message that cannot be split does not reach the handlers, so its answer is made here.
    response_.set_bad_request(std::string(), true);
  } else {
    root_->handle(request_, response_, cid);
  }
  // An empty response sends nothing and leaves the connection as it is.
  if (response_.is_empty()) return;
  forbid_framing(response_);
  if (uint64_t delay = answer_delay_ms(cid)) {
    // The connection answers nothing else: its held answer is its last.
    response_.headers.set("Connection", "close");
    {
      std::lock_guard<ranked_mutex> lock(records_mutex_);
      auto it = records_.find(cid);
      if (it != records_.end()) it->second.closing = true;
    }
    // Serialized now, because response_ is used again for the next request.
    held_[cid] = held_answer{clock_ms() + delay, response_.serialize()};
    return;
  }
  // Has to run before the answer is serialized, and the test after sending relies on the field it
  // sets.
  apply_keep_alive(n);
  send_data(response_.serialize(), cid);
  if (to_lower_ascii(response_.headers.get("Connection")) == "close") close_after_output(cid);
}

// Settles the Connection field. Reaching the request limit closes whatever the client asked, and a
// "close" set by a handler stands. Without a wish from the client, HTTP/1.1 stays open and older
// versions close.
void web_server::apply_keep_alive(uint32_t n) {
  std::string asked = to_lower_ascii(request_.headers.get("Connection"));
  std::string answered = to_lower_ascii(response_.headers.get("Connection"));
  if (n >= max_requests) {
    response_.headers.set("Connection", "close");
  } else if (asked == "keep-alive") {
    if (answered != "close") {
      response_.headers.set("Connection", "keep-alive");
      // n is below max_requests here, so the remaining count is at least 1.
      response_.headers.set("Keep-Alive", string_format("timeout=%u, max=%u", idle_limit_s, max_requests - n));
    }
  } else if (asked == "close" || request_.compare_version(1, 1) < 0) {
    response_.headers.set("Connection", "close");
  }
}

}  // namespace pls
