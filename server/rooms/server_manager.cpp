/*
 * Keeps the server's global settings and its rooms, loads both at construction and saves them from
 * one background thread. Each name in rooms_available goes through load_room, which checks or
 * makes the folder, opens the settings and puts an entry into active_. Removing a room only moves
 * its entry to removed_, from where a later add brings it back. work() runs the periodic tasks:
 * calls to the sink, saving and flushing the log. The room maps, the address cache and the message
 * queue have a mutex each, and the sink is called with none of them held.
 */
#include "server/rooms/server_manager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/profile_files.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/room_folder.h"
#include "server/rooms/unknown_keys.h"

namespace pls {

namespace {

// With rotation off the logger writes one file of this fixed name.
const char* const kFixedLogName = "vovorezavoziv";

// An empty folder stays empty, so a file name appended to it remains relative; adding a slash
// would turn it into a path from the root.
std::string with_trailing_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// A due time of 0 means the task has not run yet. The comparison is strict: a task due at 1000
// waits at 1000 and runs at 1001.
bool due(uint64_t now, uint64_t due_ms) { return due_ms == 0 || now > due_ms; }

// A room's folder is for the server's account alone: its files decide who runs the room.
constexpr unsigned room_folder_mode = 0700;

// No write takes this long: a temporary file older than this at start was left by a write that was killed.
constexpr int64_t abandoned_temp_age_s = 60;

// Removes what writes killed in `folder` left of `names` (their temporary files of this account), and
// names what it leaves of another account's.
void sweep_temp_files(const std::string& folder, const std::vector<std::string>& names) {
  const temp_sweep swept = sweep_abandoned_temp_files(folder, names, calendar_now(), abandoned_temp_age_s);
  for (const std::string& path : swept.removed)
    LOG(LOG_MAIN, "Removed \"%s\", the temporary file of a write that did not finish", log_text(path, 400).c_str());
  for (const std::string& path : swept.left)
    LOG(LOG_ERRORS,
        "\"%s\" is named as the server names its temporary files but is no file of the server's account: it is "
        "left alone",
        log_text(path, 400).c_str());
}

// Whoever can change the room's settings or lists can make himself its owner or lift his ban: the log
// says so when another account can, as for the server's own settings.
void warn_of_foreign_room_files(const std::string& room, const std::string& folder) {
  const folder_check check = check_own_folder(folder);
  // These two faults only bring a warning and the room is still used; a folder that every account
  // may write was already refused by room_folder_fault.
  if (check.fault == folder_fault::group || check.fault == folder_fault::others_add)
    LOG(LOG_ERRORS,
        "Room \"%s\": other accounts than this one may add files to its folder \"%s\" (mode %04o); only the "
        "server's own account should be able to write it",
        log_text(room).c_str(), log_text(folder, 400).c_str(), check.mode);
  for (const char* file : {room_config_file_name, oplist_file_name, banlist_file_name}) {
    // The folder must end with a slash, as load_room passes it, because the file name is appended
    // directly.
    const std::string path = folder + file;
    if (auto access = changeable_by_others(path))
      LOG(LOG_ERRORS,
          "Room \"%s\": \"%s\" (mode %04o, owner uid %u) can be changed by other accounts than this one; only "
          "the server's own account should be able to write it",
          log_text(room).c_str(), log_text(path, 400).c_str(), access->mode, access->owner);
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

server_manager::server_manager(const std::string& working_folder, const std::string& config_path, bool no_console)
    : working_folder_(with_trailing_slash(working_folder)), config_path_(config_path) {
  config_params::build_table();
  global_ = std::make_unique<config_file2>();
  global_->open(config_path, true);
  // The logger takes `log_level` as written, before the schema resets an out-of-range value, and is
  // ready before the schema reports what it resets.
  configure_logger(no_console);
  // The file holds the control passwords and the addresses allowed in: another account that can
  // change it can take the server over.
  if (auto access = changeable_by_others(config_path))
    LOG(LOG_ERRORS,
        "Settings: \"%s\" (mode %04o, owner uid %u) can be changed by other accounts than this one; only the "
        "server's own account should be able to write it",
        log_text(config_path, 400).c_str(), access->mode, access->owner);
  config_params::sanitize(*global_, SCOPE_GLOBAL);
  log_unknown_keys(*global_, known_global_keys());
  // Written back as given (a relative folder stays relative), so a copied profile logs into its own folder.
  global_->set_value(config_key::log_path, stored_log_path(global_->get_value_or(config_key::log_path, "")));
  sweep_temp_files(working_folder_, {server_config_file_name, authorizer_cache_name, profile_manager::file_name,
                                     default_certificate_file});
  // The settings file may lie outside the working folder, so its own folder is swept for it too:
  // "/a/b.conf" gives the folder "/a/" and the name "b.conf". A path without a slash gets no
  // second sweep.
  if (const size_t slash = config_path.find_last_of('/'); slash != std::string::npos)
    sweep_temp_files(config_path.substr(0, slash + 1), {config_path.substr(slash + 1)});
  load_authorizer_cache();
  LOG(LOG_MAIN, "Launching rooms manager (global configuration: \"%s\", working folder: \"%s\")", config_path.c_str(),
      working_folder_.c_str());
  // Runs without rooms_mutex_, which is fine here because the thread is not started and nobody
  // else holds the object yet. It comes last since it needs the global settings and the logger.
  load_rooms_available();
}

// The leading backslash is dropped before the others are turned, or it would become a slash and
// make the path absolute. "\logs\a" gives "logs/a" and a lone "\" gives "log", so the result is
// never empty and callers may look at its first character.
std::string server_manager::stored_log_path(const std::string& value) {
  std::string path = value.empty() ? std::string("log") : value;
  // A leading "\" named the root of the current drive on the original platform: it lies in the
  // working folder here.
  if (path[0] == '\\') path.erase(0, 1);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path.empty() ? std::string("log") : path;
}

std::string server_manager::resolve_log_path(const std::string& value, const std::string& working_folder) {
  std::string path = stored_log_path(value);
  if (path[0] == '/') return path;  // absolute: stays
  std::string folder = with_trailing_slash(working_folder);
  size_t start = path.find_first_not_of('/');
  return folder + (start == std::string::npos ? std::string() : path.substr(start));
}

// Uses the same mask and path functions as apply_logging, so the folder checked is the one the
// logger will be given; keep the two in step.
log_folder_verdict server_manager::start_log_folder(const config_file& settings, const std::string& working_folder) {
  if (file_mask_for(settings.get_int(config_key::log_level, 0)) == 0) return {};
  return check_log_folder(resolve_log_path(settings.get_value_or(config_key::log_path, ""), working_folder));
}

uint32_t server_manager::file_mask_for(int log_level) {
  switch (log_level) {
    case 0: return 0;
    case 1: return LOG_MAIN | LOG_ERRORS;
    case 2: return LOG_MAIN | LOG_CONNECTIONS | LOG_ERRORS;
    default: return LOG_MAIN | LOG_CONNECTIONS | LOG_COMMANDS | LOG_ERRORS;
  }
}

uint32_t server_manager::console_mask_for(int console_log_level) {
  // Bits other than these three are dropped: 8 leaves nothing and so prints nothing, not even
  // errors, while -1 leaves all three.
  uint32_t mask = static_cast<uint32_t>(console_log_level) & (LOG_MAIN | LOG_CONNECTIONS | LOG_COMMANDS);
  return mask == 0 ? 0 : mask | LOG_ERRORS;
}

std::string server_manager::configure_logger(bool no_console) {
  return apply_logging(*global_, working_folder_, no_console);
}

std::string server_manager::apply_logging(const config_file& settings, const std::string& working_folder,
                                          bool no_console) {
  // Without a setting the console shows all three kinds, while the file level falls back to 0 and
  // no file is written.
  uint32_t console_mask = no_console ? 0 : console_mask_for(settings.get_int(config_key::console_log_level, 7));
  uint32_t file_mask = file_mask_for(settings.get_int(config_key::log_level, 0));
  std::string log_path =
      resolve_log_path(settings.get_value_or(config_key::log_path, ""), with_trailing_slash(working_folder));

  logger& log = the_logger();
  log.file_mask = file_mask;
  log.console_mask = console_mask;
  log.set_fixed_name(settings.get_bool(config_key::rotate_logs, true) ? std::string() : std::string(kFixedLogName));
  // A null path stands for no log file. The resolved path is returned even then.
  log.enable(file_mask > 0 ? log_path.c_str() : nullptr, false, false);
  return log_path;
}

void server_manager::load_rooms_available() {
  const std::string list = global_->get_value(config_key::rooms_available);
  bool rewrite = false;
  log_line_cap lines;
  size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && std::isspace(static_cast<unsigned char>(list[pos]))) ++pos;
    size_t end = pos;
    while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end]))) ++end;
    // Reached when only blanks were left: for "a b " the third round finds no name and must not
    // try to load an empty one.
    if (end == pos) break;
    const std::string name = list.substr(pos, end - pos);
    pos = end;
    int result = load_room(name, nullptr, true);
    if (result != room_loaded) {
      // The cap keeps a long list of bad names from filling the log; the names beyond it are
      // counted and reported in one line after the loop.
      if (lines.take())
        LOG(LOG_ERRORS, "Room \"%s\" not loaded: %s", log_text(name).c_str(), refusal_text(name, result).c_str());
      rewrite = true;
    }
  }
  if (const size_t more = lines.left_out())
    LOG(LOG_ERRORS, "Rooms: ... and %zu more %s of rooms_available not loaded", more, more == 1 ? "name" : "names");
  // The setting is built anew from active_, so refused and repeated names vanish from it. When
  // every name loaded, the list stays as it was written.
  if (rewrite) write_rooms_available();
}

// ---------------------------------------------------------------- rooms

std::string server_manager::refusal_text(const std::string& name, int result) const {
  switch (result) {
    case room_exists: return "listed twice";
    case room_bad_name: return "invalid name (" + room_name_rule() + ")";
    case room_bad_folder:
      // load_room returns only a code, so the folder is looked at again here. If no fault is
      // found, the text below takes it that the folder could not be made.
      if (std::string fault = room_folder_fault(working_folder_ + name); !fault.empty())
        return "folder unusable (" + fault + ")";
      return "folder unusable (\"" + log_text(working_folder_ + name, 400) +
             "\" is not a folder and cannot be made one: a file of that name, or the rights of the folder above)";
    default: return "not loaded";
  }
}

// Goes from cheap to costly: the name, the active rooms, the removed rooms, and only then the
// disk. The entry enters active_ as the last step, so a refusal leaves both maps as they were.
int server_manager::load_room(const std::string& name, room_entry** out, bool listed) {
  if (out) *out = nullptr;
  // The name becomes a folder name, so it must pass the folder-safe rule as well.
  if (!is_valid_nickname(name) || !is_valid_room_name(name)) return room_bad_name;
  // The map compares without letter case, so "Lobby" and "lobby" are one room and the second is
  // refused.
  if (active_.count(name)) return room_exists;

  auto removed = removed_.find(name);
  if (removed != removed_.end()) {
    room_entry* entry = removed->second.get();
    entry->from_removed = true;
    // The entry may still carry true from its first add; left so, undoing this add would count the
    // folder as newly made.
    entry->made_folder = false;
    // The key is the spelling stored in the entry, not the one just given. Only the owning pointer
    // moves, so pointers to the entry, its settings and its roles stay valid.
    active_[entry->name] = std::move(removed->second);
    removed_.erase(removed);
    if (out) *out = entry;
    return room_loaded;
  }

  std::string folder = working_folder_ + name;
  bool made_folder = false;
  if (check_own_folder(folder).fault == folder_fault::missing) {
    // The room's lists decide who may run it: no other account may put its own files in their place.
    if (!make_folders(folder, room_folder_mode)) return room_bad_folder;
    made_folder = true;
  }
  // Looked at again when just made: a link put in its place meanwhile is refused as well.
  if (!room_folder_fault(folder).empty()) return room_bad_folder;
  // Added only after the folder has been looked at: on POSIX a path that ends in a slash is
  // resolved through a symbolic link.
  folder += '/';

  // A folder made just now has no earlier files to warn of or to sweep.
  if (!made_folder) {
    warn_of_foreign_room_files(name, folder);
    sweep_temp_files(folder, {room_config_file_name, oplist_file_name, banlist_file_name,
                              std::string(banlist_file_name) + config_backup_suffix});
  }

  auto entry = std::make_unique<room_entry>();
  entry->name = name;
  entry->made_folder = made_folder;
  entry->config = std::make_unique<config_file2>();
  const std::string config_path = folder + room_config_file_name;
  bool opened = entry->config->open(config_path, true);
  // A new room has no file yet; a listed one that lost its file, or holds a damaged one, is said so.
  std::string fault = opened ? config_text_fault(entry->config->text()) : std::string();
  if (listed && !opened)
    LOG(LOG_ERRORS, "Room \"%s\": its settings file \"%s\" is missing or empty; the room runs on default settings",
        log_text(name).c_str(), log_text(config_path, 400).c_str());
  else if (!fault.empty())
    LOG(LOG_ERRORS,
        "Room \"%s\": its settings file \"%s\" is damaged (%s); the settings that could be read are kept, the "
        "others are defaults, and the lines that could not be read stay in the file",
        log_text(name).c_str(), log_text(config_path, 400).c_str(), fault.c_str());
  config_params::sanitize(*entry->config, SCOPE_ROOM);
  log_unknown_keys(*entry->config, known_room_keys());
  // Set after the file has been read, so the name the room is loaded under wins over the one in
  // the file, for instance when a folder was copied from another room.
  entry->config->set_value(config_key::logon_name, name);
  // The roles manager gets a bare pointer to the settings, so they are built first and must
  // outlive it; free_rooms lets go in the opposite order.
  entry->roles = std::make_unique<roles_manager>(folder, entry->config.get());

  // Taken before the move, after which `entry` is null.
  room_entry* raw = entry.get();
  active_[name] = std::move(entry);
  if (out) *out = raw;
  return room_loaded;
}

// The names come out in the map's order and in their stored spelling, whatever order the setting
// had before. The caller changes active_ first, then calls this.
void server_manager::write_rooms_available() {
  if (!global_) return;
  std::string list;
  for (const auto& [key, entry] : active_) {
    if (!list.empty()) list += ' ';
    list += entry->name;
  }
  global_->set_value(config_key::rooms_available, list);
}

int server_manager::add_room(const std::string& name, room_entry** out) {
  // Held while load_room works on the disk, so other threads that look up a room wait until the
  // new one is ready or refused.
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  int result = load_room(name, out);
  if (result == room_loaded) write_rooms_available();
  return result;
}

bool server_manager::remove_room(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  auto it = active_.find(name);
  if (it == active_.end()) return false;
  const std::string stored = it->second->name;
  // Nothing is overwritten here: load_room takes a name out of removed_ when it brings the room
  // back, so a name is never in both maps. The settings are not saved at this point; free_rooms
  // does that at the end.
  removed_[stored] = std::move(it->second);
  active_.erase(it);
  write_rooms_available();
  return true;
}

void server_manager::undo_add_room(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  auto it = active_.find(name);
  if (it == active_.end()) return;
  std::unique_ptr<room_entry> entry = std::move(it->second);
  active_.erase(it);
  // The entry has already left active_, so the list is written without it.
  write_rooms_available();
  if (entry->from_removed) {
    const std::string stored = entry->name;
    removed_[stored] = std::move(entry);
    return;
  }
  // Both values are copied now because the entry is destroyed before they are used.
  const bool made_folder = entry->made_folder;
  const std::string folder = working_folder_ + entry->name;
  // The stores write what they hold as they go; the folder goes after them, with whatever they wrote.
  entry.reset();
  // A folder that was there before the add is kept with its files; only one made by this add is
  // deleted, with everything in it.
  if (!made_folder) return;
  std::error_code ec;
  // This form reports failure through `ec` instead of throwing, so a folder that cannot be removed
  // ends in a log line.
  std::filesystem::remove_all(folder, ec);
  if (ec)
    LOG(LOG_ERRORS, "Room \"%s\": the folder \"%s\" made for it could not be removed (%s)", log_text(name).c_str(),
        log_text(folder, 400).c_str(), ec.message().c_str());
}

// The lock covers the lookup only, and the pointer is used after it is released. remove_room keeps
// the entry alive in removed_, but undo_add_room frees one that its add created.
room_entry* server_manager::find_room(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  auto it = active_.find(name);
  return it == active_.end() ? nullptr : it->second.get();
}

bool server_manager::has_room(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  return active_.count(name) != 0;
}

config_file2* server_manager::get_room_config(const std::string& name) {
  // find_room takes rooms_mutex_ itself, so this must not be called with that mutex held.
  room_entry* entry = find_room(name);
  return entry ? entry->config.get() : nullptr;
}

roles_manager* server_manager::get_room_roles(const std::string& name) {
  room_entry* entry = find_room(name);
  return entry ? entry->roles.get() : nullptr;
}

// An index holds only as long as no room is added or removed. A caller that counts first and then
// walks must expect null, or another room than before, at the same index.
room_entry* server_manager::room_at(int32_t index) {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= active_.size()) return nullptr;
  auto it = active_.begin();
  std::advance(it, index);
  return it->second.get();
}

int32_t server_manager::room_count() {
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  return static_cast<int32_t>(active_.size());
}

// ---------------------------------------------------------------- authorizer host cache

uint32_t server_manager::get_authorizer_address(int32_t host) {
  std::lock_guard<ranked_mutex> lock(cache_mutex_);
  auto it = authorizer_cache_.find(host);
  return it == authorizer_cache_.end() ? 0 : it->second;
}

void server_manager::set_authorizer_address(int32_t host, uint32_t address) {
  std::lock_guard<ranked_mutex> lock(cache_mutex_);
  authorizer_cache_[host] = address;
}

std::string server_manager::format_authorizer_cache(const std::map<int32_t, uint32_t>& cache) {
  std::string text;
  for (const auto& [host, address] : cache) {
    text += std::to_string(host);
    text += ' ';
    // The address as it lies in memory: network byte order.
    text.append(reinterpret_cast<const char*>(&address), 4);
    text += '\n';
  }
  return text;
}

// Adds to the map without clearing it; a later line for the same host replaces the earlier one.
void server_manager::parse_authorizer_cache(const std::string& text, std::map<int32_t, uint32_t>& cache) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    if (text[pos] == '\n' || text[pos] == '\r') {
      ++pos;
      continue;
    }
    size_t blank = text.find(' ', pos);
    size_t line_end = text.find_first_of("\r\n", pos);
    // A line end counts only when it comes before the blank. With "7 " followed by 0A 01 02 03,
    // the first LF found lies behind the blank and belongs to the address, so the line is kept.
    if (blank == std::string::npos || (line_end != std::string::npos && line_end < blank) || blank == pos) {
      // No number and blank before the line ends: skip the line.
      pos = line_end == std::string::npos ? n : line_end + 1;
      continue;
    }
    if (n - (blank + 1) < 4) break;  // the file ends inside the address
    int32_t host = std::atoi(text.substr(pos, blank - pos).c_str());
    uint32_t address = 0;
    std::memcpy(&address, text.data() + blank + 1, 4);
    cache[host] = address;
    // The search starts behind the four address bytes (blank + 1 to blank + 4), so an LF inside
    // the address is not taken for the end of the line.
    size_t next = text.find('\n', blank + 5);
    pos = next == std::string::npos ? n : next + 1;
  }
}

void server_manager::load_authorizer_cache() {
  std::string text;
  // A missing, unreadable or empty file leaves the cache empty, and start goes on.
  if (read_file(working_folder_ + authorizer_cache_name, text, "rb") <= 0) return;
  std::lock_guard<ranked_mutex> lock(cache_mutex_);
  parse_authorizer_cache(text, authorizer_cache_);
}

void server_manager::save_authorizer_cache() {
  std::string text;
  {
    // The lock is held only while the text is built, so lookups do not wait for the disk.
    std::lock_guard<ranked_mutex> lock(cache_mutex_);
    text = format_authorizer_cache(authorizer_cache_);
  }
  // An empty cache leaves the file as it is.
  if (!text.empty()) write_file_atomic(working_folder_ + authorizer_cache_name, text);
}

// ---------------------------------------------------------------- notifications

void server_manager::set_notification_sink(manager_sink* sink) {
  std::unique_lock<ranked_mutex> lock(notification_mutex_);
  sink_ = sink;
  // The caller may free the old sink once this returns.
  if (!on_own_thread()) sink_calls_done_.wait(lock, [&] { return !calling_sink_; });
}

void server_manager::call_sink(bool messages, bool hourly) {
  std::deque<std::string> taken;
  manager_sink* sink = nullptr;
  {
    std::lock_guard<ranked_mutex> lock(notification_mutex_);
    if (messages) {
      // Cleared before the calls are made, so an urgent message queued during them sets it again
      // and gets a pass of its own.
      hand_over_now_ = false;
      // Takes the whole queue in one step. If the sink has meanwhile been set to null, the
      // messages taken here are dropped by the return below.
      taken.swap(messages_);
    }
    sink = sink_;
    if (!sink) return;
    // Set in the same locked section that reads sink_; otherwise set_notification_sink could
    // return in between and its caller free a sink that is about to be called.
    calling_sink_ = true;
  }
  // A destructor clears the flag, so it falls even if a sink call throws; left set, it would keep
  // set_notification_sink waiting forever.
  struct call_end {
    server_manager& m;
    ~call_end() {
      {
        std::lock_guard<ranked_mutex> lock(m.notification_mutex_);
        m.calling_sink_ = false;
      }
      m.sink_calls_done_.notify_all();
    }
  } end{*this};
  for (const std::string& message : taken) sink->process_manager_message(message);
  if (hourly) sink->hourly_task();
}

void server_manager::queue_message(const std::string& message, bool now) {
  {
    std::lock_guard<ranked_mutex> lock(notification_mutex_);
    if (!sink_) return;
    messages_.push_back(message);
    // An ordinary message must not take back an earlier request to hand over at once.
    hand_over_now_ = hand_over_now_ || now;
  }
  // Woken after the mutex is released, as the thread needs it first thing in its pass.
  if (now) wake(0);
}

// ---------------------------------------------------------------- thread

void server_manager::start() { start_thread("SERVER_MANAGER_THREAD", 0); }

void server_manager::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(thread_ids_mutex_);
  thread_ids_.push_back(thread_id);
}

int32_t server_manager::work(int32_t) {
  const uint64_t now = clock_ms();
  // A task runs once the clock has passed its due time; due times start at 0, so the first pass
  // after start runs every task.
  bool hand_over_now = false;
  {
    std::lock_guard<ranked_mutex> lock(notification_mutex_);
    // Only read here; call_sink clears the flag when it takes the messages.
    hand_over_now = hand_over_now_;
  }
  const bool messages_due = hand_over_now || due(now, next_message_ms_);
  // An urgent hand-over leaves the regular due time alone: with 5000 due and an urgent message at
  // 4200, the regular pass still comes after 5000.
  if (messages_due && !hand_over_now) next_message_ms_ = now + message_period_ms;
  const bool hourly_due = due(now, next_hourly_ms_);
  if (hourly_due) next_hourly_ms_ = now + hourly_period_ms;
  if (messages_due || hourly_due) call_sink(messages_due, hourly_due);
  if (due(now, next_save_ms_)) {
    // Counted from this pass, not from the old due time: a save due at 60000 that runs at 60400 is
    // next due at 120400, and missed periods are not made up.
    next_save_ms_ = now + save_period_ms;
    save_all();
  }
  if (due(now, next_flush_ms_)) {
    next_flush_ms_ = now + flush_period_ms;
    the_logger().flush_buffer();
  }
  return work_interval_ms;
}

// The global settings and the address cache are saved before rooms_mutex_ is taken, so the cache's
// mutex is never held together with it. Removed rooms are left out; theirs are saved by
// free_rooms.
void server_manager::save_all() {
  global_->save();
  save_authorizer_cache();
  std::lock_guard<ranked_mutex> lock(rooms_mutex_);
  for (const auto& [key, entry] : active_) {
    entry->config->save();
    entry->roles->flush_banlist();
    entry->roles->flush_oplist();
  }
}

// ---------------------------------------------------------------- destruction

void server_manager::free_rooms(room_map& rooms) {
  for (auto& [key, entry] : rooms) {
    entry->config->save();
    entry->roles->flush_banlist();
    entry->roles->flush_oplist();
    entry->roles.reset();
    entry->config.reset();
    entry.reset();
  }
  rooms.clear();
}

server_manager::~server_manager() {
  // The thread must end first: its passes use the room maps, the global settings and the cache,
  // all of which are taken down below.
  stop();
  {
    std::lock_guard<ranked_mutex> lock(rooms_mutex_);
    free_rooms(removed_);
    free_rooms(active_);
  }
  global_->save();
  global_.reset();
  save_authorizer_cache();
}

}  // namespace pls
