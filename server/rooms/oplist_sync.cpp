// The roles manager's side of keeping a room's op list equal to the Central Server's: the queue of
// unconfirmed changes, the revision report at sign-on and the handling of every answer.
#include <algorithm>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {}

void roles_manager::queue_change(bool removed, const std::string& nick, int32_t role) {
  sync_queue_.push_back(oplist_sync_item{removed, nick, role});
}

void roles_manager::clear_sync_state() {
  sync_queue_.clear();
  sync_started_ = false;
  sync_ready_ = false;
}

void roles_manager::set_require_cache_key(bool on) {
  if (!room_config_) return;
  if (on)
    room_config_->set_bool(config_key::oplist_require_cache, true);
  else
    room_config_->remove_value(config_key::oplist_require_cache);
}

int32_t roles_manager::get_oplist_revision() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  sync_started_ = false;
  sync_ready_ = false;
  return require_cache_ ? 0 : revision_;
}

oplist_sync_item roles_manager::next_oplist_sync_item(bool wait) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  if (wait && !sync_ready_) return {};
  if (sync_queue_.empty()) return {};
  sync_ready_ = false;
  return sync_queue_.front();  // stays queued until the Central Server confirms it
}

bool roles_manager::sync_oplist(const oplist_map& received, int32_t revision, const std::string& status,
                                oplist_changes& report) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  report.clear();
  if (!sync_started_) {
    sync_started_ = true;
    return sync_first_answer(received, revision, report);
  }
  return sync_confirmation(revision, status, report);
}

bool roles_manager::sync_first_answer(oplist_map received, int32_t revision, oplist_changes& report) {
  if (require_cache_) {
    // The local list is authoritative: push the differences to the Central Server's list.
    revision_ = revision;
    sync_queue_.clear();
    oplist_map remove;
    oplist_map add;
    for (const auto& [nick, role] : oplist_) {
      auto theirs = received.find(nick);
      if (theirs == received.end()) {
        add[nick] = role;
        continue;
      }
      if (theirs->second != role) {
        remove[nick] = theirs->second;
        add[nick] = role;
      }
      received.erase(theirs);
    }
    for (const auto& [nick, role] : received) remove[nick] = role;
    LOG(LOG_DEBUG,
        "roles_manager: continuing oplist sync process (remove %d items, add %d items, total oplist size %d items)",
        static_cast<int>(remove.size()), static_cast<int>(add.size()), static_cast<int>(oplist_.size()));
    for (const auto& [nick, role] : remove) queue_change(true, nick, role);
    for (const auto& [nick, role] : add) queue_change(false, nick, role);
    if (!sync_queue_.empty()) return false;
    sync_ready_ = true;
    require_cache_ = false;
    set_require_cache_key(false);
    save_oplist();
    return true;
  }

  if (revision == 0) {
    // The Central Server has no list for the room: push ours, and remember that across a restart.
    sync_queue_.clear();
    for (const auto& [nick, role] : oplist_) queue_change(false, nick, role);
    if (!sync_queue_.empty()) {
      set_require_cache_key(true);
      require_cache_ = true;
      save_oplist();
    } else {
      sync_ready_ = true;
    }
    return sync_queue_.empty();
  }

  if (revision == revision_) {
    if (sync_queue_.empty()) sync_ready_ = true;
    return sync_queue_.empty();
  }

  // A newer list: take it, with our unconfirmed changes laid over it so they are not lost.
  for (const oplist_sync_item& item : sync_queue_) {
    std::string key = to_upper_ascii(item.nick);
    if (item.removed)
      received.erase(key);
    else
      received[key] = item.role;
  }
  oplist_map added;
  oplist_map removed;
  for (const auto& [nick, role] : received) {
    auto ours = oplist_.find(nick);
    if (ours == oplist_.end() || ours->second != role) added[nick] = role;
  }
  for (const auto& [nick, role] : oplist_)
    if (!received.count(nick)) removed[nick] = role;
  oplist_.swap(received);
  revision_ = revision;
  LOG(LOG_DEBUG, "got new oplist, size %d, removed %d, added %d", static_cast<int>(oplist_.size()),
      static_cast<int>(removed.size()), static_cast<int>(added.size()));
  for (const auto& entry : removed) report[entry.first] = oplist_change{entry.first, -1, true};
  for (const auto& [nick, role] : added) report[nick] = oplist_change{nick, role, false};
  if (sync_queue_.empty()) {
    sync_ready_ = true;
    save_oplist();
  }
  return sync_queue_.empty();
}

bool roles_manager::sync_confirmation(int32_t revision, const std::string& status, oplist_changes& report) {
  revision_ = revision;
  if (sync_queue_.empty()) {
    sync_ready_ = true;
    return true;
  }
  oplist_sync_item confirmed = sync_queue_.front();
  sync_queue_.pop_front();
  if (!confirmed.removed) {
    if (status == "0") {
      // The Central Server knows no user of that nick: undo the addition and what was queued after it.
      LOG(LOG_DEBUG, "added non-existing user to oplist, removing %s", confirmed.nick.c_str());
      std::string key = to_upper_ascii(confirmed.nick);
      oplist_.erase(key);
      report[confirmed.nick] = oplist_change{confirmed.nick, -1, true};
      sync_queue_.erase(std::remove_if(sync_queue_.begin(), sync_queue_.end(),
                                       [&](const oplist_sync_item& item) { return to_upper_ascii(item.nick) == key; }),
                        sync_queue_.end());
    } else if (status.empty()) {
      LOG(LOG_DEBUG, "user already exists in oplist %s", confirmed.nick.c_str());
    }
  }
  if (!sync_queue_.empty()) return false;
  if (require_cache_) {
    require_cache_ = false;
    set_require_cache_key(false);
  }
  sync_ready_ = true;
  save_oplist();
  return true;
}

}  // namespace pls
