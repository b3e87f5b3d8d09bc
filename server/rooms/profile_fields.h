#pragma once
// The fields of a room's profile packet (id 110), the room's entry in the Central Server's directory: the
// room's Central Server client builds it from what the Central Server sends and from a console's update,
// the profile cache stores it whole (pl_cache.prm keeps these numbers) and reads it back for the consoles.
// Both sides name the fields here, so neither can move one alone.
#include <cstdint>

namespace pls {

namespace room_profile_field {
inline constexpr int32_t room_name = 0;
inline constexpr int32_t password = 1;   // the cache hands it on; the room's client does not keep it
inline constexpr int32_t kept_text = 2;  // kept as the Central Server sent it; an update sends it empty
inline constexpr int32_t email = 3;
inline constexpr int32_t homepage = 4;
inline constexpr int32_t comment = 5;
inline constexpr int32_t extensions = 6;  // u32: the extension flags the room server derives settings from
inline constexpr int32_t country_code = 7;
}  // namespace room_profile_field

}  // namespace pls
