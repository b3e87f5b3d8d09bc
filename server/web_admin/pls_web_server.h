#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/login_throttle.h"
#include "engine/traffic_stats.h"
#include "platform/ranked_mutex.h"
#include "server/web/basic_authentication.h"
#include "server/web/resource_handler.h"
#include "server/web/web_server.h"

namespace pls {

class pls_control;
class server_manager;

// Basic authentication per room: the user name is a room name, the password that room's
// "remote_access_password". Unknown rooms, wrong or empty passwords all get the same 401 after the same
// work; a room that the control server does not hold, or that is offline, gets a notice page once the
// password is right. A connection keeps the credentials it proved for its lifetime (while the room's
// stored password stays the same), so a page's many requests cost one hash. Failed checks are slowed per
// room and per address (login_throttle): the answer of an attempt waits the throttle's delay, and a 401
// names the wait of the next attempt (page and Retry-After).
// check and take_answer_delay run on the work thread; the connection calls may come from the accepting
// thread; connections_mutex_ guards the table.
class pls_basic_authentication : public http_authentication {
 public:
  pls_basic_authentication(server_manager* rooms, pls_control* control) : rooms_(rooms), control_(control) {}
  bool check(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return basic_authentication::kind_basic; }

  // `address` in network order.
  void connection_opened(uint64_t cid, uint32_t address);
  void connection_closed(uint64_t cid);
  // The delay the last check of the connection asked for its answer; 0 afterwards.
  uint64_t take_answer_delay(uint64_t cid);
  // The room the connection proved its password for (lower case), empty before.
  std::string proven_room(uint64_t cid);

 private:
  struct connection_state {
    uint32_t address = 0;
    std::string authorization;  // the header value proved right, empty before
    std::string stored;         // the room's stored password it was proved against
    std::string room;           // the room it was proved for, lower case
    uint64_t answer_delay_ms = 0;
  };

  uint32_t address_of(uint64_t cid);

  server_manager* rooms_;
  pls_control* control_;
  login_throttle throttle_;
  ranked_mutex connections_mutex_{lock_rank::web_admin_sessions};
  std::map<uint64_t, connection_state> connections_;
};

// Refuses with 403 a POST whose "Origin" (or, without it, "Referer") names another site than the
// request's own host, so a page elsewhere cannot post forms with the browser's stored credentials.
// Declines everything else. Work thread only.
class origin_guard : public resource_handler {
 public:
  bool handle(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return HANDLER_ORIGIN; }
};

// The administration web server of plserver: HTTPS only, with the control server's current TLS context
// held per connection; only addresses that the control server trusts; per-room Basic authentication;
// the templates and the op list, ban list and settings handlers. accept_connection runs on the thread
// that hands sockets over, the rest on the work thread; tls_mutex_ guards the context references.
class pls_web_server : public web_server {
 public:
  pls_web_server(const std::string& document_root, server_manager* rooms, pls_control* control);
  ~pls_web_server() override;

  void build_handlers() override;
  void on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote) override;
  bool accept_connection(tcp_connection_proto* connection) override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;
  void on_thread_started(uint32_t thread_id) override;

  // Releases the context reference of a connection that closed.
  void release_connection_tls(uint64_t cid);
  // For tests: connections still holding a context reference.
  size_t held_contexts();
  // For tests: the bytes read from the sockets this server accepted (TLS records as they came).
  uint64_t bytes_received() const;

 protected:
  // The delay the room's authentication asked for (failed logins slowed down).
  uint64_t answer_delay_ms(uint64_t cid) override;
  // The room whose part of the answers budget the connection's pages share: the one it proved; for a
  // connection that has proved none, the one its request names (its answer is a short refusal unless it
  // proves it), so that a crowd of fresh connections is still one room's crowd; "" without credentials.
  std::string tenant_of(uint64_t cid, const std::string& request) override;

 private:
  server_manager* rooms_;
  pls_control* control_;
  pls_basic_authentication* authentication_ = nullptr;  // owned by the handler tree; set before built_
  std::atomic<bool> built_{false};
  traffic_stats traffic_;  // ids and counters of the sockets this server accepts from its own listener
  ranked_mutex tls_mutex_{lock_rank::web_tls_contexts};
  std::map<uint64_t, uint32_t> tls_contexts_;
  ranked_mutex threads_mutex_{lock_rank::thread_ids};
  std::vector<uint32_t> thread_ids_;
};

}  // namespace pls
