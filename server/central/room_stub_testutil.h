#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/calling_server_testutil.h"
#include "server/central/central_server_session.h"

namespace pls {

// Plays the room server's part for tests of the Central Server session: an outgoing tcp_server whose
// work thread hands connection events and received bytes (1001) to the one session it holds, and
// collects what the session posts (1002). Tests touch the session only through call(), which runs on
// the work thread as the room server's own handlers do.
class room_stub : public calling_server {
 public:
  static constexpr int32_t room_id = 17;

  room_stub();
  ~room_stub() override;

  // Creates the session (on the work thread) for the given authorizer.
  void make_session(const std::string& host, uint16_t port, uint16_t room_port = 6010);
  void drop_session();
  // Starts the room sign-on with the name and password.
  bool start_room(const std::string& name, const std::string& password);
  int32_t stage();

  // Messages posted by the session (inner packets of outer packet 0), in order.
  std::vector<packet> messages();
  bool wait_message(uint32_t id, packet* out = nullptr, int timeout_ms = 5000);
  // The n-th (from 0) message with that id.
  bool wait_nth_message(uint32_t id, size_t n, packet* out = nullptr, int timeout_ms = 5000);
  void clear_messages();
  int lost_reports();
  bool wait_lost(int count, int timeout_ms = 5000);
  // Connection events (-2 connected, -1 closed) seen for any cid.
  int events_seen(int32_t code);
  bool wait_events(int32_t code, int count, int timeout_ms = 5000);
  // True when `pred` (run on the work thread) holds within the time.
  bool wait_until(const std::function<bool()>& pred, int timeout_ms = 30000);

  traffic_stats stats;
  std::unique_ptr<central_server_session> session;
  uint32_t server_id[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};

 protected:
  void on_room_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

 private:
  std::vector<packet> messages_;
  int lost_ = 0;
  int connected_ = 0;
  int closed_ = 0;
};

}  // namespace pls
