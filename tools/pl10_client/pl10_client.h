#pragma once
// The chat-client stand-in: speaks the client protocol of the message catalogue over one TCP connection and
// the relay's media datagrams over UDP. Scriptable from tests (each call blocks for at most its time-out) and
// driven by hand through the pl10_client command. One object per simulated user; not shared between threads.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "server/room_server/pl10_catalogue.h"

namespace pls {

class rsa_key;

// What LOGIN says about the user.
struct pl10_login_options {
  std::string nick = "guest";
  uint8_t attribute = 0;
  uint8_t age = 20;
  uint8_t wants_audio = 1;
  uint8_t wants_video = 0;
  std::string room;  // empty: no room named
  uint32_t capabilities = capability_default;
  uint32_t video_send_version = 0;
  uint32_t video_receive_version = 0;
};

// What CLIENT_INFO claims about the client.
struct pl10_client_claims {
  bool paid = false;  // "PRO", else "FREE"
  bool bot = false;   // "BOT", else "PLAIN"
  std::string cookie = std::string(16, '\x5c');
  uint8_t status_flag = 0;
  uint8_t client_version = 160;
};

// The room server's public key (DER) as the chat client holds it, built in from keys/.
const std::string& pl10_room_server_public_key();

// LOGIN written through the catalogue; the video versions go out only with capability_video_versions.
packet make_login(const pl10_login_options& options);
// CLIENT_INFO with the four values enciphered under the parser's public key (`parser_key`).
packet make_client_info(const rsa_key& parser_key, const std::string& nick, bool paid, bool bot,
                        const std::string& cookie16, uint8_t status_flag, uint8_t client_version);
// The parser's public key (DER) carried by message 24, read with the room server's public key.
bool read_server_key(const packet& message, const rsa_key& server_public, std::string& parser_public_der);

class pl10_client : private pls_connection_proto {
 public:
  pl10_client();
  ~pl10_client() override;
  pl10_client(const pl10_client&) = delete;
  pl10_client& operator=(const pl10_client&) = delete;

  // Blocking connect to `address` (network order; 0 = 127.0.0.1), from `local_address` when not 0 (a
  // loopback address 127.x.y.z plays another client machine).
  bool connect(uint16_t port, uint32_t address = 0, uint32_t local_address = 0);
  void close();
  bool connected() const { return fd_ >= 0; }
  // The socket, for callers that read many clients through one poll set.
  int socket_fd() const { return fd_; }

  // Frames the message (layout 2) and sends it; recorded in the transcript.
  bool send(const packet& message);
  bool send_raw(const std::string& bytes);

  // The key exchange: sends LOGIN, waits for message 24, reads the connection's key with the room server's
  // public key (`server_public_der`, empty: the built-in one) and answers with CLIENT_INFO. False when
  // message 24 did not come within the time or did not read; `refusal` then holds the message that came
  // instead, if any.
  bool log_in(const pl10_login_options& login, const pl10_client_claims& claims,
              const std::string& server_public_der = std::string(), int timeout_ms = 5000,
              std::optional<packet>* refusal = nullptr);

  // The next message from the server within `timeout_ms`; keep-alives (4) are answered with 5 and still
  // returned. Nothing when the time ran out or the stream ended.
  std::optional<packet> receive(int timeout_ms = 5000);
  // Reads until a message with `id` arrives (the ones before it stay in the transcript).
  std::optional<packet> wait_for(uint32_t id, int timeout_ms = 5000);
  // True once the server ended the stream within `timeout_ms` (messages before the end are read).
  bool wait_closed(int timeout_ms = 5000);
  // True when the server has closed the stream already or does so now.
  bool closed_by_server() const { return ended_; }

  // "> " lines for sent messages, "< " lines for received ones, described through the catalogue.
  const std::vector<std::string>& transcript() const { return transcript_; }
  // Ids of the received messages, in order.
  std::vector<uint32_t> received_ids() const;

  // Off: keep-alives are read but not answered, as by a client that hangs.
  bool answers_keep_alives = true;

 private:
  void on_message(packet& message) override;
  // Reads what is there within `timeout_ms`; false when the stream ended or nothing came.
  bool read_some(int timeout_ms);

  int fd_ = -1;
  bool ended_ = false;
  stream_framer framer_;
  std::deque<packet> inbox_;
  std::vector<std::string> transcript_;
  std::vector<uint32_t> received_;
};

// One UDP socket of the stand-in for the relay's ports: probe, connect, audio and video datagrams.
class pl10_media_socket {
 public:
  pl10_media_socket();
  ~pl10_media_socket();
  pl10_media_socket(const pl10_media_socket&) = delete;
  pl10_media_socket& operator=(const pl10_media_socket&) = delete;

  // Binds to `address` (network order; 0 = 127.0.0.1) on a free port.
  bool open(uint32_t address = 0);
  uint16_t local_port() const;
  bool send_to(uint16_t port, const std::string& datagram, uint32_t address = 0);
  // One datagram within `timeout_ms`.
  std::optional<std::string> receive(int timeout_ms = 2000);

  static std::string probe();
  static std::string connect_request();
  static std::string keepalive();
  // An audio datagram with `sequence` at its place and `payload` after the header (at least the minimum size).
  static std::string audio(uint64_t sequence, const std::string& payload);
  static std::string video(const std::string& payload);

 private:
  int fd_ = -1;
};

}  // namespace pls
