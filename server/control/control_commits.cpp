// Snapshots (108/109) and the commits of room profile values (116/117) and configuration values
// (118/119), with the reactions to changed configuration keys.
#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/config_file.h"
#include "engine/log_folder.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"
#include "server/control/control_payloads.h"
#include "server/control/pls_control_connection.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// The kind byte comes straight from the console's request. A kind with no case here is still put
// to check_access, as access_check::unknown, so such a request goes through the same check and the
// same reply as the others.
access_check snapshot_access_code(uint8_t kind) {
  switch (kind) {
    case control_data::users: return access_check::users_snapshot;
    case control_data::oplist: return access_check::oplist_snapshot;
    case control_data::banlist: return access_check::banlist_snapshot;
    case control_data::config: return access_check::config_snapshot;
    default: return access_check::unknown;
  }
}

// The changed values of a commit, as profile (116) and configuration (118) commits carry them: their count
// in field 2, then each key and its value in the fields that follow. `key_of` reads a key field.
template <typename Values, typename KeyOf>
Values read_committed_values(const packet& p, KeyOf key_of) {
  Values values;
  // The count is the sender's own claim, so it goes through bounded_count together with the packet
  // before it steers the loop.
  uint32_t n = bounded_count(p, p.get_field(2).get_u32());
  for (uint32_t k = 0; k < n; ++k) {
    // Pair k takes fields 3 + 2k and 4 + 2k: the first pair is read from 3 and 4, the third (k =
    // 2) from 7 and 8. A key sent twice keeps the value that came last.
    int32_t f = static_cast<int32_t>(3 + 2 * k);
    values[key_of(p.get_field(f))] = p.get_field(f + 1).get_string();
  }
  return values;
}

// Room profile limits, in bytes.
constexpr size_t password_min = 4, password_max = 19;
constexpr size_t email_max = 79, homepage_max = 99, comment_max = 1023, country_length = 2;
// Eleven digits reach at most 99999999999, which fits 64 bits, so the conversion in
// store_profile_value cannot run out of range.
constexpr size_t extensions_max_digits = 11;
constexpr uint32_t profile_unknown_item = 400;

// The cast to unsigned char matters, since std::isdigit is undefined for negative values such as
// bytes above 127 in a signed char. Empty text passes, which lets an empty extensions value
// through to be stored as 0.
bool all_digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// 0 when the value is acceptable for the item, else its error code.
uint32_t check_profile_value(uint32_t id, const std::string& value) {
  size_t n = value.size();
  switch (id) {
    // The account's password and e-mail live at the Central Server, which only the account change
    // (room operation 10) reaches: a commit here would report a change that never happens.
    case control_profile_item::password: return 401;
    case control_profile_item::email: return 402;
    case control_profile_item::homepage: return n <= homepage_max ? 0 : 403;
    // The length must match exactly, so an empty country is refused with 404, while an empty
    // homepage or comment is accepted and clears the stored one.
    case control_profile_item::country: return n == country_length ? 0 : 404;
    case control_profile_item::comment: return n <= comment_max ? 0 : 405;
    case control_profile_item::extensions: return n <= extensions_max_digits && all_digits(value) ? 0 : 406;
    default: return profile_unknown_item;
  }
}

// Call this only with a value that check_profile_value accepted: std::stoull throws on text that
// does not start with a number, and nothing here checks lengths again.
void store_profile_value(room_profile_record& profile, uint32_t id, const std::string& value) {
  switch (id) {
    case control_profile_item::homepage: profile.homepage = value; break;
    case control_profile_item::country: profile.country_code = value; break;
    case control_profile_item::comment: profile.comment = value; break;
    case control_profile_item::extensions:
      // Up to 11 digits can exceed 32 bits: the value saturates rather than wrapping into other flags.
      profile.extensions =
          value.empty() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(std::stoull(value), 0xFFFFFFFFu));
      break;
    default: break;
  }
}

// A password never leaves the server, not even hashed, and is never logged.
bool is_password(const std::string& key, config_scope scope) {
  // A key that the parameter table does not hold in this scope counts as no password, so the scope
  // passed in must be the one the value is committed to.
  const config_param* param = config_params::find(key, scope);
  return param && (param->flags & PARAM_FLAG_PASSWORD);
}

// Keys whose change the server reacts to.
enum class key_reaction {
  main_listener,
  web_listener,
  udp_range,
  logger,
  allowed_ips,
  remote_enabled,
  room_port,
  protection
};
// Several keys share one reaction, so a commit that changes both the port and its probing calls
// for a single listener update. The lookup ignores case, as a console may spell a key in its own
// way.
const std::map<std::string, key_reaction, nocase_compare>& key_callbacks() {
  static const std::map<std::string, key_reaction, nocase_compare> table = {
      {config_key::server_port, key_reaction::main_listener},
      {config_key::server_port_probing, key_reaction::main_listener},
      {config_key::server_port_range, key_reaction::main_listener},
      {config_key::web_interface_enabled, key_reaction::web_listener},
      {config_key::web_server_port, key_reaction::web_listener},
      {config_key::udp_port_range, key_reaction::udp_range},
      {config_key::log_path, key_reaction::logger},
      {config_key::log_level, key_reaction::logger},
      {config_key::remote_allowed_ips, key_reaction::allowed_ips},
      {config_key::remote_control_enabled, key_reaction::remote_enabled},
      {config_key::room_port, key_reaction::room_port},
      {config_key::override_room_port, key_reaction::room_port},
      {config_key::password_protected_room, key_reaction::protection},
  };
  return table;
}

}  // namespace

// When this returns false the refusal has already been sent, so the caller just returns. On true,
// session and record hold what check_access found; a caller that needs no session passes null for
// it.
bool pls_control_server::commit_allowed(access_check code, uint32_t reply_id, const std::string& room, uint64_t cid,
                                        control_session_record** session, control_room_record** record) {
  uint32_t result = check_access(code, room, cid, session, record);
  if (result == control_result::ok) return true;
  refuse_commit(reply_id, result, room, cid);
  return false;
}

// A refusal carries only the result and the room as the console named it, without the counts and
// pairs that follow in the reply to an accepted commit.
void pls_control_server::refuse_commit(uint32_t id, uint32_t result, const std::string& room, uint64_t cid) {
  packet reply(id);
  reply.add(0, result);
  reply.add(1, room);
  send_to(reply.serialize(), cid);
}

void pls_control_server::on_get_room_snapshot(const packet& p, uint64_t cid) {
  uint8_t kind = p.get_field(1).get_u8();
  std::string room = p.get_field(2).get_string();
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_session_record* session = nullptr;
  control_room_record* record = nullptr;
  uint32_t result = check_access(snapshot_access_code(kind), room, cid, &session, &record);
  // Built as a function because it may be needed twice: once with the real body, and once more
  // with a failure code and an empty body when the first answer proves too large. Kind and room
  // are echoed in both.
  auto fetch_reply = [&](uint32_t code, const std::string& body) {
    packet reply(control_packet::fetch_reply);
    reply.add(0, code);
    reply.add(1, kind);
    reply.add(2, room);
    reply.add(3, body);
    return reply.serialize();
  };
  std::string payload;
  // With an allowed request but no room record, or a record without roles for the two list kinds,
  // the payload stays empty and the console still gets its answer.
  if (result == control_result::ok && record) {
    switch (kind) {
      case control_data::users: write_user_list_payload(record->users, payload); break;
      case control_data::oplist:
        if (record->roles) record->roles->export_oplist(payload);
        break;
      case control_data::banlist:
        if (record->roles) record->roles->export_banlist(payload);
        break;
      case control_data::config: write_config_payload(record->config, true, session->kind, payload); break;
      default: break;
    }
  }
  std::string answer = fetch_reply(result, payload);
  // The size tested is that of the whole serialized reply, not of the payload alone, since that is
  // what has to fit.
  if (answer.size() > control_frame::largest_answer) {
    // Nothing bounds how long a list grows, but a console takes no longer answer: it would end the
    // session (or, over the local link, never arrive). The console is told the fetch failed instead.
    LOG(LOG_MAIN, "Control server: the snapshot %u of room %s takes %zu bytes, more than a console takes",
        static_cast<unsigned>(kind), room.c_str(), answer.size());
    answer = fetch_reply(control_result::failed, std::string());
  }
  send_to(answer, cid);
}

void pls_control_server::on_commit_profile(const packet& p, uint64_t cid) {
  std::string room = p.get_field(1).get_string();
  // Profile items are keyed by number, so the key fields are read as integers here, whereas a
  // configuration commit reads them as strings.
  auto values = read_committed_values<profile_values>(p, [](const packet_field& f) { return f.get_u32(); });
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = nullptr;
  if (!commit_allowed(access_check::profile_commit, control_packet::profile_reply, room, cid, nullptr, &record)) return;
  std::vector<profile_error> errors;
  // The room's name is taken from its record, not from the request, so the update and the pushes
  // carry the name the server itself uses.
  commit_profile(record->info.name, record->profile, std::move(values), errors, cid);
}

// Each value is judged by itself, so a commit can succeed in part: with the country "DEU" and a
// valid comment, the comment is stored and the country is reported with 404. A cid that is
// negative when read as signed means there is no console to answer.
void pls_control_server::commit_profile(const std::string& room, room_profile_record& profile, profile_values values,
                                        std::vector<profile_error>& errors, uint64_t cid) {
  errors.clear();
  for (auto it = values.begin(); it != values.end();) {
    if (uint32_t code = check_profile_value(it->first, it->second)) {
      if (it->first == control_profile_item::password || it->first == control_profile_item::email)
        LOG(LOG_MAIN, "Room %s: the password and e-mail change through the account change, not the profile",
            room.c_str());
      errors.push_back({code, it->first, it->second});
      // Refused items leave the map, so what remains after the loop is exactly what was stored,
      // and both the push and the reply are built from it. Erasing returns the next iterator,
      // which keeps the walk valid.
      it = values.erase(it);
    } else {
      store_profile_value(profile, it->first, it->second);
      ++it;
    }
  }
  recipient_list recipients;
  // When every item was refused the room is not updated and no followers are collected; the sender
  // still gets a reply that lists the errors.
  if (!values.empty()) {
    post_room_update(room_server_, room, profile);
    collect_recipients(recipient_class::room_followers, room, recipients, cid);
  }
  if (recipients.empty() && static_cast<int64_t>(cid) < 0) return;
  packet p(control_packet::profile_change);
  p.add(1, room);
  p.add(2, static_cast<uint32_t>(values.size()));
  int32_t f = 3;
  // Two accepted items fill fields 3 to 6, and f is left at 7 for whatever follows.
  for (const auto& [id, value] : values) {
    p.add(f++, id);
    p.add(f++, value);
  }
  push(p, recipients);
  if (static_cast<int64_t>(cid) < 0) return;
  // The pushed packet is turned into the reply by changing its id and adding the result in field 0
  // and the errors after the pairs. The push therefore has to come first, or followers would
  // receive the sender's errors. With two accepted items the error count is field 7 and the first
  // error takes 8 and 9.
  p.id = control_packet::profile_reply;
  p.add(0, uint32_t{control_result::ok});
  p.add(f++, static_cast<uint32_t>(errors.size()));
  for (const profile_error& e : errors) {
    p.add(f++, e.id);
    p.add(f++, e.code);
  }
  send_to(p.serialize(), cid);
}

void pls_control_server::on_commit_config(const packet& p, uint64_t cid) {
  std::string room = p.get_field(1).get_string();
  auto values = read_committed_values<config_values>(p, [](const packet_field& f) { return f.get_string(); });
  // The settings are found as every other change of them finds them; an unknown room keeps the lock for
  // the refusal below.
  std::optional<config_target> target = lock_config_target(room);
  // Either way the main lock is held from here to the end of the commit: taken over from the
  // target when the room was found, or locked here when it was not. Locking it again further down
  // would be an error.
  std::unique_lock<ranked_mutex> lock = target ? std::move(target->lock) : std::unique_lock<ranked_mutex>(main_lock_);
  control_session_record* session = nullptr;
  control_room_record* record = nullptr;
  if (!commit_allowed(access_check::config_commit, control_packet::config_reply, room, cid, &session, &record)) return;
  if (!target) {
    // A room made between the two looks: the console tries again on a list that names it.
    refuse_commit(control_packet::config_reply, control_result::unknown_room, room, cid);
    return;
  }
  std::vector<config_error> errors;
  // The target's own name and scope are used rather than the text of the request. An empty name
  // stands for the global settings in all the steps that follow.
  commit_config(target->name, target->store, session->kind, target->scope == SCOPE_ROOM, values, errors, true, cid);
}

// Works from a copy of the present values, so the store can be changed during the walk. The first
// pass removes keys that the commit added and resets those it changed, and the second puts back
// keys that have disappeared. If A was 1 and the store now holds A = 2 and B = 3, A returns to 1
// and B is removed.
void pls_control_server::restore_values(config_file& store, const config_values& before) {
  config_values now;
  store.export_values(now);
  for (const auto& [key, value] : now) {
    auto old = before.find(key);
    if (old == before.end())
      store.remove_value(key);
    else if (old->second != value)
      store.set_value(old->first, old->second);
  }
  for (const auto& [key, value] : before)
    if (!now.count(key)) store.set_value(key, value);
}

// The flag `undone` only chooses the wording of the log line: undoing the change is the caller's
// task once this returns false. A null store has nothing to write and counts as success.
bool pls_control_server::save_settings(config_file* store, const std::string& room, bool undone) {
  if (!store) return true;
  store->save();
  // A store without a file is memory by design; one with a file that is still dirty was not written.
  if (!store->dirty() || store->path().empty()) return true;
  std::string whose = room.empty() ? std::string("the server") : "room " + room;
  const std::string reason = last_write_error();
  LOG(LOG_ERRORS, "Control server: the settings of %s could not be written to \"%s\"%s; %s", whose.c_str(),
      log_text(store->path(), 400).c_str(), reason.empty() ? "" : (" (" + reason + ")").c_str(),
      undone ? "the change is undone" : "the change is kept in memory and written at the next save");
  return false;
}

// What one configuration commit accepted and what it calls for, handed from each of its steps to the next.
struct pls_control_server::config_commit {
  std::string room;  // empty: the global settings
  bool room_scope = false;
  config_scope scope = SCOPE_GLOBAL;
  config_values before;  // the store as it was, to undo a change that cannot be written
  // Values in the form they were committed, for instance with the log path already rewritten. A
  // password stands here as it was given, so whatever is built from this map for sending must
  // blank it.
  config_values accepted;
  // Each reaction appears here once at most, however many of its keys the commit holds.
  std::vector<key_reaction> reactions;
  bool saved = true;
  // A committed remote-access password goes out blank; the key beside it says whether one is stored now.
  bool password_committed = false;
  std::string password_set;
  // Stored but not in effect: said in the answer, since the answer's code says only that it is stored.
  std::vector<std::pair<std::string, std::string>> not_in_effect;
};

// The order of the steps matters. The change is saved before anyone is told, the web listener is
// updated before the answer because its failure is reported there, and the remaining reactions
// follow the answer. The result is false only when the settings could not be written; refused
// values are reported through errors and still give true.
bool pls_control_server::commit_config(const std::string& room, config_file2* store, uint32_t kind, bool room_scope,
                                       const config_values& committed, std::vector<config_error>& errors, bool validate,
                                       uint64_t cid) {
  errors.clear();
  if (!store) return true;
  config_commit c;
  c.room = room;
  c.room_scope = room_scope;
  c.scope = room_scope ? SCOPE_ROOM : SCOPE_GLOBAL;
  store_config_values(c, *store, kind, committed, errors, validate);
  save_config_commit(c, *store);
  push_config_change(c, cid);
  apply_web_listener_change(c);
  answer_config_commit(c, errors, cid);
  react_to_config_change(c, store, cid);
  return c.saved;
}

void pls_control_server::store_config_values(config_commit& c, config_file2& store, uint32_t kind,
                                             const config_values& committed, std::vector<config_error>& errors,
                                             bool validate) {
  // Must come before the first commit_value, as this copy is what both the undo and the password
  // comparison rely on.
  store.export_values(c.before);
  for (const auto& [key, given] : committed) {
    std::string value = given;
    // Only the global log path is rewritten. Since the rewritten text replaces the given one,
    // validation, the store and the consoles all see the same form.
    const bool log_path = c.room.empty() && to_lower_ascii(key) == config_key::log_path;
    if (log_path) value = server_manager::stored_log_path(value);
    if (validate) {
      if (int32_t code = config_params::validate(key, c.scope, value.c_str(), static_cast<int32_t>(kind))) {
        LOG(LOG_MAIN, "Configuration parameter update failure: %s/%s", key.c_str(),
            is_password(key, c.scope) ? "" : value.c_str());
        errors.push_back({static_cast<uint32_t>(code), key, value});
        // Skipping the rest keeps a refused key out of the accepted values and of the reactions,
        // while the other keys of the commit go on.
        continue;
      }
    }
    // The reaction is noted without comparing old and new values, so committing an unchanged value
    // triggers it too. The room port and protection handlers make their own comparison with the
    // room's present state.
    auto callback = key_callbacks().find(key);
    if (callback != key_callbacks().end() &&
        std::find(c.reactions.begin(), c.reactions.end(), callback->second) == c.reactions.end())
      c.reactions.push_back(callback->second);
    // Passwords are stored hashed, and an empty one keeps the stored value.
    config_params::commit_value(store, key, c.scope, value);
    c.accepted[key] = value;
  }
  // Runs after the loop because the log path and log level may arrive in the same commit and have
  // to be judged together, whatever their order.
  if (validate && c.room.empty()) refuse_log_folder_the_start_would_refuse(c, store, errors);
}

// Refuses the accepted logging keys as a group: if the folder is refused, each of them goes back
// to its former value, even if only one caused it. The other keys of the commit stay accepted.
void pls_control_server::refuse_log_folder_the_start_would_refuse(config_commit& c, config_file2& store,
                                                                  std::vector<config_error>& errors) {
  std::vector<std::string> logging;  // the accepted keys that decide where, and whether, log files go
  for (const auto& [key, value] : c.accepted)
    if (key_callbacks().count(key) && key_callbacks().at(key) == key_reaction::logger) logging.push_back(key);
  // A commit that leaves the logging keys alone is not judged by the state of the log folder, so
  // an existing problem there does not block unrelated settings.
  if (logging.empty()) return;
  // Judged as the next start judges it, on the store as the commit leaves it: the server would not come back.
  const std::string refusal = server_manager::start_log_folder(store, profile_folder_).refusal;
  if (refusal.empty()) return;
  // The keys were copied into their own list because the loop erases them from the accepted map.
  // For the same reason the value is copied before its entry goes.
  for (const std::string& key : logging) {
    const std::string value = c.accepted[key];
    LOG(LOG_ERRORS, "Configuration parameter update failure: %s/%s: %s", key.c_str(), log_text(value, 400).c_str(),
        refusal.c_str());
    errors.push_back({static_cast<uint32_t>(control_refusal::breaks_rule), key, value});
    // A key that had no stored value before is removed again rather than set to empty, so the
    // store ends up as it was.
    if (auto old = c.before.find(key); old != c.before.end())
      store.set_value(old->first, old->second);
    else
      store.remove_value(key);
    c.accepted.erase(key);
  }
  // All keys that call for this reaction have just been refused, so without this line the logger
  // would be set up again for a change that did not happen.
  std::erase(c.reactions, key_reaction::logger);
}

void pls_control_server::save_config_commit(config_commit& c, config_file2& store) {
  // On disk before anyone hears of it: a crash after the answer must not lose an acknowledged change. A
  // change that cannot be written is undone and heard of by nobody but its sender, and nothing reacts to
  // it: the answer of failure means that nothing changed.
  c.saved = c.accepted.empty() || save_settings(&store, c.room, true);
  if (!c.saved) {
    restore_values(store, c.before);
    c.accepted.clear();
    c.reactions.clear();
  } else {
    // Done only once the new password is on disk: after a failed write the old one is back in
    // force, and so is what the addresses proved.
    forget_addresses_if_password_changed(c.room, c.room_scope, c.before, store);
  }
  // Looks at the accepted values after a failed save has cleared them, so an undone password
  // change is not announced.
  if (c.room_scope)
    for (const auto& [key, value] : c.accepted)
      if (to_lower_ascii(key) == remote_access_password_key) c.password_committed = true;
  // Read from the store rather than from the commit, because an empty password keeps the stored
  // one: such a commit still reports "on" if a password was there.
  c.password_set = config_params::value_stored(store, remote_access_password_key) ? "on" : "off";
}

// Sessions of one kind receive the same bytes. The packet is built for the first session of each
// kind and reused for the rest.
void pls_control_server::push_config_change(const config_commit& c, uint64_t cid) {
  if (c.accepted.empty()) return;
  recipient_list recipients;
  collect_recipients(recipient_class::room_info_followers, c.room, recipients, cid);
  std::map<uint32_t, std::string> by_kind;  // one push per session kind, built once
  for (uint64_t id : recipients) {
    uint32_t session_kind = sessions_[id].kind;
    auto built = by_kind.find(session_kind);
    if (built == by_kind.end()) {
      packet p(control_packet::config_change);
      p.add(1, c.room);
      uint32_t count = 0;
      int32_t f = 3;
      for (const auto& [key, value] : c.accepted) {
        // With a null value the check is asked about the key and the session's kind alone. Keys it
        // refuses for that kind are left out, so two kinds may receive different counts for the
        // same commit.
        if (config_params::validate(key, c.scope, nullptr, static_cast<int32_t>(session_kind)) != 0) continue;
        p.add(f++, key);
        p.add(f++, is_password(key, c.scope) ? std::string() : value);
        ++count;
      }
      if (c.password_committed && config_params::validate(remote_access_password_key, c.scope, nullptr,
                                                          static_cast<int32_t>(session_kind)) == 0) {
        p.add(f++, std::string(remote_access_password_set_key));
        p.add(f++, c.password_set);
        ++count;
      }
      // Field 2 is added last because the count is known only after the keys have been filtered
      // for this kind.
      p.add(2, count);
      // An empty string is kept for a kind that may see none of the keys, so its other sessions
      // are skipped without filtering again.
      built = by_kind.emplace(session_kind, count ? p.serialize() : std::string()).first;
    }
    if (!built->second.empty()) send_to(built->second, id);
  }
}

// The reaction is taken off the list even when there is nothing to do, as for a room's commit,
// since the web listener belongs to the global settings alone.
void pls_control_server::apply_web_listener_change(config_commit& c) {
  auto web = std::find(c.reactions.begin(), c.reactions.end(), key_reaction::web_listener);
  if (web == c.reactions.end()) return;
  c.reactions.erase(web);
  if (!c.room.empty() || !main_server_) return;
  std::string why = main_server_->update_web_listener();
  // A reason is filed under the port key even if the commit changed only the enabling key. The
  // value stays stored and the answer's code stays ok.
  if (!why.empty()) c.not_in_effect.emplace_back(config_key::web_server_port, std::move(why));
}

// Three lists follow one another, each with its count in front: accepted pairs, errors, and
// settings not in effect. With one accepted key and one error and no password, the pair takes
// fields 3 and 4, the error count 5, the error 6 and 7, and the last count 8.
void pls_control_server::answer_config_commit(const config_commit& c, const std::vector<config_error>& errors,
                                              uint64_t cid) {
  if (static_cast<int64_t>(cid) < 0) return;
  packet p(control_packet::config_reply);
  p.add(0, c.saved ? uint32_t{control_result::ok} : uint32_t{control_result::disk_failed});
  p.add(1, c.room);
  // The extra one is the entry that tells whether a password is stored, which follows the accepted
  // pairs. After a failed write both parts are zero.
  p.add(2, static_cast<uint32_t>(c.accepted.size() + (c.password_committed ? 1 : 0)));
  int32_t f = 3;
  for (const auto& [key, value] : c.accepted) {
    p.add(f++, key);
    p.add(f++, is_password(key, c.scope) ? std::string() : value);
  }
  if (c.password_committed) {
    p.add(f++, std::string(remote_access_password_set_key));
    p.add(f++, c.password_set);
  }
  p.add(f++, static_cast<uint32_t>(errors.size()));
  for (const config_error& e : errors) {
    p.add(f++, e.key);
    p.add(f++, e.code);
  }
  p.add(f++, static_cast<uint32_t>(c.not_in_effect.size()));
  for (const auto& [key, why] : c.not_in_effect) {
    p.add(f++, key);
    p.add(f++, why);
  }
  send_to(p.serialize(), cid);
}

void pls_control_server::react_to_config_change(const config_commit& c, config_file2* store, uint64_t cid) {
  std::vector<key_reaction> reactions = c.reactions;
  // Sorted into the order of the enumeration, so the effects do not depend on the order in which
  // the keys were committed.
  std::sort(reactions.begin(), reactions.end());
  const std::string& room = c.room;
  for (key_reaction reaction : reactions) {
    switch (reaction) {
      case key_reaction::main_listener:
        if (room.empty() && main_server_) main_server_->request_main_listener_update();
        break;
      case key_reaction::web_listener: break;  // applied before the answer
      case key_reaction::udp_range:
        if (room.empty()) {
          std::pair<int, int> range =
              store->get_range(config_key::udp_port_range, default_udp_port_first, default_udp_port_last);
          post_udp_port_range(room_server_, static_cast<uint16_t>(range.first), static_cast<uint16_t>(range.second));
        }
        break;
      case key_reaction::logger:
        if (room.empty()) server_manager_->configure_logger(the_logger().console_mask == 0);
        break;
      case key_reaction::allowed_ips:
        if (room.empty()) load_allowed_addresses();
        break;
      case key_reaction::remote_enabled:
        // Only switching remote control off ends sessions. The console that made the change is
        // spared, so it keeps its connection.
        if (room.empty() && !store->get_bool(config_key::remote_control_enabled, false)) end_remote_sessions(cid);
        break;
      case key_reaction::room_port: room_port_changed(store, room); break;
      case key_reaction::protection: password_protection_changed(store, room); break;
    }
  }
}

// The ids are collected first because finishing a session may change the map being walked. Local
// sessions stay.
void pls_control_server::end_remote_sessions(uint64_t excepted) {
  std::vector<uint64_t> ending;
  for (const auto& [id, session] : sessions_)
    if (session.kind != session_local && id != excepted) ending.push_back(id);
  for (uint64_t id : ending) finish_session(control_reason::remote_control_disabled, id);
}

void pls_control_server::forget_addresses_if_password_changed(const std::string& room, bool room_scope,
                                                              const config_values& before, config_file2& store) {
  const char* key = room_scope ? remote_access_password_key : remote_control_password_key;
  auto was = before.find(key);
  // Compares the stored values, with a missing one counted as empty. Committing an empty password
  // keeps the stored value, so the addresses known for it are kept too.
  if (store.get_value(key) == (was == before.end() ? std::string() : was->second)) return;
  // Each address it knew proved the old password only: none keeps a place for the new one.
  throttle_.forget(login_account(room_scope ? session_remote_room : session_remote_full, room));
}

void pls_control_server::room_port_changed(config_file2* store, const std::string& room) {
  if (room.empty()) return;
  int configured = store->get_int(config_key::room_port, default_own_room_port);
  // Zero means that the room has no port of its own. A configured 70000, or a valid port with the
  // override switched off, leaves it at zero.
  uint16_t wanted = 0;
  if (store->get_bool(config_key::override_room_port, false) && configured > 0 && configured <= 0xFFFF)
    wanted = static_cast<uint16_t>(configured);
  control_room_record* record = find_room(room);
  if (!record) return;
  if (record->info.port_state == own_port_bound) {
    // Setting the port already in use changes nothing and does not interrupt the listener. For a
    // different port the old one is released first.
    if (record->info.port == wanted) return;
    if (main_server_) main_server_->remove_room_port(record->info.port, record->info.name);
  }
  if (wanted != 0) {
    // Without a main server the attempt counts as failed. The failed state keeps the wanted port,
    // and since it is not the bound state, committing the same port again makes a new attempt.
    uint16_t bound = main_server_ ? main_server_->add_room_port(wanted, record->info.name) : 0;
    if (bound != 0) {
      record->info.port_state = own_port_bound;
      record->info.port = bound;
      post_room_port_change(room_server_, record->info.name, bound);
    } else {
      record->info.port_state = own_port_failed;
      record->info.port = wanted;
    }
  } else {
    record->info.port_state = own_port_none;
    record->info.port = 0;
  }
  room_sign_on_changed(*record, 0x100);
}

void pls_control_server::password_protection_changed(config_file2* store, const std::string& room) {
  if (room.empty()) return;
  control_room_record* record = find_room(room);
  if (!record) return;
  bool on = store->get_bool(config_key::password_protected_room, false);
  // Stops when the flag already agrees with the setting. The exclusive or below depends on this:
  // it flips the bit, so without the test, committing "on" twice would switch protection off.
  if (((record->info.flags & room_flag_password_protected) != 0) == on) return;
  record->info.flags ^= room_flag_password_protected;
  room_sign_on_changed(*record, 0x20);
}

}  // namespace pls
