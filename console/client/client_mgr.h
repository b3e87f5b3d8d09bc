#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/client/crypto_context.h"
#include "console/client/session_info.h"
#include "console/client/session_store.h"
#include "console/client/store_key.h"
#include "engine/thread_action.h"
#include "engine/utils.h"

namespace pls {

// Results of client_mgr::save_session.
inline constexpr int32_t save_done = 0;
inline constexpr int32_t save_bad_name = 1;
inline constexpr int32_t save_name_taken = 2;
inline constexpr int32_t save_no_store = -1;

// Owns every control session of the console: the sessions in use by id and the saved sessions by name
// (letter case ignored), with the saved-session store "session.dat" in the data folder. Its thread
// "CLIENT_MANAGER_THREAD" deletes sessions nobody references (every 2 s), flushes the log (10 s) and
// writes the store (30 s). Any thread may call it; one lock guards both maps, and a session's own lock
// may be taken while it is held, never the reverse.
class client_mgr : public thread_action {
 public:
  // Store and log folders live under `data_folder` ("./" when empty). A non-zero `log_level` sends the
  // log to "console_logs" there. `store_key_text`: see store_key.h.
  client_mgr(const std::string& data_folder, int32_t log_level, const char* store_key_text = default_store_key_text);
  ~client_mgr() override;

  void start();

  int32_t work(int32_t index) override { return on_tick(index); }
  int32_t on_tick(int32_t index);
  void on_thread_started(uint32_t thread_id) override;

  // Only one referenced local session (kind 2) at a time. The caller holds the new session's reference.
  bool create_session(int32_t kind, session_info** out);
  // Each found session comes with one more reference for the caller.
  bool get_session(int32_t id, session_info** out);
  bool get_saved_session(const std::string& name, session_info** out);
  void get_sessions(std::vector<session_info*>& out);

  int32_t save_session(const std::string& name, session_info* session);
  bool saved_session_exists(const std::string& name);
  void get_saved_session_names(std::vector<std::string>& out);
  bool remove_saved_session(const std::string& name);
  void clear_saved_sessions();

  // Reads the store file into both maps (once, from the constructor; public for tests). Results: see
  // session_store.h.
  int32_t load_store();
  // Writes the saved sessions to the store file, 0600, through a temporary file.
  int32_t save_store();

  const std::string& store_path() const { return store_path_; }
  const std::string& log_folder() const { return log_folder_; }

 private:
  // Called with mutex_ held (or from the constructor and destructor). `only_if_changed`: bytes the same as
  // this run wrote last time are not written again.
  int32_t write_store(bool only_if_changed = false);
  void drop_saved(std::map<std::string, session_info*, nocase_compare>::iterator it);
  void log_load_result(int32_t result);
  void log_save_result(int32_t result);

  static constexpr int64_t drop_interval_s = 2;
  static constexpr int64_t log_interval_s = 10;
  static constexpr int64_t save_interval_s = 30;
  static constexpr int32_t tick_ms = 250;

  uint32_t worker_thread_id_ = 0;
  int64_t next_drop_ = 0;
  int64_t next_log_ = 0;
  int64_t next_save_ = 0;
  int32_t next_id_ = 1;
  std::unique_ptr<crypto_context> store_cipher_;
  std::map<int32_t, std::unique_ptr<session_info>> active_;
  std::map<std::string, session_info*, nocase_compare> saved_;
  std::mutex mutex_;
  std::string log_folder_;
  std::string store_path_;
  // A store file that could not be read is never replaced by what this run saves unless the saved
  // sessions change; then it is kept beside the new one as "session.dat.bad".
  bool keep_unreadable_store_ = false;
  bool saved_changed_ = false;
  // The store file's bytes as this run last wrote them.
  std::string written_;
};

}  // namespace pls
