/*
 * Keeps pictures by id in memory and in an SQLite table, and tracks downloads that are still under
 * way. At start the ids and use times of the stored rows fill images_; the bytes are read when
 * get_image first needs them, and expire later unloads or deletes pictures and writes use times
 * back. Downloads live apart in pending_: add_request opens one, add_chunk fills it and
 * complete_upload hands it over, while only store_image puts a picture into the cache. A null db_
 * means memory only.
 */
#include "server/rooms/picture_cache.h"

#include <sqlite3.h>

#include <cstdio>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/tcp_connection_proto.h"

namespace pls {

// A picture goes to a client whole, in one message: it must fit the largest message a connection's
// send queue is sized for, with room for the message's own few bytes.
static_assert(picture_cache::max_image_bytes + 1024 <= tcp_connection_proto::largest_message,
              "a picture at the cache's limit must fit one message to a client");

namespace {

const char* const kCreateTable = "CREATE TABLE pcxdata(id INT PRIMARY KEY, xtime INT, xdata BLOB);";
const char* const kCreateIndex = "CREATE INDEX pcxdata_idx ON pcxdata(id);";
const char* const kBegin = "begin transaction;";
const char* const kCommit = "commit transaction;";

// snprintf cuts off what does not fit, so a statement must stay below 128 characters with its
// numbers filled in. The longest one here, the UPDATE with two numbers, does.
std::string format_sql(const char* format, int32_t a) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(a));
  return buffer;
}

std::string format_sql(const char* format, int32_t a, int32_t b) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(a), static_cast<int>(b));
  return buffer;
}

// Ids above 2^31 - 1 are stored as their negative two's-complement value.
int32_t as_column(uint32_t id) { return static_cast<int32_t>(id); }

// Only a damaged or foreign file is worth deleting; a busy or locked one still holds a good cache.
bool file_is_damaged(int code) {
  // The low byte of an extended SQLite code is its primary code: 267 & 0xFF is 11, which is
  // SQLITE_CORRUPT.
  int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

picture_cache::picture_cache(const std::string& profile_folder, int open_busy_timeout_ms)
    : open_busy_timeout_ms_(open_busy_timeout_ms) {
  path_ = profile_folder;
  // The folder may come with or without its separator; an empty one is left alone, which makes the
  // path relative to the working directory.
  if (!path_.empty() && path_.back() != '/' && path_.back() != '\\') path_ += '/';
  path_ += file_name;
  open_database();
}

picture_cache::~picture_cache() {
  // Use times noted since the last sweep exist only in memory, so they are written before the
  // database closes.
  flush_access_times();
  if (db_) {
    try {
      db_->close();
    } catch (const CppSQLite3Exception&) {
    }
  }
}

int32_t picture_cache::now_s() { return static_cast<int32_t>(calendar_now()); }

// ---------------------------------------------------------------- database set-up

void picture_cache::open_database() {
  // The second round works on a fresh file after a damaged one was deleted. If that fails too,
  // nothing more is deleted and the cache goes on without a database.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool retry = false;
    if (try_open(retry)) {
      // Listing and compacting read every page, so a damaged file shows here rather than later.
      if (load_index()) {
        // The timeout passed to the constructor covers set-up only; from here on a locked database
        // is waited for under the working limit.
        db_->set_busy_timeout(work_busy_timeout_ms);
        return;
      }
      // load_index may have listed rows before it met the damage, and those entries would point
      // into the file about to be deleted.
      images_.clear();
      retry = true;
    }
    // Closes the handle before the files are removed, and leaves db_ null when the attempts end
    // here, which the other methods test for.
    db_.reset();
    if (!retry || attempt == 1) break;
    LOG(LOG_ERRORS, "Picture cache \"%s\" is damaged; it is created afresh", path_.c_str());
    remove_database_files();
  }
  LOG(LOG_ERRORS, "Picture cache \"%s\" unavailable; images are kept in memory only", path_.c_str());
}

bool picture_cache::try_open(bool& delete_and_retry) {
  db_ = std::make_unique<CppSQLite3DB>();
  db_->set_busy_timeout(open_busy_timeout_ms_);
  int rc = db_->open(path_);
  if (rc != SQLITE_OK) {
    delete_and_retry = file_is_damaged(rc);
    return false;
  }
  try {
    // SQLite opens a file without reading it, so a file that is no database is first noticed here.
    if (!db_->has_table("pcxdata")) {
      db_->execute(kCreateTable);
      db_->execute(kCreateIndex);
    }
  } catch (const CppSQLite3Exception& e) {
    delete_and_retry = file_is_damaged(e.error_code());
    return false;
  }
  return true;
}

void picture_cache::remove_database_files() {
  // A journal left beside a deleted database would be played back into the new one.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
}

// Returns false only for a damaged file. After any other error the rows read so far stay listed
// and the result is true, so a busy database is not deleted.
bool picture_cache::load_index() {
  const int32_t cutoff = now_s() - retention_s;
  std::set<uint32_t> expired;
  try {
    CppSQLite3Query q = db_->query("SELECT id, xtime FROM pcxdata;");
    try {
      while (!q.at_end()) {
        // Reverses as_column: id 4294967295 is stored as -1 and comes back as 4294967295.
        uint32_t id = static_cast<uint32_t>(q.int_field(0, 0));
        int32_t xtime = q.int_field(1, 0);
        // A row last used exactly retention_s ago already counts as expired.
        if (xtime > cutoff) {
          images_[id] = cached_image{std::string(), xtime, on_disk};
        } else {
          expired.insert(id);
        }
        q.next_row();
      }
    } catch (const CppSQLite3Exception& e) {
      // What was read before the error stays, unless the file itself is damaged.
      if (file_is_damaged(e.error_code())) return false;
    }
  } catch (const CppSQLite3Exception& e) {
    return !file_is_damaged(e.error_code());
  }
  // The query is out of scope by now and the deletions are committed first, because SQLite refuses
  // VACUUM while a statement is running or a transaction is open.
  delete_rows(expired);
  try {
    db_->execute("VACUUM;");
  } catch (const CppSQLite3Exception& e) {
    if (file_is_damaged(e.error_code())) return false;
  }
  return true;
}

bool picture_cache::try_execute(const std::string& sql) {
  try {
    db_->execute(sql);
    return true;
  } catch (const CppSQLite3Exception&) {
    return false;
  }
}

// One transaction spans all the rows, so the disk is synced once and not for every row. A row that
// cannot be deleted does not stop the rest.
void picture_cache::delete_rows(const std::set<uint32_t>& ids) {
  if (!db_ || ids.empty()) return;
  if (!try_execute(kBegin)) return;
  for (uint32_t id : ids) try_execute(format_sql("DELETE FROM pcxdata WHERE id = %d;", as_column(id)));
  try_execute(kCommit);
}

std::string picture_cache::load_image_data(uint32_t id) {
  if (!db_) return std::string();
  try {
    CppSQLite3Query q = db_->query(format_sql("SELECT xdata FROM pcxdata WHERE id=%d;", as_column(id)));
    if (q.at_end()) return std::string();
    int length = 0;
    const unsigned char* bytes = q.blob_field(0, length);
    if (!bytes || length < 1) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  } catch (const CppSQLite3Exception&) {
    return std::string();
  }
}

// Uses db_ without testing it; store_image calls it only when there is a database.
void picture_cache::insert_image(uint32_t id, const cached_image& image) {
  if (!try_execute(kBegin)) return;
  try {
    CppSQLite3Statement st = db_->prepare("INSERT INTO pcxdata(id, xtime, xdata) VALUES (?, ?, ?);");
    st.bind_int(1, as_column(id));
    st.bind_int(2, image.last_use);
    st.bind_blob(3, image.data.data(), static_cast<int>(image.data.size()));
    st.execute();
    st.finalize();
  } catch (const CppSQLite3Exception&) {
    // The transaction is still closed below; the image stays in memory.
  }
  try_execute(kCommit);
}

void picture_cache::flush_access_times() {
  if (touched_.empty()) return;
  if (db_ && try_execute(kBegin)) {
    // Each update rewrites the whole row, image bytes included: that, not the statements, is what a
    // sweep costs.
    for (uint32_t id : touched_) {
      auto it = images_.find(id);
      if (it == images_.end()) continue;
      try_execute(format_sql("UPDATE pcxdata SET xtime = %d WHERE id = %d;", it->second.last_use, as_column(id)));
    }
    try_execute(kCommit);
  }
  // Emptied even when nothing was written, so the set cannot keep growing while there is no
  // database.
  touched_.clear();
}

// ---------------------------------------------------------------- images

bool picture_cache::has_image(uint32_t id) {
  auto it = images_.find(id);
  if (it == images_.end()) return false;
  // A mere question counts as use and delays expiry, without loading the bytes. Empty and
  // unreadable entries are not renewed, so the sweep still gets rid of them.
  if (it->second.state == loaded || it->second.state == on_disk) {
    it->second.last_use = now_s();
    touched_.insert(id);
  }
  return true;
}

// An unknown id gives a reference to the shared empty string. A reference to a picture holds only
// until expire unloads or erases its entry, so the caller must not keep it across a sweep.
const std::string& picture_cache::get_image(uint32_t id) {
  auto it = images_.find(id);
  if (it == images_.end()) return empty_image_;
  cached_image& image = it->second;
  if (image.state == on_disk) {
    image.data = load_image_data(id);
    // A failed read is remembered, so the database is not asked again until the sweep has removed
    // the entry.
    image.state = image.data.empty() ? unreadable : loaded;
  }
  if (!image.data.empty()) {
    image.last_use = now_s();
    touched_.insert(id);
  }
  return image.data;
}

void picture_cache::store_image(uint32_t id, const std::string& data) {
  // The first picture stored for an id stays; a later one is ignored for as long as the entry
  // exists, even if that entry is empty or unreadable.
  if (images_.count(id)) return;
  cached_image& image = images_[id];
  image.data = data;
  image.last_use = now_s();
  image.state = data.empty() ? empty : loaded;
  if (!data.empty() && db_) insert_image(id, image);
}

int picture_cache::image_state(uint32_t id) const {
  auto it = images_.find(id);
  return it == images_.end() ? -1 : it->second.state;
}

// Can be called as often as the caller likes: the sweep itself runs at most once per
// sweep_interval_ms.
void picture_cache::expire(uint64_t now_ms) {
  if (now_ms < next_sweep_ms_) return;
  next_sweep_ms_ = now_ms + sweep_interval_ms;

  const int32_t t = now_s();
  const int32_t delete_cutoff = t - retention_s;
  const int32_t unload_cutoff = t - unload_delay_s;
  std::set<uint32_t> doomed;
  for (auto it = images_.begin(); it != images_.end();) {
    cached_image& image = it->second;
    bool remove = false;
    switch (image.state) {
      case loaded:
        if (image.last_use < delete_cutoff) {
          doomed.insert(it->first);
          remove = true;
        } else if (db_ && image.last_use < unload_cutoff) {
          // Swapping with a fresh string gives the memory back, which clear() need not do. It
          // happens only with a database, as the bytes would otherwise be lost.
          std::string().swap(image.data);
          image.state = on_disk;
        }
        break;
      case empty: remove = image.last_use < unload_cutoff; break;
      case unreadable:
        // The row goes too, or the next start would list the unreadable picture again.
        doomed.insert(it->first);
        remove = true;
        break;
      default:  // on disk: pruned by the next start
        break;
    }
    it = remove ? images_.erase(it) : std::next(it);
  }
  if (!doomed.empty() && db_) {
    for (uint32_t id : doomed) touched_.erase(id);
    delete_rows(doomed);
  }
  // Comes after the deletions, so no doomed row is rewritten just before it is removed.
  flush_access_times();
}

// ---------------------------------------------------------------- requests

void picture_cache::reset_room_requests(uint32_t room_id) {
  drop_requests(room_id);
  // Creates the room's empty list. add_request answers no_request_list for a room without one, so
  // this has to run first.
  room_requests_[room_id];
}

void picture_cache::drop_requests(uint32_t room_id) {
  auto room = room_requests_.find(room_id);
  if (room == room_requests_.end()) return;
  for (uint32_t image_id : room->second)
    if (auto it = pending_.find(image_id); it != pending_.end()) drop_pending(it);
  room_requests_.erase(room);
}

void picture_cache::drop_pending(std::map<uint32_t, pending_image>::iterator it) {
  // The waiters are kept as pairs of image and cid until take_unanswered_waiters collects them;
  // erasing the entry alone would lose track of them.
  for (uint64_t cid : it->second.waiters) unanswered_.emplace_back(it->first, cid);
  pending_.erase(it);
}

std::vector<std::pair<uint32_t, uint64_t>> picture_cache::take_unanswered_waiters() {
  std::vector<std::pair<uint32_t, uint64_t>> taken;
  // The swap empties the member, so each dropped waiter is handed out once.
  taken.swap(unanswered_);
  return taken;
}

uint32_t picture_cache::add_request(uint32_t image_id, uint32_t room_id, uint32_t request_kind) {
  // Tested before the room, so an image has one download at a time, listed under the room that
  // asked first. Dropping that room's requests ends it for waiters from other rooms as well.
  if (pending_.count(image_id)) return already_pending;
  auto room = room_requests_.find(room_id);
  if (room == room_requests_.end()) return no_request_list;
  room->second.insert(image_id);
  pending_[image_id] = pending_image{std::string(), request_kind, {}};
  return added;
}

uint32_t picture_cache::add_waiter(uint32_t image_id, uint64_t cid, uint32_t request_kind) {
  auto it = pending_.find(image_id);
  // A waiter can join only a download of the same request kind; another kind gets the same answer
  // as no download.
  if (it == pending_.end() || it->second.request_kind != request_kind) return not_pending;
  it->second.waiters.insert(cid);
  return done;
}

uint32_t picture_cache::add_chunk(uint32_t image_id, const std::string& chunk, uint32_t number, uint32_t count) {
  auto it = pending_.find(image_id);
  if (it == pending_.end()) return not_pending;
  // Chunk 1 starts the data afresh, so nothing already held counts. Every chunk has passed the
  // test below, which keeps the held size within max_image_bytes and the subtraction from
  // wrapping.
  const size_t kept = number == 1 ? 0 : it->second.data.size();
  if (chunk.size() > max_image_bytes - kept) {
    LOG(LOG_ERRORS, "Picture %u exceeds %u bytes; its download is dropped", static_cast<unsigned>(image_id),
        static_cast<unsigned>(max_image_bytes));
    drop_pending(it);
    // The room that asked is not known here, so the id is removed from every room's list.
    for (auto& room : room_requests_) room.second.erase(image_id);
    return not_pending;
  }
  if (number == 1) {
    it->second.data = chunk;
  } else {
    it->second.data += chunk;
  }
  // With a count of 3, chunks 1 and 2 return added and chunk 3 returns done.
  return number == count ? done : added;
}

uint32_t picture_cache::complete_upload(uint32_t image_id, uint32_t room_id, uint32_t& request_kind, std::string& data,
                                        std::set<uint64_t>& waiters) {
  auto it = pending_.find(image_id);
  if (it == pending_.end()) return not_pending;
  request_kind = it->second.request_kind;
  // Data and waiters are moved out before the erase destroys them. Nothing enters images_ here,
  // and for an image that is not pending the output arguments stay untouched.
  data = std::move(it->second.data);
  waiters = std::move(it->second.waiters);
  pending_.erase(it);
  auto room = room_requests_.find(room_id);
  if (room != room_requests_.end()) room->second.erase(image_id);
  return done;
}

}  // namespace pls
