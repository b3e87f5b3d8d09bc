#pragma once
// The bag layouts in which the core module hands the server's data to the views: server state, statistics,
// users, op list and ban list, and the reports of a refused commit. Shared by the answers to the views'
// requests (GUI thread) and the notifications built in the control client's callbacks; pure functions of
// the control client's records, except the four replies, which read a snapshot through the flat interface.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/payload_records.h"
#include "console/shell/param_bag.h"

namespace pls {

// Server state, keys 3 to 15: listeners, TLS, version, the newer version reported, the system text, flags.
// The pages that show it read the same keys.
namespace server_state_key {
inline constexpr int main_state = 3;  // byte, control_server_state
inline constexpr int main_port = 4;   // 16 bits
inline constexpr int web_state = 5;   // byte, control_server_state
inline constexpr int web_port = 6;    // 16 bits
inline constexpr int ssl_state = 7;   // byte, control_server_state
inline constexpr int major = 8;       // byte
inline constexpr int minor = 9;       // byte
inline constexpr int build = 10;
inline constexpr int new_major = 11;  // byte: the newer version the Central Server reported (0.0.0: none)
inline constexpr int new_minor = 12;  // byte
inline constexpr int new_build = 13;
inline constexpr int system = 14;  // text
inline constexpr int flags = 15;
}  // namespace server_state_key
void PutServerState(CParamBag& bag, const client::server_state_info& state);

// Statistics, 64-bit values in keys 3 to 12: payload fields 1 to 4 in keys 3 to 6, field 9 in key 7,
// fields 5 to 8 in keys 8 to 11, field 10 in key 12.
void PutStatistics(CParamBag& bag, const client::statistics_info& statistics);

// Op list: key 3 the count, then per entry j (from 0) 4+2j the nick and 5+2j the role.
void PutOplist(CParamBag& bag, const std::vector<client::oplist_entry>& entries);

// Ban list: key 3 the count, then per entry j from b = 4+7j: b the id, b+1 nick, b+2 byte action (1 deny),
// b+3 period, b+4 expiry time (32 bits, as the control protocol carries it), b+5 address, b+6 mask.
void PutBanlist(CParamBag& bag, const std::vector<client::ban_entry_ex>& entries);

// One user: {1 nick, 2 byte flags, 3 and 4 the user's two further values}.
CParamBag MakeUserEntry(const client::user_info& user);
// Key 4 the count, then key 5+i the serialized entry of the i-th user (from 0).
void PutUserList(CParamBag& bag, const std::vector<client::user_info>& users);
// A live change of a user list: key 4 byte cleared; unless cleared, key 5 the changed users {1 count, then per
// user j 4j+2 nick, 4j+3 byte flags, 4j+4 and 4j+5 the values} and key 6 the removed nicks {1 count, j+2}.
void PutUserChanges(CParamBag& bag, const client::user_changes& changes);

// The views' names of the profile fields 1 to 6; empty for any other id.
std::string ProfileFieldName(uint32_t field_id);
inline constexpr const char* profile_extensions_first = "profile_extensions_1";
inline constexpr const char* profile_extensions_second = "profile_extensions_2";

// The answer to a commit of a room's profile: with refused fields 3190 {1 room, then from key 2 one
// serialized bag {1 field name, 2 the text sent} per refused field, the extensions as two such bags};
// without, 3189 {1 room}.
std::pair<int, CParamBag> ProfileCommitReport(const std::string& room, const client::commit_result& result);
// The answer to a commit of a configuration: refused parameters give one bag {1 key, 2 value, 3 the server's
// code of the refusal} each, from key 1 for the server (3167) or after {1 room} from key 2 for a room (3190);
// none give 3166 or 3189 {1 room}. Either way, after the refusals, one bag {1 key, 2 the server's text,
// 4 one} per value stored but not in effect (a port another program holds). An empty room means the
// server's configuration.
std::pair<int, CParamBag> ConfigCommitReport(const std::string& room, const client::commit_result& result);

// The replies from a snapshot slot: each writes the slot's data into the bag and returns the result of
// reading it, or 2 for an empty slot. The op list gives the result of reading the list, the ban list that
// of reading its count.
int32_t ServerStateReply(CParamBag& bag, client::ctrl_snapshot* slot);
int32_t StatisticsReply(CParamBag& bag, client::ctrl_snapshot* slot);
int32_t OplistToBag(CParamBag& bag, client::ctrl_snapshot* slot);
int32_t BanlistToBag(CParamBag& bag, client::ctrl_snapshot* slot);

}  // namespace pls
