// Direct edits of the roles manager's lists: ban entries placed and moved by position, nick bans, role
// changes and re-reading the list files. None of them saves.
#include <algorithm>
#include <cstdint>

#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {
// The longest nick a nick ban takes.
constexpr size_t max_ban_nick = 39;

bool is_nick_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

void roles_manager::reload_oplist() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  load_oplist();
}

bool roles_manager::change_op_role(const std::string& nick, const std::string& role) {
  int32_t number = role_from_name(role);
  // The op list holds only roles above a plain user; a USER entry would read as an op to some checks.
  if (number < ROLE_FRIEND || number > ROLE_OWNER) return false;
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  auto it = oplist_.find(to_upper_ascii(nick));
  if (it == oplist_.end()) return false;
  it->second = number;
  return true;
}

bool roles_manager::oplist_empty() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return oplist_.empty();
}

void roles_manager::reload_banlist() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  load_banlist();
}

void roles_manager::insert_ban_before(ban_list::iterator before, const ban_record& record) {
  ban_list_item item{next_ban_id_++, record};
  uint64_t rank = rank_before(before);
  ban_list::iterator at = bans_.insert(before, item);
  ban_ids_.emplace(item.id, ban_slot{at, rank});
  matcher_.add(item.id, rank, item.record);
  banlist_changed_ = true;
}

void roles_manager::append_ban(const ban_record& record) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  insert_ban_before(bans_.end(), record);
}

bool roles_manager::ban_nick(const std::string& nick) {
  if (nick.empty() || nick.size() > max_ban_nick || !std::all_of(nick.begin(), nick.end(), is_nick_char)) return false;
  ban_record record;
  record.action = BAN_DENY;
  record.nick = nick;
  append_ban(record);
  return true;
}

bool roles_manager::insert_ban(const ban_record& record, int32_t position) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  int64_t count = static_cast<int64_t>(bans_.size());
  if (position < -1 || position > count) return false;
  ban_list::iterator before = position == -1 ? bans_.end() : std::next(bans_.begin(), position);
  insert_ban_before(before, record);
  return true;
}

bool roles_manager::move_ban(uint64_t id, int32_t position, bool absolute) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  auto found = ban_ids_.find(id);
  if (found == ban_ids_.end()) return false;
  int64_t last = static_cast<int64_t>(bans_.size()) - 1;
  int64_t target;
  if (absolute) {
    if (position < -1 || position > last) return false;
    target = position == -1 ? last : position;
  } else {
    int64_t from = std::distance(bans_.begin(), found->second.item);
    target = std::clamp(from + position, int64_t{0}, last);
  }
  banlist_changed_ = true;
  ban_slot& slot = found->second;
  // Out of the list and the matcher, then back in at its new place with a rank that orders it there.
  matcher_.remove(id, slot.rank, slot.item->record);
  ban_list moved;
  moved.splice(moved.begin(), bans_, slot.item);
  ban_list::iterator before = std::next(bans_.begin(), target);
  slot.rank = rank_before(before);
  bans_.splice(before, moved);
  matcher_.add(id, slot.rank, slot.item->record);
  return true;
}

}  // namespace pls
