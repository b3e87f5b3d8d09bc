#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/calling_server_testutil.h"
#include "server/central/central_server.h"

namespace pls {

// Plays the room server's part for tests of the rooms' Central Server clients: a tcp_server whose work
// thread hands link events, received bytes (1001) and session messages (1002) to the clients it holds, and
// records what the clients hand back (events 1003 and 1004). Tests touch the clients only through call(),
// on the work thread, as the room server does; the steps are driven by tick() on a clock moved by hand.
class central_host : public calling_server {
 public:
  struct room_event {
    int32_t room_id = 0;
    int32_t code = 0;
    packet body;
  };

  central_host();
  ~central_host() override;

  // Makes room `room_id`'s client; `profiles` may be null.
  central_server& add_room(int32_t room_id, const std::string& name, const std::string& password,
                           const std::string& auth_server, uint16_t auth_port, profile_manager* profiles = nullptr,
                           roles_manager* roles = nullptr, server_manager* rooms = nullptr);
  void remove_room(int32_t room_id);
  // Moves the clock one second on and runs every client's step.
  void tick();
  // True when `pred` (on the work thread) holds within the time (real waiting for network traffic).
  bool wait_until(const std::function<bool()>& pred, int timeout_ms = 30000);
  // Ticks (one second each) until `pred` holds; false after `max_ticks`.
  bool tick_until(const std::function<bool()>& pred, int max_ticks);

  std::vector<room_event> events();
  // The first event with that code and packet id (and, for sign-on events, that event code).
  bool wait_event(int32_t code, uint32_t id, room_event* out = nullptr, int timeout_ms = 5000, int signon_kind = -1);
  void clear_events();
  int lost_reports();

  traffic_stats stats;
  std::map<int32_t, std::unique_ptr<central_server>> clients;
  uint32_t server_id[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};

 protected:
  void on_room_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

 private:
  std::vector<room_event> events_;
  int lost_ = 0;
};

}  // namespace pls
