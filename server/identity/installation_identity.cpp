#include "server/identity/installation_identity.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/rsa_key.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {

// Every account's server reads the identity; only the installer writes it.
constexpr mode_t identity_file_mode = 0644;

// Writes `data` under a temporary name and links it to `path` only when `path` does not exist yet:
// a reader never sees half a file, and of two installers racing the first one's identity stays.
bool write_new_file(const std::string& path, const std::string& data) {
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, identity_file_mode);
  if (fd < 0) return false;
  // The umask of whoever runs the installer would narrow the mode and lock every other account out.
  bool ok = ::fchmod(fd, identity_file_mode) == 0;
  ok = ok && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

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

identity_result write_installation_identity(const std::string& common_folder, const std::string& private_key_der) {
  if (common_folder.empty()) return identity_result::no_folder;
  std::string target = common_folder + identity_file_name;
  // An existing identity is never replaced: rooms and caches are keyed by it.
  if (path_exists(target)) return identity_result::exists;
  identity_guid guid;
  if (!make_identity_guid(guid)) return identity_result::failed;
  std::string bytes = identity_file_bytes(identity_text(guid), private_key_der);
  if (bytes.empty()) return identity_result::failed;
  return write_new_file(target, bytes) ? identity_result::written : identity_result::failed;
}

uint8_t parse_hex_byte(const char* text) {
  uint8_t value = 0;
  for (int i = 0; i < 2 && text[i] != '\0'; ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      // The installer writes lower case; reading only upper case would give a different id silently.
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = static_cast<uint8_t>(value * 16 + digit);
  }
  return value;
}

void parse_server_id(const std::string& text, uint32_t id[4]) {
  for (int word = 0; word < 4; ++word) {
    uint32_t value = 0;
    for (int pair = 0; pair < 4; ++pair) {
      size_t at = static_cast<size_t>(word * 8 + pair * 2);
      char two[3] = {at < text.size() ? text[at] : '\0', at + 1 < text.size() ? text[at + 1] : '\0', '\0'};
      value = (value << 8) | parse_hex_byte(two);
    }
    id[word] = value;
  }
}

bool read_installation_identity(const std::string& folder, std::string& text, std::string& error) {
  text.clear();
  if (folder.empty()) {
    error = "the machine-wide data folder is not available";
    return false;
  }
  std::string path = folder + identity_file_name;
  std::string content;
  if (read_file(path, content, "rb") <= 0 || content.size() <= 4) {
    // The installer writes it once; a checkout has no installer, so say which step makes it there.
    error = "cannot read the installation identity " + path +
            " (the installer plug-in's update_root_config step writes it: in a checkout run scripts/run once, or "
            "build/tools/installer_host/installer_host build/migrate/libmigrate_pl50.so update_root_config)";
    return false;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(content.data());
  rsa_blob blob;
  blob.length = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                static_cast<uint32_t>(b[3]) << 24;
  blob.data = content.substr(4);
  rsa_key key;
  key.set_public_key(identity_public_key());
  if (!key.init_from_pub_key()) {
    error = "the built-in identity key is unusable";
    return false;
  }
  text = key.public_decrypt(blob);
  if (text.size() != server_id_text_length) {
    text.clear();
    error = "the installation identity " + path + " is not valid";
    return false;
  }
  return true;
}

}  // namespace pls
