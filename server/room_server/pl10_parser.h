#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/rsa_key.h"
#include "engine/rsa_key_pool.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/config_params.h"

namespace pls {

class pls_server;
class pls_connection;
struct server_room;

// The protocol object of one admitted chat client: takes every message after admission and writes every
// message the server sends to the client. Created by the admission, deleted by the room server when the
// connection closes; used only on the room server's work thread under its mutex.
// The login road: LOGIN, the per-connection key (message 24), CLIENT_INFO, the Central Server's user check
// (on_user_verified), the agreement and the password prompt, ending in the room server's join.
class PL10_parser {
 public:
  static constexpr size_t max_motd_bytes = 16000;
  static constexpr const char* too_long_motd = "<b>Too long MOTD specified!</b>";
  // Each connection gets its own key pair of this size; the client enciphers CLIENT_INFO with it.
  static constexpr int connection_key_bits = 128;
  // The longest cipher a CLIENT_INFO blob may carry: the longest nick with a closing NUL, in Base64, in
  // whole blocks of the connection key. The other blobs need less. Anything longer is refused before a
  // block is deciphered, since every connection's deciphering waits on the one key-maker thread.
  static constexpr size_t connection_key_block = connection_key_bits / 8;
  static constexpr size_t max_client_info_cipher =
      ((max_nick_length + 1 + 2) / 3 * 4 + connection_key_block - 1) / connection_key_block * connection_key_block;
  // Thrown by the constructor when no key could be made; the admission refuses the connection.
  static constexpr const char* key_failure = "Failed to generate key!";
  // The user limit assumed for a room without a Central Server connection.
  static constexpr uint32_t default_user_limit = 2000;
  static constexpr uint8_t minimum_age = 13;
  static constexpr uint8_t adult_age = 18;
  static constexpr uint8_t teens_only_top_age = 19;
  // Pages of the client maker that refusal texts point to.
  static constexpr const char* room_list_page = "https://pelorin.example/rooms";
  static constexpr const char* room_info_site = "https://pelorin.example";
  // Timer calls between keep-alives, and keep-alives a client may leave unanswered.
  static constexpr uint32_t ticks_per_keep_alive = 2;
  static constexpr uint32_t keep_alives_unanswered = 3;
  // Seconds between two stickers of one user.
  static constexpr uint32_t sticker_interval_s = 3;

  // Takes the connection's own key pair from the server's pool, or asks a key maker for one when none is
  // ready (on_key_made); throws key_failure when a ready one is not whole.
  PL10_parser(pls_server& server, pls_connection& connection);
  PL10_parser(const PL10_parser&) = delete;
  PL10_parser& operator=(const PL10_parser&) = delete;

  // One message of the client (the first is LOGIN).
  void Receive(const packet& message);
  // The key a key maker made for this connection (null when it failed): an accepted LOGIN is answered
  // now; a refused one, or a failed key, leaves the connection without a key.
  void on_key_made(rsa_key_pool::made_key&& made);
  // CLIENT_INFO's blobs as the key maker deciphered them: {0 nick, 1 edition, 2 kind, 3 cookie, 4 u8 status
  // flag, 5 u32 client version}. The login road goes on from here.
  void on_client_info_opened(const packet& opened);
  // The Central Server's answer to this connection's cookie check (message 115 as the room server gets it).
  void on_user_verified(const packet& answer);
  // Takes the user out of the room before the record goes.
  void leave_room();
  // The keep-alive and the login deadline; the room server calls it for every parser every 30 s.
  void on_timer(int64_t now_s);

  // The started room `room_id`, or null after logging and requesting the connection's close.
  server_room* find_room(int32_t room_id);
  // True unless an agreement is still awaited: only then is a chat line of a user who is not logged in
  // taken as the room password.
  bool awaiting_password() const { return !agreement_pending_; }
  bool key_sent() const { return key_sent_; }
  // The connection's key pair, until the user is in (then CLIENT_INFO is refused unread, and the pair goes).
  bool holds_key() const { return key_ != nullptr; }
  const rsa_key& key() const { return *key_; }
  void forget_key() {
    key_.reset();
    sealed_key_ = rsa_blob();
  }

  bool talk_controls_disabled() const;
  // The room's message of the day, or the too-long notice in its place.
  std::string motd_text() const;

  void disconnect_with_text(const std::string& text, uint8_t flag);
  // The ban notice of the room (message 2), then the close.
  void send_ban_notice();
  void send_server_text(const std::string& text);
  void send_chat_line(const std::string& nick, const std::string& text, const std::string& format);
  // The chat message send_chat_line sends: the same for every recipient.
  static packet chat_line_message(const std::string& nick, const std::string& text, const std::string& format);
  void send_topic(const std::string& topic);
  void send_user_info(const pls_connection& user);
  // Message 32 or 33 about `user` as this client gets it; clients with the same variant get the same bytes.
  packet user_info_message(const pls_connection& user) const;
  int user_info_variant(const pls_connection& user) const;
  static constexpr int user_info_variants = 4;
  // Message 'user left' for `user`: the same for every recipient.
  static packet user_left_message(const pls_connection& user);
  // Message 10 "<reason> (by <kicker>)", the quiet quit, the kick line to the room, then the close. Only a
  // logged-in user is kicked.
  void kick(const std::string& reason, const std::string& kicker);
  // As kick with the server as kicker, without the line to the room.
  void kick_and_close(const std::string& reason);
  // Message 58 {found, id, data}; found is cleared when there is no data.
  void send_image(bool found, uint32_t id, const std::string& data);
  // The whole room's user list (message 32 or 33) as this client gets it; a login's list goes out with the
  // rest of its answers.
  void send_user_list();
  // The form this client's user-list entries take: message 32's, or message 33's without or with the
  // values only clients with gifts get.
  pls_connection::list_entry_form list_form() const;
  // Appends the framed user list of `members` as `recipient` gets it in `form`; false, with nothing
  // appended, when nobody there is listed (logged in, with a parser).
  static bool append_user_list(std::string& bytes, const std::map<uint64_t, pls_connection*>& members,
                               const pls_connection& recipient, pls_connection::list_entry_form form);

  // --- media: the messages of the microphone and video rules, and the relay's events ---
  // Handles talk, video and media-description messages; false for any other message.
  bool receive_media(const packet& message);
  // A media event of the user's relay link: audio-in or video-in connected (value not 0) or closed.
  void on_media_event(int32_t kind, uint64_t value);
  // Takes the user's media out of the room: microphone, relay link, viewers, the room's media state.
  void leave_media();

  void send_talker(const std::string& nick);
  void send_video_refused(const std::string& nick);
  void send_video_stream(uint16_t port, const std::string& nick, uint64_t descriptor, uint32_t format);
  void send_viewer(const std::string& nick, bool started);
  void send_viewers_state(uint8_t code, uint32_t value);
  void send_status_mode(const pls_connection& user);
  void send_osd_text(const pls_connection& user);
  void send_notice_list(const std::vector<std::string>& items, const std::string& code);
  void send_notice(const std::string& text, const std::string& code);

  // Messages this parser was given.
  uint64_t received() const { return received_; }
  uint32_t last_received_id() const { return last_id_; }

 private:
  bool wants_extended_list() const;
  void on_login(const packet& message);
  // Message 24: the connection's public key, sealed.
  void send_key();
  void on_client_info(const packet& message);
  void on_agreement();
  // The verified user's steps after the checks: into the room, media ports, then agreement, prompt or join.
  void verified_steps(const packet& answer, server_room& room);
  void take_sticker_sets(const std::string& field, std::set<uint32_t>& ids);
  // False (and the connection refused or warned) when the room is full for this user; `warn_owner`
  // sends an OWNER the warning line.
  bool connection_limit_allows(server_room& room, bool warn_owner);
  // False (and closed) when the bot rules refuse this client.
  bool bot_rules_allow(server_room& room);
  bool media_ports(server_room& room);
  void on_sticker(const packet& message);
  // The status messages; false for any other message.
  bool receive_status(const packet& message);
  void on_image_request(const packet& message);
  void on_picture_request(const packet& message);
  // Message 10 and the quiet quit of a kick; false when the user is not logged in.
  bool kicked(const std::string& reason, const std::string& kicker_text);
  void close();
  // The room's log channel.
  const char* channel() const;
  // The client's media-sending message: non-zero takes the user's audio-out port off the room's audio.
  void on_video_pause(uint32_t value);

  pls_server& server_;
  pls_connection& connection_;
  // Shared with the key maker while it deciphers CLIENT_INFO (client_info_pending_).
  std::shared_ptr<const rsa_key> key_;
  // Message 24's payload, sealed by the key maker with the key; released with the key.
  rsa_blob sealed_key_;
  bool key_sent_ = false;
  bool agreement_pending_ = false;
  // Kept beside the other flags: padding of its own would put the record in the next allocator size class.
  bool client_info_pending_ = false;
  // A key maker makes this connection's key; LOGIN was accepted and waits for it.
  bool key_requested_ = false;
  bool key_wanted_ = false;
  uint32_t timer_ticks_ = 0;
  uint32_t unanswered_pings_ = 0;
  uint64_t received_ = 0;
  uint32_t last_id_ = packet::no_id;
};

}  // namespace pls
