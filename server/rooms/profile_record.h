#pragma once
// The profile record both ends of the control protocol use: the server fills it from a room's cached
// profile, the console reads it from the profile payload. A plain value.
#include <cstdint>
#include <string>

namespace pls {

// A room's profile as the control server shows it to consoles; profile_manager::get_profile fills it
// from the cached profile packet (room_profile_field, server/rooms/profile_fields.h).
struct room_profile_record {
  std::string password;
  std::string email;
  std::string homepage;
  std::string comment;
  uint32_t extensions = 0;
  std::string country_code;

  bool operator==(const room_profile_record&) const = default;
};

}  // namespace pls
