/*
 * Turns each request to the room server into one packet and queues it there as an event. A poster
 * fills the numbered fields in the layout that room_command_field or user_command_field gives, and
 * post serializes the packet into the queue. Nothing comes back to the caller: the posters return
 * void.
 */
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

namespace field = room_command_field;

// Writes the two fields most commands share, the code in field 0 and the room in field 1. The port
// change and the UDP range build their packet themselves, because their field 1 holds a port.
packet command(uint8_t code, const std::string& room) {
  packet p(0);
  p.add(field::command, code);
  p.add(field::room, room);
  return p;
}

}  // namespace

void post_room_start(tcp_server* room_server, const std::string& room, const std::string& logon_password,
                     uint32_t start_counter, uint16_t port) {
  packet p = command(room_command_start, room);
  p.add(field::start::logon_password, logon_password);
  p.add(field::start::requester, start_counter);
  p.add(field::start::port, port);
  post(room_server, room_event_command, p);
}

void post_room_stop(tcp_server* room_server, const std::string& room) {
  post(room_server, room_event_command, command(room_command_stop, room));
}

void post_room_port_change(tcp_server* room_server, const std::string& room, uint16_t port) {
  packet p(0);
  p.add(field::command, room_command_port_changed);
  p.add(field::port_change::port, port);
  p.add(field::port_change::room, room);
  post(room_server, room_event_command, p);
}

void post_room_update(tcp_server* room_server, const std::string& room, const room_profile_record& profile) {
  packet p = command(room_command_profile, room);
  // The profile's own fields start at 3, so field 2 stays unset in this command.
  p.add(field::profile::homepage, profile.homepage);
  p.add(field::profile::extensions, profile.extensions);
  p.add(field::profile::email, profile.email);
  p.add(field::profile::comment, profile.comment);
  p.add(field::profile::country_code, profile.country_code);
  post(room_server, room_event_command, p);
}

void post_udp_port_range(tcp_server* room_server, uint16_t low, uint16_t high) {
  packet p(0);
  p.add(field::command, room_command_udp_range);
  p.add(field::udp_range::first, low);
  p.add(field::udp_range::last, high);
  post(room_server, room_event_command, p);
}

void post_oplist_changes(tcp_server* room_server, const std::string& room, const oplist_changes& changes,
                         bool even_when_empty) {
  if (changes.empty() && !even_when_empty) return;
  packet p = command(room_command_oplist, room);
  // Entries differ in length, so the reader needs this count and must walk them in order. With a
  // removed nick followed by one that has a role, the first takes fields 3 and 4 and the second 5,
  // 6 and 7.
  p.add(field::oplist::count, static_cast<uint32_t>(changes.size()));
  int32_t f = field::oplist::first_entry;
  for (const auto& [nick, change] : changes) {
    // The nick stored in the change wins; the table's key stands in when that one is empty.
    p.add(f++, change.nick.empty() ? nick : change.nick);
    if (change.removed) {
      // A removed entry ends here without a role field, so the next nick follows at once.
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
  p.add(field::account_change::flags, flags);
  p.add(field::account_change::new_email, new_email);
  p.add(field::account_change::old_password, old_password);
  p.add(field::account_change::new_password, new_password);
  p.add(field::account_change::requester, requester);
  post(room_server, room_event_command, p);
}

// The event number alone marks this as a user command, so there is no command byte and the room
// moves to field 0. That is why command() can't build it.
void post_user_command(tcp_server* room_server, const std::string& room, uint32_t code, const std::string& nick) {
  packet p(0);
  p.add(user_command_field::room, room);
  p.add(user_command_field::code, code);
  p.add(user_command_field::nick, nick);
  post(room_server, room_event_user_command, p);
}

}  // namespace pls
