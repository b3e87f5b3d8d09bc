#pragma once
// A started room whose users log in through the room server's login road, each with the three UDP sockets
// of a chat client connected to the relay's ports; clocks driven by hand.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "server/central/central_client_testutil.h"
#include "server/room_server/pls_connection.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

// A room's Central Server client that does nothing; tests override what they watch.
using quiet_central = central_client_stub;

struct media_user {
  std::string nick;
  uint64_t cid = 0;
  pl10_client client;
  pl10_media_socket audio_in, audio_out, video_in;
  uint16_t audio_in_port = 0, audio_out_port = 0, video_in_port = 0;
};

class media_room {
 public:
  static constexpr uint64_t start_ms = 1000000;
  static constexpr int64_t start_calendar = 1700000000;
  // How long a test waits for a datagram that must come (a loaded machine may be slow to relay it).
  static constexpr int arrival_ms = 20000;

  // Starts the room "Lobby"; `extra_config`: more lines of pl_server.conf. `manual_clock`: both clocks
  // stand still until advance() (benchmarks run on the real ones).
  explicit media_room(const std::string& extra_config = "", bool manual_clock = true);
  ~media_room();
  media_room(const media_room&) = delete;
  media_room& operator=(const media_room&) = delete;

  room_server_fixture& fixture() { return *fixture_; }
  pls_server& server() { return fixture_->server(); }
  int32_t room_id() const { return room_id_; }

  // Logs `nick` in as a paid client through the whole login road; `tweak` then runs on his record. His
  // media sockets are connected to his ports unless connect_sockets is false.
  media_user& add(const std::string& nick, const std::function<void(pls_connection&)>& tweak = {});
  // Runs `f` on the user's record under the server's lock.
  void with(media_user& user, const std::function<void(pls_connection&)>& f);
  // What the user received since the last call, one line per message (see describe), user entries left out.
  std::vector<std::string> messages(media_user& user);
  // Moves both clocks by `ms` and lets the work thread run its timer.
  void advance(uint64_t ms);

  // False: add() leaves the user's ports unconnected, for callers with sockets of their own.
  bool connect_sockets = true;

 private:
  std::unique_ptr<room_server_fixture> fixture_;
  bool manual_clock_;
  int32_t room_id_ = 0;
  std::list<media_user> users_;
};

// One line for a message the server sent: "text <line>", "video 0|port <nick>", "viewer 1|0 <nick>",
// "talker <nick>", "notice <code> <items...>", "viewers <code>", "shared <state> <id>", else "message <id>".
std::string describe(const packet& message);

}  // namespace pls
