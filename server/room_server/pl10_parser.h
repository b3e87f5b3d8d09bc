#pragma once
#include <cstdint>
#include <string>

#include "engine/packet.h"

namespace pls {

class pls_server;
class pls_connection;

// The protocol object of one admitted chat client: takes every message after admission and writes every
// message the server sends to the client. Created by the admission, deleted by the room server when the
// connection closes; used only on the room server's work thread under its mutex.
// The login road is not here yet: messages are taken and counted, and the send operations are complete.
class PL10_parser {
 public:
  static constexpr size_t max_motd_bytes = 16000;
  static constexpr const char* too_long_motd = "<b>Too long MOTD specified!</b>";

  PL10_parser(pls_server& server, pls_connection& connection);
  PL10_parser(const PL10_parser&) = delete;
  PL10_parser& operator=(const PL10_parser&) = delete;

  // One message of the client (the first is LOGIN).
  void Receive(const packet& message);
  // Takes the user out of the room before the record goes.
  void leave_room();

  bool talk_controls_disabled() const;
  // The room's message of the day, or the too-long notice in its place.
  std::string motd_text() const;

  void disconnect_with_text(const std::string& text, uint8_t flag);
  void send_server_text(const std::string& text);
  void send_chat_line(const std::string& nick, const std::string& text, const std::string& format);
  void send_topic(const std::string& topic);
  void send_user_info(const pls_connection& user);
  void send_user_left(const pls_connection& user);
  void send_user_list();

  // Messages this parser was given.
  uint64_t received() const { return received_; }
  uint32_t last_received_id() const { return last_id_; }

 private:
  bool wants_extended_list() const;

  pls_server& server_;
  pls_connection& connection_;
  uint64_t received_ = 0;
  uint32_t last_id_ = packet::no_id;
};

}  // namespace pls
