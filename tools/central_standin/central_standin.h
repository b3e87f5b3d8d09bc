#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pls {

// What the stand-in does: its login data, the answers it gives and the failures it plays.
// Stage numbers are those of the room's side: 0 connecting (silent: connection requests are left
// unanswered; close: the authorizer's port refuses them, as set_refusing), 1 a connection accepted by the authorizer
// (the key offer is due), 2 the login received (the answer is due), 4 a connection accepted by the session host (its
// greeting is due), 5 the session host's login received (session id and authorization due), 6 authorized (answers to
// requests due).
struct central_standin_script {
  uint16_t auth_port = 0;  // 0: any free port
  uint16_t bos_port = 0;
  std::string room_name = "testroom";
  std::string password = "secret";
  // Users accepted by the user sign-on (login command 7): name -> password.
  std::map<std::string, std::string> users = {{"alice", "wonder"}};
  // Hexadecimal prime of the key offer; empty: the standard 2048-bit MODP group (generator 2).
  std::string offer_prime_hex;
  bool malformed_offer = false;  // the prime's MPI byte count does not match
  int silent_stage = -1;         // accept or receive, then say nothing in that stage
  int close_stage = -1;          // close the connection in that stage
  uint16_t refuse_reason = 0;    // non-zero: refuse every room login with this reason
  std::string bos_address;       // TLV 2 of the answer; empty: "127.0.0.1:<session host port>"
  uint32_t session_id = 0x5E55;
  uint32_t user_limit = 500;
  std::vector<std::string> owners = {"owner1", "owner2"};
  uint32_t auth_values[4] = {11, 12, 13, 14};
  uint32_t profile_hash = 0xC0FFEE;  // last u32 of the authorization
  uint32_t oplist_revision = 7;
  // The op list sent when the room reports another revision.
  std::vector<std::pair<std::string, uint32_t>> oplist = {{"Op1", 2}, {"Friend2", 1}, {"Owner3", 4}};
  std::string server_ip_answer = "192.0.2.7:6005";  // answer to a server address request
  // Any room name and logon password signs on (demos); otherwise only room_name with password.
  bool any_room = false;
  // User checks: every nick passes with any cookie except these (compared without letter case).
  std::set<std::string> refused_nicks;
  // Answers user checks as for an ordinary adult user without extras (demos), instead of with the
  // distinct test values of user_record_body.
  bool plain_user_answers = false;
  // The console's room registration arrives as a user sign-on carrying the room's record. With
  // `registration` set, every user sign-on is one: a name in `taken_names` is refused as taken (result
  // 2), `registration_refusal` (non-zero) refuses every name with that result, any other name is
  // registered (result 1) and taken from then on.
  bool registration = false;
  std::set<std::string> taken_names;
  uint32_t registration_refusal = 0;
};

// One SNAC the stand-in received from the room's side.
struct standin_request {
  uint8_t channel = 0;
  uint16_t family = 0;
  uint16_t subtype = 0;
  std::string body;
  bool sealed = false;  // arrived inside an envelope
};

// An authorizer and a session host on 127.0.0.1 that speak the Central Server protocol from the
// server's side, for tests and demos. One thread serves both listeners and every connection; the
// public operations may be called from any thread.
class central_standin {
 public:
  explicit central_standin(central_standin_script script = {});
  ~central_standin();
  central_standin(const central_standin&) = delete;
  central_standin& operator=(const central_standin&) = delete;

  bool start();
  void stop();
  uint16_t auth_port() const { return auth_port_; }
  uint16_t bos_port() const { return bos_port_; }

  // While refusing, the authorizer's port is closed so connection attempts are refused.
  void set_refusing(bool refusing);
  void set_silent_stage(int stage);
  void set_close_stage(int stage);

  // Every line the stand-in logged, in order ("accept auth", "login room=... tlvs=...", ...).
  std::vector<std::string> log() const;
  // Waits (real time) until a log line contains `needle`; false on timeout.
  bool wait_for_log(const std::string& needle, int timeout_ms = 5000) const;
  std::vector<standin_request> requests() const;
  bool wait_for_request(uint16_t family, uint16_t subtype, standin_request* out = nullptr, int timeout_ms = 5000) const;
  // Waits until at least `count` requests were received.
  bool wait_for_requests(size_t count, int timeout_ms = 5000) const;
  void clear_requests();

  // Pushes to every authorized session: a SNAC on a channel, unsealed.
  void push_snac(uint8_t channel, uint16_t family, uint16_t subtype, const std::string& body);
  // Wraps one frame (channel, payload) in SNAC (6, 121) sealed with the session's key.
  void push_sealed_frame(uint8_t channel, const std::string& payload);
  // Raw bytes to every authorized session.
  void push_raw(const std::string& bytes);
  void push_disconnect(const std::string& reason);
  void push_version(uint8_t major, uint8_t minor, uint16_t build);
  void push_profile(uint16_t subtype);
  void push_oplist_revision(uint32_t revision);
  // An unrequested user-check answer (6, 17) and the two parts of a gift image (8, 7), (8, 8).
  void push_user_record(const std::string& nick, uint32_t cid_low, uint32_t cid_high);
  void push_gift_image(uint32_t hash, const std::string& extension, const std::string& image);
  size_t authorized_count() const;

  // The body of the profile answer (2, 4) the stand-in sends; tests compare with message 110.
  static std::string profile_body(uint16_t version, uint32_t hash, const std::string& room = "testroom");
  // The user record answer (6, 17) for a user check, as the stand-in builds it; `valid` is its cookie verdict.
  static std::string user_record_body(const std::string& nick, uint32_t cid_low, uint32_t cid_high, bool valid = true);
  // The plain answer: paid state none, no flags, age 25, no values or sticker sets.
  static std::string plain_user_record_body(const std::string& nick, uint32_t cid_low, uint32_t cid_high, bool valid);
  // Refuses (or accepts again) a nick in later user checks.
  void set_nick_refused(const std::string& nick, bool refused);

 private:
  struct connection;
  void run();
  bool open_auth_listener();
  void accept_on(int listener, bool bos);
  void on_readable(connection& c);
  void handle_frame(connection& c, uint8_t channel, const std::string& payload);
  void handle_login(connection& c, const std::string& payload);
  void handle_room_login(connection& c, const std::string& plain);
  void handle_user_login(connection& c, const std::string& plain);
  void handle_bos_login(connection& c, const std::string& payload);
  void handle_envelope(connection& c, const std::string& body);
  void handle_request(connection& c, const standin_request& r);
  void send_frame(connection& c, uint8_t channel, const std::string& payload);
  void send_snac(connection& c, uint8_t channel, uint16_t family, uint16_t subtype, const std::string& body);
  void close_connection(connection& c);
  void add_log(const std::string& line);
  bool silent(int stage) const;
  bool closing(int stage) const;
  template <typename F>
  void for_authorized(F f);

  central_standin_script script_;
  mutable std::mutex mutex_;  // guards everything below and the script's stage fields
  mutable std::condition_variable changed_;
  std::vector<std::string> log_;
  std::vector<standin_request> requests_;
  std::vector<std::unique_ptr<connection>> connections_;
  struct issued_cookie {
    std::string key;   // agreed by the authorizer
    std::string room;  // the room that signed on with it
  };
  std::map<std::string, issued_cookie> cookies_;
  int auth_listener_ = -1;
  int bos_listener_ = -1;
  int wake_[2] = {-1, -1};
  int filler_ = -1;  // the connection that fills the accept queue while silent in stage 0
  uint16_t auth_port_ = 0;
  uint16_t bos_port_ = 0;
  bool stopping_ = false;
  bool refusing_ = false;
  bool want_refusing_ = false;
  std::thread thread_;
};

}  // namespace pls
