#include "migrate/root_config.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/config_file.h"
#include "engine/rsa_key.h"
#include "engine/utils.h"
#include "migrate/install_log.h"
#include "platform/atomic_file.h"

namespace pls {

std::string normalize_folder(const std::string& folder) {
  std::string out = folder;
  size_t first = out.find_first_not_of("\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = out.find_last_not_of("\r\n");
  out = out.substr(first, last - first + 1);
  for (char& c : out)
    if (c == '\\') c = '/';
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool create_root_config_in(const std::string& install_folder, const std::string& data_folder) {
  if (data_folder.empty()) return false;
  std::string target = data_folder + root_config_name;
  std::string source = normalize_folder(install_folder) + root_config_sample_name;
  copy_result copied = copy_new_file(source, target, 0600);
  if (copied == copy_result::no_source) {
    install_log(data_folder, std::string(root_config_name) + " not created: no sample " + source);
    return false;
  }
  if (copied == copy_result::failed) {
    install_log(data_folder, std::string(root_config_name) + " not created: cannot copy " + source);
    return false;
  }

  config_file2 store;
  store.open(target, false);
  store.set_bool("rotate_logs", true);
  store.set_int("console_log_level", 0);
  store.set_int("log_level", 0);
  store.save();
  if (store.dirty()) install_log(data_folder, "cannot write " + target);
  return !store.dirty();
}

namespace {

// Writes `data` under a temporary name and links it to `path` only when `path` does not exist yet:
// a reader never sees half a file, and of two installers racing the first one's identity stays.
bool write_new_file(const std::string& path, const std::string& data, unsigned mode) {
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode asked for, whatever the umask: tighter would hide the file from its reader.
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

copy_result copy_new_file(const std::string& from, const std::string& to, unsigned mode) {
  if (path_exists(to)) return copy_result::exists;
  std::optional<std::string> data = read_whole_file(from);
  if (!data) return path_exists(from) ? copy_result::failed : copy_result::no_source;
  if (write_new_file(to, *data, mode)) return copy_result::copied;
  return path_exists(to) ? copy_result::exists : copy_result::failed;
}

bool make_identity_guid(identity_guid& out) {
  uint8_t bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  out.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  out.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) and the standard variant, as a generated GUID carries them.
  out.data3 = static_cast<uint16_t>(((bytes[6] & 0x0f) | 0x40) << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) out.data4[i] = bytes[8 + i];
  out.data4[0] = static_cast<uint8_t>((out.data4[0] & 0x3f) | 0x80);
  return true;
}

std::array<uint32_t, 4> identity_words(const identity_guid& g) {
  auto word = [&](int at) {
    return uint32_t(g.data4[at]) << 24 | uint32_t(g.data4[at + 1]) << 16 | uint32_t(g.data4[at + 2]) << 8 |
           g.data4[at + 3];
  };
  return {g.data1, uint32_t(g.data2) << 16 | g.data3, word(0), word(4)};
}

std::string identity_text(const identity_guid& guid) {
  std::array<uint32_t, 4> w = identity_words(guid);
  return string_format("%08x%08x%08x%08x", w[0], w[1], w[2], w[3]);
}

std::string identity_file_bytes(const std::string& text, const std::string& private_key_der) {
  rsa_key key;
  key.set_private_key(private_key_der);
  if (!key.init_from_priv_key()) return std::string();
  rsa_blob blob = key.private_encrypt(text);
  if (blob.data.empty()) return std::string();
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((blob.length >> (8 * i)) & 0xff));
  return out + blob.data;
}

identity_result update_root_config_in(const std::string& common_folder, const std::string& private_key_der) {
  if (common_folder.empty()) return identity_result::no_folder;
  std::string target = common_folder + identity_name;
  // An existing identity is never replaced: rooms and caches are keyed by it.
  if (path_exists(target)) return identity_result::exists;
  identity_guid guid;
  if (!make_identity_guid(guid)) return identity_result::failed;
  std::string bytes = identity_file_bytes(identity_text(guid), private_key_der);
  if (bytes.empty()) return identity_result::failed;
  // Every account's server reads it.
  return write_new_file(target, bytes, 0644) ? identity_result::written : identity_result::failed;
}

}  // namespace pls
