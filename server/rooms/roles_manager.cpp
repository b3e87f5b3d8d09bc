#include "server/rooms/roles_manager.h"

#include <cinttypes>
#include <cstdlib>
#include <ctime>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/traffic_stats.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"
#include "server/rooms/list_payloads.h"
#include "server/rooms/profile_files.h"

namespace pls {

namespace {

int32_t decimal_value(const std::string& word) {
  long long v = std::strtoll(word.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string generated_line() {
  std::tm t{};
  local_time(calendar_now(), t);
  return string_format("# generated %d/%02d/%02d %02d:%02d:%02d\n\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

// Writes the store; false when it has a file that could not be written.
bool saved_to_disk(config_file& store) {
  store.save();
  return !store.dirty() || store.path().empty();
}

}  // namespace

int32_t role_from_name(const std::string& name) {
  for (const role_entry& entry : role_table)
    if (name == entry.name) return entry.role;
  return -1;
}

std::map<std::string, int> role_names() {
  std::map<std::string, int> out;
  for (const role_entry& entry : role_table) out.emplace(entry.name, entry.role);
  return out;
}

const char* roles_manager::role_name(int32_t role) {
  for (const role_entry& entry : role_table)
    if (role == entry.role) return entry.name;
  return role_table[0].name;
}

uint64_t oplist_hash_of(const oplist_map& oplist, int32_t revision) {
  if (oplist.empty()) return 0;
  std::string text = std::to_string(static_cast<uint32_t>(revision));
  for (const auto& entry : oplist) text += entry.first;
  return fnv1a64(text.c_str(), fnv1a64_offset_basis);
}

void parse_oplist_text(const std::string& text, oplist_file_content& content) {
  std::vector<std::string> words;
  auto refuse = [&](const std::string& line) {
    content.error = true;
    if (content.bad_lines++ == 0) content.first_bad_line = line;
  };
  for_each_list_line(text, [&](const std::string& trimmed) {
    std::string line = to_upper_ascii(trimmed);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.empty()) return;
    split_words(line, words);
    const std::string& first = words[0];
    bool has_next = words.size() > 1;
    int32_t role = role_from_name(first);
    if (role >= ROLE_FRIEND) {
      // Two blanks in a row give an empty word: a line naming no nick is ignored like a missing one.
      if (!has_next || words[1].empty()) return;
      if (words[1].size() > max_nick_length) {
        refuse(trimmed);
        return;
      }
      content.oplist.emplace(words[1], role);  // the first line for a nick wins
    } else if (first == "REVISION") {
      if (!has_next) return;
      content.revision = decimal_value(words[1]);
      content.require_cache = false;
    } else if (first == "HASH") {
      if (!has_next) return;
      content.stored_hash = std::strtoull(words[1].c_str(), nullptr, 10);
      content.require_cache = false;
    } else {
      refuse(trimmed);
    }
  });
}

roles_manager::roles_manager(const std::string& folder, config_file* room_config)
    : folder_(folder), room_config_(room_config) {
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  {
    std::lock_guard<ranked_mutex> lock(banlist_mutex_);
    load_banlist();
  }
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  load_oplist();
}

roles_manager::~roles_manager() {
  std::lock_guard<ranked_mutex> lock(banlist_mutex_);
  sweep_expired(nullptr);
  save_banlist();
}

int32_t roles_manager::get_role(const std::string& nick) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  std::string key = to_upper_ascii(nick);
  if (owners_.count(key)) return ROLE_OWNER;
  auto it = oplist_.find(key);
  return it == oplist_.end() ? ROLE_USER : it->second;
}

bool roles_manager::is_owner(const std::string& nick) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return owners_.count(to_upper_ascii(nick)) != 0;
}

bool roles_manager::is_op(const std::string& nick) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return oplist_.count(to_upper_ascii(nick)) != 0;
}

void roles_manager::set_owners(const std::string& list) {
  std::set<std::string> owners = split_to_set(list);
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  owners_.swap(owners);
}

void roles_manager::set_op(const oplist_record& record) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  put_op(record);
  if (require_cache_) save_oplist();
}

void roles_manager::remove_op(const std::string& nick) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  if (drop_op(nick) && require_cache_) save_oplist();
}

void roles_manager::put_op(const oplist_record& record) {
  std::string key = to_upper_ascii(record.nick);
  auto it = oplist_.find(key);
  if (it == oplist_.end()) {
    oplist_.emplace(key, record.role);
  } else {
    queue_change(true, record.nick, it->second);
    it->second = record.role;
  }
  queue_change(false, record.nick, record.role);
}

bool roles_manager::drop_op(const std::string& nick) {
  auto it = oplist_.find(to_upper_ascii(nick));
  if (it == oplist_.end()) return false;
  queue_change(true, nick, it->second);
  oplist_.erase(it);
  return true;
}

bool roles_manager::commit_oplist(const oplist_changes& changes) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  const oplist_map list_before = oplist_;
  const std::deque<oplist_sync_item> queue_before = sync_queue_;
  const bool require_cache_before = require_cache_;
  const bool save_due_before = oplist_save_due_;
  for (const auto& [nick, change] : changes) {
    if (change.removed)
      drop_op(nick);
    else
      put_op(oplist_record{nick, change.role});
  }
  if (persist_locked()) return true;
  // Nobody has seen the change yet: the list, what waits for the Central Server and the room's key go
  // back as they were, so that the list in memory is the one on disk.
  oplist_ = list_before;
  sync_queue_ = queue_before;
  if (require_cache_ && !require_cache_before) set_require_cache_key(false);
  require_cache_ = require_cache_before;
  oplist_save_due_ = save_due_before;
  return false;
}

void roles_manager::get_oplist(oplist_map& out) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  out = oplist_;
}

void roles_manager::get_oplist_page(std::vector<oplist_record>& out, int32_t start, int32_t count) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  out.clear();
  int32_t size = static_cast<int32_t>(oplist_.size());
  if (start < 0 || start >= size) return;
  int32_t n = (count < 0 || count > size - start) ? size - start : count;
  auto it = std::next(oplist_.begin(), start);
  for (int32_t i = 0; i < n; ++i, ++it) out.push_back(oplist_record{it->first, it->second});
}

int32_t roles_manager::oplist_size() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return static_cast<int32_t>(oplist_.size());
}

void roles_manager::export_oplist(std::string& out) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  write_oplist_payload(oplist_, out);
}

void roles_manager::reload_oplist(oplist_changes& out) {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  out.clear();
  oplist_map before = oplist_;
  load_oplist();
  for (const auto& [nick, role] : oplist_) {
    auto old = before.find(nick);
    if (old == before.end() || old->second != role) out[nick] = oplist_change{nick, role, false};
  }
  for (const auto& [nick, role] : before)
    if (!oplist_.count(nick)) out[nick] = oplist_change{nick, role, true};
}

int32_t roles_manager::revision() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return revision_;
}

bool roles_manager::require_cache() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return require_cache_;
}

size_t roles_manager::sync_queue_size() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return sync_queue_.size();
}

bool roles_manager::persist_oplist() {
  std::lock_guard<ranked_mutex> lock(oplist_mutex_);
  return persist_locked();
}

bool roles_manager::persist_locked() {
  if (!sync_queue_.empty() && !require_cache_ && room_config_) {
    set_require_cache_key(true);
    require_cache_ = true;
  }
  // The key goes first: a list file without a revision, read without the key, would be replaced by the
  // Central Server's list at the next sign-on, and the change with it.
  if (require_cache_ && room_config_ && !saved_to_disk(*room_config_)) {
    oplist_save_due_ = true;
    return false;
  }
  return save_oplist();
}

bool roles_manager::flush_oplist() {
  {
    std::lock_guard<ranked_mutex> lock(oplist_mutex_);
    if (!oplist_save_due_) return true;
  }
  return persist_oplist();
}

bool roles_manager::save_oplist() {
  LOG(LOG_DEBUG, "roles_manager: saving oplist cache to disk");
  std::string text = "# Pelorin Server 5.0 Oplist\n";
  text += generated_line();
  text += "# do not edit this file manually\n\n";
  if (!require_cache_) {
    text += string_format("REVISION %d\n", revision_);
    if (!oplist_.empty()) text += string_format("HASH %" PRIu64 "\n", oplist_hash());
    text += "\n";
  }
  for (const auto& [nick, role] : oplist_) {
    if (role < ROLE_FRIEND || role > ROLE_OWNER) continue;
    text += role_name(role);
    text += ' ';
    text += to_lower_ascii(nick);
    text += '\n';
  }
  // A save that fails leaves the previous file; the list in memory stays authoritative.
  const std::string path = folder_ + oplist_file_name;
  oplist_save_due_ = !oplist_edits_.keep_if_edited(path, how_to_change_lists) || !replace_file(path, text);
  if (!oplist_save_due_) oplist_edits_.note(path, text);
  return !oplist_save_due_;
}

void roles_manager::load_oplist() {
  clear_sync_state();
  oplist_.clear();
  revision_ = 0;
  require_cache_ = room_config_ ? room_config_->get_bool(config_key::oplist_require_cache, false) : false;

  std::string text;
  std::string problem;
  const std::string path = folder_ + oplist_file_name;
  const bool read = read_list_file(path, text, &problem);
  oplist_edits_.note(path, text);
  if (!read) {
    if (!problem.empty())
      LOG(LOG_ERRORS, "Op list \"%s\" cannot be read (%s): the room starts with an empty op list",
          log_text(path, 400).c_str(), problem.c_str());
    return;
  }
  oplist_file_content content;
  content.require_cache = require_cache_;
  parse_oplist_text(text, content);
  if (content.error)
    LOG(LOG_ERRORS,
        "Op list \"%s\": %zu line(s) not read, the first: \"%s\"; the %zu entries that were read are kept and "
        "the list is asked from the Central Server again",
        log_text(path, 400).c_str(), content.bad_lines, log_text(content.first_bad_line, 200).c_str(),
        content.oplist.size());
  oplist_.swap(content.oplist);
  revision_ = content.revision;
  require_cache_ = content.require_cache;
  if (!oplist_.empty() && !require_cache_) {
    uint64_t computed = oplist_hash();
    if (computed != content.stored_hash) {
      LOG(LOG_DEBUG, "oplist hash mismatch (%" PRIu64 "/%" PRIu64 "), reloading from Central Server", computed,
          content.stored_hash);
      revision_ = 0;
    }
  }
  if (content.error) revision_ = 0;
}

}  // namespace pls
