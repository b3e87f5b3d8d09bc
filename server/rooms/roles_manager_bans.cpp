// The ban list operations of the roles manager: matching, edits, expiry and the file "banlist.adv".
#include <arpa/inet.h>

#include <ctime>

#include "engine/clock.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"
#include "server/rooms/list_payloads.h"
#include "server/rooms/profile_files.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {
// Ranks leave room for 2^32 entries between neighbours at the top or the bottom; an insertion between
// two neighbours halves their gap, and only a full gap makes every entry be ranked anew.
constexpr uint64_t rank_gap = uint64_t(1) << 32;
// A quarter of the way up the 64-bit range: at one rank_gap a step, about 2^30 entries fit in
// front of the first one and about three times as many behind the last before ranks run out.
constexpr uint64_t first_rank = uint64_t(1) << 62;
// A copy kept aside is read by nobody but the owner, whatever the umask.
constexpr unsigned backup_file_mode = 0600;
}  // namespace

bool roles_manager::is_banned(const std::string& nick, uint32_t address) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  // The caller's address is in network byte order and the matcher takes host order. The answer
  // comes from matcher_ alone, so an edit of bans_ that is not repeated there has no effect on who
  // is let in.
  return matcher_.is_banned(nick, ntohl(address));
}

bool roles_manager::match_nick_rules(const std::string& nick) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  return matcher_.allows_nick(nick);
}

int32_t roles_manager::check_ban_record(const ban_record& record) { return pls::check_ban_record(record); }

// Picks a rank strictly between the neighbours of the place before `at`, with bans_.end() meaning
// the end of the list. It must run before the new entry goes into bans_: a neighbour, or any entry
// during a renumbering, without a slot in ban_ids_ makes at() throw.
uint64_t roles_manager::rank_before(ban_list::iterator at) {
  bool has_next = at != bans_.end();
  bool has_prev = at != bans_.begin();
  uint64_t next = has_next ? ban_ids_.at(at->id).rank : 0;
  uint64_t prev = has_prev ? ban_ids_.at(std::prev(at)->id).rank : 0;
  if (!has_next && !has_prev) return first_rank;
  if (!has_prev && next > rank_gap) return next - rank_gap;
  if (!has_next && prev < UINT64_MAX - rank_gap) return prev + rank_gap;
  // A gap of 2 is the least that has a whole number inside: 10 and 13 give 11, 10 and 11 give
  // nothing. Neighbours 2^32 apart take 32 insertions before the same entry; the next one
  // renumbers.
  if (has_prev && has_next && next - prev >= 2) return prev + (next - prev) / 2;
  renumber_bans();
  // The neighbours are now rank_gap apart, or the end entry is far from its limit, so the second
  // call finds room.
  return rank_before(at);
}

// Gives the entries fresh ranks in list order and rebuilds the matcher from nothing, since what it
// holds is filed under the old ranks. Loading and the rollback in commit_bans also rely on it to
// replace their placeholder ranks.
void roles_manager::renumber_bans() {
  matcher_.clear();
  uint64_t rank = first_rank;
  for (const ban_list_item& item : bans_) {
    ban_ids_.at(item.id).rank = rank;
    matcher_.add(item.id, rank, item.record);
    rank += rank_gap;
  }
}

bool roles_manager::add_ban(ban_list_item& item, uint32_t& position) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  return put_ban(item, position);
}

// The id decides: a known one is updated where it stands, and any other makes a new entry whose id
// is replaced by the next free one. Either way `position` comes back as the real place; with 3
// entries, a new item at position 7 is appended and 3 is written back.
bool roles_manager::put_ban(ban_list_item& item, uint32_t& position) {
  banlist_changed_ = true;
  auto found = ban_ids_.find(item.id);
  if (found == ban_ids_.end()) {
    item.id = next_ban_id_++;
    item.record.expiry = ban_expiry_from(calendar_now(), item.record.period);
    ban_list::iterator before = bans_.end();
    if (position < bans_.size())
      before = std::next(bans_.begin(), position);
    else
      position = static_cast<uint32_t>(bans_.size());
    // Taken before the insertion, because a renumbering in here needs a slot for each entry in
    // bans_ and the new one has none yet.
    uint64_t rank = rank_before(before);
    ban_list::iterator at = bans_.insert(before, item);
    ban_ids_.emplace(item.id, ban_slot{at, rank});
    matcher_.add(item.id, rank, item.record);
    return true;
  }
  ban_slot& slot = found->second;
  // An edit that leaves the period alone keeps the running expiry, so changing another field does
  // not prolong the ban. A different period counts from now.
  if (item.record.period == slot.item->record.period)
    item.record.expiry = slot.item->record.expiry;
  else
    item.record.expiry = ban_expiry_from(calendar_now(), item.record.period);
  // The matcher is given the old record to remove, so this has to come before the slot's record is
  // overwritten.
  matcher_.remove(item.id, slot.rank, slot.item->record);
  slot.item->record = item.record;
  matcher_.add(item.id, slot.rank, item.record);
  position = static_cast<uint32_t>(std::distance(bans_.begin(), slot.item));
  return false;
}

bool roles_manager::commit_bans(bool clear, const std::set<uint64_t>& removed, std::vector<ban_edit>& edits) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  // The whole list is copied: the write that follows costs as much, and the copy is what a failed write
  // puts back.
  const ban_list list_before = bans_;
  const uint64_t next_id_before = next_ban_id_;
  const bool changed_before = banlist_changed_;
  if (clear) {
    bans_.clear();
    ban_ids_.clear();
    matcher_.clear();
    banlist_changed_ = true;
  } else {
    // Ids that are not on the list are passed over.
    for (uint64_t id : removed)
      if (auto found = ban_ids_.find(id); found != ban_ids_.end()) erase_ban(found);
  }
  // Edits run in order after the removals, so each position counts the entries already placed by
  // earlier edits. An edit carrying an id removed just above finds no slot and comes back as a new
  // entry with a new id.
  for (ban_edit& edit : edits) put_ban(edit.item, edit.position);
  // An empty request writes nothing and succeeds, even when earlier changes still wait for a
  // flush. Any other request writes those waiting changes along with its own.
  if (clear || !removed.empty() || !edits.empty() ? save_banlist() : true) return true;
  bans_ = list_before;
  // The slots point into the list as it was before the assignment, so they are all built again.
  // Rank 0 is only a placeholder until renumber_bans, which also refills the matcher.
  ban_ids_.clear();
  for (auto it = bans_.begin(); it != bans_.end(); ++it) ban_ids_.emplace(it->id, ban_slot{it, 0});
  renumber_bans();
  // Ids given out by the failed attempt will be given out again; those written back into `edits`
  // are not undone and must not be used.
  next_ban_id_ = next_id_before;
  banlist_changed_ = changed_before;
  return false;
}

// The slot goes last, since it holds the rank and the list iterator the two steps before it need.
// The caller's iterator is dead afterwards.
void roles_manager::erase_ban(ban_slots::iterator slot) {
  matcher_.remove(slot->first, slot->second.rank, slot->second.item->record);
  bans_.erase(slot->second.item);
  ban_ids_.erase(slot);
  banlist_changed_ = true;
}

void roles_manager::remove_ban(uint64_t id) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  auto found = ban_ids_.find(id);
  if (found != ban_ids_.end()) erase_ban(found);
}

// Either pointer may be null when the caller does not want that part. For an unknown id both
// outputs stay untouched.
bool roles_manager::get_ban(uint64_t id, uint32_t* position, ban_list_item* item) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  auto found = ban_ids_.find(id);
  if (found == ban_ids_.end()) return false;
  if (position) *position = static_cast<uint32_t>(std::distance(bans_.begin(), found->second.item));
  if (item) *item = *found->second.item;
  return true;
}

void roles_manager::clear_banlist() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  bans_.clear();
  ban_ids_.clear();
  matcher_.clear();
  banlist_changed_ = true;
}

int32_t roles_manager::banlist_size() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  return static_cast<int32_t>(bans_.size());
}

void roles_manager::get_banlist_page(std::vector<ban_list_item>& out, int32_t start, int32_t count) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  out.clear();
  int32_t size = static_cast<int32_t>(bans_.size());
  if (start < 0 || start >= size || count < -1) return;
  // Comparing with size - start avoids the overflow that start + count could have. With 10
  // entries, start 8 and count 5 give the last 2; a count of -1 means up to the end.
  int32_t n = (count == -1 || count > size - start) ? size - start : count;
  auto it = std::next(bans_.begin(), start);
  for (int32_t i = 0; i < n; ++i, ++it) out.push_back(*it);
}

void roles_manager::copy_banlist(ban_list& out) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  out = bans_;
}

// Searches the text each ban has in the file, ignoring ASCII case, so the filter can hit any part
// of that line. Matches are appended to `lines` and `ids` in step, without clearing them first,
// and the lines come back in lower case. An empty filter matches every entry that has a file line.
void roles_manager::find_bans(const std::string& filter, std::vector<std::string>& lines, std::list<uint64_t>& ids) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  std::string wanted = to_lower_ascii(filter);
  std::string line;
  for (const ban_list_item& item : bans_) {
    if (!ban_file_line(item.record, line)) continue;
    line = to_lower_ascii(line);
    if (line.find(wanted) == std::string::npos) continue;
    lines.push_back(line);
    ids.push_back(item.id);
  }
}

void roles_manager::export_banlist(std::string& out) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  write_banlist_payload(bans_, out);
}

// The caller holds the ban list mutex. Ids are reported in id order, not list order, and `expired`
// may be null.
void roles_manager::sweep_expired(std::vector<uint64_t>* expired) {
  int64_t now = calendar_now();
  for (auto entry = ban_ids_.begin(); entry != ban_ids_.end();) {
    const ban_record& r = entry->second.item->record;
    // A negative period never expires. The comparison is strict: a ban whose expiry equals the
    // current time stays until a later sweep.
    if (r.period >= 0 && r.expiry < now) {
      if (expired) expired->push_back(entry->first);
      // The iterator moves on before erase_ban destroys the slot it stood on.
      erase_ban(entry++);
    } else {
      ++entry;
    }
  }
}

void roles_manager::expire_bans(std::vector<uint64_t>& expired) {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  expired.clear();
  // Swept entries only mark the list as changed; the file keeps them until the next save.
  sweep_expired(&expired);
}

bool roles_manager::flush_banlist() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  return save_banlist();
}

bool roles_manager::banlist_changed() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  return banlist_changed_;
}

bool roles_manager::keep_banlist_backup() {
  const std::string path = folder_ + banlist_file_name;
  // Beside the ban list: the file as it was before a save dropped lines the reader did not take.
  const std::string backup = path + config_backup_suffix;
  std::string text;
  if (read_list_file(path, text)) {  // a file that is gone holds nothing to keep
    if (!write_file_atomic(backup, text, backup_file_mode)) {
      LOG(LOG_ERRORS, "Ban list \"%s\": cannot keep it as it was in \"%s\" (%s); not saved",
          log_text(path, 400).c_str(), log_text(backup, 400).c_str(), last_write_error().c_str());
      return false;
    }
    LOG(LOG_ERRORS, "Ban list \"%s\" as it was is kept in \"%s\"", log_text(path, 400).c_str(),
        log_text(backup, 400).c_str());
  }
  // Cleared once the copy exists or there was nothing to copy, so later saves do not replace the
  // copy with a file that has already lost those lines. Only another load sets it again.
  banlist_backup_due_ = false;
  return true;
}

bool roles_manager::save_banlist() {
  if (!banlist_changed_) return true;
  // Without the copy the save would lose lines a person wrote: it waits for the next flush instead.
  if (banlist_backup_due_ && !keep_banlist_backup()) return false;
  std::tm t{};
  local_time(calendar_now(), t);
  std::string text = "# Pelorin Server auto-generated banlist\n# top items have higher priority\n";
  text += string_format("# generated %d/%02d/%02d %02d:%02d:%02d\n\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                        t.tm_hour, t.tm_min, t.tm_sec);
  std::string line;
  for (const ban_list_item& item : bans_) {
    // An entry with no file form is left out of the file but stays in memory.
    if (!ban_file_line(item.record, line)) continue;
    text += line;
    text += '\n';
  }
  // On failure the flag stays set, so the next flush tries again; the old file stays whole.
  const std::string path = folder_ + banlist_file_name;
  // The order matters: the file is replaced only after the check for a hand edit has succeeded.
  if (!banlist_edits_.keep_if_edited(path, how_to_change_lists) || !replace_file(path, text)) return false;
  banlist_edits_.note(path, text);
  banlist_changed_ = false;
  return true;
}

// Starts from an empty list but leaves next_ban_id_ running, so after a reload an id from before
// does not name some other entry.
void roles_manager::load_banlist() {
  banlist_changed_ = false;
  banlist_backup_due_ = false;
  bans_.clear();
  ban_ids_.clear();
  matcher_.clear();
  std::string text;
  std::string problem;
  const std::string path = folder_ + banlist_file_name;
  const bool read = read_list_file(path, text, &problem);
  banlist_edits_.note(path, text);
  if (!read) {
    if (!problem.empty())
      LOG(LOG_ERRORS, "Ban list \"%s\" cannot be read (%s): the room starts with an empty ban list",
          log_text(path, 400).c_str(), problem.c_str());
    return;
  }
  int64_t now = calendar_now();
  log_line_cap lines;
  for_each_list_line(text, [&](const std::string& line) {
    ban_list_item item;
    ban_line_result result = parse_ban_line(line, now, item.record);
    switch (result) {
      case ban_line_result::kept:
        item.id = next_ban_id_++;
        // The matcher is not touched in this loop; rank 0 stands in until the renumbering at the
        // end.
        ban_ids_.emplace(item.id, ban_slot{bans_.insert(bans_.end(), item), 0});
        break;
      case ban_line_result::dropped:
      case ban_line_result::dropped_quietly:
        if (lines.take())
          LOG(LOG_ERRORS, "Ban list \"%s\": line not read, left out: \"%s\"", log_text(path, 400).c_str(),
              log_text(line, 200).c_str());
        // Both kinds of dropped line call for a backup before the next save, but only `dropped`
        // makes a save due by itself. After `dropped_quietly` the file stays as it is until
        // something else changes the list.
        banlist_backup_due_ = true;
        if (result == ban_line_result::dropped) banlist_changed_ = true;
        break;
      // Marked as changed so that the next save takes the expired line out of the file; no backup
      // is asked for.
      case ban_line_result::expired: banlist_changed_ = true; break;
      case ban_line_result::skipped: break;
    }
  });
  if (const size_t more = lines.left_out())
    LOG(LOG_ERRORS, "Ban list \"%s\": ... and %zu more %s not read, left out", log_text(path, 400).c_str(), more,
        more == 1 ? "line" : "lines");
  renumber_bans();
}

}  // namespace pls
