#pragma once
// The views' request bags read into the control client's records, and the answers of the configuration
// requests written back. Pure functions of bags; the core module runs them on the GUI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/client/connect_info.h"
#include "console/client/operation_arguments.h"
#include "console/client/payload_records.h"
#include "console/shell/param_bag.h"

namespace pls {

// Opening a session (3127): {1 byte save_session, 2 byte kind, 3 address, 4 port, 5 login, 6 password}.
// The local server's connection data holds its kind only; a remote server's its address, port, login and
// password; any other kind gives connection data of kind 0, which a session refuses.
struct open_session_request {
  bool save_session = false;
  int32_t kind = 0;
  connect_info info;
};
open_session_request ReadOpenSessionRequest(const CParamBag& bag);

// Signing a room on (3200): {3 password, 4 byte save password, 5 byte sign on at server start}.
client::sign_on_record SignOnRecordOf(const CParamBag& bag);
// Changing a room's e-mail and password (3191): {3 current password, 4 new password, 5 new e-mail}.
client::account_change_record AccountChangeOf(const CParamBag& bag);
// Registering a room (3194): {2 password, 3 e-mail, 4 homepage, 5 description, 6 flags, 7 location code}.
client::profile_info RegistrationProfileOf(const CParamBag& bag);
// Adding a ban (3185): {3 entry id, 4 nick, 5 byte action, 6 period, 7 address, 8 mask}; the entry runs out
// `now` advanced by its period.
client::ban_entry_ex BanEntryOf(const CParamBag& bag, int64_t now);

// Configuration names from `first_key` up to the number of values in the bag (3163 from key 1, 3173 from
// key 4); a key that is missing reads as an empty name.
std::vector<std::string> ReadConfigNames(const CParamBag& bag, int first_key);
// Configuration pairs {name, value} from `first_key` on (3165 from key 1, 3175 from key 3), read while a
// pair's first key is not above the number of values in the bag.
std::vector<std::pair<std::string, std::string>> ReadConfigPairs(const CParamBag& bag, int first_key);

// The pseudo-parameter that the console keeps in its own settings, not on the server.
inline constexpr const char* show_popup_parameter = "show_popup_notification";

// The server configuration's answer (3163): {2j+1 name, 2j+2 value} in request order.
void PutConfigPairs(CParamBag& bag, const std::vector<client::config_value>& values);
// A room configuration's answer (3173): {1 session id, 2 room}, then {3j+3 name, 3j+4 value, 3j+5 status}
// per value in request order, and after them the console's own popup setting with status 0 when asked for.
void PutRoomConfigAnswer(CParamBag& bag, int32_t session_id, const std::string& room,
                         const std::vector<client::config_value>& values, const std::optional<std::string>& popup);

}  // namespace pls
