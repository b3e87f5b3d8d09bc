#include "server/control/room_server_commands.h"

#include "engine/packet.h"
#include "engine/tcp_server.h"

namespace pls {

namespace {

// Commands are no connection's events.
constexpr uint64_t no_connection = ~uint64_t{0};
constexpr int32_t incoming = 1;

void post(tcp_server* room_server, int32_t event, const packet& p) {
  if (room_server) room_server->insert_packet(p.serialize(), no_connection, event, incoming);
}

packet command(uint8_t code, const std::string& room) {
  packet p(0);
  p.add(0, code);
  p.add(1, room);
  return p;
}

}  // namespace

void post_room_start(tcp_server* room_server, const std::string& room, const std::string& logon_password,
                     uint32_t start_counter, uint16_t port) {
  packet p = command(room_command_start, room);
  p.add(2, logon_password);
  p.add(3, start_counter);
  p.add(4, port);
  post(room_server, room_event_command, p);
}

void post_room_stop(tcp_server* room_server, const std::string& room) {
  post(room_server, room_event_command, command(room_command_stop, room));
}

void post_room_port_change(tcp_server* room_server, const std::string& room, uint16_t port) {
  packet p(0);
  p.add(0, room_command_port_changed);
  p.add(1, port);
  p.add(2, room);
  post(room_server, room_event_command, p);
}

void post_room_update(tcp_server* room_server, const std::string& room, const room_profile_record& profile) {
  packet p = command(room_command_profile, room);
  p.add(3, profile.homepage);
  p.add(4, profile.extensions);
  p.add(5, profile.email);
  p.add(6, profile.comment);
  p.add(7, profile.country_code);
  post(room_server, room_event_command, p);
}

void post_udp_port_range(tcp_server* room_server, uint16_t low, uint16_t high) {
  packet p(0);
  p.add(0, room_command_udp_range);
  p.add(1, low);
  p.add(2, high);
  post(room_server, room_event_command, p);
}

void post_oplist_changes(tcp_server* room_server, const std::string& room, const oplist_changes& changes,
                         bool even_when_empty) {
  if (changes.empty() && !even_when_empty) return;
  packet p = command(room_command_oplist, room);
  p.add(2, static_cast<uint32_t>(changes.size()));
  int32_t f = 3;
  for (const auto& [nick, change] : changes) {
    p.add(f++, change.nick.empty() ? nick : change.nick);
    if (change.removed) {
      p.add(f++, uint8_t{0});
    } else {
      p.add(f++, uint8_t{1});
      p.add(f++, static_cast<uint32_t>(change.role));
    }
  }
  post(room_server, room_event_command, p);
}

void post_room_stats_reset(tcp_server* room_server, const std::string& room) {
  post(room_server, room_event_command, command(room_command_stats_reset, room));
}

void post_account_change(tcp_server* room_server, uint64_t requester, const std::string& room, uint32_t flags,
                         const std::string& new_email, const std::string& old_password,
                         const std::string& new_password) {
  packet p = command(room_command_account_change, room);
  p.add(3, flags);
  p.add(4, new_email);
  p.add(5, old_password);
  p.add(6, new_password);
  p.add(7, requester);
  post(room_server, room_event_command, p);
}

void post_user_command(tcp_server* room_server, const std::string& room, uint32_t code, const std::string& nick) {
  packet p(0);
  p.add(0, room);
  p.add(1, code);
  p.add(2, nick);
  post(room_server, room_event_user_command, p);
}

}  // namespace pls
