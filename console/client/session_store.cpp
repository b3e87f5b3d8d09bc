// The saved-session store "session.dat": the saved sessions as one tagged packet {1 count, 2.. one
// serialized session each, in name order}, followed by its SHA-1 digest, enciphered with Blowfish-ECB.
// An empty file stands for no saved session.
#include <algorithm>
#include <cstdio>

#include "console/client/client_mgr.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {
constexpr uint32_t store_file_mode = 0600;
constexpr const char* kept_store_suffix = ".bad";
constexpr int32_t field_count = 1;
constexpr int32_t field_first_session = 2;
}  // namespace

int32_t client_mgr::read_store_file(std::vector<std::string>& records) {
  const std::optional<std::string> file = read_whole_file(store_path_);
  if (!file) return store_not_found;
  std::string plain;
  if (!store_cipher_->decrypt(*file, plain)) return store_not_deciphered;
  const uint32_t digest_size = store_cipher_->digest_size();
  if (plain.size() <= digest_size) return store_not_deciphered;
  const size_t body = plain.size() - digest_size;
  if (!store_cipher_->verify_digest(plain.data(), static_cast<uint32_t>(body), plain.data() + body, digest_size))
    return store_not_deciphered;
  plain.resize(body);
  packet container;
  if (!container.parse(plain)) return store_not_found;
  // The count is trusted only as far as the fields present.
  const int64_t present = container.fields.empty() ? 0 : container.fields.rbegin()->first - 1;
  const int64_t count = std::min<int64_t>(container.get_field(field_count).get_u32(), present);
  for (int64_t i = 0; i < count; ++i)
    records.push_back(container.get_field(static_cast<int32_t>(field_first_session + i)).value);
  return store_loaded;
}

int32_t client_mgr::load_store() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!saved_.empty()) {
    saved_.begin()->second->set_name("");
    saved_.begin()->second->release();
    saved_.erase(saved_.begin());
  }
  if (!store_cipher_) return store_not_deciphered;
  std::vector<std::string> records;
  const int32_t result = read_store_file(records);
  if (result != store_loaded) {
    // Nothing to lose in an empty file; anything else may be the user's sessions under another key.
    const std::optional<std::string> file = read_whole_file(store_path_);
    keep_unreadable_store_ = path_exists(store_path_) && (!file || !file->empty());
    return result;
  }
  for (const std::string& record : records) {
    session_info* rebuilt = nullptr;
    const int32_t id = next_id_++;  // used up even by a record that does not rebuild
    if (!session_info::deserialize(record, id, &rebuilt)) continue;
    std::unique_ptr<session_info> session(rebuilt);
    if (!saved_.emplace(session->get_name(), session.get()).second) continue;
    active_.emplace(id, std::move(session));
  }
  saved_changed_ = false;
  return store_loaded;
}

int32_t client_mgr::save_store() {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_store();
}

int32_t client_mgr::write_store() {
  if (!store_cipher_) return store_not_enciphered;
  if (keep_unreadable_store_) {
    if (!saved_changed_) return store_kept_unreadable;
    if (std::rename(store_path_.c_str(), (store_path_ + kept_store_suffix).c_str()) != 0) return store_not_written;
    LOG(LOG_MAIN, "Control client: unreadable store file kept as %s%s", store_path_.c_str(), kept_store_suffix);
    keep_unreadable_store_ = false;
  }
  packet container;
  int32_t index = field_first_session;
  for (const auto& [name, session] : saved_) {
    std::string record;
    if (session->serialize(record)) container.add(index++, std::move(record));
  }
  if (index == field_first_session)
    return write_file_atomic(store_path_, "", store_file_mode) ? store_written : store_not_written;

  container.add(field_count, static_cast<uint32_t>(index - field_first_session));
  std::string plain = container.serialize();
  std::string digest, sealed;
  if (!store_cipher_->digest(plain, digest)) return store_not_enciphered;
  plain += digest;
  if (!store_cipher_->encrypt(plain, sealed)) return store_not_enciphered;
  return write_file_atomic(store_path_, sealed, store_file_mode) ? store_written : store_not_written;
}

}  // namespace pls
