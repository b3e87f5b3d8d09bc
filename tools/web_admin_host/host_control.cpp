/*
 * Carries out the administration's requests on the data of the rooms manager it was given. Each
 * change records itself under the mutex first and then looks up its target: settings go to the
 * room's config file, while op list and ban list changes ask roles_for_change for the roles
 * manager, which is withheld while a refusal is set or the room is marked offline. Room states and
 * the refusal live only in this object, so they steer the answers without altering the rooms. The
 * TLS context is handed out by count, and each successful acquire expects one release.
 */
#include "tools/web_admin_host/host_control.h"

#include <arpa/inet.h>

#include "engine/config_file.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// The class set_room_config has values checked for; restore_room_config does not use it and looks
// at the read-only flag itself.
constexpr int32_t room_admin_class = 4;
}  // namespace

host_control::host_control(server_manager* rooms, SSL_CTX* context) : rooms_(rooms), context_(context) {}

// Replaces the whole set. Loopback need not be in it, since is_trusted_address tests for it
// separately.
void host_control::set_trusted(std::set<uint32_t> addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  trusted_ = std::move(addresses);
}

// The room is not looked up: a state may be set for a name the rooms manager does not know, and
// get_room_info still answers false for it.
void host_control::set_room_state(const std::string& room, uint32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  states_[room] = state;
}

// Stays in force until it is set back to 0.
void host_control::set_refusal(int32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusal_ = result;
}

// The id grows with each call, even for the same pointer, so a holder can tell by it that the
// context was set anew: 1 at the start, 2 after the first call. The reference count is not reset,
// and the former context is not freed here.
void host_control::set_context(SSL_CTX* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  context_ = context;
  ++context_id_;
}

int32_t host_control::context_references() {
  std::lock_guard<std::mutex> lock(mutex_);
  return references_;
}

// Returns a copy, so the caller can go through it without the mutex while further calls are
// recorded.
std::vector<host_control::call> host_control::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Takes no lock: the callers hold the mutex already, and locking a std::mutex twice on one thread
// is not allowed.
void host_control::record(const std::string& operation, const std::string& room, const std::string& detail) {
  calls_.push_back({operation, room, detail});
}

// Only room_offline blocks a change; a connecting room, or one without a set state, goes through.
// Null does not tell the reason, so callers look at refusal_ again to choose their result.
roles_manager* host_control::roles_for_change(const std::string& room) {
  if (refusal_ != 0) return nullptr;
  auto state = states_.find(room);
  if (state != states_.end() && state->second == room_offline) return nullptr;
  return rooms_->get_room_roles(room);
}

// False means only that the room has no config file. True may come with entries in `errors`:
// values are judged one by one, and good ones are committed beside bad ones.
bool host_control::set_room_config(const std::string& room,
                                   const std::vector<std::pair<std::string, std::string>>& values,
                                   std::vector<config_error>& errors) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string detail;
  for (const auto& [name, value] : values) detail += name + "=" + value + ";";
  // Recorded before any check, so calls that are refused show up in calls() too.
  record("set_room_config", room, detail);
  config_file* store = rooms_->get_room_config(room);
  if (!store) return false;
  // Cleared only once the room is found; on false the caller's list is as it was.
  errors.clear();
  if (refusal_ != 0) {
    for (const auto& [name, value] : values) errors.push_back({config_value_not_written, name, value});
    return true;
  }
  for (const auto& [name, value] : values) {
    int32_t result = config_params::validate(name, SCOPE_ROOM, value.c_str(), room_admin_class);
    if (result != PARAM_OK) {
      // The schema's result number is passed on unchanged as the error's code, and the loop goes
      // on with the next value.
      errors.push_back({static_cast<uint32_t>(result), name, value});
      continue;
    }
    config_params::commit_value(*store, name, SCOPE_ROOM, value);
  }
  // One save for the whole batch, also when no value passed.
  store->save();
  return true;
}

// Without an error list, an unknown room and a set refusal both come back as false. Names that are
// skipped in the loop do not change the result.
bool host_control::restore_room_config(const std::string& room,
                                       std::vector<std::pair<std::string, std::string>>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string detail;
  for (const auto& entry : names) detail += entry.first + ";";
  record("restore_room_config", room, detail);
  config_file* store = rooms_->get_room_config(room);
  if (!store || refusal_ != 0) return false;
  for (const auto& entry : names) {
    const config_param* param = config_params::find(entry.first, SCOPE_ROOM);
    // A name outside the schema has no default to go back to, and a read-only one keeps its value.
    if (!param || (param->flags & PARAM_FLAG_READ_ONLY)) continue;
    store->set_value(entry.first, param->default_value);
  }
  store->save();
  return true;
}

// Returns 0 when done, -1 for an unknown room, the refusal when one is set, and 1 for an offline
// room.
int32_t host_control::add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                                         std::vector<oplist_error>& errors) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string detail;
  for (const auto& e : entries) detail += e.nick + ":" + std::to_string(e.role) + ";";
  record("add_oplist_entries", room, detail);
  errors.clear();
  // Asked before roles_for_change, so an unknown room gives -1 even while a refusal is set.
  if (!rooms_->get_room_roles(room)) return -1;
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : 1;
  // Nicks are lowered here and in the delete and update calls alike, so "Bob" and "bob" mean the
  // same entry.
  for (const oplist_record& entry : entries) roles->set_op({to_lower_ascii(entry.nick), entry.role});
  return 0;
}

// Same results as add_oplist_entries. Whether a nick was on the list is not reported.
int32_t host_control::delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string detail;
  for (const auto& n : nicks) detail += n + ";";
  record("delete_oplist_entries", room, detail);
  if (!rooms_->get_room_roles(room)) return -1;
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : 1;
  for (const auto& n : nicks) roles->remove_op(to_lower_ascii(n));
  return 0;
}

int32_t host_control::update_oplist_entry(const std::string& room, const std::string& old_nick,
                                          const oplist_record& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  record("update_oplist_entry", room, old_nick + "->" + entry.nick + ":" + std::to_string(entry.role));
  if (!rooms_->get_room_roles(room)) return -1;
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : 1;
  // Only a real change of name removes the old entry. From "Bob" to "BOB" both lower to "bob", and
  // set_op alone does the work.
  if (to_lower_ascii(old_nick) != to_lower_ascii(entry.nick)) roles->remove_op(to_lower_ascii(old_nick));
  roles->set_op({to_lower_ascii(entry.nick), entry.role});
  return 0;
}

// The parameter `record` hides the method of that name, hence this->record for the log entry.
int32_t host_control::add_banlist_entries(const std::string& room, const ban_record& record, int32_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  this->record("add_banlist_entries", room,
               record.nick + "|" + record.address + "|" + record.mask + "|" + std::to_string(record.action) + "|" +
                   std::to_string(record.period) + "@" + std::to_string(position));
  roles_manager* roles = roles_for_change(room);
  // Unlike the op list calls, there is no look-up of the room beforehand: a refusal wins over an
  // unknown room, and an offline room gives -1, not 1.
  if (!roles) return refusal_ != 0 ? refusal_ : -1;
  ban_list_item item;
  item.record = record;
  // A negative position means the end: with three entries, -1 becomes 3.
  uint32_t at = position < 0 ? static_cast<uint32_t>(roles->banlist_size()) : static_cast<uint32_t>(position);
  roles->add_ban(item, at);
  roles->flush_banlist();
  return 0;
}

int32_t host_control::replace_banlist_entry(const std::string& room, uint64_t id, const ban_record& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  this->record("replace_banlist_entry", room, std::to_string(id) + "|" + record.nick + "|" + record.address);
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : -1;
  // Checked first, so that an unknown id gives 1 and does not reach add_ban.
  if (!roles->get_ban(id, nullptr, nullptr)) return 1;
  ban_list_item item;
  // The new rule goes in under the id of the one it replaces.
  item.id = id;
  item.record = record;
  uint32_t at = 0;
  roles->add_ban(item, at);
  roles->flush_banlist();
  return 0;
}

// With `absolute`, the position is an index and a negative one means the last place; otherwise it
// is an offset from the entry's present index. Either way the target is held within the list.
int32_t host_control::move_banlist_entry(const std::string& room, uint64_t id, int32_t position, bool absolute) {
  std::lock_guard<std::mutex> lock(mutex_);
  record("move_banlist_entry", room, std::to_string(id) + (absolute ? " to " : " by ") + std::to_string(position));
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : -1;
  uint32_t index = 0;
  ban_list_item item;
  if (!roles->get_ban(id, &index, &item)) return 1;
  // Leaves before the removal, so the entry keeps its id. An absolute move to the place it already
  // has does go through and gives it a new one.
  if (!absolute && position == 0) return 0;
  int64_t last = roles->banlist_size() - 1;
  // Worked in 64 bits so the sum cannot overflow. With five entries and the rule at index 1, a
  // move by -3 gives -2 and is held at 0; a move by 10 gives 11 and is held at 4.
  int64_t target = absolute ? (position < 0 ? last : position) : static_cast<int64_t>(index) + position;
  if (target < 0) target = 0;
  if (target > last) target = last;
  // The item was filled by get_ban above, so the rule can be taken out before it is put back.
  // `last` was taken before this: of five entries four remain, and index 4 is then the end.
  roles->remove_ban(id);
  // The rule comes back as a new entry at its place (with a new id); the others keep their order.
  item.id = no_ban_id;
  uint32_t at = static_cast<uint32_t>(target);
  roles->add_ban(item, at);
  roles->flush_banlist();
  return 0;
}

// Ids are not checked against the list, and a single flush follows the whole batch.
int32_t host_control::delete_banlist_entries(const std::string& room, const std::set<uint64_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string detail;
  for (uint64_t id : ids) detail += std::to_string(id) + ";";
  record("delete_banlist_entries", room, detail);
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : -1;
  for (uint64_t id : ids) roles->remove_ban(id);
  roles->flush_banlist();
  return 0;
}

int32_t host_control::clear_banlist(const std::string& room) {
  std::lock_guard<std::mutex> lock(mutex_);
  record("clear_banlist", room, "");
  roles_manager* roles = roles_for_change(room);
  if (!roles) return refusal_ != 0 ? refusal_ : -1;
  roles->clear_banlist();
  roles->flush_banlist();
  return 0;
}

// On false neither the outputs nor the count are touched, so there is nothing to release.
bool host_control::acquire_ssl_context(uint32_t& id, SSL_CTX*& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!context_) return false;
  id = context_id_;
  context = context_;
  ++references_;
  return true;
}

// The id is not used: one count covers the references to all contexts, including those replaced by
// set_context.
void host_control::release_ssl_context(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  --references_;
}

bool host_control::is_trusted_address(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return address == htonl(INADDR_LOOPBACK) || trusted_.count(address) != 0;
}

bool host_control::room_exists(const std::string& room) {
  std::lock_guard<std::mutex> lock(mutex_);
  return rooms_->find_room(room) != nullptr;
}

// `info.name` is the input, and only `state` is filled in. A room whose state was never set counts
// as online.
bool host_control::get_room_info(control_room_info& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!rooms_->find_room(info.name)) return false;
  auto it = states_.find(info.name);
  info.state = it == states_.end() ? room_online : it->second;
  return true;
}

}  // namespace pls
