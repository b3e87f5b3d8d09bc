// The control interface of the room server, the web administration and the main server: every change
// takes the path of a console's request with connection id -1 (no reply packet, the same pushes).
#include <arpa/inet.h>

#include "engine/config_file.h"
#include "platform/ranked_mutex.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Results shared by the methods that return int32_t. Besides an offline room, wrong_state also
// covers a room with no roles manager or a ban id that is not in the list, so a caller cannot tell
// these apart by the number.
constexpr int32_t unknown_room = -1;
constexpr int32_t wrong_state = 1;
constexpr int32_t done = 0;
// A list change whose file could not be written: it was undone.
constexpr int32_t not_written = change_not_written;

// Calls `fn(param, key, value)` for each pair whose key names a parameter of `scope`; pairs with an
// unknown key are left as they are.
template <typename Fn>
void for_each_known_param(std::vector<std::pair<std::string, std::string>>& values, config_scope scope, Fn fn) {
  // The pairs are bound by reference, so what `fn` writes to its third argument lands in the
  // caller's own list. The same key may be known in one scope and unknown in the other.
  for (auto& [key, value] : values) {
    if (const config_param* param = config_params::find(key, scope)) fn(*param, key, value);
  }
}

}  // namespace

// These three serve the web server's accept path on the listener group's thread, which must not wait
// for main_lock_: the control server holds it while it moves the web listener and the rooms' ports.
bool pls_control_server::acquire_ssl_context(uint32_t& id, SSL_CTX*& context) {
  return tls_contexts_.acquire(id, context);
}

void pls_control_server::release_ssl_context(uint32_t id) { tls_contexts_.release(id); }

bool pls_control_server::is_trusted_address(uint32_t address) {
  if (address == htonl(INADDR_LOOPBACK)) return true;
  // The web administration is reachable from elsewhere only when an address list names the machine:
  // an empty list admits loopback alone there (remote consoles keep their own rule).
  return address_listed(address);
}

void pls_control_server::get_server_state(server_state_record& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  // Copied out under the lock, so the caller reads a consistent record after the lock is gone.
  out = server_state_;
}

int32_t pls_control_server::generate_certificate(const std::string& host, const std::string&) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  // The type of the second argument picks the overload that takes a connection id; it runs with
  // main_lock_ already held. The caller's second string has no effect.
  return generate_certificate(host, no_console);
}

int32_t pls_control_server::start_room(const std::string& room, const start_room_request& request) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  // The lock is kept from this check through start_stop_room, so two callers cannot both find the
  // room offline and start it twice.
  if (record->info.state != room_offline) return wrong_state;
  return start_stop_room(*record, true, &request, no_console);
}

int32_t pls_control_server::stop_room(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  // Not a test for room_online: a room in a state between offline and online can be stopped too.
  if (record->info.state == room_offline) return wrong_state;
  return start_stop_room(*record, false, nullptr, no_console);
}

void pls_control_server::get_rooms(std::vector<control_room_info>& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  out.clear();
  for (const auto& [name, record] : rooms_) out.push_back(record.info);
}

bool pls_control_server::room_exists(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return find_room(room) != nullptr;
}

// `info` is both input and output: its name selects the room, and the whole record is overwritten
// on success. For an unknown room it stays as the caller passed it.
bool pls_control_server::get_room_info(control_room_info& info) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(info.name);
  if (record) info = record->info;
  return record != nullptr;
}

int32_t pls_control_server::get_statistics(const std::string& room, statistics_record& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  // Reset before the checks, so a refused call leaves a fresh record rather than figures from an
  // earlier one. An empty room name asks for the totals of the whole server.
  out = statistics_record{};
  if (room.empty()) {
    out = server_statistics_;
    return done;
  }
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  out = record->statistics;
  return done;
}

int32_t pls_control_server::reset_room_statistics(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (!room.empty()) {
    control_room_record* record = find_room(room);
    if (!record) return unknown_room;
    if (record->info.state == room_offline) return wrong_state;
  }
  // The reset is posted to the room server and the record here is not touched, so `done` means
  // that the request was posted, and statistics read straight afterwards may still be the old
  // ones. An empty name skips the room checks and is passed on as it is.
  post_room_stats_reset(room_server_, room);
  return done;
}

int32_t pls_control_server::update_users(const std::string& room, const std::vector<user_action>& users) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  update_users(*record, users, no_console);
  // Says that the actions were handed on, not what became of each one.
  return done;
}

int32_t pls_control_server::get_room_users(const std::string& room, std::vector<user_record>& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  out.clear();
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  for (const auto& [nick, user] : record->users) out.push_back(user);
  return done;
}

int32_t pls_control_server::set_room_profile(const std::string& room, const std::string* password,
                                             const std::string* email, const std::string* homepage,
                                             const std::string* country, const std::string* comment,
                                             const int32_t* extensions, std::vector<profile_error>& errors) {
  // A null pointer leaves its item out of the change, while a pointer to an empty string sends an
  // empty value. No lock is taken here because update_room_profile takes main_lock_ itself.
  std::vector<std::pair<uint32_t, std::string>> items;
  if (password) items.emplace_back(control_profile_item::password, *password);
  if (email) items.emplace_back(control_profile_item::email, *email);
  if (homepage) items.emplace_back(control_profile_item::homepage, *homepage);
  if (country) items.emplace_back(control_profile_item::country, *country);
  if (comment) items.emplace_back(control_profile_item::comment, *comment);
  // The flags travel as unsigned decimal text: -1 becomes "4294967295", not "-1".
  if (extensions)
    items.emplace_back(control_profile_item::extensions, std::to_string(static_cast<uint32_t>(*extensions)));
  return update_room_profile(room, items, errors);
}

int32_t pls_control_server::update_room_profile(const std::string& room,
                                                const std::vector<std::pair<uint32_t, std::string>>& items,
                                                std::vector<profile_error>& errors) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  errors.clear();
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  // Stricter than the list and user changes, which refuse just an offline room: a profile change
  // needs the room fully online.
  if (record->info.state != room_online) return wrong_state;
  profile_values values;
  // Of two items with the same id, the later one wins.
  for (const auto& [id, value] : items) values[id] = value;
  commit_profile(record->info.name, record->profile, std::move(values), errors, no_console);
  // Returned even when items were refused, so the caller has to look at `errors` as well.
  return done;
}

bool pls_control_server::get_room_profile(const std::string& room, room_profile_record& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (record) out = record->profile;
  return record != nullptr;
}

// Finds the configuration that a name stands for (empty: the global one) and returns it together
// with the held main_lock_. The caller owns the lock for as long as the target lives, which keeps
// `store` valid to use; it must not lock main_lock_ again meanwhile. With an unknown room the
// target is destroyed on return and the lock released.
std::optional<pls_control_server::config_target> pls_control_server::lock_config_target(const std::string& room) {
  // Braced initialisers run from left to right, so the lock is held before global_config() is
  // called.
  config_target target{std::unique_lock<ranked_mutex>(main_lock_), {}, server_manager_->global_config(), SCOPE_GLOBAL};
  if (room.empty()) return target;
  control_room_record* record = find_room(room);
  if (!record) return std::nullopt;
  target.name = record->info.name;
  target.store = record->config;
  target.scope = SCOPE_ROOM;
  return target;
}

bool pls_control_server::set_room_config(const std::string& room,
                                         const std::vector<std::pair<std::string, std::string>>& values,
                                         std::vector<config_error>& errors) {
  errors.clear();
  auto target = lock_config_target(room);
  // False means an unknown room and nothing else; refused values and a failed write return true
  // and are reported through `errors`.
  if (!target) return false;
  config_values committed;
  for (const auto& [key, value] : values) committed[key] = value;
  // Kind 1 sees every parameter; the validators still apply.
  if (!commit_config(target->name, target->store, 1, target->scope == SCOPE_ROOM, committed, errors, true,
                     no_console)) {
    // Undone: every value is refused, with the control protocol's code for a failed write.
    errors.clear();
    // Repeated keys were merged in `committed`, the last value winning, so a key given twice
    // yields one error, not two.
    for (const auto& [key, value] : committed) errors.push_back({control_result::disk_failed, key, value});
  }
  return true;
}

bool pls_control_server::get_room_config(const std::string& room,
                                         std::vector<std::pair<std::string, std::string>>& values) {
  auto target = lock_config_target(room);
  if (!target) return false;
  // The caller lists the keys it wants and gets the values filled in place. A target without a
  // store answers with the defaults.
  for_each_known_param(
      values, target->scope, [&](const config_param& param, const std::string& key, std::string& value) {
        // Passwords read as empty: the stored form is a hash that nobody outside needs.
        value =
            target->store ? config_params::value_for_session(*target->store, key, target->scope) : param.default_value;
      });
  return true;
}

bool pls_control_server::restore_room_config(const std::string& room,
                                             std::vector<std::pair<std::string, std::string>>& values) {
  auto target = lock_config_target(room);
  if (!target) return false;
  config_values writable;
  for_each_known_param(values, target->scope,
                       [&](const config_param& param, const std::string& key, std::string& value) {
                         // The caller's list shows the default for read-only parameters too, but
                         // those stay out of the commit. Parameters that the caller did not list
                         // are not restored.
                         value = param.default_value;
                         if (!(param.flags & PARAM_FLAG_READ_ONLY)) writable[key] = value;
                       });
  std::vector<config_error> errors;
  // The individual errors are dropped here, and false can mean either an unknown room or a commit
  // that failed.
  return commit_config(target->name, target->store, 1, target->scope == SCOPE_ROOM, writable, errors, false,
                       no_console);
}

int32_t pls_control_server::add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                                               std::vector<oplist_error>& errors) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  errors.clear();
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  oplist_changes changes;
  for (const oplist_record& entry : entries) {
    // The stored form: consoles see the same nick in the push as in their snapshot.
    std::string nick = to_upper_ascii(entry.nick);
    // Keyed by the upper-case nick, so "Ann" and "ANN" in one call are a single entry and the
    // later role wins.
    changes[nick] = oplist_change{nick, entry.role, false};
  }
  // commit_oplist takes out entries with a bad role or nick, reports them in `errors` and still
  // returns true. So `done` means that no write failed, not that every entry was accepted.
  return commit_oplist(record->info.name, record->roles, std::move(changes), errors, no_console) ? done : not_written;
}

int32_t pls_control_server::get_oplist_size(const std::string& room, uint32_t& size) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  size = 0;
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  // A room without a roles manager counts as an empty list, and the room's state does not matter.
  if (record->roles) size = static_cast<uint32_t>(record->roles->oplist_size());
  return done;
}

int32_t pls_control_server::get_oplist_entries(const std::string& room, std::vector<oplist_record>& out, uint32_t first,
                                               uint32_t count) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  out.clear();
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  // The page call takes signed numbers. A start above 0x7FFFFFFF would turn negative in the cast,
  // so it gives an empty page instead; a count above that limit is passed as -1.
  if (record->roles && first <= 0x7FFFFFFFu)
    record->roles->get_oplist_page(out, static_cast<int32_t>(first),
                                   count > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(count));
  return done;
}

int32_t pls_control_server::delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  oplist_changes changes;
  for (const std::string& given : nicks) {
    std::string nick = to_upper_ascii(given);
    // The role -1 is a filler: commit_oplist does not check the role or the nick of a removal. For
    // the same reason `errors` below stays empty.
    changes[nick] = oplist_change{nick, -1, true};
  }
  std::vector<oplist_error> errors;
  return commit_oplist(record->info.name, record->roles, std::move(changes), errors, no_console) ? done : not_written;
}

void pls_control_server::reload_oplist(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record || !record->roles) return;
  oplist_changes changes;
  // Collects in `changes` what the reload altered. The new list comes from the file, so this
  // bypasses commit_oplist, which would write it back, and does the two remaining steps itself:
  // the push to the consoles and the post to the room server.
  record->roles->reload_oplist(changes);
  if (changes.empty()) return;
  push_oplist_changes(record->info.name, changes, no_console);
  post_oplist_changes(room_server_, record->info.name, changes);
}

int32_t pls_control_server::update_oplist_entry(const std::string& room, const std::string& old_nick,
                                                const oplist_record& entry) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return unknown_room;
  if (record->info.state == room_offline) return wrong_state;
  std::string old_key = to_upper_ascii(old_nick);
  std::string new_key = to_upper_ascii(entry.nick);
  oplist_changes changes;
  // The old nick is removed only if it really differs and holds a role. From "bob" to "Bob" both
  // keys are "BOB", so only the role is set; from "bob" to "rob", BOB is removed and ROB set in
  // one table, so a failed write undoes both.
  if (old_key != new_key && record->roles && record->roles->get_role(old_key) != ROLE_USER)
    changes[old_key] = oplist_change{old_key, -1, true};
  changes[new_key] = oplist_change{new_key, entry.role, false};
  std::vector<oplist_error> errors;
  return commit_oplist(record->info.name, record->roles, std::move(changes), errors, no_console) ? done : not_written;
}

int32_t pls_control_server::add_banlist_entries(const std::string& room, const ban_record& record, int32_t position) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  // Checked here because the list size is read below, before commit_banlist could deal with a null
  // manager.
  if (!r->roles) return wrong_state;
  ban_list_item item;
  item.record = record;
  // A negative position appends: with 5 entries the new one is set at position 5.
  uint32_t at = position < 0 ? static_cast<uint32_t>(r->roles->banlist_size()) : static_cast<uint32_t>(position);
  std::vector<banlist_error> errors;
  if (!commit_banlist(r->info.name, r->roles, false, {{at, item}}, {}, errors, no_console)) return not_written;
  // The single record was refused by check_ban_record; the number is the same as wrong_state.
  return errors.empty() ? done : 1;
}

int32_t pls_control_server::replace_banlist_entry(const std::string& room, uint64_t id, const ban_record& record) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  uint32_t position = 0;
  ban_list_item item;
  if (!r->roles || !r->roles->get_ban(id, &position, &item)) return wrong_state;
  // Only the record is exchanged. The id and position found by get_ban go back with it, so the
  // commit addresses the existing entry.
  item.record = record;
  std::vector<banlist_error> errors;
  return commit_banlist(r->info.name, r->roles, false, {{position, item}}, {}, errors, no_console) ? done : not_written;
}

int32_t pls_control_server::move_banlist_entry(const std::string& room, uint64_t id, int32_t value, bool absolute) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  uint32_t position = 0;
  ban_list_item item;
  if (!r->roles || !r->roles->get_ban(id, &position, &item)) return wrong_state;
  int64_t size = r->roles->banlist_size();
  int64_t target = 0;
  if (absolute) {
    // The entry itself is removed in the same commit, so the end of the list is one lower: of 5
    // entries 4 remain, and position 4 is behind them. The size is at least 1, since get_ban found
    // the entry.
    target = value < 0 ? size - 1 : value;
  } else {
    // A relative move by nothing ends here, without a file write or a push.
    if (value == 0) return done;
    // Computed in 64 bits so that the sum cannot wrap, then held at the top of the list: position
    // 3 moved by -5 gives 0.
    target = std::max<int64_t>(0, static_cast<int64_t>(position) + value);
  }
  // A move is a removal of the old id plus a new entry in one commit. The copy must not carry the
  // id that the same commit removes, so callers should not rely on the old id afterwards.
  item.id = no_ban_id;
  std::vector<banlist_error> errors;
  return commit_banlist(r->info.name, r->roles, false,
                        {{static_cast<uint32_t>(std::min<int64_t>(target, 0xFFFFFFFF)), item}}, {id}, errors,
                        no_console)
             ? done
             : not_written;
}

int32_t pls_control_server::delete_banlist_entries(const std::string& room, const std::set<uint64_t>& ids) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  std::vector<banlist_error> errors;
  // With an empty set commit_banlist has nothing to change and returns true without writing, which
  // gives `done`.
  return commit_banlist(r->info.name, r->roles, false, {}, ids, errors, no_console) ? done : not_written;
}

int32_t pls_control_server::remove_banlist_matches(const std::string& room, const std::string& text,
                                                   std::vector<std::string>& lines) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  lines.clear();
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  if (!r->roles) return done;
  std::list<uint64_t> found;
  r->roles->find_bans(text, lines, found);
  std::vector<banlist_error> errors;
  // Without a match nothing is committed and no file is written.
  if (!found.empty() && !commit_banlist(r->info.name, r->roles, false, {},
                                        std::set<uint64_t>(found.begin(), found.end()), errors, no_console)) {
    // The lines tell the caller which bans were removed; after a failed write none were, so the
    // list is emptied.
    lines.clear();
    return not_written;
  }
  return done;
}

int32_t pls_control_server::clear_banlist(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (!r) return unknown_room;
  std::vector<banlist_error> errors;
  // The clear flag alone counts as a change, so the commit is written and pushed even when the
  // list is already empty.
  return commit_banlist(r->info.name, r->roles, true, {}, {}, errors, no_console) ? done : not_written;
}

}  // namespace pls
