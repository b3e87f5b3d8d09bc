/*
 * Keeps a tree of keys and named values per root and gives typed access to it. The typed setters
 * and the deletes all go through update, which hands a change function a tree and stores the
 * result; the getters and key_exists read from a snapshot, a separate copy. Paths are normalized
 * first, then folded for use as map keys, while the first spelling is kept beside the data. The
 * file version reads, changes and rewrites a whole text file under a mutex and a file lock; the
 * memory version does the same on a copied tree.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/ranked_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace pls {

namespace {

constexpr const char* data_file_name = "registry.txt";
constexpr const char* lock_file_name = "registry.lock";

// Folds only A to Z and does not depend on the locale; bytes of non-ASCII characters pass
// unchanged. Every lookup or insert in the tree's maps must use folded text, or it misses entries.
std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Covers what gives the file its structure: line ends, "=", the brackets, and "%" itself. The
// parameter is unsigned so that bytes from 0x80 up are not taken as negative and thus below 0x20.
bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']'; }

// Writes each such byte as "%" and two hex digits: "=" is 0x3D, so the high half gives 3, the low
// half 13, and the result is "%3D".
std::string escape(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (needs_escape(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts both cases of letter and returns -1 for anything else, which callers must test before
// combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits is taken as it is, so a damaged line still reads.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// All or nothing: an odd length or one bad digit rejects the whole text. Empty text gives an empty
// byte string, so an empty binary value survives a round trip.
std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Reads a type letter, a colon and a body, as format_value writes them: "d:42" gives the number
// 42. Nothing is returned for an unknown letter or a malformed number or hex body, and parse then
// skips the line.
std::optional<registry_value> parse_value(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return std::nullopt;
  std::string_view body = text.substr(2);
  registry_value v;
  switch (text[0]) {
    case 's':
      v.type = registry_value::kind::string;
      v.bytes = unescape(body);
      return v;
    case 'd': {
      // Ten digits are enough for 4294967295, the largest 32-bit value. The limit also keeps the
      // 64-bit sum from overflowing, so the range check after the loop can be relied on:
      // 9999999999 still fits and is then refused.
      if (body.empty() || body.size() > 10) return std::nullopt;
      uint64_t n = 0;
      for (char c : body) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      if (n > 0xFFFFFFFFull) return std::nullopt;
      v.type = registry_value::kind::dword;
      v.number = static_cast<uint32_t>(n);
      return v;
    }
    case 'b': {
      auto bytes = from_hex(body);
      if (!bytes) return std::nullopt;
      v.type = registry_value::kind::binary;
      v.bytes = std::move(*bytes);
      return v;
    }
    default: return std::nullopt;
  }
}

// The counterpart of parse_value; a new kind needs a case in both. Only strings are escaped, since
// digits and hex cannot contain a character that matters to the file format.
std::string format_value(const registry_value& v) {
  switch (v.type) {
    case registry_value::kind::string: return "s:" + escape(v.bytes);
    case registry_value::kind::dword: return "d:" + std::to_string(v.number);
    case registry_value::kind::binary: return "b:" + to_hex(v.bytes);
  }
  return {};
}

// Holds an exclusive lock on the root's lock file for as long as it lives.
class file_lock {
 public:
  // Waits until no one else holds the lock; ok() must be checked afterwards, as a failed open or
  // flock leaves no lock. O_NOFOLLOW refuses a symbolic link as the lock file, and O_CLOEXEC keeps
  // a program started meanwhile from inheriting the descriptor and with it the lock. The mode
  // matters only when the file is created.
  file_lock(const std::string& path, unsigned mode) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~file_lock() {
    // Closing the descriptor releases the flock. The lock file itself stays for the next writer.
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string registry::normalize_key(std::string_view key) {
  std::string out;
  size_t i = 0;
  // After the last part, end is the size and i moves one past it, which ends the loop. With a
  // trailing separator i equals the size once, giving an empty part that is skipped.
  while (i <= key.size()) {
    size_t end = key.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = key.size();
    std::string_view part = key.substr(i, end - i);
    if (!part.empty()) {
      // One bad part empties the whole result, which callers treat as a failure; the part is not
      // just dropped, as that would name a different key.
      if (part == "." || part == "..") return {};
      for (unsigned char c : part)
        if (c < 0x20 || c == 0x7f) return {};
      if (!out.empty()) out += '\\';
      out += part;
    }
    i = end + 1;
  }
  return out;
}

bool registry::set_value(registry_root root, std::string_view key, std::string_view name, registry_value value) {
  std::string path = normalize_key(key);
  if (path.empty()) return false;
  std::string value_name(name);
  return update(root, [&](registry_tree& tree) {
    // Creates the key when it is missing. An existing one keeps its spelling: after "Foo", a write
    // to "FOO" changes the same entry and leaves "Foo" as its path.
    registry_key_data& k = tree[fold(path)];
    if (k.path.empty()) k.path = path;
    auto& slot = k.values[fold(value_name)];
    if (slot.first.empty()) slot.first = value_name;
    slot.second = value;
    return true;
  });
}

// Returns a copy taken from a snapshot, so later writes do not affect it. A bad path, an
// unreadable store, a missing key and a missing value all look the same to the caller.
std::optional<registry_value> registry::get_value(registry_root root, std::string_view key, std::string_view name) {
  std::string path = normalize_key(key);
  if (path.empty()) return std::nullopt;
  auto tree = snapshot(root);
  if (!tree) return std::nullopt;
  auto k = tree->find(fold(path));
  if (k == tree->end()) return std::nullopt;
  auto v = k->second.values.find(fold(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

bool registry::set_string(registry_root root, std::string_view key, std::string_view name, std::string_view value) {
  registry_value v;
  v.type = registry_value::kind::string;
  v.bytes = value;
  return set_value(root, key, name, std::move(v));
}

bool registry::set_dword(registry_root root, std::string_view key, std::string_view name, uint32_t value) {
  registry_value v;
  v.type = registry_value::kind::dword;
  v.number = value;
  return set_value(root, key, name, std::move(v));
}

bool registry::set_binary(registry_root root, std::string_view key, std::string_view name, std::string_view bytes) {
  registry_value v;
  v.type = registry_value::kind::binary;
  v.bytes = bytes;
  return set_value(root, key, name, std::move(v));
}

std::optional<std::string> registry::get_string(registry_root root, std::string_view key, std::string_view name) {
  auto v = get_value(root, key, name);
  // No conversion between kinds: a dword 5 is not returned as the string "5".
  if (!v || v->type != registry_value::kind::string) return std::nullopt;
  return v->bytes;
}

std::optional<uint32_t> registry::get_dword(registry_root root, std::string_view key, std::string_view name) {
  auto v = get_value(root, key, name);
  if (!v || v->type != registry_value::kind::dword) return std::nullopt;
  return v->number;
}

std::optional<std::string> registry::get_binary(registry_root root, std::string_view key, std::string_view name) {
  auto v = get_value(root, key, name);
  if (!v || v->type != registry_value::kind::binary) return std::nullopt;
  return v->bytes;
}

bool registry::key_exists(registry_root root, std::string_view key) {
  std::string path = normalize_key(key);
  if (path.empty()) return false;
  auto tree = snapshot(root);
  return tree && tree->count(fold(path)) > 0;
}

bool registry::delete_value(registry_root root, std::string_view key, std::string_view name) {
  std::string path = normalize_key(key);
  if (path.empty()) return false;
  std::string folded_name = fold(name);
  return update(root, [&](registry_tree& tree) {
    auto k = tree.find(fold(path));
    // A missing key or value is no failure, so the update still goes through. The key stays even
    // when its last value is removed.
    if (k != tree.end()) k->second.values.erase(folded_name);
    return true;
  });
}

bool registry::delete_key(registry_root root, std::string_view key) {
  std::string path = normalize_key(key);
  if (path.empty()) return false;
  std::string folded = fold(path);
  // The closing separator limits the match to real descendants: deleting "a\b" takes "a\b\c" but
  // leaves "a\bc".
  std::string below = folded + "\\";
  return update(root, [&](registry_tree& tree) {
    // The step forward is inside the loop because erase invalidates the current iterator and
    // returns the next one.
    for (auto it = tree.begin(); it != tree.end();) {
      if (it->first == folded || it->first.rfind(below, 0) == 0)
        it = tree.erase(it);
      else
        ++it;
    }
    return true;
  });
}

// --- file_registry ---

file_registry::file_registry(std::string user_folder, std::string machine_folder)
    : user_folder_(with_slash(std::move(user_folder))), machine_folder_(with_slash(std::move(machine_folder))) {}

// The variable overrides both roots at once. Otherwise an empty base is passed on as "", not as a
// bare "pls-registry/", which would be relative to the working directory.
std::unique_ptr<file_registry> file_registry::from_environment() {
  std::string dir = env_value("PLS_REGISTRY_DIR");
  if (!dir.empty()) {
    dir = with_slash(dir);
    return std::make_unique<file_registry>(dir + "user/", dir + "machine/");
  }
  std::string user = local_app_data_base();
  std::string machine = common_app_data_base();
  return std::make_unique<file_registry>(user.empty() ? "" : user + "pls-registry/",
                                         machine.empty() ? "" : machine + "pls-registry/");
}

const std::string& file_registry::folder(registry_root root) const {
  return root == registry_root::user ? user_folder_ : machine_folder_;
}

// Writes a "[path]" line for each key, then its "name=value" lines, using the kept spellings. The
// maps are sorted by folded name, so equal trees give equal text. A key without values still gets
// its line and so survives.
std::string file_registry::serialize(const registry_tree& tree) {
  std::string out;
  for (const auto& [folded, key] : tree) {
    out += "[" + escape(key.path) + "]\n";
    for (const auto& [folded_name, named] : key.values)
      out += escape(named.first) + "=" + format_value(named.second) + "\n";
  }
  return out;
}

// Skips what it cannot understand instead of failing, so one damaged line costs only itself, or
// its key's values if it is a header. Lines skipped here are absent from the tree and thus from
// the next rewrite.
registry_tree file_registry::parse(std::string_view text) {
  registry_tree tree;
  registry_key_data* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Accepts CR LF line ends. A CR that belongs to a value is stored as "%0D" and is not
    // affected.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Reset before the header is checked, so values under a damaged header are dropped and do
      // not land in the key before it.
      current = nullptr;
      // Also stops a line of just "[", so the line has at least two characters when size() - 2 is
      // computed.
      if (line.back() != ']') continue;
      std::string path = normalize_key(unescape(line.substr(1, line.size() - 2)));
      if (path.empty()) continue;
      // The pointer stays valid while more keys are added, since a std::map does not move its
      // elements. A repeated header continues the same key.
      current = &tree[fold(path)];
      if (current->path.empty()) current->path = path;
      continue;
    }
    // The first "=" is the divider, because one inside a name is written as "%3D".
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    auto value = parse_value(line.substr(eq + 1));
    if (!value) continue;
    std::string name = unescape(line.substr(0, eq));
    // For a name that appears twice, the first spelling and the last value are kept.
    auto& slot = current->values[fold(name)];
    if (slot.first.empty()) slot.first = name;
    slot.second = std::move(*value);
  }
  return tree;
}

std::optional<registry_tree> file_registry::snapshot(registry_root root) {
  const std::string& dir = folder(root);
  if (dir.empty()) return std::nullopt;
  // Writers rename whole files into place, so a reader needs no lock.
  auto text = read_whole_file(dir + data_file_name);
  // A missing file is an empty registry; a file that exists but cannot be read gives nothing.
  if (!text) return path_exists(dir + data_file_name) ? std::nullopt : std::optional<registry_tree>(registry_tree{});
  return parse(*text);
}

bool file_registry::update(registry_root root, const std::function<bool(registry_tree&)>& change) {
  const std::string& dir = folder(root);
  if (dir.empty()) return false;
  unsigned file_mode = root == registry_root::user ? 0600 : 0644;
  // Comes before the locks because the lock file lives in this folder. The user's root is private
  // to its owner, while the machine's can be read by others.
  if (!make_folders(dir, root == registry_root::user ? 0700 : 0755)) return false;
  std::lock_guard<ranked_mutex> guard(mutex_);
  // Taken before the data file is read and held until the new one is in place. Reading earlier
  // would let another process write in between, and its change would be lost. On return it is
  // released before the mutex.
  file_lock lock(dir + lock_file_name, file_mode);
  if (!lock.ok()) return false;
  registry_tree tree;
  if (auto text = read_whole_file(dir + data_file_name))
    tree = parse(*text);
  else if (path_exists(dir + data_file_name))
    return false;  // present but unreadable: never overwrite what we could not read
  // The tree is a local copy, so stopping here leaves the file as it was.
  if (!change(tree)) return false;
  return write_file_atomic(dir + data_file_name, serialize(tree), file_mode);
}

// --- memory_registry ---

bool memory_registry::update(registry_root root, const std::function<bool(registry_tree&)>& change) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  if (fail_writes_) return false;
  // The change works on a copy that replaces the stored tree only on success, so a refused change
  // leaves no trace, as with the file version.
  registry_tree copy = root == registry_root::user ? user_ : machine_;
  if (!change(copy)) return false;
  (root == registry_root::user ? user_ : machine_) = std::move(copy);
  return true;
}

std::optional<registry_tree> memory_registry::snapshot(registry_root root) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  // Copied while the mutex is held, so the caller can read the result without a lock. Unlike the
  // file version, this one always has a tree to return.
  return root == registry_root::user ? user_ : machine_;
}

}  // namespace pls
