#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/rooms/cppsqlite3.h"

namespace pls {

// The server's store of gift and sticker images by 32-bit id: in memory and in the SQLite file
// "pl_cache.pcx" of the profile folder, plus the images being fetched from the Central Server (which room
// asked, which connections wait, the chunks so far). No lock of its own: after construction every call
// comes from the room server's work thread under the room server's mutex.
class picture_cache {
 public:
  // Results of the request operations.
  static constexpr uint32_t already_pending = 0;
  static constexpr uint32_t not_pending = 1;
  static constexpr uint32_t no_request_list = 2;
  static constexpr uint32_t added = 3;  // also: a chunk that is not the last
  static constexpr uint32_t done = 4;   // waiter added, last chunk, upload complete

  static constexpr int32_t retention_s = 2592000;        // 30 days unused: deleted
  static constexpr int32_t unload_delay_s = 86400;       // a day unused: dropped from memory only
  static constexpr uint64_t sweep_interval_ms = 600000;  // 10 minutes between sweeps
  // Waiting for a file locked by another process: a few seconds at start, but on the room server's
  // work thread only briefly, since every room waits with it.
  static constexpr int default_open_busy_timeout_ms = 5000;
  static constexpr int work_busy_timeout_ms = 250;
  // Gift and sticker images are small; a download that grows past this is dropped rather than kept
  // growing on the Central Server's word (its chunk numbers need never reach the count).
  static constexpr size_t max_image_bytes = 4 * 1024 * 1024;

  static constexpr const char* file_name = "pl_cache.pcx";

  // Opens or creates the database in the folder and lists the images stored there.
  explicit picture_cache(const std::string& profile_folder, int open_busy_timeout_ms = default_open_busy_timeout_ms);
  ~picture_cache();
  picture_cache(const picture_cache&) = delete;
  picture_cache& operator=(const picture_cache&) = delete;

  bool has_image(uint32_t id);
  // Valid until the next call that changes the cache; the empty text for an unknown id.
  const std::string& get_image(uint32_t id);
  // Keeps the first data stored under an id.
  void store_image(uint32_t id, const std::string& data);
  // The sweep; runs at most once per sweep interval (`now_ms` on clock_ms()).
  void expire(uint64_t now_ms);

  // A request dropped before its image came (by these two, or a download past max_image_bytes) keeps
  // its waiters for take_unanswered_waiters, so that each one still gets an answer.
  void reset_room_requests(uint32_t room_id);
  void drop_requests(uint32_t room_id);
  uint32_t add_request(uint32_t image_id, uint32_t room_id, uint32_t request_kind);
  uint32_t add_waiter(uint32_t image_id, uint64_t cid, uint32_t request_kind);
  // Chunks count from 1; chunk 1 starts the data afresh.
  uint32_t add_chunk(uint32_t image_id, const std::string& chunk, uint32_t number, uint32_t count);
  uint32_t complete_upload(uint32_t image_id, uint32_t room_id, uint32_t& request_kind, std::string& data,
                           std::set<uint64_t>& waiters);
  // The waiters of the requests dropped since the last call, as (image id, connection id), oldest first.
  std::vector<std::pair<uint32_t, uint64_t>> take_unanswered_waiters();

  // For the server's status and for tests.
  bool has_database() const { return db_ != nullptr; }
  const std::string& database_path() const { return path_; }
  // State of a known image (see image_state), -1 when unknown; does not touch it.
  int image_state(uint32_t id) const;

  enum image_state_t : int { loaded = 0, on_disk = 1, empty = 2, unreadable = 3 };

 private:
  struct cached_image {
    std::string data;
    int32_t last_use = 0;
    int state = loaded;
  };
  struct pending_image {
    std::string data;
    uint32_t request_kind = 0;
    std::set<uint64_t> waiters;
  };

  // Drops a pending request, keeping its waiters for take_unanswered_waiters.
  void drop_pending(std::map<uint32_t, pending_image>::iterator it);
  void open_database();
  bool try_open(bool& delete_and_retry);
  void remove_database_files();
  // False when the file turns out to be damaged.
  bool load_index();
  std::string load_image_data(uint32_t id);
  void insert_image(uint32_t id, const cached_image& image);
  void delete_rows(const std::set<uint32_t>& ids);
  void flush_access_times();
  // Runs one statement; a failure skips only that statement.
  bool try_execute(const std::string& sql);
  static int32_t now_s();

  std::string path_;
  int open_busy_timeout_ms_;
  const std::string empty_image_;
  std::map<uint32_t, cached_image> images_;
  std::set<uint32_t> touched_;
  uint64_t next_sweep_ms_ = 0;
  std::map<uint32_t, std::set<uint32_t>> room_requests_;
  std::map<uint32_t, pending_image> pending_;
  std::vector<std::pair<uint32_t, uint64_t>> unanswered_;
  std::unique_ptr<CppSQLite3DB> db_;
};

}  // namespace pls
