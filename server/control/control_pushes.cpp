// Pushes to consoles and the notifications of the room and main servers that cause them.
#include "engine/config_file.h"
#include "engine/packet.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/rooms/config_params.h"

namespace pls {

namespace {

constexpr const char* logon_password_key = "logon_password";

// Change bits of room_sign_on_changed.
enum : uint32_t {
  changed_sign_on = 0x01,
  changed_logon_password = 0x02,
  changed_start_at_launch = 0x10,
  changed_protection = 0x20,
  changed_state_values = 0x40,
  changed_user_count = 0x80,
  changed_own_port = 0x100,
};
// What a room session is told about.
constexpr uint32_t room_session_bits =
    changed_sign_on | changed_protection | changed_state_values | changed_user_count | changed_own_port;

// Sign-on error codes kept as reported; any other becomes this one.
constexpr uint32_t other_sign_on_error = 65536;
bool known_sign_on_error(uint32_t code) {
  return code == 0 || code == 1 || code == 2 || code == 7 || code == 100 || code == 101;
}

}  // namespace

void pls_control_server::collect_recipients(uint32_t recipient_class, const std::string& room, recipient_list& out,
                                            uint64_t excepted) {
  out.clear();
  for (const auto& [cid, session] : sessions_) {
    if (cid == excepted || !session.authenticated) continue;
    auto sub = session.subscriptions.find(room);
    bool knows = sub != session.subscriptions.end();
    uint32_t bits = knows ? sub->second : 0;
    bool chosen = false;
    switch (recipient_class) {
      case 0:
      case 1: chosen = session.full(); break;
      case 2:
      case 5: chosen = knows; break;
      case 3: chosen = room.empty() ? session.full() : knows; break;
      case 4: chosen = room.empty() ? session.full() : (bits & subscribed_room_info) != 0; break;
      case 6: chosen = (bits & subscribed_users) != 0; break;
      case 7: chosen = (bits & subscribed_oplist) != 0; break;
      case 8: chosen = (bits & subscribed_banlist) != 0; break;
      default: break;
    }
    if (chosen) out.push_back(cid);
  }
}

void pls_control_server::send_to(const std::string& bytes, uint64_t cid) {
  if (cid == local_console_cid && ipc_) {
    ipc_->send_data(bytes);
  } else {
    send_data(bytes, cid);
  }
}

void pls_control_server::push(const packet& p, const recipient_list& recipients) {
  if (recipients.empty()) return;
  std::string bytes = p.serialize();
  for (uint64_t cid : recipients) send_to(bytes, cid);
}

void pls_control_server::write_room_info_for(const control_room_record& record, uint32_t kind, std::string& out) {
  // The stored logon password is a secret: consoles see that a room has one, never its value.
  control_room_info seen = record.info;
  seen.logon_password.clear();
  write_room_info_payload(seen, out, kind);
}

void pls_control_server::write_config_payload(config_file* store, bool room_scope, uint32_t kind, std::string& out) {
  config_scope scope = room_scope ? SCOPE_ROOM : SCOPE_GLOBAL;
  std::map<std::string, const config_param*> visible;
  config_params::fill_defaults(scope, visible, static_cast<int32_t>(kind));
  config_entry_table entries;
  for (const auto& [name, param] : visible) {
    config_entry e;
    e.type = static_cast<uint8_t>(param->type);
    e.name = name;
    e.value = store ? config_params::value_for_session(*store, name, scope) : param->default_value;
    e.flags = config_params::peer_flags(*param);
    e.default_value = (param->flags & PARAM_FLAG_PASSWORD) ? std::string() : param->default_value;
    entries[name] = std::move(e);
  }
  write_config_entries_payload(entries, out);
}

void pls_control_server::push_server_state() {
  recipient_list recipients;
  collect_recipients(0, "", recipients);
  if (recipients.empty()) return;
  packet p(id_server_state);
  std::string bytes;
  write_server_state_payload(server_state_, bytes);
  p.add(1, bytes);
  push(p, recipients);
}

void pls_control_server::room_sign_on_changed(control_room_record& record, uint32_t bits) {
  if (bits == 0) return;
  const std::string& name = record.info.name;
  recipient_list recipients;
  collect_recipients(2, name, recipients);
  bool offline = record.info.state == room_offline;

  std::vector<uint64_t> others;  // recipients that are not room sessions
  for (uint64_t cid : recipients) {
    control_session_record& session = sessions_[cid];
    if (session.room_session()) {
      if (!(bits & room_session_bits)) continue;
      if (offline) {
        finish_session("room_offline", cid);
        continue;
      }
    } else {
      others.push_back(cid);
    }
    packet p(id_room_changed);
    p.add(1, uint8_t{1});
    p.add(2, name);
    std::string info;
    write_room_info_for(record, session.kind, info);
    p.add(3, info);
    send_to(p.serialize(), cid);
  }

  // The stores and clean-ups below happen whether or not a console is watching.
  if ((bits & changed_sign_on) && offline) {
    if (record.info.port_state == own_port_bound && main_server_)
      main_server_->remove_room_port(record.info.port, name);
    record.info.port_state = own_port_none;
    record.info.port = 0;
    record.statistics = statistics_record{};
    record.users.clear();
    std::string statistics;
    write_statistics_payload(record.statistics, statistics);
    packet zeroed(id_statistics);
    zeroed.add(1, name);
    zeroed.add(2, statistics);
    std::string zeroed_bytes = zeroed.serialize();
    packet cleared(id_users_cleared);
    cleared.add(1, name);
    std::string cleared_bytes = cleared.serialize();
    for (uint64_t cid : others) {
      send_to(zeroed_bytes, cid);
      auto& subs = sessions_[cid].subscriptions;
      auto sub = subs.find(name);
      if (sub != subs.end() && (sub->second & subscribed_users)) send_to(cleared_bytes, cid);
    }
  }
  if ((bits & changed_logon_password) && record.config) {
    if (!record.info.logon_password.empty()) {
      record.config->set_secret(logon_password_key, record.info.logon_password);
    } else if (record.config->has_value(logon_password_key)) {
      record.config->set_value(logon_password_key, "");
    }
  }
  if (bits & changed_start_at_launch) save_active_rooms();
}

void pls_control_server::new_version_available(uint8_t major, uint8_t minor, uint32_t build) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (server_state_.announced_major == major && server_state_.announced_minor == minor &&
      server_state_.announced_build == build)
    return;
  server_state_.announced_major = major;
  server_state_.announced_minor = minor;
  server_state_.announced_build = build;
  push_server_state();
}

void pls_control_server::listeners_changed(const listener_status& status) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (server_state_.main_state == status.main_state && server_state_.main_port == status.main_port &&
      server_state_.web_state == status.web_state && server_state_.web_port == status.web_port)
    return;
  if (status.main_state == listener_status::listening) post_room_port_change(room_server_, "", status.main_port);
  server_state_.main_state = status.main_state;
  server_state_.main_port = status.main_port;
  server_state_.web_state = status.web_state;
  server_state_.web_port = status.web_port;
  push_server_state();
}

void pls_control_server::room_start_result(const std::string& room, uint32_t start_counter, uint32_t state,
                                           uint32_t code) {
  std::lock_guard<std::mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record || record->info.state == state || record->start_counter != start_counter) return;
  record->info.state = state;
  int64_t requester = -1;
  uint32_t bits = changed_sign_on;
  if (state == room_offline) {
    ++record->start_counter;
    record->info.sign_on_error = known_sign_on_error(code) ? code : other_sign_on_error;
    requester = record->pending_requester;
    record->pending_requester = -1;
    record->info.state_a = record->info.state_b = record->info.user_count = 0;
    record->pending_password.clear();
    bits = changed_sign_on | changed_state_values | changed_user_count;
  } else if (state == room_online) {
    requester = record->pending_requester;
    record->pending_requester = -1;
  }
  room_sign_on_changed(*record, bits);
  if (requester >= 0)
    reply_operation(static_cast<uint64_t>(requester), state == room_online ? result_ok : result_cs_kicked, 6,
                    record->info.name);
}

void pls_control_server::room_state_changed(const std::string& room, uint32_t status, uint32_t count) {
  std::lock_guard<std::mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return;
  record->info.state_a = status;
  record->info.state_b = count;
  room_sign_on_changed(*record, changed_state_values);
}

void pls_control_server::account_change_result(const std::string& room, uint64_t cid, uint32_t success) {
  std::lock_guard<std::mutex> lock(main_lock_);
  auto pending = pending_account_requests_.find(cid);
  control_room_record* record = find_room(room);
  if (pending != pending_account_requests_.end() && record && success != 0) {
    const account_request& request = pending->second;
    if ((request.flags & 1) && !record->info.logon_password.empty()) {
      record->info.logon_password = record->pending_password = request.new_password;
      room_sign_on_changed(*record, changed_logon_password);
    }
    if (request.flags & 2) {
      record->profile.email = request.new_email;
      recipient_list recipients;
      collect_recipients(5, record->info.name, recipients);
      packet p(id_commit_profile);
      p.add(1, record->info.name);
      p.add(2, uint32_t{1});
      p.add(3, uint32_t{2});
      p.add(4, request.new_email);
      push(p, recipients);
    }
  }
  if (pending != pending_account_requests_.end()) pending_account_requests_.erase(pending);
  reply_operation(cid, success != 0 ? result_ok : result_failed, 10, room);
}

}  // namespace pls
