// One chat connection of a running room server (two rooms started) fed an arbitrary sequence of messages.
// The input is a series of chunks: a control byte, a 16-bit little-endian length, then that many bytes. A
// control byte with bit 0 set sends the bytes raw; otherwise they are the payload of one "PL10" frame. A
// control byte with bit 1 set (and bit 0 clear) instead runs the client's side of the login road: LOGIN for
// the room "Lobby", the key of message 24, CLIENT_INFO enciphered with it (the chunk's bytes choose the
// claims and the version); the rooms' Central Server answers every check at once, so the messages after it
// reach a verified, joined user. The room server must handle the sequence without crashing, keep its work
// thread running, and forget the connection once the client has gone.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/rsa_key.h"
#include "engine/stream_framer.h"
#include "engine/traffic_stats.h"
#include "fuzz/fuzz_work_folder.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/in_process_room.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

// Runs the server's socket thread, then its work thread, each for a whole pass begun after the call: what
// the client sent is read and handled, and the answers are in the client's socket. The time limit only
// catches a thread that hangs; a loaded machine makes the passes slower, never fewer.
bool run_server_round(pls_server& server) {
  constexpr uint32_t hang_ms = 120000;
  return server.run_passes(tcp_server::socket_thread, 2, hang_ms) &&
         server.run_passes(tcp_server::work_thread, 2, hang_ms);
}

// Collects the server's messages read from the client's end of the socket.
class reply_reader : public pls_connection_proto {
 public:
  reply_reader() : framer_(this, pl10_marker, pl10_marker_length, 1) {}
  void on_message(packet& message) override { replies.push_back(message); }
  // Reads until a message with `id` came; false when the stream ended first, or when the server ran its
  // threads `rounds` times without sending it.
  bool wait_for(pls_server& server, int fd, uint32_t id, packet& out) {
    constexpr int rounds = 8;
    for (int round = 0; round <= rounds; ++round) {
      char buffer[8192];
      for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) break;
        framer_.feed(buffer, static_cast<size_t>(n));
      }
      for (const packet& p : replies)
        if (p.id == id) {
          out = p;
          replies.clear();
          return true;
        }
      replies.clear();
      if (round < rounds && !run_server_round(server)) std::abort();
    }
    return false;
  }
  std::vector<packet> replies;

 private:
  stream_framer framer_;
};

// Sends the bytes; while the socket is full the server runs its threads (which read some of them). False
// when the server ended the connection, or ran its threads many times without taking any more.
bool send_all(pls_server& server, int fd, const std::string& bytes) {
  size_t at = 0;
  for (int stalled = 0; at < bytes.size() && stalled < 8;) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
      stalled = 0;
    } else if (n < 0 && errno != EAGAIN) {
      return false;
    } else {
      if (!run_server_round(server)) std::abort();
      ++stalled;
    }
  }
  return at == bytes.size();
}

std::string framed(const packet& p) {
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, p.serialize_indexed());
}

// The client's side of the login road; `choice` picks the claims and the version. False when the
// server ended the connection on the way.
bool log_in(pls_server& server, int fd, const std::string& choice) {
  static int serial = 0;
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "fuzz" + std::to_string(++serial % 4);
  if (!send_all(server, fd, framed(make_login(login)))) return false;
  reply_reader reader;
  packet key_message;
  if (!reader.wait_for(server, fd, MESSAGE_SERVER_KEY, key_message)) return false;
  rsa_key server_public;
  server_public.set_public_key(pl10_room_server_public_key());
  std::string der;
  if (!server_public.init_from_pub_key() || !read_server_key(key_message, server_public, der)) std::abort();
  rsa_key parser_key;
  parser_key.set_public_key(der);
  if (!parser_key.init_from_pub_key()) std::abort();
  uint8_t flags = choice.empty() ? 0 : static_cast<uint8_t>(choice[0]);
  uint8_t version = choice.size() > 1 ? static_cast<uint8_t>(choice[1]) : 160;
  return send_all(
      server, fd,
      framed(make_client_info(parser_key, login.nick, flags & 1, flags & 2, std::string(16, 'k'), flags & 4, version)));
}

// The server lives for the whole fuzzing process.
struct running_server {
  running_server() {
    folder = make_fuzz_work_folder("pls-fuzz-room");
    FILE* f = std::fopen((folder + "pl_server.conf").c_str(), "wb");
    std::fputs("rooms_available=Lobby Music\nlog_level=0\n", f);
    std::fclose(f);
    traffic.next_cid();
    rooms = std::make_unique<server_manager>(folder, folder + "pl_server.conf", true);
    server = start_answered_room_server(*rooms, traffic);
    server->post_room_start("Lobby", "", 1, 0);
    server->post_room_start("Music", "", 2, 0);
    if (!server->run_passes(0, 3)) std::abort();
  }

  std::string folder;
  traffic_stats traffic;
  std::unique_ptr<server_manager> rooms;
  std::unique_ptr<pls_server> server;
};

running_server* the_running_server = nullptr;

// The key maker may be in the middle of a key when the process exits; the cryptography library's own
// exit handler would free what it is using. Handlers run in reverse order, and the library registered
// its own when the server first used it, so this one runs first.
void stop_key_maker() { the_running_server->server->connection_keys().stop(); }

running_server& the_server() {
  if (!the_running_server) {
    the_running_server = new running_server();  // never destroyed: its threads run until exit
    std::atexit(stop_key_maker);
  }
  return *the_running_server;
}

// One step of the input: bytes to send, or (login) the login road with these bytes as its choices.
struct step {
  bool login = false;
  std::string bytes;
};

std::vector<step> steps_of(const uint8_t* data, size_t size) {
  std::vector<step> out;
  size_t at = 0;
  while (size - at >= 3) {
    uint8_t control = data[at];
    size_t n = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (n > size - at) n = size - at;
    std::string bytes(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (control & 1) {
      out.push_back(step{false, bytes});
    } else if (control & 2) {
      out.push_back(step{true, bytes});
    } else {
      out.push_back(step{false, stream_framer::make_frame(pl10_marker, pl10_marker_length, bytes)});
    }
  }
  return out;
}

size_t client_count(pls_server& server) {
  return server.locked([&] { return server.client_count(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  running_server& s = the_server();
  pls_server& server = *s.server;
  const int client = hand_socket_pair_to(server, s.traffic);
  if (client < 0) return 0;

  ::fcntl(client, F_SETFL, O_NONBLOCK);
  // The server may close the connection part-way (a flood, a refusal): then the rest is not taken.
  for (const step& next : steps_of(data, size)) {
    if (next.login ? !log_in(server, client, next.bytes) : !send_all(server, client, next.bytes)) break;
  }
  if (!run_server_round(server)) std::abort();
  ::close(client);
  // The work thread must go on and the connection must be forgotten once its peer has gone. That takes the
  // socket thread's passes that read what is left of the stream (32 KiB a pass) and see its end (on the
  // third empty read), then the work thread's pass that handles the close: each round runs both threads.
  const size_t rounds = size / 32768 + 8;
  for (size_t round = 0; client_count(server) != 0; ++round) {
    if (round > rounds || !run_server_round(server)) std::abort();
  }
  return 0;
}

}  // namespace pls
