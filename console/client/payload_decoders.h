#pragma once
// Decoders of the control server's payloads into the console's records. They never fail: the output is
// reset first, and an empty or unparsable input leaves it reset; a missing field or one of the wrong
// width reads as 0 or "". Counts are trusted only as far as the bytes present; texts and lists are bounded
// as server_texts.h says. Stateless; any thread.
#include <cstddef>
#include <string>

#include "console/client/payload_records.h"

namespace pls::client {

void read_server_state_payload(const std::string& in, server_state_info& out);
void read_room_info_payload(const std::string& in, room_info& out);
void read_statistics_payload(const std::string& in, statistics_info& out);
void read_profile_payload(const std::string& in, profile_info& out);
void read_user_payload(const std::string& in, user_info& out);
// A later user with the same nick replaces the earlier.
void read_user_list_payload(const std::string& in, user_map& out);
void read_config_entries_payload(const std::string& in, config_map& out);
// Binary: per entry a length byte, the nick, a role byte; a cut record at the end is dropped.
void read_oplist_payload(const std::string& in, oplist_map& out);
// Binary; decoding stops at the first damaged record and keeps the entries before it.
void read_banlist_payload(const std::string& in, banlist& out);
// The fewest bytes one entry takes in a ban-list payload: its id, its flags and a nick of one character
// (or more for an address), as the server's rules for a ban require one or the other.
inline constexpr size_t min_ban_payload_bytes = 11;

}  // namespace pls::client
