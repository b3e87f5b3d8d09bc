// Snapshots and commits of a logged-in local console with arbitrary payloads (packets as 16-bit length
// + bytes; the first byte of each picks the request: 108, 116, 118, 120 or 124, the rest are its
// fields). The room is started first so that every commit reaches its apply step. Whatever arrives,
// the lists may only hold what their checks accept, and the room stays usable.
#include <cstdint>
#include <cstdlib>

#include "fuzz/control_fuzz_server.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pls;
  static const uint32_t requests[] = {control_packet::fetch, control_packet::profile_change,
                                      control_packet::config_change, control_packet::oplist_change,
                                      control_packet::banlist_change};
  control_fuzz_server server;
  pls_control_server& control = server.control();
  server.log_in_local();
  std::string start;
  write_start_room_payload({"pw", 0, 0}, start);
  packet operation(control_packet::room_operation);
  operation.add(1, control_operation::sign_on);
  operation.add(2, std::string("Lobby"));
  operation.add(3, start);
  server.deliver(0, operation.serialize());

  for (const std::string& bytes : control_fuzz_server::packets_of(data, size)) {
    if (bytes.empty()) continue;
    packet p;
    if (!p.parse(bytes.substr(1))) continue;
    p.id = requests[static_cast<uint8_t>(bytes[0]) % std::size(requests)];
    // Global settings would point the log or the listeners anywhere on the machine.
    if (p.id == control_packet::config_change && p.get_field(1).get_string().empty()) continue;
    server.deliver(0, p.serialize());
  }

  control_room_record lobby;
  if (!control.room_copy("Lobby", lobby) || lobby.info.name != "Lobby" || !lobby.roles) std::abort();
  std::vector<ban_list_item> bans;
  lobby.roles->get_banlist_page(bans, 0, -1);
  for (const ban_list_item& item : bans)
    if (roles_manager::check_ban_record(item.record) != 0) std::abort();
  oplist_map ops;
  lobby.roles->get_oplist(ops);
  for (const auto& [nick, role] : ops)
    if (!is_valid_role(role) || !is_valid_nickname(nick)) std::abort();
  return 0;
}
