#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/ranked_mutex.h"
#include "server/rooms/profile_record.h"

namespace pls {

class packet;

// The hash that travels with a profile to and from the Central Server: per byte (taken as signed),
// h ^= byte + 0x9E3779B9 + (h << 6) + (h >> 2), on 32-bit arithmetic from h = 0.
uint32_t profile_hash(const std::string& data);

// The latest profile packet of each room, in memory and in "pl_cache.prm" of the profile folder, with
// the hash of its bytes, so a room signing on again can skip a download the Central Server confirms.
// The file's records are scrambled with the installation's server id. Used by the rooms' Central Server
// clients (room server work thread) and the control server; one mutex guards the map and every write.
class profile_manager {
 public:
  static constexpr const char* file_name = "pl_cache.prm";
  // Records this long or longer stay in memory only.
  static constexpr uint32_t max_record = 16384;

  // `server_id` points to the installation's four 32-bit words (copied; null reads as zeros).
  profile_manager(const std::string& profile_folder, const uint32_t* server_id, uint32_t message_id);
  ~profile_manager();
  profile_manager(const profile_manager&) = delete;
  profile_manager& operator=(const profile_manager&) = delete;

  // Stores or replaces the profile of the room named in field 0, rewrites the file; the hash stored.
  uint32_t store_profile(const packet& profile);
  // True only when the room's profile is cached under `hash` and parses into `out`.
  bool find_profile(const std::string& room, uint32_t hash, packet& out);
  // Copies the cached profile's fields into `out`; leaves it untouched when none is usable.
  void get_profile(const std::string& room, room_profile_record& out);
  // Rewrites the file from the map.
  void save();

  // Number of cached profiles (for the start-up log line and tests).
  size_t size();
  const std::string& file_path() const { return path_; }

  struct cached_profile {
    uint32_t hash = 0;
    std::string data;  // the packet in layout 1
    bool operator==(const cached_profile&) const = default;
  };
  using profile_map = std::map<std::string, cached_profile>;

  // The file format, exposed for tests and the fuzzer. `key` is the 16 scrambling bytes.
  // Reads the records of a file's bytes into `out`; true when the file was damaged (a record cut short
  // or too long, which ends reading, or one that does not parse or carries another message id).
  static bool parse_file(const std::string& bytes, const unsigned char* key, uint32_t message_id, profile_map& out);
  // The bytes of a file holding every profile of 1 to max_record - 1 bytes; empty when there is none.
  static std::string build_file(const profile_map& profiles, const unsigned char* key);

 private:
  void load();
  void save_locked();
  bool parse_cached(const std::string& room, packet& out);

  std::string path_;
  unsigned char key_[16] = {};
  uint32_t message_id_;
  ranked_mutex mutex_{lock_rank::profile_cache};
  profile_map profiles_;
};

}  // namespace pls
