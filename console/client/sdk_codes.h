#pragma once
#include <cstdint>

namespace pls::client {

// Results of the control client's operations (the flat interface passes them on).
enum sdk_code : int32_t {
  sdk_ok = 0,
  sdk_not_initialized = 1,
  sdk_failed = 2,
  sdk_local_exists = 3,
  sdk_no_such_session = 4,
  sdk_bad_login = 5,
  sdk_nothing_to_do = 6,
  sdk_login_in_progress = 7,
  sdk_still_connecting = 8,
  sdk_unknown_session = 9,
  sdk_local_not_started = 10,  // no call gives it now; the console keeps its text
  sdk_saved_name_empty = 11,
  sdk_saved_name_taken = 12,
  sdk_not_logged_in = 14,
  sdk_room_not_controlled = 15,
  sdk_data_requested = 16,
  sdk_not_filled = 17,
  sdk_fetch_pending = 18,
  sdk_commit_pending = 19,
  sdk_nothing_to_commit = 20,
  sdk_not_found = 21,
  sdk_local_taken = 30,
  // The local link's objects belong to another account or others may open them (see the log).
  sdk_local_untrusted = 31,
};

// The code the operation callback gives the answer to a Central Server registration: next to the room
// operations' codes, but the client's own, never sent to the control server.
inline constexpr uint8_t registration_operation = 11;

}  // namespace pls::client
