#pragma once
#include <cstdint>
#include <string>

namespace pls {

// What the room server asks of a started room's Central Server client. The room server owns one per started
// room and calls it only on its work thread under its mutex.
class central_client {
 public:
  virtual ~central_client() = default;

  // One serialised message of the room's session (event 1002, outer packet 0).
  virtual void on_message(const std::string& message) = 0;
  // Drops the session; with `reconnect` the next attempt follows after the back-off.
  virtual void disconnect(bool reconnect) = 0;
  // True while a session exists to take link events.
  virtual bool has_session() const = 0;
  // Link events of the session; each ignores a cid that is not its link's.
  virtual void on_bytes(const std::string& bytes, uint64_t cid) = 0;
  virtual void on_connected(uint64_t cid) = 0;
  virtual void on_disconnected(uint64_t cid) = 0;
  // A member of the room joined (true) or left.
  virtual void SendPeople(bool joined, const std::string& nick) = 0;

  // --- users joining the room ---
  // Files the check of a joining user's cookie (kind 1 for a client counted as paid, else 0; `address` in
  // network order) and sends it when signed on; false when it could only be filed. The answer comes back
  // as data message 115 through the room server's Central Server events.
  virtual bool request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t address,
                                    const uint32_t cookie[4]) = 0;
  // Forgets the filed check of a connection that went away.
  virtual void remove_cookie_request(uint64_t cid) = 0;
  // The room's user limit from the authorization (2000 before any).
  virtual uint32_t get_user_limit() const = 0;
  // The room's profile while signed on: extension flags, then e-mail, homepage, country code, comment;
  // false when not signed on.
  virtual bool get_profile_fields(uint32_t& extensions, std::string& email, std::string& homepage, std::string& country,
                                  std::string& comment) const = 0;
  // Asks for a picture the picture cache does not hold.
  virtual void request_gift_image(uint32_t hash, const std::string& extension) = 0;

  // --- the room server's timer and media rules ---
  // The client's periodic work (every room server timer call; `now_ms` on clock_ms()).
  virtual void on_timer(uint64_t now_ms) { (void)now_ms; }
  // Passes the number of distinct user addresses while signed on with a session; false otherwise.
  virtual bool report_user_count(uint32_t count) {
    (void)count;
    return false;
  }

  // --- sign-on ---
  // Attempts may start from the next step on.
  virtual void enable() = 0;
  // The room's port; sent at once when signed on, at sign-on when an attempt runs.
  virtual void update_port(uint16_t port) = 0;
  virtual bool signed_on() const = 0;

  // --- after sign-on ---
  // Sends every filed user check (the room's profile has been handled).
  virtual void send_delayed_cookie_requests() = 0;
  // Sends the room's description fields (the e-mail argument is not used); false when not signed on or a
  // field is too long, and then nothing changed.
  virtual bool update_room_info(uint32_t extensions, const std::string& email, const std::string& homepage,
                                const std::string& country, const std::string& comment) = 0;
  // A console's account change; its answer carries `key` back. False when not signed on.
  virtual bool request_account_change(uint64_t key, uint32_t flags, const std::string& text3, const std::string& text1,
                                      const std::string& text2) = 0;
  virtual bool report_room_value(uint32_t value) = 0;
  virtual void send_info_text(const std::string& text) = 0;
  // The room's owners as the authorization named them.
  virtual std::string auth_string() const = 0;
  // The room's flags from the authorization (video age rules, newer video format).
  virtual uint32_t get_auth_value() const = 0;
  // The room's three media values from the authorization.
  virtual void get_auth_values(uint32_t values[3]) const = 0;
};

}  // namespace pls
