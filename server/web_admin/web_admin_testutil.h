#pragma once
// A profile folder with one room ("Lobby", password "Secret-Pass1") for the administration's tests: 25
// friends on its op list (member01 .. member25), three ban rules and a few settings, under a rooms
// manager of its own. The clocks are manual (calendar 1700000000) and the local time zone UTC.
#include <memory>
#include <string>

#include "platform/testutil.h"
#include "server/rooms/server_manager.h"

namespace pls {

inline constexpr const char* test_room = "Lobby";
inline constexpr const char* test_room_password = "Secret-Pass1";

class admin_fixture_profile {
 public:
  admin_fixture_profile();
  ~admin_fixture_profile();

  server_manager& rooms() { return *rooms_; }
  const std::string& folder() const { return dir_.path(); }
  std::string room_file(const std::string& name) const { return dir_.file(std::string(test_room) + "/" + name); }

 private:
  temp_folder dir_;
  std::unique_ptr<server_manager> rooms_;
};

// Writes the fixture room's files (settings and op list, no bans) into `folder` (ending in "/").
void write_fixture_room(const std::string& folder);

// The folder of this source tree's test data for the administration ("server/web_admin/testdata/").
std::string admin_testdata(const std::string& name);

}  // namespace pls
