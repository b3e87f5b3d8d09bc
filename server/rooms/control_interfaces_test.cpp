/*
 * Checks is_room_online against a stub control that answers from a map of room names to states,
 * covering each room state, an unknown name and the base class's default refusal.
 */
#include "server/rooms/control_interfaces.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pls {

namespace {

// Answers room information from a table of states.
class state_table : public pls_control {
 public:
  bool get_room_info(control_room_info& info) override {
    auto it = states.find(info.name);
    if (it == states.end()) return false;
    info.state = it->second;
    return true;
  }
  std::map<std::string, uint32_t> states;
};

TEST(is_room_online, only_a_known_room_in_the_online_state) {
  state_table control;
  control.states = {{"on", room_online}, {"starting", room_connecting}, {"off", room_offline}};
  EXPECT_TRUE(is_room_online("on", control));
  // Here the lookup succeeds, so the false comes from the state comparison; for "unknown" the
  // lookup itself fails.
  EXPECT_FALSE(is_room_online("starting", control));
  EXPECT_FALSE(is_room_online("off", control));
  EXPECT_FALSE(is_room_online("unknown", control));
  // Compiles because pls_control has no pure virtual methods.
  pls_control nothing;  // the interface's own answer: no room
  EXPECT_FALSE(is_room_online("on", nothing));
}

}  // namespace

}  // namespace pls
