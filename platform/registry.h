#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ranked_mutex.h"

namespace pls {

// A small hierarchical store of named values, standing where the system registry would: keys are paths
// such as "SOFTWARE\Pelorin\Pelorin Server" ("\" or "/" between parts; matched without regard to ASCII case),
// each holding named string, 32-bit number or byte-string values. Two roots: the current user's and the
// machine's. Every operation is one whole transaction; a failed one changes nothing.
// Implementations are safe to call from any thread; the file-backed one also between processes.

enum class registry_root { user, machine };

struct registry_value {
  enum class kind { string, dword, binary } type = kind::string;
  std::string bytes;    // string and binary values
  uint32_t number = 0;  // dword values
};

// Case-folded key path -> key, each holding case-folded value name -> value. Names keep the case they were
// first written with.
struct registry_key_data {
  std::string path;
  std::map<std::string, std::pair<std::string, registry_value>> values;
};
using registry_tree = std::map<std::string, registry_key_data>;

class registry {
 public:
  virtual ~registry() = default;

  // Setters create the key (and its parents' path) when missing. False on a bad key path or a storage failure.
  bool set_string(registry_root root, std::string_view key, std::string_view name, std::string_view value);
  bool set_dword(registry_root root, std::string_view key, std::string_view name, uint32_t value);
  bool set_binary(registry_root root, std::string_view key, std::string_view name, std::string_view bytes);

  // Nothing when the key or value is missing or holds another kind of value.
  std::optional<std::string> get_string(registry_root root, std::string_view key, std::string_view name);
  std::optional<uint32_t> get_dword(registry_root root, std::string_view key, std::string_view name);
  std::optional<std::string> get_binary(registry_root root, std::string_view key, std::string_view name);

  bool key_exists(registry_root root, std::string_view key);
  // True when the value is gone afterwards (also when it never existed).
  bool delete_value(registry_root root, std::string_view key, std::string_view name);
  // Removes the key, its values and every key below it. True when it is gone afterwards.
  bool delete_key(registry_root root, std::string_view key);

  // "a\\b//c\" -> "a\b\c"; empty when the path has no part, or a part is "." / ".." or holds a control byte.
  static std::string normalize_key(std::string_view key);

 protected:
  // Runs `change` on the root's tree; keeps the result only when `change` returns true (writing it back).
  virtual bool update(registry_root root, const std::function<bool(registry_tree&)>& change) = 0;
  // A copy of the root's tree; nothing when it cannot be read.
  virtual std::optional<registry_tree> snapshot(registry_root root) = 0;

 private:
  bool set_value(registry_root root, std::string_view key, std::string_view name, registry_value value);
  std::optional<registry_value> get_value(registry_root root, std::string_view key, std::string_view name);
};

// Kept in one text file per root ("registry.txt" in the root's folder), rewritten whole through a temporary
// file and a rename, with a lock file serialising writers of several processes.
class file_registry : public registry {
 public:
  file_registry(std::string user_folder, std::string machine_folder);

  // Folders from the environment: $PLS_REGISTRY_DIR + "user/" and + "machine/" when set; else
  // "pls-registry/" under the per-user and under the machine-wide application-data bases.
  static std::unique_ptr<file_registry> from_environment();

  const std::string& folder(registry_root root) const;

  // The file format, exposed for tests and tools.
  static std::string serialize(const registry_tree& tree);
  static registry_tree parse(std::string_view text);

 protected:
  bool update(registry_root root, const std::function<bool(registry_tree&)>& change) override;
  std::optional<registry_tree> snapshot(registry_root root) override;

 private:
  std::string user_folder_;
  std::string machine_folder_;
  ranked_mutex mutex_{lock_rank::registry};  // flock does not exclude threads that share one open file
};

// In-memory stand-in for tests; can be told to fail every write.
class memory_registry : public registry {
 public:
  void fail_writes(bool on) { fail_writes_ = on; }
  const registry_tree& tree(registry_root root) const { return root == registry_root::user ? user_ : machine_; }

 protected:
  bool update(registry_root root, const std::function<bool(registry_tree&)>& change) override;
  std::optional<registry_tree> snapshot(registry_root root) override;

 private:
  ranked_mutex mutex_{lock_rank::registry};
  registry_tree user_;
  registry_tree machine_;
  bool fail_writes_ = false;
};

}  // namespace pls
