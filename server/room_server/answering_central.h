#pragma once
// A room's Central Server client for benchmarks and fuzzing, where no Central Server runs: it confirms
// every user check at once (paid when the client claimed it, age 30), the answer arriving the way a real
// one does, as the room's Central Server message through the room server's queue. Work thread only.
#include <cstdint>
#include <string>

#include "engine/packet.h"
#include "engine/traffic_stats.h"
#include "server/central/central_client_testutil.h"
#include "server/central/central_events.h"
#include "server/room_server/pls_server.h"

namespace pls {

class answering_central : public central_client_stub {
 public:
  answering_central(pls_server& server, int32_t room_id) : server_(server), room_id_(room_id) {}
  void on_message(const std::string& message) override { server_.accept_packet(message, EV_CENTRAL_DATA, room_id_); }
  bool has_session() const override { return true; }
  bool request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t, const uint32_t*) override {
    packet answer(central_user_check_result);
    answer.add(user_check::nick, nick);
    answer.add(user_check::cid, cid);
    answer.add(user_check::cookie_valid, uint8_t{1});
    answer.add(user_check::paid_state, kind == 1 ? user_check::paid : user_check::paid_none);
    answer.add(user_check::age, uint8_t{30});
    packet outer(central_outer_message);
    outer.add(0, static_cast<uint32_t>(room_id_));
    outer.add(1, answer.serialize());
    server_.insert_packet(outer.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
    return true;
  }

 private:
  pls_server& server_;
  int32_t room_id_;
};

}  // namespace pls
