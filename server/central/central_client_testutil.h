/*
 * Gives each call of the client interface a neutral answer, so a test double overrides just the
 * calls it cares about. Commands are dropped, and queries describe a room without a session or an
 * authorization.
 */
#pragma once
#include "server/central/central_client.h"

namespace pls {

// A room's Central Server client that does nothing and is never signed on; test doubles derive from it
// and override what they record.
class central_client_stub : public central_client {
 public:
  void on_message(const std::string&) override {}
  void disconnect(bool) override {}
  bool has_session() const override { return false; }
  void on_bytes(const std::string&, uint64_t) override {}
  void on_connected(uint64_t) override {}
  void on_disconnected(uint64_t) override {}
  void SendPeople(bool, const std::string&) override {}
  // Nothing is filed here, so no answer message follows; a double that needs one has to produce
  // it.
  bool request_cookie_match(uint64_t, const std::string&, uint32_t, uint32_t, const uint32_t[4]) override {
    return false;
  }
  void remove_cookie_request(uint64_t) override {}
  // The same limit the interface names for a room before any authorization.
  uint32_t get_user_limit() const override { return 2000; }
  // The output arguments stay as the caller left them, so the result must be checked first.
  bool get_profile_fields(uint32_t&, std::string&, std::string&, std::string&, std::string&) const override {
    return false;
  }
  void request_gift_image(uint32_t, const std::string&) override {}
  void on_timer(uint64_t) override {}
  void enable() override {}
  void update_port(uint16_t) override {}
  bool signed_on() const override { return false; }
  void send_delayed_cookie_requests() override {}
  bool update_room_info(uint32_t, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {
    return false;
  }
  bool request_account_change(uint64_t, uint32_t, const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  bool report_user_count(uint32_t) override { return false; }
  bool report_room_value(uint32_t) override { return false; }
  void send_info_text(const std::string&) override {}
  std::string auth_string() const override { return std::string(); }
  uint32_t get_auth_value() const override { return 0; }
  // Fills all three values, since the caller has no result to tell it that they were not set.
  void get_auth_values(uint32_t values[3]) const override { values[0] = values[1] = values[2] = 0; }
};

}  // namespace pls
