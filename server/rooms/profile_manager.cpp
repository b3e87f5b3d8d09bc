/*
 * Keeps each room's latest profile packet in a map keyed by the upper-cased room name and mirrors
 * that map to one file. Construction reads the file through parse_file and writes it back only
 * when damage was found; after that, each store_profile rebuilds the whole file through
 * build_file. Lookups are answered from the map alone, by parsing the stored bytes into a packet
 * again. Public calls that reach the map take mutex_, while save_locked and parse_cached rely on
 * their caller for it.
 */
#include "server/rooms/profile_manager.h"

#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/profile_fields.h"

namespace pls {

namespace {

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads a little-endian u32 at `pos`; false when fewer than 4 bytes remain.
bool get_u32(const std::string& in, size_t& pos, uint32_t& v) {
  // The subtraction is unsigned, so it needs pos never to pass the end; pos moves only after a
  // check has shown that the bytes are there.
  if (in.size() - pos < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

// XOR with the server id's bytes, starting again at byte 0 for every record; its own inverse.
void scramble(std::string& data, const unsigned char* key) {
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ key[i % 16]);
}

}  // namespace

uint32_t profile_hash(const std::string& data) {
  uint32_t h = 0;
  for (char c : data) {
    // The step through signed char extends the sign: byte 0xFF becomes 0xFFFFFFFF, so from h = 0
    // the sum wraps to 0x9E3779B8. Plain unsigned widening would change the hash of data with
    // bytes from 0x80 up.
    uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    h ^= byte + 0x9E3779B9u + (h << 6) + (h >> 2);
  }
  return h;
}

profile_manager::profile_manager(const std::string& profile_folder, const uint32_t* server_id, uint32_t message_id)
    : message_id_(message_id) {
  path_ = profile_folder;
  if (!path_.empty() && path_.back() != '/' && path_.back() != '\\') path_ += '/';
  path_ += file_name;
  if (server_id) {
    // Each word gives its low byte first, so bits 8 to 15 of word 1 land in key_[5]. Another order
    // would leave existing files unreadable.
    for (int w = 0; w < 4; ++w)
      for (int b = 0; b < 4; ++b) key_[w * 4 + b] = static_cast<unsigned char>((server_id[w] >> (8 * b)) & 0xFF);
  }
  // Needs path_ and key_ complete. It may end in save_locked without the mutex, since no other
  // thread can have the object during construction.
  load();
  LOG(LOG_MAIN, "Launching profile manager (%d profiles loaded)", static_cast<int>(profiles_.size()));
}

profile_manager::~profile_manager() { LOG(LOG_MAIN, "Profile manager stopped"); }

void profile_manager::load() {
  std::string bytes;
  if (read_file(path_, bytes, "rb") < 0) return;
  if (parse_file(bytes, key_, message_id_, profiles_)) save_locked();
}

bool profile_manager::parse_file(const std::string& bytes, const unsigned char* key, uint32_t message_id,
                                 profile_map& out) {
  size_t pos = 0;
  uint32_t count = 0;
  // Too few bytes for a count, or a count of 0, is not reported as damage, so load leaves such a
  // file alone.
  if (!get_u32(bytes, pos, count) || count == 0) return false;
  bool damaged = false;
  // The count is only trusted as far as the records really present carry it.
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t hash = 0, length = 0;
    if (!get_u32(bytes, pos, hash)) break;  // ends at a record boundary: not damage
    // A length that cannot be right also hides where the next record starts, so reading ends here
    // instead of skipping on.
    if (!get_u32(bytes, pos, length) || length >= max_record || bytes.size() - pos < length) {
      damaged = true;
      break;
    }
    std::string data = bytes.substr(pos, length);
    pos += length;
    scramble(data, key);
    packet p;
    if (!p.parse(data) || p.id != message_id) {
      // The length held and pos already stands at the next record, so a bad record costs only
      // itself.
      damaged = true;
      continue;
    }
    // The hash is taken from the file, not computed again. A later record with the same
    // upper-cased name replaces an earlier one.
    out[to_upper_ascii(p.get_field(room_profile_field::room_name).get_string())] = cached_profile{hash, p.serialize()};
  }
  return damaged;
}

std::string profile_manager::build_file(const profile_map& profiles, const unsigned char* key) {
  std::string records;
  uint32_t count = 0;
  for (const auto& [name, profile] : profiles) {
    const size_t length = profile.data.size();
    // Skipped profiles are not counted, which is why the count is put in front only after the
    // loop.
    if (length < 1 || length >= max_record) continue;
    ++count;
    put_u32(records, profile.hash);
    put_u32(records, static_cast<uint32_t>(length));
    std::string data = profile.data;
    scramble(data, key);
    records += data;
  }
  if (count == 0) return std::string();  // an empty cache is a file of no bytes at all
  std::string out;
  put_u32(out, count);
  return out + records;
}

void profile_manager::save() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  save_locked();
}

// The profiles carry the rooms' account passwords, and the scrambling key is no secret.
void profile_manager::save_locked() { write_file_atomic(path_, build_file(profiles_, key_), 0600); }

// The hash covers the serialized bytes, in which the room name keeps its own spelling; only the
// map key is upper-cased. The result of the write is not looked at, so the profile is cached and
// its hash returned even when the file cannot be written.
uint32_t profile_manager::store_profile(const packet& profile) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  std::string key = to_upper_ascii(profile.get_field(room_profile_field::room_name).get_string());
  cached_profile entry;
  entry.data = profile.serialize();
  entry.hash = profile_hash(entry.data);
  profiles_[key] = entry;
  save_locked();
  return entry.hash;
}

// The caller must hold mutex_.
bool profile_manager::parse_cached(const std::string& room, packet& out) {
  auto it = profiles_.find(to_upper_ascii(room));
  if (it == profiles_.end()) return false;
  return out.parse(it->second.data);
}

bool profile_manager::find_profile(const std::string& room, uint32_t hash, packet& out) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = profiles_.find(to_upper_ascii(room));
  if (it == profiles_.end() || it->second.hash != hash) return false;
  return out.parse(it->second.data);
}

void profile_manager::get_profile(const std::string& room, room_profile_record& out) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  // Parsing goes into a local packet, so an unknown room or a failed parse returns before any
  // field of out is changed.
  packet p;
  if (!parse_cached(room, p)) return;
  namespace field = room_profile_field;
  out.password = p.get_field(field::password).get_string();
  out.email = p.get_field(field::email).get_string();
  out.homepage = p.get_field(field::homepage).get_string();
  out.comment = p.get_field(field::comment).get_string();
  out.extensions = p.get_field(field::extensions).get_u32();
  out.country_code = p.get_field(field::country_code).get_string();
}

size_t profile_manager::size() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return profiles_.size();
}

}  // namespace pls
