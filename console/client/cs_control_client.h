#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "console/client/payload_records.h"
#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
class central_server_session;
class traffic_stats;
}  // namespace pls

namespace pls::client {

// The console's Central Server client: registers new room names and looks up where a room is served,
// one short-lived Central Server session per request, each with a 30 s deadline. Every started request
// ends with exactly one result posted to the owner's queue (EV_CS_RESULT): 201 for a registration, 200
// for a lookup. Requests come from any thread; events and deadlines are handled on its work thread;
// one lock guards the pending table.
class cs_control_client : public tcp_server {
 public:
  // The timer only ends requests that ran out of time: with none pending it has nothing to do.
  bool timer_idle() override;

  // The console's only Central Server endpoint.
  static constexpr const char* default_host = "cs.pelorin.net";
  static constexpr uint16_t default_port = 2778;
  static constexpr uint64_t request_timeout_ms = 30000;
  static constexpr uint32_t server_identity_word = 12345;

  // Result packets and the registration's result codes.
  static constexpr uint32_t lookup_result = 200;
  static constexpr uint32_t registration_result = 201;
  static constexpr uint32_t cs_registered = 0;
  static constexpr uint32_t cs_response_timeout = 20;
  static constexpr uint32_t cs_connection_closed = 21;
  static constexpr uint32_t cs_name_already_used = 22;
  static constexpr uint32_t cs_unknown_error = 23;
  // A registration's result reaches the window through the operation callback and the text table of the
  // server's results: success must read as the server's, and no failure may take one of the server's codes.
  static_assert(cs_registered == control_result::ok);
  static_assert(std::ranges::none_of(control_result::all,
                                     [](uint32_t code) {
                                       return code >= cs_response_timeout && code <= cs_unknown_error;
                                     }),
                "a registration's failure codes must not meet the server's result codes");
  // A lookup's failures, as the reason of the session it was for.
  static constexpr const char* reason_incorrect_password = "cs_incorrect_password";
  static constexpr const char* reason_room_not_exists = "cs_room_not_exists";
  static constexpr const char* reason_room_offline = "cs_room_offline";
  static constexpr const char* reason_unknown_error = "cs_unknown_error";
  static constexpr const char* reason_response_timeout = "cs_response_timeout";

  // A null host selects default_host; a port whose low 16 bits are 0 selects default_port.
  cs_control_client(traffic_stats& stats, tcp_server& owner, const char* host, int32_t port);
  ~cs_control_client() override;

  // The registration record: password, e-mail, homepage, description (comment), room flags (extensions)
  // and location code (country code). False when the request cannot start (nothing is posted then).
  bool register_room(const std::string& room, const profile_info& record);
  bool locate_room(uint32_t session_id, const std::string& room, const std::string& password);

  // The result code of a registration answered with `answer` (a serialized session message; empty when
  // the connection was lost).
  static uint32_t registration_code(const std::string& answer);
  // The lookup's result packet for `answer` (see registration_code).
  static packet lookup_packet(uint32_t session_id, const std::string& answer);

  size_t pending_count();
  uint32_t next_request_id();
  void set_next_request_id(uint32_t id);
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 protected:
  bool accept_connection(tcp_connection_proto*) override { return false; }
  void on_timer() override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

 private:
  struct pending_request {
    std::string room;
    uint32_t session_id = 0;
    int32_t kind = 0;  // 1 lookup, 2 registration
    std::unique_ptr<central_server_session> session;
    uint64_t deadline = 0;
  };
  static constexpr int32_t kind_lookup = 1;
  static constexpr int32_t kind_registration = 2;

  bool start_request(pending_request request, const packet& signon);
  // Under mutex_: ends the request with `answer` (empty: lost) and posts its result.
  void complete(std::map<uint32_t, pending_request>::iterator it, const std::string& answer);
  void post(const packet& result);

  traffic_stats& stats_;
  tcp_server& owner_;
  std::string host_;
  uint16_t port_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, pending_request> pending_;
  std::mutex mutex_;
};

}  // namespace pls::client
