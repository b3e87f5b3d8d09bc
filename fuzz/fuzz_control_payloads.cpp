// Every reader of control payloads over arbitrary bytes: consoles and the server take these from peers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/control/control_payloads.h"

// Runs the whole input through each reader in turn, every one filling a fresh record of its own;
// the results go unchecked, so an input fails only by a crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit size keeps zero bytes inside the payload, and an empty input becomes an empty
  // string.
  std::string in(reinterpret_cast<const char*>(data), size);
  pls::server_state_record state;
  pls::read_server_state_payload(in, state);
  pls::control_room_info info;
  pls::read_room_info_payload(in, info);
  pls::statistics_record statistics;
  pls::read_statistics_payload(in, statistics);
  pls::room_profile_record profile;
  pls::read_room_profile_payload(in, profile);
  std::vector<pls::user_record> users;
  pls::read_user_list_payload(in, users);
  std::vector<pls::config_entry> entries;
  pls::read_config_entries_payload(in, entries);
  pls::start_room_request start;
  pls::read_start_room_payload(in, start);
  std::vector<pls::user_action> actions;
  pls::read_user_value_list(in, actions);
  pls::account_change_request account;
  pls::read_account_change_request(in, account);
  std::vector<pls::oplist_record> ops;
  pls::read_oplist_payload(in, ops);
  pls::ban_list bans;
  pls::read_banlist_payload(in, bans);
  // Zero whatever the readers made of the bytes, so libFuzzer may keep the input in its corpus; -1
  // would bar it.
  return 0;
}
