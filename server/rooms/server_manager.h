#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log_folder.h"
#include "engine/thread_action.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"

namespace pls {

class config_file;
class config_file2;
class roles_manager;

// The rooms manager's record of one loaded room. Entries are never freed while the rooms manager
// lives (a removed room keeps its entry), so any subsystem may keep pointers to an entry, its store
// and its roles manager. The store and roles manager guard themselves; `moderator_mode` belongs to
// the room server's work thread.
struct room_entry {
  std::string name;                      // as loaded, case kept
  std::unique_ptr<config_file2> config;  // the room's "pl_room.conf"
  std::unique_ptr<roles_manager> roles;  // op list and ban list of the room's folder
  bool moderator_mode = false;           // memory only
  // How the latest add_room found the room, so that an add whose change cannot be written is undone.
  bool from_removed = false;  // it came back from the rooms removed during this run
  bool made_folder = false;   // its folder did not exist before
};

// What the rooms manager's thread hands to the control server, which implements it. Both calls run on
// SERVER_MANAGER_THREAD with no mutex of the rooms manager held: the control server takes its own lock
// for them, which it may hold for long (a commit written to a slow disk, a certificate being made), and
// the room server's threads queue their reports meanwhile. A message queued during a call goes at the
// next pass.
class manager_sink {
 public:
  virtual ~manager_sink() = default;
  // One serialized control packet that the control server queued with server_manager::queue_message.
  virtual void process_manager_message(const std::string& message) = 0;
  // Once at start, then hourly.
  virtual void hourly_task() = 0;
};

// Owner of the server's configuration and room data: "pl_server.conf", the process logger's set-up,
// every room of `rooms_available` with its folder, "pl_room.conf" and roles manager, the authorizer
// host cache "pl_cache.ahc", and the queue of control messages for the control server.
// Any thread may call it; four independent mutexes (rooms, cache, notification, thread ids), never two
// at once. Its one thread, SERVER_MANAGER_THREAD, saves, flushes and feeds the control server.
class server_manager : public thread_action {
 public:
  // Results of add_room and load_room.
  static constexpr int room_loaded = 0;
  static constexpr int room_exists = 1;
  static constexpr int room_bad_name = 2;
  static constexpr int room_bad_folder = 3;

  static constexpr int32_t work_interval_ms = 500;
  static constexpr uint64_t message_period_ms = 1000;
  static constexpr uint64_t hourly_period_ms = 3600000;
  static constexpr uint64_t save_period_ms = 60000;
  static constexpr uint64_t flush_period_ms = 5000;

  static constexpr const char* authorizer_cache_name = "pl_cache.ahc";

  // Opens the global configuration at `config_path` (a missing file gives an empty store), sets up the
  // logger from it and loads the rooms. `no_console`: nothing is printed whatever the configuration says.
  server_manager(const std::string& working_folder, const std::string& config_path, bool no_console);
  // Stops the thread and saves every store, ban list and the authorizer host cache.
  ~server_manager() override;

  // Starts SERVER_MANAGER_THREAD; its first pass runs every periodic task.
  void start();

  // The global store; never null. Takes no lock (the store guards itself).
  config_file2* global_config() const { return global_.get(); }
  // Ends with "/"; never changes.
  std::string working_folder() const { return working_folder_; }

  // Active rooms only; names compared without letter case.
  room_entry* find_room(const std::string& name);
  bool has_room(const std::string& name);
  config_file2* get_room_config(const std::string& name);
  roles_manager* get_room_roles(const std::string& name);
  // Active rooms in name order; null outside 0 .. room_count() - 1.
  room_entry* room_at(int32_t index);
  int32_t room_count();

  // One of the room_* results; on room_loaded `rooms_available` is rewritten. `out` (optional) is set to
  // null first and to the entry on success. A room removed during this run comes back as it was.
  int add_room(const std::string& name, room_entry** out = nullptr);
  // Moves the room to the removed rooms (its folder and files stay); false for an unknown room.
  bool remove_room(const std::string& name);
  // Undoes the add_room just answered room_loaded when its change could not be written, so that a failed
  // add leaves nothing behind: a room brought back from the removed rooms returns there; a new one is
  // dropped and the folder its add made is deleted. `rooms_available` is rewritten without it.
  void undo_add_room(const std::string& name);
  // Why a room of that name was not loaded or added (a room_* result other than room_loaded), in the log's
  // words: the rule the name breaks, or the folder that could not be used.
  std::string refusal_text(const std::string& name, int result) const;

  // Authorizer host cache: host number -> IPv4 address in network byte order (0: none cached).
  uint32_t get_authorizer_address(int32_t host);
  void set_authorizer_address(int32_t host, uint32_t address);

  // Once it returns, the old sink is called no more: a call to it under way on the thread is waited for
  // (except on that thread, in the sink's own call).
  void set_notification_sink(manager_sink* sink);
  // Queued for the sink's next 1 s pass; dropped when no sink is set. `now`: the thread hands the queue
  // over in its next pass, woken for it (a user who left must not linger in the consoles' lists).
  void queue_message(const std::string& message, bool now = false);

  // thread_action
  int32_t work(int32_t index) override;
  void on_thread_started(uint32_t thread_id) override;

  // The log folder resolved from a `log_path` value (exposed for tests): empty -> "log"; a leading "\"
  // is dropped; "\" reads as "/"; an absolute path stays; anything else lies in `working_folder`.
  static std::string resolve_log_path(const std::string& value, const std::string& working_folder);
  // The `log_path` value as it is stored back: empty -> "log"; a leading "\" is dropped; "\" reads as
  // "/"; a relative folder stays relative (it lies in the working folder wherever the profile is).
  static std::string stored_log_path(const std::string& value);

  // The logger's masks from the settings `log_level` (0 none, 1, 2, anything else all: 3 and any value
  // out of range) and `console_log_level` (its bits 1, 2 and 4). Errors go wherever anything goes;
  // debug lines never do.
  static uint32_t file_mask_for(int log_level);
  // What the log folder check says of the folder a start on `settings` writes its log files to (nothing
  // when `log_level` writes none); `working_folder` is the profile folder.
  static log_folder_verdict start_log_folder(const config_file& settings, const std::string& working_folder);
  static uint32_t console_mask_for(int console_log_level);

  // The cache file's bytes: per host in ascending order "<number> " + 4 address bytes + LF.
  static std::string format_authorizer_cache(const std::map<int32_t, uint32_t>& cache);
  // Reads those bytes; the address is taken as exactly four bytes, so an address holding the bytes of
  // CR or LF survives. Malformed lines are skipped.
  static void parse_authorizer_cache(const std::string& text, std::map<int32_t, uint32_t>& cache);

  // Applies the logging settings as written (also after a console changed them); gives the resolved
  // log folder to store back.
  std::string configure_logger(bool no_console);
  // The same from any settings: also for a start refused before a rooms manager exists, so its reason
  // reaches the log the file asks for.
  static std::string apply_logging(const config_file& settings, const std::string& working_folder, bool no_console);

 private:
  using room_map = std::map<std::string, std::unique_ptr<room_entry>, nocase_compare>;

  void load_rooms_available();
  // Rooms mutex held by the caller (or called from the constructor).
  // `listed`: the room is one of rooms_available at start, whose settings file should be there.
  int load_room(const std::string& name, room_entry** out, bool listed = false);
  void write_rooms_available();
  void load_authorizer_cache();
  void save_authorizer_cache();
  void save_all();
  void free_rooms(room_map& rooms);

  ranked_mutex thread_ids_mutex_{lock_rank::thread_ids};
  std::vector<uint32_t> thread_ids_;

  std::string working_folder_;
  std::string config_path_;
  std::unique_ptr<config_file2> global_;

  ranked_mutex rooms_mutex_{lock_rank::rooms};
  room_map active_;
  room_map removed_;

  ranked_mutex cache_mutex_{lock_rank::authorizer_cache};
  std::map<int32_t, uint32_t> authorizer_cache_;

  uint64_t next_message_ms_ = 0;
  uint64_t next_hourly_ms_ = 0;
  uint64_t next_save_ms_ = 0;
  uint64_t next_flush_ms_ = 0;

  // Takes the queued messages (all of them when `messages`) and the sink under notification_mutex_ and
  // makes the calls without it: set_notification_sink waits for their end.
  void call_sink(bool messages, bool hourly);

  ranked_mutex notification_mutex_{lock_rank::room_notifications};
  manager_sink* sink_ = nullptr;
  bool hand_over_now_ = false;  // under notification_mutex_
  std::deque<std::string> messages_;
  bool calling_sink_ = false;  // under notification_mutex_: the thread calls sink_ now
  ranked_condition_variable sink_calls_done_;
};

}  // namespace pls
