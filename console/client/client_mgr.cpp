/*
 * Keeps sessions by number in active_, which owns them, and the named ones also in saved_, whose
 * bare pointers rely on a reference to outlive the sweep of unreferenced sessions. The constructor
 * loads the saved sessions from an enciphered file, on_tick sweeps, flushes the log and saves as
 * each falls due, and the destructor writes the file a last time. mutex_ guards both maps and is
 * not recursive, so drop_saved and write_store leave the locking to their callers.
 */
#include "console/client/client_mgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/ssl_setup.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {

constexpr const char* log_folder_name = "console_logs";
constexpr const char* store_file_name = "session.dat";
constexpr uint32_t store_file_mode = 0600;
constexpr const char* kept_store_suffix = ".bad";
// Far above any real store (a few hundred saved sessions fit in a megabyte), far below what could hurt.
constexpr size_t max_store_bytes = 32u << 20;

// The folder with "/" as its separator and one at its end; "./" for none.
std::string folder_of(const std::string& data_folder) {
  // The fallback also guarantees that back() below has a character to read. "a\b" becomes "a/b/".
  std::string folder = data_folder.empty() ? "./" : data_folder;
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

client_mgr::client_mgr(const std::string& data_folder, int32_t log_level, const char* store_key_text) {
  const int64_t now = calendar_now();
  next_drop_ = now + drop_interval_s;
  next_log_ = now + log_interval_s;
  next_save_ = now + save_interval_s;

  const std::string folder = folder_of(data_folder);
  log_folder_ = folder + log_folder_name;
  store_path_ = folder + store_file_name;

  if (log_level != 0) {
    // The level's low two bits are added to bits that are on at every nonzero level: 1 gives 0x31,
    // 4 gives 0x30.
    the_logger().file_mask = (static_cast<uint32_t>(log_level) & 3) | 0x30;
    the_logger().console_mask = 0x3F;
    the_logger().enable(log_folder_.c_str(), false, false);
  }

  auto cipher = std::make_unique<crypto_context>();
  // The member is set only on success, so a null store_cipher_ means there is no store:
  // save_session refuses, and load_store and write_store return early.
  if (set_up_store_cipher(*cipher, store_key_text)) {
    store_cipher_ = std::move(cipher);
  } else {
    LOG(LOG_MAIN, "Control client: session store initialization failed");
  }
  if (store_cipher_) log_load_result(load_store());
}

client_mgr::~client_mgr() {
  // The worker has to be out of on_tick first, because write_store and the work on active_ below
  // run without the mutex.
  stop();
  // Written before the saved sessions are cleared, or the file would lose them.
  log_save_result(write_store());
  clear_saved_sessions();
  // With the saved sessions' references given back, a count still above zero belongs to some other
  // holder. It is taken before clear() destroys the sessions regardless of their counts.
  int32_t referenced = 0;
  for (auto& [id, session] : active_)
    if (session->get_refcount() > 0) ++referenced;
  active_.clear();
  if (referenced != 0) LOG(LOG_MAIN, "Control client: not released references detected");
  ssl_thread_cleanup(worker_thread_id_);
}

void client_mgr::log_load_result(int32_t result) {
  if (result == store_loaded)
    LOG(LOG_MAIN, "Control client: session store loaded");
  else if (result == store_not_found)
    LOG(LOG_MAIN, "Control client: session store file not found or its format is incorrect");
  else
    LOG(LOG_MAIN, "Control client: session store file can't be decrypted");
}

void client_mgr::log_save_result(int32_t result) {
  if (result == store_written)
    LOG(LOG_MAIN, "Control client: store was successfully written to file");
  else if (result == store_not_written)
    LOG(LOG_MAIN, "Control client: store file can't be written");
  else if (result == store_kept_unreadable)
    LOG(LOG_MAIN, "Control client: unreadable store file left as it is");
  else
    LOG(LOG_MAIN, "Control client: store file can't be encrypted");
}

void client_mgr::start() { start_thread("CLIENT_MANAGER_THREAD", 0); }

void client_mgr::on_thread_started(uint32_t thread_id) { worker_thread_id_ = thread_id; }

int32_t client_mgr::on_tick(int32_t) {
  const int64_t now = calendar_now();
  if (now >= next_drop_) {
    // get_session adds its reference under the same lock, so a session cannot be handed out
    // between the test of its count and its erasure.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = active_.begin(); it != active_.end();)
      it = it->second->get_refcount() == 0 ? active_.erase(it) : std::next(it);
    next_drop_ = now + drop_interval_s;
  }
  if (now >= next_log_) {
    the_logger().flush_buffer();
    next_log_ = now + log_interval_s;
  }
  if (now >= next_save_) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unchanged sessions are not written again: each write syncs the file and its folder to the disk.
    write_store(true);
    next_save_ = now + save_interval_s;
  }
  // Asleep until the next job falls due (its second counted whole, so it never runs early), at least a tick.
  const int64_t next = std::min({next_drop_, next_log_, next_save_});
  return static_cast<int32_t>(std::max<int64_t>(tick_ms, (next - now) * 1000));
}

bool client_mgr::create_session(int32_t kind, session_info** out) {
  *out = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (kind == session_kind_local) {
    for (const auto& [id, session] : active_)
      if (session->get_kind() == session_kind_local && session->get_refcount() > 0) return false;
  }
  auto session = std::make_unique<session_info>(kind, next_id_);
  *out = session.get();
  // The pointer for the caller was taken before this move empties the unique_ptr. No reference is
  // added here, unlike in get_session.
  active_.emplace(next_id_++, std::move(session));
  return true;
}

bool client_mgr::get_session(int32_t id, session_info** out) {
  if (out != nullptr) *out = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = active_.find(id);
  // A session with no references left counts as gone although the sweep has not erased it yet.
  if (it == active_.end() || it->second->get_refcount() <= 0) return false;
  // A null `out` just asks whether the session exists; otherwise the caller receives a reference
  // that it has to release.
  if (out != nullptr) {
    it->second->add_ref();
    *out = it->second.get();
  }
  return true;
}

bool client_mgr::get_saved_session(const std::string& name, session_info** out) {
  if (out != nullptr) *out = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = saved_.find(name);
  if (it == saved_.end()) return false;
  if (out != nullptr) {
    it->second->add_ref();
    *out = it->second;
  }
  return true;
}

void client_mgr::get_sessions(std::vector<session_info*>& out) {
  // Swapping with an empty vector also frees the old storage, which clear() would keep.
  std::vector<session_info*>().swap(out);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, session] : active_) {
    if (session->get_refcount() <= 0) continue;
    // One reference for each pointer returned, so that none is swept while the caller uses the
    // list.
    session->add_ref();
    out.push_back(session.get());
  }
}

int32_t client_mgr::save_session(const std::string& name, session_info* session) {
  if (!store_cipher_) return save_no_store;
  if (name.empty()) return save_bad_name;
  const std::string current = session->get_name();
  if (current == name) return save_done;
  std::lock_guard<std::mutex> lock(mutex_);
  if (saved_.count(name) != 0) return save_name_taken;
  // A first save takes a reference for saved_; a rename erases the old entry and hands its
  // reference on to the new one. A count of 1 becomes 2 when saved as "a" and stays 2 when renamed
  // to "b".
  if (current.empty() || saved_.erase(current) == 0) session->add_ref();
  saved_.emplace(name, session);
  session->set_name(name);
  saved_changed_ = true;
  return save_done;
}

bool client_mgr::saved_session_exists(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return saved_.count(name) != 0;
}

void client_mgr::get_saved_session_names(std::vector<std::string>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, session] : saved_) out.push_back(name);
}

// Called with mutex_ held.
void client_mgr::drop_saved(std::map<std::string, session_info*, nocase_compare>::iterator it) {
  // The empty name marks the session as unsaved, so that a later save_session takes a new
  // reference.
  it->second->set_name("");
  // active_ still owns the object; the sweep erases it once no reference is left.
  it->second->release();
  saved_.erase(it);
  saved_changed_ = true;
}

bool client_mgr::remove_saved_session(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = saved_.find(name);
  if (it == saved_.end()) return false;
  drop_saved(it);
  return true;
}

void client_mgr::clear_saved_sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!saved_.empty()) drop_saved(saved_.begin());
}

int32_t client_mgr::load_store() {
  // The loop below stands in for clear_saved_sessions, which would lock this same mutex again.
  std::lock_guard<std::mutex> lock(mutex_);
  while (!saved_.empty()) drop_saved(saved_.begin());
  // drop_saved has just set the flag, but emptying the map for a load is no change to be written.
  saved_changed_ = false;
  if (!store_cipher_) return store_not_deciphered;
  // Anything but a plain file of a sensible size (a FIFO, a link, a device, a huge file) reads as damaged.
  const std::optional<std::string> file = read_regular_file(store_path_, max_store_bytes);
  std::vector<std::string> records;
  const int32_t result = file ? open_store(*store_cipher_, *file, records) : store_not_found;
  // A missing file leaves the flag false, and so does a readable empty one; a path that exists but
  // could not be read, or holds bytes that do not open, sets it.
  if (result != store_loaded) {
    // Nothing to lose in an empty file; anything else may be the user's sessions under another key.
    keep_unreadable_store_ = path_exists(store_path_) && (!file || !file->empty());
    return result;
  }
  for (const std::string& record : records) {
    session_info* rebuilt = nullptr;
    const int32_t id = next_id_++;  // used up even by a record that does not rebuild
    if (!session_info::deserialize(record, id, &rebuilt)) continue;
    // Owns the rebuilt session at once, so the `continue` for a name already loaded destroys it;
    // the first record of a name wins.
    std::unique_ptr<session_info> session(rebuilt);
    if (!saved_.emplace(session->get_name(), session.get()).second) continue;
    // Moving the unique_ptr leaves the object where it is, so the pointer in saved_ stays valid.
    active_.emplace(id, std::move(session));
  }
  return store_loaded;
}

int32_t client_mgr::save_store() {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_store();
}

int32_t client_mgr::write_store(bool only_if_changed) {
  if (!store_cipher_) return store_not_enciphered;
  if (keep_unreadable_store_) {
    // As long as no session has been saved or removed since the load, the unreadable file stays
    // under its own name.
    if (!saved_changed_) return store_kept_unreadable;
    const std::string kept = store_path_ + kept_store_suffix;
    // If the file cannot be moved aside, nothing is written over it, and the flag stays set so
    // that the next write tries again.
    if (std::rename(store_path_.c_str(), kept.c_str()) != 0) return store_not_written;
    // The kept file may hold saved passwords whatever mode the damaged one had.
    ::chmod(kept.c_str(), 0600);
    LOG(LOG_MAIN, "Control client: unreadable store file kept as %s%s", store_path_.c_str(), kept_store_suffix);
    keep_unreadable_store_ = false;
  }
  std::vector<std::string> records;
  for (const auto& [name, session] : saved_) {
    std::string record;
    // A session that does not serialize is left out of the file but stays in saved_.
    if (session->serialize(record)) records.push_back(std::move(record));
  }
  std::string file;
  const int32_t sealed = seal_store(*store_cipher_, records, file);
  if (sealed != store_written) return sealed;
  // Compares the sealed bytes with those of the last successful write. save_store and the
  // destructor do not ask for this and write regardless.
  if (only_if_changed && file == written_) return store_written;
  if (!write_file_atomic(store_path_, file, store_file_mode)) return store_not_written;
  // Remembered only after the write succeeded, so a failed one is tried again at the next save.
  written_ = std::move(file);
  return store_written;
}

}  // namespace pls
