#pragma once
#include <cstdint>
#include <string>

#include "server/central/central_messages.h"
#include "server/central/frame.h"
#include "server/central/host_resolver.h"
#include "server/central/sealed_body.h"

namespace pls {

class packet;
class tcp_server;
class traffic_stats;
class binary_stream;

// The protocol engine of one room's connection attempt to the Central Server: connects, agrees on the
// key, logs in (through the authorizer, then the BOS server, or as a user in one step), seals requests
// into envelopes and turns received SNACs into messages posted to the room server's queue
// (EV_CENTRAL_MESSAGE). Owned by the room's central_server; every call comes on the room server's work
// thread, so it has no lock of its own.
class central_server_session {
 public:
  // Login stages.
  enum : int32_t {
    stage_connecting = 0,
    stage_wait_key = 1,
    stage_login_sent = 2,
    stage_bos = 4,
    stage_bos_login_sent = 5,
    stage_authorized = 6,
    stage_user_accepted = 7,
    stage_user_refused = 8,
    stage_auth_done = 9,
  };
  // Modes.
  enum : int32_t { mode_room = 0, mode_user = 1, mode_idle = 2 };

  static constexpr uint64_t no_connection = ~uint64_t{0};
  // Fixed in the program: the client identification of the authorizer login (18 characters).
  static constexpr const char* client_identification = "Pelorin RoomServer";
  // Op lists are per room and far smaller; records past this many in one list are dropped, so a peer
  // that never starts a new list (first index 0) cannot grow `oplist_records` without end.
  static constexpr uint32_t max_oplist_records = 100000;

  central_server_session(int32_t room_id, tcp_server& room_server, traffic_stats& stats, const std::string& host,
                         uint16_t port, const uint32_t server_id[4], uint16_t room_port, uint32_t local_address);
  ~central_server_session();
  central_server_session(const central_server_session&) = delete;
  central_server_session& operator=(const central_server_session&) = delete;

  // Sign-on packet central_signon::room or central_signon::user; true when the connection attempt started.
  bool start(const packet& signon, uint32_t value);
  // Requests of the room's client (central_request); 1 when the id is known (even when nothing could be
  // sent), else 0.
  int on_request(const packet& request);
  void send_room_info(const packet& profile, uint32_t value);
  void send_user_info(uint32_t value, const std::string& a, const std::string& b, const std::string& c);
  void send_info_text(const std::string& text);
  void send_room_value(uint32_t value);
  void close_connection();

  // From the room server's event handling; each ignores a connection id that is not the current one.
  void on_connected(uint64_t cid);
  void on_disconnected(uint64_t cid);
  void on_bytes(const std::string& bytes, uint64_t cid);

  // One frame's payload as the frame reader hands it on (channel 1 login steps, 2 and 8 SNACs). The
  // entry for tests and the fuzz targets; on_bytes uses it for every frame it cuts.
  void receive_frame(uint8_t channel, const std::string& payload);
  // Keys both directions as the key agreement would; for tests and the fuzz targets.
  void use_key(const uint8_t key[32]) { cipher_.set_key(key); }

  // Read directly by central_server.
  int32_t stage = stage_connecting;
  int32_t mode = mode_idle;
  uint32_t keepalive_sent_at = 0;
  std::string oplist_records;

  uint64_t current_connection() const { return connection_id_; }
  uint32_t session_id() const { return session_id_; }
  uint16_t next_sequence() const { return sequence_.peek(); }
  size_t pending_bytes() const { return pending_.size(); }
  int32_t retries() const { return retries_; }
  const std::string& bos_host() const { return bos_host_; }
  uint16_t bos_port() const { return bos_port_; }

  // Most bytes of frames that one envelope carries: the envelope frame, its SNAC header, the sealed
  // header and the session id must all fit the 16-bit lengths.
  static constexpr size_t max_envelope_frames = 65514;

 private:
  struct request_entry {
    uint32_t id;
    void (central_server_session::*send)(const packet& request);
  };
  static const request_entry request_table[];
  void request_profile(const packet& request);
  void request_member(const packet& request);
  void request_cookie_check(const packet& request);
  void request_oplist_revision(const packet& request);
  void request_oplist_change(const packet& request);
  void request_keepalive(const packet& request);
  void request_port_change(const packet& request);
  void request_gift_image(const packet& request);

  bool connect(const std::string& host, uint16_t port);
  bool open_connection(uint32_t address, uint16_t port);
  void report_lost();
  void post_message(const packet& message);
  void send_raw(const std::string& bytes);
  void send(const std::string& frame_bytes);
  void flush_pending();
  // False when the envelope could not be sealed: the connection is closing and nothing more may be sent.
  bool send_envelope(const std::string& frames);
  // Builds the SNAC frame on `channel` and sends it; false (logged) when it cannot be carried.
  bool send_snac(uint16_t family, uint16_t subtype, const std::string& body, uint8_t channel = channel_data);

  void login_step(const std::string& payload);
  void key_agreement(const std::string& payload);
  bool seal_login(bool built, binary_stream& tlvs, std::string& sealed) const;
  std::string authorizer_login() const;
  std::string user_login() const;
  void send_bos_login();

  void on_frame(const frame_view& frame, int depth);
  void dispatch_data(const std::string& payload, int depth);
  void dispatch_channel8(const std::string& payload);
  void on_authorized(binary_stream& body);
  void on_login_result(binary_stream& body);
  void on_profile(binary_stream& body);
  void on_oplist_records(binary_stream& body);
  void on_oplist_add_result(binary_stream& body);
  void on_oplist_revision(binary_stream& body);
  void on_user_record(binary_stream& body);
  void on_session_id(binary_stream& body);
  void on_sealed_frame(binary_stream& body, int depth);
  void on_gift(binary_stream& body);
  void on_family8_values(binary_stream& body, uint16_t subtype);
  void on_value_set(binary_stream& body);
  void on_authorizer_answer(binary_stream& body);
  void on_user_signon_answer(binary_stream& body);

  int32_t room_id_;
  tcp_server& room_server_;
  traffic_stats& stats_;
  std::string host_;
  uint16_t port_;
  std::string auth_host_;
  uint16_t auth_port_ = 0;
  std::string bos_host_;
  uint16_t bos_port_ = 0;
  frame_sequence sequence_;
  std::string pending_;
  std::string cookie_;
  frame_reader input_;
  uint32_t session_id_ = 0;

  uint32_t auth_limit_ = 2000;
  std::string auth_text_;
  uint32_t auth_values_[4] = {};

  std::string login_name_;
  std::string login_password_;
  std::string language_;
  std::string country_;
  std::string ip_request_;
  uint32_t server_id_[4];
  uint8_t version_major_ = 0;
  uint8_t version_minor_ = 0;
  uint16_t version_build_ = 0;
  uint16_t room_port_;
  struct {
    std::string texts[6];
    uint32_t number = 0;
    std::string text7;
    uint32_t value = 0;
  } user_record_;
  struct {
    std::string room_name;
    std::string password;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t build = 0;
  } signon_record_;

  sealed_cipher cipher_;
  std::string oplist_result_;
  // Records in `oplist_records`, and whether dropping past max_oplist_records was logged for this list.
  uint32_t oplist_record_count_ = 0;
  bool oplist_overflow_logged_ = false;
  uint64_t connection_id_ = no_connection;
  uint32_t local_address_;
  int32_t retries_ = 0;
  host_resolver resolver_;
};

}  // namespace pls
