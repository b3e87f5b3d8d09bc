#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "server/central/central_client.h"

namespace pls {

class central_server_session;
class pls_notification;
class profile_manager;
class roles_manager;
class server_manager;
class tcp_server;
class traffic_stats;

// One started room's client of the Central Server: paces and supervises the room's sign-on attempts (one
// session per attempt), files the checks of joining users, keeps the room's server profile and passes
// what the Central Server sends on to the room server. Owned by the room server's record of the room;
// every call comes on the room server's work thread under its mutex, which also guards the process-wide
// pacing state, so there is no lock here.
class central_server : public central_client {
 public:
  // The room server's synchronous entry (bytes of a layout-1 packet, event code, room id).
  using event_sink = std::function<void(const std::string& data, int32_t code, int32_t room_id)>;

  // Limits of the attempt stages, in one-second steps.
  static constexpr int32_t authorizer_host_count = 10;
  // Connecting, and connected with no key offer yet: both count from the attempt's start.
  static constexpr int32_t connect_limit = 15;
  static constexpr int32_t same_host_limit = 2;
  static constexpr int32_t login_keepalive_period = 10;
  static constexpr int32_t keepalive_answer_limit = 5;
  static constexpr int32_t login_limit = 60;
  static constexpr int32_t stage4_period = 15;
  static constexpr int32_t stage4_retry_limit = 2;
  static constexpr int32_t stage5_limit = 10;
  static constexpr int32_t profile_limit = 60;  // authorized, the room's profile not yet received
  static constexpr int32_t keepalive_period = 60;
  // Pacing of sign-on starts shared by every room.
  static constexpr int32_t max_starts = 7;
  static constexpr uint64_t start_window_ms = 10000;
  static constexpr uint64_t slot_busy_delay_ms = 3000;
  static constexpr uint64_t rate_delay_ms = 10000;
  static constexpr int32_t backoff_base_s = 60;
  static constexpr size_t max_auth_server = 1023;
  static constexpr uint32_t default_user_limit = 2000;
  // Version the sign-on reports.
  static constexpr uint8_t version_major = 5;
  static constexpr uint8_t version_minor = 0;
  static constexpr uint16_t version_build = 341;
  // Profile field limits of update_room_info and set_room_info.
  static constexpr size_t max_email = 79;
  static constexpr size_t max_homepage = 99;
  static constexpr size_t max_comment = 1023;
  static constexpr size_t max_country = 2;
  static constexpr const char* another_login_reason = "another_user_login";
  // Sign-on event codes for the room server (event 1003, packet 103 field 0).
  static constexpr uint8_t event_retrying = 0;
  // Not sent by this client; the room server takes it as the end of the room's session.
  static constexpr uint8_t event_ended = 3;
  static constexpr uint8_t event_refused = 4;
  static constexpr uint8_t event_new_version = 5;
  static constexpr uint8_t event_another_login = 6;

  struct cookie_request {
    std::string nick;
    uint32_t kind = 0;
    uint32_t address = 0;
    uint32_t cookie[4] = {};
  };

  // Throws the text "cs" when `auth_server` is longer than max_auth_server.
  central_server(int32_t room_id, pls_notification* notification_sink, roles_manager* roles,
                 profile_manager* profile_cache, traffic_stats* cid_source, const std::string& auth_server,
                 uint16_t auth_port, const std::string& room_name, const std::string& logon_password,
                 tcp_server* room_server, event_sink room_events, const uint32_t server_id[4],
                 server_manager* rooms = nullptr);
  ~central_server() override;
  central_server(const central_server&) = delete;
  central_server& operator=(const central_server&) = delete;

  // The host name of numbered authorizer n: the pattern with one "%d". A deployment setting; tests point
  // it at loopback addresses.
  static void set_authorizer_pattern(const std::string& pattern);
  static std::string authorizer_pattern();
  // Draws the first reconnect jitter from the process generator; the room server calls it before it
  // reseeds the generator. Later calls do nothing.
  static void prepare_process_state();
  // Frees the sign-on slot and the start window and draws a fresh jitter (tests).
  static void reset_process_state();
  // The room whose attempt holds the sign-on slot, -1 when none.
  static int32_t sign_on_slot();
  // One limit shared by every room's starts: at most max_starts within start_window_ms.
  static bool central_connect_rate_ok(uint64_t now_ms);

  // central_client
  void on_message(const std::string& message) override;
  void disconnect(bool reconnect) override;
  bool has_session() const override { return session_ != nullptr; }
  void on_bytes(const std::string& bytes, uint64_t cid) override;
  void on_connected(uint64_t cid) override;
  void on_disconnected(uint64_t cid) override;
  void SendPeople(bool joined, const std::string& nick) override;
  bool request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t address,
                            const uint32_t cookie[4]) override;
  void remove_cookie_request(uint64_t cid) override;
  uint32_t get_user_limit() const override { return user_limit_; }
  bool get_profile_fields(uint32_t& extensions, std::string& email, std::string& homepage, std::string& country,
                          std::string& comment) const override;
  void request_gift_image(uint32_t hash, const std::string& extension) override;
  void on_timer(uint64_t now_ms) override;
  void enable() override;
  void update_port(uint16_t port) override;
  bool signed_on() const override { return signed_on_; }
  void send_delayed_cookie_requests() override;
  bool update_room_info(uint32_t extensions, const std::string& email, const std::string& homepage,
                        const std::string& country, const std::string& comment) override;
  // Stores the room's profile fields (e-mail, homepage, comment, extensions, country) without sending
  // them. Every text is checked first: one over its limit refuses the whole call, changing nothing.
  bool set_room_info(uint32_t extensions, const std::string& email, const std::string& homepage,
                     const std::string& comment, const std::string& country);
  bool request_account_change(uint64_t key, uint32_t flags, const std::string& text3, const std::string& text1,
                              const std::string& text2) override;
  bool report_user_count(uint32_t count) override;
  bool report_room_value(uint32_t value) override;
  void send_info_text(const std::string& text) override;
  std::string auth_string() const override { return owners_text_; }
  uint32_t get_auth_value() const override { return auth_values_[0]; }
  void get_auth_values(uint32_t values[3]) const override;

  // Runs the attempt on a session made elsewhere, as if connect had started it (fuzz targets).
  void adopt_session(std::unique_ptr<central_server_session> session);

  // Read by tests and the room server's state reports.
  bool active() const { return active_; }
  bool enabled() const { return enabled_; }
  uint64_t next_attempt_ms() const { return next_attempt_ms_; }
  const std::string& last_auth_address() const { return last_auth_address_; }
  int32_t session_stage() const;
  const packet& profile() const { return profile_; }
  const std::map<uint64_t, cookie_request>& cookie_requests() const { return cookie_requests_; }
  const central_server_session* session() const { return session_.get(); }

 private:
  // Outcome of choosing the authorizer's address.
  enum class choice { chosen, pending, none };
  bool connect();
  choice choose_address(std::string& address);
  choice next_numbered_address(std::string& address);
  bool start_session(const std::string& address);
  void drop_and_report();
  void release_slot();
  void post_to_session(const packet& request);
  void supervise();
  void fail_attempt(bool bos);
  void send_event(uint8_t code, const packet* extra = nullptr);
  void send_data(const packet& data);
  void send_oplist_revision();
  void send_sync_item(bool wait);
  void send_cookie_check(uint64_t cid, const cookie_request& request);
  void complete_sign_on();
  void log(int level, const char* format, ...) const;

  void on_disconnect_message(const packet& m);
  void on_authorized(const packet& m);
  void on_profile(const packet& m);
  void on_new_version(const packet& m);
  void on_user_check(const packet& m);
  void on_oplist_received(const packet& m);
  void on_oplist_records();
  void on_account_answer(const packet& m);
  void on_room_gift(const packet& m);

  uint16_t room_port_ = 0;
  uint16_t pending_port_ = 0;
  std::unique_ptr<central_server_session> session_;
  std::map<uint64_t, cookie_request> cookie_requests_;
  std::deque<uint64_t> account_request_keys_;
  int32_t room_id_;
  profile_manager* profile_cache_;
  roles_manager* roles_;
  pls_notification* notification_sink_;
  traffic_stats* cid_source_;
  server_manager* rooms_;
  std::map<std::string, int32_t> received_oplist_;
  std::string room_name_;
  std::string logon_password_;
  uint32_t user_limit_ = default_user_limit;
  std::string owners_text_;
  uint32_t auth_values_[4] = {};
  std::string auth_server_;
  uint16_t auth_port_;
  int32_t secs_connecting_ = 0;
  int32_t secs_in_login_ = 0;
  int32_t secs_since_login_keepalive_ = 0;
  int32_t same_host_attempts_ = 0;
  int32_t secs_in_stage4_ = 0;
  int32_t stage4_retries_ = 0;
  int32_t secs_in_stage5_ = 0;
  int32_t secs_waiting_profile_ = 0;
  uint64_t next_attempt_ms_ = 0;
  packet profile_{110};
  // Profile updates sent to the directory so far; tells whether the room server's reaction to a received
  // profile already sent its own.
  uint64_t profile_updates_sent_ = 0;
  uint32_t server_id_[4] = {};
  tcp_server* room_server_;
  event_sink room_events_;
  bool active_ = false;
  bool signed_on_ = false;
  bool enabled_ = false;
  int32_t secs_since_keepalive_ = 0;
  std::vector<int32_t> host_numbers_;
  std::set<uint32_t> tried_addresses_;
  // Whether a number of the running search cycle gave an address, tried or not.
  bool cycle_found_address_ = false;
  std::string last_auth_address_;
  // A numbered authorizer's name being looked up off the work thread.
  struct lookup;
  std::shared_ptr<lookup> lookup_;
  int32_t lookup_number_ = -1;
};

}  // namespace pls
