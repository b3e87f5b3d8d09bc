/*
 * Plays a chat client over a blocking TCP socket, with a separate UDP socket for media. Outgoing
 * messages are noted in the transcript, framed and written whole. Incoming bytes go from read_some
 * into the framer, which hands complete messages to on_message; that queues them in the inbox,
 * from which receive, wait_for and log_in take them. Nothing runs in the background, so the socket
 * is read, and a keep-alive answered, only while the caller is inside one of the waiting calls.
 */
#include "tools/pl10_client/pl10_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/rsa_key.h"
#include "server/relay/media_datagram.h"

namespace pls {

namespace {

// Zero is also INADDR_ANY, so replacing it keeps a bind from covering every interface. Addresses
// here are in network order, hence the htonl.
uint32_t or_loopback(uint32_t address) { return address != 0 ? address : htonl(INADDR_LOOPBACK); }

sockaddr_in socket_address(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = or_loopback(address);
  return a;
}

// The steady clock keeps deadlines right when the system time is changed during a wait.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds still left before `deadline`, never negative.
int left_ms(int64_t deadline) {
  int64_t left = deadline - now_ms();
  return static_cast<int>(left < 0 ? 0 : left);
}

// poll reports a hang-up or an error unasked, so true may also mean that the next recv finds the
// end of the stream. A negative time-out becomes 0 because poll would take it as waiting without
// limit.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

pl10_value number(pl10_type type, uint64_t n) {
  pl10_value v;
  v.type = type;
  v.number = n;
  return v;
}

pl10_value text(const std::string& s) {
  pl10_value v;
  v.type = pl10_type::text;
  v.text = s;
  return v;
}

// The two blob types hold their fields in opposite order: length first in pl10_rsa_blob, cipher
// first in rsa_blob (see read_server_key).
pl10_rsa_blob encipher(const rsa_key& key, const std::string& plain) {
  rsa_blob b = key.public_encrypt(plain);
  return pl10_rsa_blob{b.length, b.data};
}

}  // namespace

// The values are matched to the catalogue's fields by position, so a blank must stay to hold its
// place. There are 13 values without capability_video_versions and 15 with it.
packet make_login(const pl10_login_options& o) {
  using t = pl10_type;
  pl10_value blank;
  std::vector<pl10_value> v = {text(o.nick),
                               number(t::byte, o.attribute),
                               number(t::byte, o.age),
                               number(t::byte, o.wants_audio),
                               number(t::byte, o.wants_video),
                               blank,
                               number(t::byte, pl10_login::protocol_value),
                               blank,
                               blank,
                               blank,
                               blank,
                               text(o.room),
                               number(t::u32, o.capabilities)};
  if (o.capabilities & capability_video_versions) {
    v.push_back(number(t::u32, o.video_send_version));
    v.push_back(number(t::u32, o.video_receive_version));
  }
  return pl10_write(*pl10_find(PACKET_TYPE_LOGIN, true), v);
}

// Each of the four texts gets its own RSA block, while the status flag and the client version are
// set as they are.
packet make_client_info(const rsa_key& parser_key, const std::string& nick, bool paid, bool bot,
                        const std::string& cookie16, uint8_t status_flag, uint8_t client_version) {
  pl10_client_info info;
  info.nick = encipher(parser_key, nick);
  info.edition = encipher(parser_key, paid ? "PRO" : "FREE");
  info.kind = encipher(parser_key, bot ? "BOT" : "PLAIN");
  info.cookie = encipher(parser_key, cookie16);
  info.status_flag = status_flag;
  info.client_version = client_version;
  return write_client_info(info);
}

// A wrong id or an unreadable blob leaves `parser_public_der` untouched; a failed decryption
// leaves it empty, and that is what the last line tests.
bool read_server_key(const packet& message, const rsa_key& server_public, std::string& parser_public_der) {
  if (message.id != MESSAGE_SERVER_KEY) return false;
  int32_t index = 0;
  pl10_rsa_blob blob;
  if (!read_rsa_blob(message, index, blob)) return false;
  parser_public_der = server_public.public_decrypt(rsa_blob{blob.cipher, blob.original_length});
  return !parser_public_der.empty();
}

// ---------------------------------------------------------------- the chat connection

pl10_client::pl10_client() : framer_(this, pl10_marker, pl10_marker_length, 1) {}

pl10_client::~pl10_client() { close(); }

// Any earlier socket is closed first, so one object can connect again. Each failure after the
// socket is made closes it, which keeps connected() false. ended_ is cleared only on success,
// because read_some refuses to read while it is set.
bool pl10_client::connect(uint16_t port, uint32_t address, uint32_t local_address) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  if (local_address != 0) {
    sockaddr_in local = socket_address(local_address, 0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close();
      return false;
    }
  }
  sockaddr_in a = socket_address(address, port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close();
    return false;
  }
  ended_ = false;
  return true;
}

void pl10_client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// send may take only part of the bytes: if 600 of 1000 go out, the next round starts at offset
// 600. MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that
// would end the process.
bool pl10_client::send_raw(const std::string& bytes) {
  if (fd_ < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The transcript line is added before the write, so it is there even when sending fails.
bool pl10_client::send(const packet& message) {
  transcript_.push_back("> " + pl10_describe(message, true));
  return send_raw(stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed()));
}

// Runs inside framer_.feed, once for each complete message. The keep-alive answer therefore goes
// out before the caller gets the message, and the transcript shows the "<" line ahead of its ">"
// line.
void pl10_client::on_message(packet& message) {
  transcript_.push_back("< " + pl10_describe(message, false));
  received_.push_back(message.id);
  if (message.id == MESSAGE_KEEP_ALIVE && answers_keep_alives) send(packet(PACKET_TYPE_PING));
  inbox_.push_back(message);
}

// True means only that the stream goes on: the bytes read may complete no message, or several.
// Callers therefore look at the inbox or at ended_ afterwards.
bool pl10_client::read_some(int timeout_ms) {
  if (fd_ < 0 || ended_) return false;
  if (!wait_readable(fd_, timeout_ms)) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ended_ = true;
    return false;
  }
  framer_.feed(buffer, static_cast<size_t>(n));
  return true;
}

// Queued messages are handed out first, even after the stream has ended or with no time left.
// Otherwise reading goes on until a message is complete, since a single read may bring just part
// of a frame.
std::optional<packet> pl10_client::receive(int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  while (inbox_.empty()) {
    int64_t left = deadline - now_ms();
    if (left < 0 || (!read_some(static_cast<int>(left)) && (ended_ || now_ms() >= deadline))) break;
  }
  if (inbox_.empty()) return std::nullopt;
  packet p = std::move(inbox_.front());
  inbox_.pop_front();
  return p;
}

// One deadline covers the whole wait: with 5000 ms and another message after 1200 ms, the next
// receive gets 3800 ms. Messages passed over leave the inbox, so a later wait_for cannot find
// them.
std::optional<packet> pl10_client::wait_for(uint32_t id, int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    std::optional<packet> p = receive(left_ms(deadline));
    if (!p) return std::nullopt;
    if (p->id == id) return p;
  }
}

// The result of read_some is ignored because ended_ and the deadline decide. Messages that arrive
// meanwhile stay in the inbox for receive.
bool pl10_client::wait_closed(int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  while (!ended_) {
    int64_t left = deadline - now_ms();
    if (left < 0) return false;
    read_some(static_cast<int>(left));
  }
  return true;
}

std::vector<uint32_t> pl10_client::received_ids() const { return received_; }

// True means that CLIENT_INFO was sent, not that the server accepted it; its verdict has to be
// read afterwards. `refusal` is written only when the wait for the key fails, and is set to
// nullopt if nothing came.
bool pl10_client::log_in(const pl10_login_options& login, const pl10_client_claims& claims,
                         const std::string& server_public_der, int timeout_ms, std::optional<packet>* refusal) {
  if (!send(make_login(login))) return false;
  std::optional<packet> reply;
  int64_t deadline = now_ms() + timeout_ms;
  // Server lines (a ban warning, the punish notice) may come before the key.
  for (;;) {
    reply = receive(left_ms(deadline));
    if (!reply || reply->id != MESSAGE_CHAT) break;
  }
  if (!reply || reply->id != MESSAGE_SERVER_KEY) {
    if (refusal) *refusal = reply;
    return false;
  }
  // Two keys are used in turn: the room server's public key opens message 24, and the key found
  // inside it enciphers CLIENT_INFO.
  rsa_key server_public;
  server_public.set_public_key(server_public_der.empty() ? pl10_room_server_public_key() : server_public_der);
  std::string parser_der;
  if (!server_public.init_from_pub_key() || !read_server_key(*reply, server_public, parser_der)) return false;
  rsa_key parser_key;
  parser_key.set_public_key(parser_der);
  if (!parser_key.init_from_pub_key()) return false;
  return send(make_client_info(parser_key, login.nick, claims.paid, claims.bot, claims.cookie, claims.status_flag,
                               claims.client_version));
}

// ---------------------------------------------------------------- media datagrams

pl10_media_socket::pl10_media_socket() = default;

pl10_media_socket::~pl10_media_socket() {
  if (fd_ >= 0) ::close(fd_);
}

bool pl10_media_socket::open(uint32_t address) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in a = socket_address(address, 0);
  return ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Gives the port the system chose when open bound to port 0; a result of 0 means there is no
// socket or its address could not be read.
uint16_t pl10_media_socket::local_port() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

bool pl10_media_socket::send_to(uint16_t port, const std::string& datagram, uint32_t address) {
  sockaddr_in a = socket_address(address, port);
  return ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(datagram.size());
}

// An empty datagram is valid and comes back as an empty string, so only a negative result counts
// as failure. Datagrams longer than 4096 bytes are cut to the buffer.
std::optional<std::string> pl10_media_socket::receive(int timeout_ms) {
  if (fd_ < 0 || !wait_readable(fd_, timeout_ms)) return std::nullopt;
  char buffer[4096];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

namespace {

std::string type_only(uint32_t type) {
  uint8_t bytes[datagram_type_size];
  make_type_datagram(type, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

std::string pl10_media_socket::probe() { return type_only(datagram_probe); }
std::string pl10_media_socket::connect_request() { return type_only(datagram_connect); }
std::string pl10_media_socket::keepalive() { return type_only(datagram_keepalive); }

// The string is grown to hold the 8 sequence bytes before they are written straight into its
// buffer. The payload follows directly, and a short datagram is filled with zero bytes up to
// min_audio_datagram.
std::string pl10_media_socket::audio(uint64_t sequence, const std::string& payload) {
  std::string d = type_only(datagram_audio);
  d.resize(audio_sequence_at + 8, '\0');
  write_audio_sequence(reinterpret_cast<uint8_t*>(d.data()), sequence);
  d += payload;
  if (d.size() < min_audio_datagram) d.resize(min_audio_datagram, '\0');
  return d;
}

std::string pl10_media_socket::video(const std::string& payload) { return type_only(datagram_video) + payload; }

}  // namespace pls
