// Pushes to consoles and the notifications of the room and main servers that cause them.
#include <algorithm>
#include <iterator>

#include "engine/config_file.h"
#include "engine/packet.h"
#include "platform/ranked_mutex.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"

namespace pls {

namespace {

// Change bits of room_sign_on_changed.
enum : uint32_t {
  // These bits also arrive as plain numbers from start_stop_room: 0x03 is sign-on plus logon
  // password, 0x13 adds start at launch, and 0xC1 is sign-on, state values and user count
  // together. A value changed here has to change there too.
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

// Sign-on error codes kept as reported; any other is stored as control_sign_on_error::other.
bool known_sign_on_error(uint32_t code) {
  namespace error = control_sign_on_error;
  // The code for no error is in the list, so a room that goes offline without one keeps that code
  // instead of being stored as other.
  for (uint32_t known : {error::none, error::wrong_password, error::unknown_nick, error::old_version,
                         error::session_ended, error::another_login})
    if (code == known) return true;
  return false;
}

}  // namespace

// Hands out connection ids rather than session pointers, so callers can send to or finish sessions
// without walking the table. A room counts as followed once the session has an entry for it, even
// with all bits cleared: after push_list takes away the last list bit, the session is still a room
// follower. Call with main_lock_ held, since sessions_ is read here.
void pls_control_server::collect_recipients(recipient_class who, const std::string& room, recipient_list& out,
                                            uint64_t excepted) {
  out.clear();
  for (const auto& [cid, session] : sessions_) {
    if (cid == excepted || !session.authenticated) continue;
    auto sub = session.subscriptions.find(room);
    bool knows = sub != session.subscriptions.end();
    uint32_t bits = knows ? sub->second : 0;
    bool chosen = false;
    switch (who) {
      case recipient_class::full_control: chosen = session.full(); break;
      case recipient_class::room_followers: chosen = knows; break;
      case recipient_class::room_followers_or_full_control: chosen = room.empty() ? session.full() : knows; break;
      case recipient_class::room_info_followers:
        chosen = room.empty() ? session.full() : (bits & subscribed_room_info) != 0;
        break;
      case recipient_class::user_list_followers: chosen = (bits & subscribed_users) != 0; break;
      case recipient_class::oplist_followers: chosen = (bits & subscribed_oplist) != 0; break;
      case recipient_class::banlist_followers: chosen = (bits & subscribed_banlist) != 0; break;
    }
    if (chosen) out.push_back(cid);
  }
}

// Connection id 0 goes over the local link while there is one; with ipc_ null it takes the network
// path like other ids.
void pls_control_server::send_to(const std::string& bytes, uint64_t cid) {
  if (cid == local_console_cid && ipc_) {
    ipc_->send_data(bytes);
  } else {
    send_data(bytes, cid);
  }
}

// Serializes once and sends the same bytes to all recipients, so it suits packets whose content
// does not depend on the session kind. room_sign_on_changed and create_room build a packet per
// recipient instead, because the room info in it is written for a kind.
void pls_control_server::push(const packet& p, const recipient_list& recipients) {
  if (recipients.empty()) return;
  std::string bytes = p.serialize();
  for (uint64_t cid : recipients) send_to(bytes, cid);
}

namespace {

// A kind outside the three lists gives 0; push_list then finds no matching bit in a session and
// sends nothing.
uint32_t subscription_of(uint8_t data_kind) {
  switch (data_kind) {
    case control_data::users: return subscribed_users;
    case control_data::oplist: return subscribed_oplist;
    case control_data::banlist: return subscribed_banlist;
    default: return 0;
  }
}

}  // namespace

// Pushes one piece of a list change, or tells a console whose queue has no room that its list is
// out of date. Sessions and subscriptions are looked up again for each recipient, because several
// pieces may share one recipient list, as in hourly_task, and one piece can end a subscription
// that the next must respect.
void pls_control_server::push_list(const packet& p, const recipient_list& recipients, uint8_t data_kind,
                                   const std::string& room) {
  if (recipients.empty()) return;
  const std::string bytes = p.serialize();
  const uint32_t followed = subscription_of(data_kind);
  // Stands for the counter of a session that has made no request yet, whose answers_queued is
  // null. An atomic cannot be copied into a temporary, so the reference below needs a lasting
  // object to bind to.
  static const std::atomic<size_t> holds_nothing{0};
  for (uint64_t cid : recipients) {
    auto session = sessions_.find(cid);
    if (session == sessions_.end()) continue;
    auto sub = session->second.subscriptions.find(room);
    // Told to fetch the list again by an earlier piece of this change: it follows no more.
    if (sub == session->second.subscriptions.end() || !(sub->second & followed)) continue;
    // The local console's link is not a queue of the answers budget.
    const std::atomic<size_t>& queued =
        session->second.answers_queued ? *session->second.answers_queued : holds_nothing;
    if (cid == local_console_cid || answers_.may_push(queued)) {
      send_to(bytes, cid);
      continue;
    }
    // Clears the bit of this list and keeps the rest: with users, oplist and room info followed
    // the bits are 1 + 2 + 8 = 11, and a refused oplist push leaves 9. Having lost one piece, the
    // console could not bring its copy up to date from later ones, so they must skip it.
    sub->second &= ~followed;
    packet notice(control_packet::invalidated);
    notice.add(1, data_kind);
    notice.add(2, room);
    send_to(notice.serialize(), cid);
  }
}

void pls_control_server::write_room_info_for(const control_room_record& record, uint32_t kind, std::string& out) {
  // The stored logon password is a secret: consoles see that a room has one, never its value.
  control_room_info seen = record.info;
  // The flag has to be set before the next line clears the text it is derived from. Both touch the
  // copy; the record keeps the password for later starts.
  if (!seen.logon_password.empty()) seen.flags |= room_flag_logon_password_kept;
  seen.logon_password.clear();
  write_room_info_payload(seen, out, kind);
}

// The set of names comes from fill_defaults for the scope and session kind, not from the store, so
// a stored value outside that set is not sent. A null store is allowed: the entries then carry the
// parameter defaults as their values.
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
    // A password parameter sends an empty default, whatever its definition holds.
    e.default_value = (param->flags & PARAM_FLAG_PASSWORD) ? std::string() : param->default_value;
    entries[name] = std::move(e);
  }
  // Adds an entry that is worked out rather than stored: a read-only on or off telling whether the
  // room has a remote access password. It needs the password entry to be in the set already, so a
  // session kind that is not given that parameter does not get this one either. Without a store it
  // says off.
  if (room_scope && entries.count(remote_access_password_key)) {
    config_entry flag;
    flag.type = static_cast<uint8_t>(PARAM_ON_OFF);
    flag.name = remote_access_password_set_key;
    flag.value = store && config_params::value_stored(*store, remote_access_password_key) ? "on" : "off";
    flag.flags = PARAM_FLAG_READ_ONLY;
    flag.default_value = "off";
    entries[flag.name] = std::move(flag);
  }
  write_config_entries_payload(entries, out);
}

// Sends the whole state, not a difference, so callers store the new values in server_state_ first.
// Call with main_lock_ held.
void pls_control_server::push_server_state() {
  recipient_list recipients;
  collect_recipients(recipient_class::full_control, "", recipients);
  if (recipients.empty()) return;
  packet p(control_packet::server_state);
  std::string bytes;
  write_server_state_payload(server_state_, bytes);
  p.add(1, bytes);
  push(p, recipients);
}

// The common step after a room's record has changed: callers update the record first, then pass
// the bits that say what changed. It tells the followers, cleans up after a room that went offline
// and writes the settings that must last. The result is false when a save failed; with no bits, or
// none that need a save, it is true. Call with main_lock_ held.
bool pls_control_server::room_sign_on_changed(control_room_record& record, uint32_t bits) {
  if (bits == 0) return true;
  const std::string& name = record.info.name;
  recipient_list recipients;
  collect_recipients(recipient_class::room_followers, name, recipients);
  bool offline = record.info.state == room_offline;

  std::vector<uint64_t> others;  // recipients that are not room sessions
  for (uint64_t cid : recipients) {
    control_session_record& session = sessions_[cid];
    if (session.room_session()) {
      if (!(bits & room_session_bits)) continue;
      // A room session is finished when its room is offline, instead of being told of the change,
      // and it stays out of the clean-up packets below. The loop walks copied ids and does not use
      // the session reference after this call.
      if (offline) {
        finish_session(control_reason::room_offline, cid);
        continue;
      }
    } else {
      others.push_back(cid);
    }
    packet p(control_packet::room_changed);
    p.add(1, uint8_t{1});
    p.add(2, name);
    std::string info;
    write_room_info_for(record, session.kind, info);
    p.add(3, info);
    send_to(p.serialize(), cid);
  }

  // The stores and clean-ups below happen whether or not a console is watching.
  if ((bits & changed_sign_on) && offline) {
    // The port is given back while the record still says which one is bound; resetting the two
    // fields first would leave nothing to pass on. In the failed state no port was bound, so there
    // is none to remove.
    if (record.info.port_state == own_port_bound && main_server_)
      main_server_->remove_room_port(record.info.port, name);
    record.info.port_state = own_port_none;
    record.info.port = 0;
    // The next start must not show users or numbers of the last one. The zeroed statistics go to
    // all the remaining followers, the cleared user list to those that follow the users.
    record.statistics = statistics_record{};
    record.users.clear();
    std::string statistics;
    write_statistics_payload(record.statistics, statistics);
    packet zeroed(control_packet::statistics);
    zeroed.add(1, name);
    zeroed.add(2, statistics);
    std::string zeroed_bytes = zeroed.serialize();
    packet cleared(control_packet::users_cleared);
    cleared.add(1, name);
    std::string cleared_bytes = cleared.serialize();
    for (uint64_t cid : others) {
      send_to(zeroed_bytes, cid);
      auto& subs = sessions_[cid].subscriptions;
      auto sub = subs.find(name);
      if (sub != subs.end() && (sub->second & subscribed_users)) send_to(cleared_bytes, cid);
    }
  }
  // What a console asked the server to remember is on disk before the console hears back.
  bool saved = true;
  // A kept password is written as a secret. A forgotten one is overwritten with an empty text, and
  // a room that never had the value does not gain an empty entry.
  if ((bits & changed_logon_password) && record.config) {
    if (!record.info.logon_password.empty()) {
      record.config->set_secret(config_key::logon_password, record.info.logon_password);
    } else if (record.config->has_value(config_key::logon_password)) {
      record.config->set_value(config_key::logon_password, "");
    }
    saved = save_settings(record.config, name);
  }
  if (bits & changed_start_at_launch) {
    save_active_rooms();
    // The save stands to the left of && so that it runs even when the room's own file could not be
    // written.
    saved = save_settings(server_manager_->global_config(), "") && saved;
  }
  return saved;
}

// Announcing the version already stored sends nothing, so repeated reports cost the consoles no
// traffic.
void pls_control_server::new_version_available(uint8_t major, uint8_t minor, uint32_t build) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (server_state_.announced_major == major && server_state_.announced_minor == minor &&
      server_state_.announced_build == build)
    return;
  server_state_.announced_major = major;
  server_state_.announced_minor = minor;
  server_state_.announced_build = build;
  push_server_state();
}

void pls_control_server::listeners_changed(const listener_status& status) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (server_state_.main_state == status.main_state && server_state_.main_port == status.main_port &&
      server_state_.web_state == status.web_state && server_state_.web_port == status.web_port)
    return;
  // Posted when one of the four values changed, even if it was not the main port, as long as the
  // main listener is listening.
  if (status.main_state == listener_status::listening) post_room_port_change(room_server_, "", status.main_port);
  server_state_.main_state = status.main_state;
  server_state_.main_port = status.main_port;
  server_state_.web_state = status.web_state;
  server_state_.web_port = status.web_port;
  push_server_state();
}

// The start counter ties a report to the start that caused it. start_stop_room raises the counter
// on a start and on a stop, so a report of start 4 that arrives after a stop (5) and a new start
// (6) is dropped. A report of the state the room already has is dropped too.
void pls_control_server::room_start_result(const std::string& room, uint32_t start_counter, uint32_t state,
                                           uint32_t code) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record || record->info.state == state || record->start_counter != start_counter) return;
  record->info.state = state;
  int64_t requester = -1;
  uint32_t bits = changed_sign_on;
  if (state == room_offline) {
    // From here on, messages still queued from the ended start no longer match the record, so they
    // cannot slip in once the room runs again.
    ++record->start_counter;
    record->info.sign_on_error = known_sign_on_error(code) ? code : control_sign_on_error::other;
    // The requester is taken out of the record, so one start gives one answer. A room that drops
    // later finds -1 here and answers nobody.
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
    reply_operation(static_cast<uint64_t>(requester),
                    state == room_online ? control_result::ok : control_result::cs_kicked, control_operation::sign_on,
                    record->info.name);
}

void pls_control_server::room_state_changed(const std::string& room, uint32_t status, uint32_t count) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return;
  record->info.state_a = status;
  record->info.state_b = count;
  room_sign_on_changed(*record, changed_state_values);
}

// The flags are those worked out by change_room_account: 1 for a new password, 2 for a new email,
// 3 for both. If the room has gone in the meantime the record update is skipped, but the console
// still gets its result.
void pls_control_server::account_change_result(const std::string& room, uint64_t cid, uint32_t success) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  auto pending = pending_account_requests_.find(cid);
  // Only an answer to a request still waiting reaches a console: a stray or repeated one, or one whose
  // console has gone, must not answer a request nobody made.
  if (pending == pending_account_requests_.end()) return;
  control_room_record* record = find_room(room);
  if (record && success != 0) {
    const account_request& request = pending->second;
    // The new password replaces a remembered one; a room without a remembered password does not
    // begin to remember one here.
    if ((request.flags & 1) && !record->info.logon_password.empty()) {
      record->info.logon_password = record->pending_password = request.new_password;
      room_sign_on_changed(*record, changed_logon_password);
    }
    if (request.flags & 2) {
      record->profile.email = request.new_email;
      recipient_list recipients;
      collect_recipients(recipient_class::room_followers, record->info.name, recipients);
      packet p(control_packet::profile_change);
      p.add(1, record->info.name);
      p.add(2, uint32_t{1});
      p.add(3, uint32_t{2});
      p.add(4, request.new_email);
      push(p, recipients);
    }
  }
  // The request reference points into this entry, so the erase has to come after its last use.
  pending_account_requests_.erase(pending);
  reply_operation(cid, success != 0 ? control_result::ok : control_result::failed, control_operation::change_account,
                  room);
}

}  // namespace pls

namespace pls {

namespace {

// Ids of the wrappers that go through the manager's queue and come back in
// process_manager_message. Field 1 holds the start counter and field 2 a complete console packet,
// serialized; the wrapper itself is not sent to consoles.
constexpr uint32_t envelope_users = 300;
constexpr uint32_t envelope_statistics = 301;
// The server-wide counter that the control server keeps itself: logged-in remote console sessions.
constexpr size_t remote_sessions_counter = 5;

}  // namespace

// Takes no lock and touches no record: it wraps the numbers and leaves the rest to
// apply_deferred_statistics. A null or empty room means the server-wide statistics; field 1 is
// then left out and reads back as an empty text.
void pls_control_server::room_statistics_changed(const std::string* room, uint32_t start_counter,
                                                 const statistics_record& statistics) {
  packet inner(control_packet::statistics);
  if (room && !room->empty()) inner.add(1, *room);
  std::string payload;
  write_statistics_payload(statistics, payload);
  inner.add(2, payload);
  packet envelope(envelope_statistics);
  envelope.add(1, start_counter);
  envelope.add(2, inner.serialize());
  if (server_manager_) server_manager_->queue_message(envelope.serialize());
}

// A user with an empty nick has left and is named by the map key. With two users present and one
// gone, n = 2 and m = 1: field 1 is the room, 2 holds n, 3 and 4 the users, 5 (n + 3) holds m and
// 6 (n + 4) the name that left. apply_deferred_users reads the same layout, so the two must change
// together.
void pls_control_server::room_user_changed(const std::string& room, uint32_t start_counter,
                                           const std::map<std::string, user_record>& changes) {
  if (changes.empty()) return;
  uint32_t n = 0;
  for (const auto& [key, user] : changes)
    if (!user.nick.empty()) ++n;
  uint32_t m = static_cast<uint32_t>(changes.size()) - n;
  packet inner(control_packet::users_changed);
  inner.add(1, room);
  inner.add(2, n);
  inner.add(static_cast<int32_t>(n + 3), m);
  int32_t changed = 3;
  int32_t gone = static_cast<int32_t>(n + 4);
  for (const auto& [key, user] : changes) {
    if (user.nick.empty()) {
      inner.add(gone++, key);
    } else {
      std::string payload;
      write_user_payload(user, payload);
      inner.add(changed++, payload);
    }
  }
  packet envelope(envelope_users);
  envelope.add(1, start_counter);
  envelope.add(2, inner.serialize());
  // Users who left are handed over at once; joins and state changes wait for the next pass.
  if (server_manager_) server_manager_->queue_message(envelope.serialize(), m != 0);
}

void pls_control_server::process_manager_message(const std::string& bytes) {
  packet envelope;
  if (!envelope.parse(bytes)) return;
  if (envelope.id == envelope_users) apply_deferred_users(envelope);
  if (envelope.id == envelope_statistics) apply_deferred_statistics(envelope);
}

void pls_control_server::apply_deferred_statistics(const packet& envelope) {
  uint32_t start_counter = envelope.get_field(1).get_u32();
  packet inner;
  if (!inner.parse(envelope.get_field(2).get_string()) || inner.id != control_packet::statistics) return;
  std::string room = inner.get_field(1).get_string();
  statistics_record statistics;
  read_statistics_payload(inner.get_field(2).get_string(), statistics);
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (room.empty()) {
    // Server-wide numbers replace the old ones except for this counter, whose value is carried
    // over. The payload is then rebuilt, so consoles see the kept value and not the one in the
    // message.
    uint64_t kept = server_statistics_.values[remote_sessions_counter];
    server_statistics_ = statistics;
    server_statistics_.values[remote_sessions_counter] = kept;
    std::string payload;
    write_statistics_payload(server_statistics_, payload);
    inner.fields.erase(2);
    inner.add(2, payload);
  } else {
    control_room_record* record = find_room(room);
    // Without this check, a message queued before a stop would put old numbers back after
    // room_sign_on_changed had zeroed them.
    if (!record || record->info.state == room_offline || record->start_counter != start_counter) return;
    record->statistics = statistics;
  }
  recipient_list recipients;
  collect_recipients(recipient_class::room_followers_or_full_control, room, recipients);
  push(inner, recipients);
}

void pls_control_server::apply_deferred_users(const packet& envelope) {
  uint32_t start_counter = envelope.get_field(1).get_u32();
  packet inner;
  if (!inner.parse(envelope.get_field(2).get_string()) || inner.id != control_packet::users_changed) return;
  std::string room = inner.get_field(1).get_string();
  uint32_t n = bounded_count(inner, inner.get_field(2).get_u32());
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record || record->info.state == room_offline || record->start_counter != start_counter) return;
  // Compared with the table size at the end, so a status change of a user already present sends no
  // count: 5 users stay 5, while a join makes 6 and goes out as changed_user_count.
  size_t before = record->info.user_count;
  for (uint32_t i = 0; i < n; ++i) {
    user_record user;
    read_user_payload(inner.get_field(static_cast<int32_t>(i + 3)).get_string(), user);
    if (!user.nick.empty()) record->users[user.nick] = user;
  }
  int32_t m_field = static_cast<int32_t>(n + 3);
  uint32_t m = bounded_count(inner, inner.get_field(m_field).get_u32());
  for (uint32_t j = 0; j < m; ++j)
    record->users.erase(inner.get_field(m_field + 1 + static_cast<int32_t>(j)).get_string());
  recipient_list recipients;
  collect_recipients(recipient_class::user_list_followers, record->info.name, recipients);
  // Comes after the record is updated, so a console told here to fetch the list again finds the
  // new content.
  push_list(inner, recipients, control_data::users, record->info.name);
  if (record->users.size() != before) {
    record->info.user_count = static_cast<uint32_t>(record->users.size());
    room_sign_on_changed(*record, changed_user_count);
  }
}

void pls_control_server::room_profile_changed(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return;
  // The profile is read again even when nobody follows the room, so that the record stays current.
  if (profiles_) profiles_->get_profile(record->info.name, record->profile);
  recipient_list recipients;
  collect_recipients(recipient_class::room_followers, record->info.name, recipients);
  if (recipients.empty()) return;
  const room_profile_record& profile = record->profile;
  const std::pair<uint32_t, std::string> items[] = {
      {control_profile_item::password, std::string()},  // the account's password never leaves the server
      {control_profile_item::email, profile.email},
      {control_profile_item::homepage, profile.homepage},
      {control_profile_item::country, profile.country_code},
      {control_profile_item::comment, profile.comment},
      {control_profile_item::extensions, std::to_string(profile.extensions)},
  };
  packet p(control_packet::profile_change);
  p.add(1, room);
  p.add(2, static_cast<uint32_t>(std::size(items)));
  // Item i has its id in field 3 + 2i and its value in field 4 + 2i: the email, item 1, uses 5 and
  // 6. An empty value is left out but still uses up its number, so later items keep their places.
  // The password therefore goes out as an id without a value.
  int32_t f = 3;
  for (const auto& [id, value] : items) {
    p.add(f++, id);
    if (!value.empty()) p.add(f, value);
    ++f;
  }
  push(p, recipients);
}

// Passes on the result of sync_oplist; an unknown room, or one without roles, gives true and has
// nothing to synchronize.
bool pls_control_server::oplist_received(const std::string& room, const oplist_map& received, int32_t revision,
                                         const std::string& status) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record || !record->roles) return true;
  oplist_changes changes;
  bool result = record->roles->sync_oplist(received, revision, status, changes);
  push_oplist_changes(record->info.name, changes, no_console);
  // Also when nothing changed: the room server applies the roles to the users present.
  post_oplist_changes(room_server_, record->info.name, changes, true);
  return result;
}

void pls_control_server::hourly_task() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  std::vector<uint64_t> expired;
  for (auto& [name, record] : rooms_) {
    if (!record.roles) continue;
    // Runs before the recipients are collected, so bans end whether or not a console follows the
    // list.
    record.roles->expire_bans(expired);
    if (expired.empty()) continue;
    recipient_list recipients;
    collect_recipients(recipient_class::banlist_followers, record.info.name, recipients);
    if (recipients.empty()) continue;
    // Rules added together end together, often more of them than a console takes in one change.
    for (const packet& piece : banlist_pushes(record.info.name, {}, false, expired))
      push_list(piece, recipients, control_data::banlist, record.info.name);
  }
}

}  // namespace pls
