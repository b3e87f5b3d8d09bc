/*
 * Keeps the rooms, the client records and the maps between them, and changes them in answer to
 * queued events. Events enter at on_process_data, which takes server_mutex and has dispatch_event
 * pick the handler by code; media results and connection keys are queued as events too instead of
 * being handled where they arise. Starting a room makes its record, its id and, if a factory is
 * set, its link to the central server. Stopping a room removes these and asks its users'
 * connections to close, and each user's record goes when the close event arrives.
 */
#include "server/room_server/pls_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <ctime>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/process_random.h"
#include "engine/ssl_setup.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/central/central_events.h"
#include "server/central/central_server.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/room_media.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// A role word in any letter case; anything else gives the default shared-video role.
int32_t role_of_text(const std::string& text) {
  int32_t role = role_from_name(to_upper_ascii(text));
  return role < 0 ? pls_server::default_youtube_control_role : role;
}

// Keeps the low 16 bits, so the value is expected to be in port range already: 65537 would come
// out as 1.
uint16_t as_port(int value) { return static_cast<uint16_t>(value); }

}  // namespace

// The rooms manager may be null, and the built-in defaults then stand for the timeout, the port
// range, the shared-video role and the registration address.
pls_server::pls_server(uint16_t main_port_in, server_manager* rooms, traffic_stats* server_traffic_in,
                       commands_manager* commands_in, profile_manager* profiles_in, picture_cache* pictures_in,
                       pls_control* control_in, pls_notification* notification_in, const uint32_t* server_id_in,
                       const std::string& private_key_der)
    : tcp_server(true),
      rooms_manager(rooms),
      control(control_in),
      notification(notification_in),
      commands(commands_in),
      server_traffic(server_traffic_in),
      profiles(profiles_in),
      pictures(pictures_in),
      main_port(main_port_in),
      server_id(server_id_in),
      connection_keys_(PL10_parser::connection_key_bits, connection_keys_ready, &server_key, connection_key_makers,
                       connection_keys_first_ready) {
  server_key.set_private_key(private_key_der);
  if (!server_key.init_from_priv_key()) {
    LOG(LOG_ERRORS, "server: rsa.init_from_priv_key() failed in pls_server()");
    // What is thrown is an int, so a handler for std::exception does not catch it.
    throw 1;
  }
  central_server::prepare_process_state();
  process_random_seed(static_cast<uint32_t>(std::time(nullptr)));
  std::pair<int, int> range{default_udp_port_first, default_udp_port_last};
  // The connections not logged in must leave descriptors for everyone else.
  rlimit descriptors{};
  // Connections not logged in get a quarter of the descriptor limit, at least one and at most
  // max_logins_waiting: a limit of 1024 allows 256 if that maximum is no lower. When the limit
  // cannot be read or is infinite, the caps logins_ already has stay in place.
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    logins_.set_caps({.total = std::min<size_t>(max_logins_waiting, std::max<size_t>(descriptors.rlim_cur / 4, 1)),
                      .per_address = max_logins_per_address});
  login_bytes_ = std::make_shared<byte_budget>(max_login_bytes);
  // Before any connection registers: every queue is summed here, and a room's members' by the room too.
  count_queued_bytes();
  if (rooms_manager) {
    config_file2* global = rooms_manager->global_config();
    int timeout = global->get_int(config_key::login_timeout, static_cast<int>(default_login_timeout_s));
    // The setting is in seconds, so 30 becomes 30000. Zero or less leaves the timeout the member
    // already holds.
    if (timeout > 0) login_timeout_ms_ = static_cast<uint64_t>(timeout) * 1000;
    range = global->get_range(config_key::udp_port_range, default_udp_port_first, default_udp_port_last);
    std::string role = global->get_value(config_key::youtube_control_role);
    // A missing value and an unknown word both end at the default role.
    youtube_control_role = role.empty() ? default_youtube_control_role : role_of_text(role);
    std::string registration = global->get_value(config_key::registration_url);
    if (!registration.empty()) registration_url = registration;
  }
  // Made after the configuration is read, since the range may come from there.
  udp_ports = std::make_unique<port_range>(as_port(range.first), as_port(range.second));
  room_traffic = std::make_unique<traffic_stats>();
}

// The core is stopped before the state it works on is taken apart. The thread ids are copied out
// so that their mutex is not held during the cleanup calls.
pls_server::~pls_server() {
  tcp_server::stop();
  delete_all();
  std::vector<uint32_t> ids;
  {
    std::lock_guard<ranked_mutex> lock(thread_ids_mutex);
    ids = thread_ids;
  }
  for (uint32_t id : ids) ssl_thread_cleanup(id);
  LOG(LOG_MAIN, "Room server stopped");
}

// The order follows who refers to whom: central links go before the rooms that hold them, and
// room_connections, which has bare pointers, goes before connections_, which owns the records.
void pls_server::delete_all() {
  std::lock_guard<ranked_mutex> lock(server_mutex);
  for (auto& [id, room] : rooms_) room.central.reset();
  retired_clients.clear();
  logins_.clear();
  rooms_.clear();
  room_ids.clear();
  // Parsers go before their records: a parser refers to its record.
  for (auto& [cid, c] : connections_) c->parser.reset();
  room_connections.clear();
  connections_.clear();
  room_medias.clear();
  udp_ports.reset();
  room_traffic.reset();
}

void pls_server::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(thread_ids_mutex);
  thread_ids.push_back(thread_id);
}

// ---------------------------------------------------------------- dispatch

void pls_server::on_process_data(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  // Held for the whole event, so the records a handler has looked up are not removed by another
  // event half way through.
  std::lock_guard<ranked_mutex> lock(server_mutex);
  // Caught here for every kind of event: the core goes on with the rest of its batch either way, and
  // the log names the event that failed.
  try {
    dispatch_event(data, cid, code, direction);
  } catch (...) {
    LOG(LOG_ERRORS, "catch() while processing server buffer / event %d (cid %s)", code, cid_text(cid).c_str());
  }
}

// The arguments change meaning with the code: for event_list_round direction carries a room id,
// while for a closed connection the value 2 marks a link to the central server. A client may have
// gone between the queuing of an event and its turn, so the client cases look the cid up first and
// drop the event if it is not found.
void pls_server::dispatch_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  packet p;
  switch (code) {
    case event_client_message: {
      auto it = connections_.find(cid);
      if (it == connections_.end()) return;
      // The answers to one message go out in one write.
      held_writes held(*this, cid);
      try {
        // Data that does not parse is dropped without an answer.
        if (p.parse(data)) ProcessData(p, *it->second);
      } catch (...) {
        LOG(LOG_ERRORS, "catch() while processing server buffer / handler CServer::ProcessData()");
      }
      return;
    }
    case event_media:
      try {
        // Mirrors the packet media_core_event builds: its id is the code, field 0 the room and
        // field 1 the value. The two must change together.
        if (p.parse(data))
          process_media_message(static_cast<int32_t>(p.get_field(0).get_u32()), static_cast<int32_t>(p.id), cid,
                                p.get_field(1).get_u64());
      } catch (...) {
        LOG(LOG_ERRORS, "catch() while processing server buffer / process_media_message()");
      }
      return;
    case event_client_info_opened: {
      auto it = connections_.find(cid);
      if (it == connections_.end() || !it->second->parser) return;
      held_writes held(*this, cid);
      if (p.parse(data)) it->second->parser->on_client_info_opened(p);
      return;
    }
    case event_connection_key: {
      rsa_key_pool::made_key made;
      {
        std::lock_guard<ranked_mutex> lock(made_keys_mutex_);
        auto key = made_keys_.find(cid);
        if (key == made_keys_.end()) return;
        made = std::move(key->second);
        made_keys_.erase(key);
      }
      auto it = connections_.find(cid);
      if (it == connections_.end() || !it->second->parser) return;
      held_writes held(*this, cid);
      it->second->parser->on_key_made(std::move(made));
      return;
    }
    case event_control_command:
      if (p.parse(data)) process_control_command(p);
      return;
    case event_user_command:
      if (p.parse(data)) process_user_command(p);
      return;
    case event_list_round:
      if (server_room* room = find_room(direction)) {
        // Cleared before the call, so that whatever serve_owed_lists sets here for a further round
        // stands.
        room->list_part_queued = false;
        serve_owed_lists(direction, *room);
      }
      return;
    case event_ignored: return;
    case EV_CENTRAL_BYTES: on_central_bytes(data, cid); return;
    case EV_CENTRAL_MESSAGE: try { on_central_message(data);
      } catch (...) {
        LOG(LOG_ERRORS, "catch() while processing server buffer / PACKET_SUBTYPE_CENTRALSERVER_CLIENT");
      }
      return;
    case EV_CONNECTED: on_central_link(cid, true); return;
    case EV_CONNECTION_CLOSED: try { on_connection_closed(cid, direction);
      } catch (...) {
        LOG(LOG_ERRORS, "catch() while processing server buffer / delete on_process_data()");
      }
      return;
    default: LOG(LOG_ERRORS, "server: unknown packet subtype / server buffer pls_server::on_process_data()"); return;
  }
}

// The key is stored before the event is queued, because the work thread may take the event at once
// and would otherwise find no key. A second key for the same cid replaces the first.
void pls_server::deliver_connection_key(uint64_t cid, rsa_key_pool::made_key&& made) {
  try {
    {
      std::lock_guard<ranked_mutex> lock(made_keys_mutex_);
      made_keys_[cid] = std::move(made);
    }
    insert_packet(std::string(), cid, event_connection_key, 1);
  } catch (...) {
    // The connection then waits for its login deadline, as for any answer that never comes.
    LOG(LOG_ERRORS, "catch() while passing on a connection key (cid %s)", cid_text(cid).c_str());
  }
}

// Handles the sign-on and data codes for one room and logs any other code. Unlike on_process_data
// it takes no lock itself. The parameter room_id hides the member function of that name in this
// body.
void pls_server::accept_packet(const std::string& data, int32_t code, int32_t room_id) {
  packet p;
  if (code == EV_CENTRAL_SIGNON) {
    try {
      if (p.parse(data)) process_CS_event(room_id, p);
    } catch (...) {
      LOG(LOG_ERRORS, "catch() while processing server buffer / process_CS_event()");
    }
  } else if (code == EV_CENTRAL_DATA) {
    try {
      if (p.parse(data)) process_CS_message(room_id, p);
    } catch (...) {
      LOG(LOG_ERRORS, "catch() while processing server buffer / process_CS_message()");
    }
  } else {
    LOG(LOG_ERRORS, "server: unknown packet subtype / server buffer pls_server::accept_packet()");
  }
}

void pls_server::media_core_event(int32_t room_id, int32_t code, uint64_t cid, uint64_t value) {
  // The relay calls this from inside its own operations: only queue.
  try {
    packet p(static_cast<uint32_t>(code));
    p.add(0, static_cast<uint32_t>(room_id));
    p.add(1, value);
    insert_packet(p.serialize(), cid, event_media, 1);
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in CServer::media_core_event()");
  }
}

void pls_server::on_central_bytes(const std::string& data, uint64_t cid) {
  packet p;
  if (!p.parse(data)) return;
  server_room* room = find_room(static_cast<int32_t>(p.get_field(0).get_u32()));
  // Bytes for a room that has stopped, or whose link has no session, are dropped.
  if (room && room->central && room->central->has_session()) room->central->on_bytes(p.get_field(1).get_string(), cid);
}

void pls_server::on_central_message(const std::string& data) {
  packet p;
  if (!p.parse(data)) return;
  int32_t id = static_cast<int32_t>(p.get_field(0).get_u32());
  server_room* room = find_room(id);
  if (!room) return;
  if (p.id == central_outer_message) {
    if (room->central) room->central->on_message(p.get_field(1).get_string());
    return;
  }
  // Any message other than the outer one ends the link: the session is disconnected, the status
  // and entries from the central server are cleared, and whoever asked for the room start is told
  // result 2.
  if (room->central) room->central->disconnect(true);
  room->cs_status = 0;
  room->cs_entries.clear();
  // The room's requests are dropped first, so that answer_dropped_waiters finds the users who were
  // waiting for them.
  if (pictures) pictures->drop_requests(static_cast<uint32_t>(id));
  answer_dropped_waiters();
  if (notification) notification->room_start_result(room->entry->name, room->requester, 2, 0);
}

// The cid is not matched to a room here. Each link hears of it and has to tell its own connection
// from the others.
void pls_server::on_central_link(uint64_t cid, bool connected) {
  for (auto& [id, room] : rooms_) {
    if (!room.central) continue;
    if (connected) {
      room.central->on_connected(cid);
    } else {
      room.central->on_disconnected(cid);
    }
  }
}

// Direction 2 is a link to the central server, which concerns the rooms' links; any other
// direction is treated as a client.
void pls_server::on_connection_closed(uint64_t cid, int32_t direction) {
  remove_connection(cid);
  if (direction == 2) {
    on_central_link(cid, false);
    return;
  }
  on_client_closed(cid);
}

void pls_server::forget_held_pictures(const pls_connection& c) {
  server_room* room = find_room(c.room);
  // The erase both clears the cid from held_pictures_of and tells whether anything was held, so a
  // user without held pictures costs no pass over the list.
  if (!room || room->held_pictures_of.erase(c.cid) == 0) return;
  std::erase_if(room->held_pictures, [&](const server_room::held_picture& held) { return held.cid == c.cid; });
}

void pls_server::on_client_closed(uint64_t cid) {
  auto it = connections_.find(cid);
  // A second close event for the same cid ends here.
  if (it == connections_.end()) return;
  pls_connection& c = *it->second;
  release_login_slot(c);
  auto members = room_connections.find(c.room);
  if (members != room_connections.end()) members->second.erase(cid);
  forget_held_pictures(c);
  if (c.room == 0) {
    LOG(LOG_MAIN, "Server: exiting incoming queue (cid %s) %s:%d", cid_text(cid).c_str(), c.ip_text.c_str(),
        c.peer_port());
  } else if (server_room* room = find_room(c.room)) {
    LOG_CHANNEL(LOG_MAIN, room->entry->name.c_str(), "Server: exiting room (cid %s / %s) %s:%d", cid_text(cid).c_str(),
                c.nick.c_str(), c.ip_text.c_str(), c.peer_port());
  }
  // Once the last member has left, the room's map goes too, and room_members then returns null for
  // the room rather than an empty map.
  if (members != room_connections.end() && members->second.empty()) {
    LOG(LOG_DEBUG, "Server: removing room connections map %d", c.room);
    room_connections.erase(members);
  }
  LOG(LOG_CONNECTIONS, "Server: closing connection (cid %s) %s:%d", cid_text(cid).c_str(), c.ip_text.c_str(),
      c.peer_port());
  // The record leaves connections_ but stays alive until the end of the function. leave_room thus
  // runs when neither a lookup by cid nor the room's member map gives this client any more, while
  // the parser can still use its record.
  std::unique_ptr<pls_connection> gone = std::move(it->second);
  connections_.erase(it);
  heap_trim_.note(clock_ms());
  if (gone->parser) gone->parser->leave_room();
  // Cleared after leave_room, which still sees whether the user was logged in.
  gone->logged_in = false;
  gone->parser.reset();
}

// ---------------------------------------------------------------- control commands

void pls_server::set_central_factory(central_factory make) {
  // start_room asks the factory at the time of the start, so rooms started before this call get no
  // central link.
  std::lock_guard<ranked_mutex> lock(server_mutex);
  make_central = std::move(make);
}

void pls_server::post_room_start(const std::string& room, const std::string& logon_password, uint32_t requester,
                                 uint16_t room_port) {
  // The pls:: prefix picks the free function. The bare name would find this member, which takes
  // different arguments.
  pls::post_room_start(this, room, logon_password, requester, room_port);
}

void pls_server::post_room_stop(const std::string& room) { pls::post_room_stop(this, room); }

void pls_server::process_control_command(const packet& command) {
  switch (command.get_field(room_command_field::command).get_u8()) {
    case room_command_stop:
      // room_id gives 0 for a name that is not running, so such a stop does nothing.
      if (int32_t id = room_id(command.get_field(room_command_field::room).get_string())) stop_room(id);
      break;
    case room_command_start: start_room(command); break;
    case room_command_port_changed: change_port(command); break;
    case room_command_udp_range: set_udp_range(command); break;
    case room_command_oplist: apply_oplist_changes(command); break;
    case room_command_profile: send_room_profile(command); break;
    case room_command_stats_reset: reset_room_statistics(command); break;
    case room_command_account_change: request_profile_change(command); break;
    default: break;
  }
}

void pls_server::apply_oplist_changes(const packet& command) {
  int32_t id = room_id(command.get_field(room_command_field::room).get_string());
  if (id == 0) return;
  std::map<std::string, int32_t> roles;
  int32_t count = static_cast<int32_t>(command.get_field(room_command_field::oplist::count).get_u32());
  int32_t f = room_command_field::oplist::first_entry;
  // Each entry is a nick, a present flag and, when present, the role; the field count bounds a forged count.
  for (int32_t i = 0; i < count && static_cast<size_t>(f) <= command.fields.size() + 2; ++i) {
    // Entries differ in length, so f walks the fields: a present nick takes three and an absent
    // one two. A present entry at field 10 puts the next at 13, an absent one at 12. The nick is
    // put in upper case to match name_key.
    std::string nick = to_upper_ascii(command.get_field(f++).get_string());
    bool present = command.get_field(f++).get_u8() == 1;
    // A nick no longer on the list falls back to a plain user. If a nick comes twice, the later
    // entry counts.
    roles[nick] = present ? static_cast<int32_t>(command.get_field(f++).get_u32()) : ROLE_USER;
  }
  for (auto& [cid, c] : connections_) {
    if (c->room != id || !c->logged_in) continue;
    auto it = roles.find(c->name_key);
    if (it == roles.end()) continue;
    c->role = it->second;
    broadcast_user_info(*c);
    // A nick updates one connection.
    roles.erase(it);
  }
}

void pls_server::start_room(const packet& command) {
  std::string name = command.get_field(room_command_field::room).get_string();
  uint32_t requester = command.get_field(room_command_field::start::requester).get_u32();
  // A room already running is left as it is, and no result is sent.
  if (room_id(name) != 0) return;
  room_entry* entry = rooms_manager ? rooms_manager->find_room(name) : nullptr;
  if (!entry) {
    // Result 1 tells the requester that the name is unknown, which is also the answer when there
    // is no rooms manager.
    if (notification) notification->room_start_result(name, requester, 1, 0);
    return;
  }
  entry->moderator_mode = false;
  server_room room;
  room.entry = entry;
  room.requester = requester;
  room.welcome_text = string_format(welcome_format, entry->name.c_str());
  room.start_time = calendar_now();
  room.day_end = room.start_time;
  // Each start takes a new id, even for a name that ran before, so events still queued for the
  // stopped room do not reach its successor. Zero has to stay free, since it means no room.
  int32_t id = next_room_id++;
  if (make_central) {
    uint16_t port = command.get_field(room_command_field::start::port).get_u16();
    // A zero port in the command means the server's own main port.
    room.central_port = port != 0 ? port : main_port;
    room.central = make_central(id, *entry, command.get_field(room_command_field::start::logon_password).get_string(),
                                room.central_port);
  }
  // Both maps are filled after make_central has returned. While the link is being made no lookup
  // finds the room, and an exception there leaves nothing behind in either map.
  rooms_.emplace(id, std::move(room));
  room_ids[to_upper_ascii(entry->name)] = id;
}

void pls_server::stop_room(int32_t id) {
  auto it = rooms_.find(id);
  if (it != rooms_.end()) {
    // Copied because the name is still needed after the record is erased.
    std::string name = it->second.entry->name;
    it->second.central.reset();
    if (pictures) pictures->drop_requests(static_cast<uint32_t>(id));
    if (control) control->reload_oplist(name);
    rooms_.erase(it);
    room_ids.erase(to_upper_ascii(name));
  }
  auto media = room_medias.find(id);
  if (media != room_medias.end()) {
    // Users still holding the media state free it as they leave.
    media->second->stopping = true;
    // With no holder left nobody would free the state later, so its statistics are flushed and it
    // goes now.
    if (media->second->holders == 0) {
      flush_media_statistics(*media->second);
      room_medias.erase(media);
    }
  }
  for (auto& [cid, c] : connections_) {
    // Clients with this room as their admission_room are closed too, even when their room field
    // does not name it.
    if (c->room != id && c->admission_room != id) continue;
    // The records are not erased in this loop. on_client_closed removes them when the close events
    // come in.
    c->logged_in = false;
    send_close_request(cid, 1);
  }
  // Users of other rooms may wait for an image this room was fetching.
  answer_dropped_waiters();
}

bool pls_server::set_room_values(int32_t id, const std::vector<std::pair<std::string, std::string>>& values) {
  server_room* room = find_room(id);
  if (!room || !control) return false;
  std::vector<config_error> errors;
  // Success takes both a true result and an empty error list.
  return control->set_room_config(room->entry->name, values, errors) && errors.empty();
}

bool pls_server::set_room_option(int32_t id, const std::string& key, const std::string& value) {
  return set_room_values(id, {{key, value}});
}

bool pls_server::set_room_option(int32_t id, const std::string& key, int value) {
  return set_room_values(id, {{key, std::to_string(value)}});
}

// A plain string literal as the value would choose this overload, because pointer to bool beats
// the conversion to std::string. Text values must therefore be passed as std::string.
bool pls_server::set_room_option(int32_t id, const std::string& key, bool value) {
  return set_room_values(id, {{key, value ? "on" : "off"}});
}

bool pls_server::add_op(int32_t id, const std::string& nick, int32_t role) {
  server_room* room = find_room(id);
  if (!room || !control) return false;
  std::vector<oplist_error> errors;
  // Here zero is the result for success, unlike in set_room_values, and the error list must be
  // empty as well. The roles of connected users are not touched in this method.
  return control->add_oplist_entries(room->entry->name, {oplist_record{nick, role}}, errors) == 0 && errors.empty();
}

bool pls_server::remove_op(int32_t id, const std::string& nick) {
  server_room* room = find_room(id);
  if (!room || !control) return false;
  return control->delete_oplist_entries(room->entry->name, {nick}) == 0;
}

// ---------------------------------------------------------------- lookups

server_room* pls_server::find_room(int32_t id) {
  auto it = rooms_.find(id);
  return it == rooms_.end() ? nullptr : &it->second;
}

// Names match in any letter case, since start_room files them in upper case. Zero means the room
// is not running.
int32_t pls_server::room_id(const std::string& name) const {
  auto it = room_ids.find(to_upper_ascii(name));
  return it == room_ids.end() ? 0 : it->second;
}

pls_connection* pls_server::find_connection(uint64_t cid) {
  auto it = connections_.find(cid);
  return it == connections_.end() ? nullptr : it->second.get();
}

// Null when the room has no member map, so callers must check before they go through it.
const std::map<uint64_t, pls_connection*>* pls_server::room_members(int32_t id) const {
  auto it = room_connections.find(id);
  return it == room_connections.end() ? nullptr : &it->second;
}

std::string pls_server::room_name(int32_t id) {
  server_room* room = find_room(id);
  return room ? room->entry->name : std::string();
}

}  // namespace pls
