#pragma once
// Encoders of the arguments the console sends with room operations (packet 106, field 3).
// Stateless; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace pls::client {

// Operation 6, sign a room on.
// Unless a field says otherwise the server leaves what it keeps as it is: a start with no password signs
// on with the one it keeps.
struct sign_on_record {
  std::string logon_password;
  int32_t save_password = 0;     // 1 keep it on the server, -1 forget the kept one, 0 leave it
  int32_t sign_on_at_start = 0;  // 1 sign the room on when the server starts, -1 do not, 0 leave it
};

// Operation 8, one user to kick; a non-zero ban flag bans as well.
struct kick_entry {
  std::string nick;
  int32_t ban = 0;
};

// Operation 10, the room account's change.
struct account_change_record {
  std::string current_password;
  std::string new_password;
  std::string new_email;
};

void write_start_room_argument(const sign_on_record& record, std::string& out);
// An empty list is an empty argument.
void write_user_value_list(const std::vector<kick_entry>& list, std::string& out);
void write_room_profile_request(const account_change_record& record, std::string& out);

}  // namespace pls::client
