// One chat connection of a running room server (two rooms started) fed an arbitrary sequence of messages.
// The input is a series of chunks: a control byte, a 16-bit little-endian length, then that many bytes. A
// control byte with bit 0 set sends the bytes raw; otherwise they are the payload of one "PL10" frame. The
// room server must handle the sequence without crashing, keep its work thread running, and forget the
// connection once the client has gone.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/stream_framer.h"
#include "engine/tcp_connection_proto.h"
#include "engine/traffic_stats.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/pls_tcp_connection.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

class accepted_socket : public tcp_connection_proto {
 public:
  accepted_socket(int handle, traffic_stats* stats) : tcp_connection_proto(handle, stats, sockaddr_in{}) {
    state = 1;
  }
  void on_data(const char*, int32_t) override {}
};

// The server lives for the whole fuzzing process.
struct running_server {
  running_server() {
    char pattern[] = "/tmp/pls-fuzz-room-XXXXXX";
    folder = mkdtemp(pattern);
    folder += "/";
    FILE* f = std::fopen((folder + "pl_server.conf").c_str(), "wb");
    std::fputs("rooms_available=Lobby Music\nlog_level=0\n", f);
    std::fclose(f);
    traffic.next_cid();
    rooms = std::make_unique<server_manager>(folder, folder + "pl_server.conf", true);
    server = std::make_unique<pls_server>(0, rooms.get(), &traffic, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    server->start();
    server->post_room_start("Lobby", "", 1, 0);
    server->post_room_start("Music", "", 2, 0);
    if (!server->run_passes(0, 3)) std::abort();
  }

  std::string folder;
  traffic_stats traffic;
  std::unique_ptr<server_manager> rooms;
  std::unique_ptr<pls_server> server;
};

running_server& the_server() {
  static running_server* s = new running_server();  // never destroyed: its threads run until exit
  return *s;
}

std::string stream_of(const uint8_t* data, size_t size) {
  std::string out;
  size_t at = 0;
  while (size - at >= 3) {
    uint8_t control = data[at];
    size_t n = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (n > size - at) n = size - at;
    std::string bytes(reinterpret_cast<const char*>(data + at), n);
    at += n;
    out += (control & 1) ? bytes : stream_framer::make_frame(pl10_marker, pl10_marker_length, bytes);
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
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  accepted_socket accepted(fds[0], &s.traffic);
  auto connection = std::make_unique<pls_tcp_connection>(accepted.cid, sockaddr_in{}, &server);
  accepted.move_to(*connection);
  server.IncomingConnection(std::move(connection));

  std::string stream = stream_of(data, size);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t at = 0;
  // The server may close the connection part-way (a flood, a refusal): then the rest is not taken.
  for (int tries = 0; at < stream.size() && tries < 1000; ++tries) {
    ssize_t n = ::send(fds[1], stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN) {
      break;
    } else if (!server.run_passes(1, 1)) {
      std::abort();
    }
  }
  if (!server.run_passes(1, 2) || !server.run_passes(0, 2)) std::abort();
  ::close(fds[1]);
  // The work thread must go on and the connection must be forgotten once its peer has gone.
  for (int passes = 0; client_count(server) != 0; ++passes) {
    if (passes > 400 || !server.run_passes(0, 1)) std::abort();
  }
  return 0;
}

}  // namespace pls
