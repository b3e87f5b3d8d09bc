/*
 * Builds identity files for tests: the text is encrypted with a private RSA key from the source
 * tree, and the result is written behind a length prefix. Failure travels as an empty string and
 * becomes false in write_identity_file.
 */
#include "server/main/identity_testutil.h"

#include <cstdlib>
#include <fstream>

#include "engine/rsa_key.h"
#include "engine/utils.h"

namespace pls {

std::string identity_private_key() {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  std::string root = source != nullptr ? source : ".";
  std::string der;
  if (read_file(root + "/keys/identity_private.der", der, "rb") <= 0) return std::string();
  return der;
}

std::string make_identity_file_bytes(const std::string& text) {
  rsa_key key;
  key.set_private_key(identity_private_key());
  if (!key.init_from_priv_key()) return std::string();
  rsa_blob blob = key.private_encrypt(text);
  std::string out;
  // Lowest byte first: a length of 256 is stored as 00 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((blob.length >> (8 * i)) & 0xff));
  return out + blob.data;
}

bool write_identity_file(const std::string& folder, const std::string& text) {
  std::string bytes = make_identity_file_bytes(text);
  if (bytes.empty()) return false;
  // The name is appended directly, so `folder` must end in "/".
  std::ofstream file(folder + "pl_server.dat", std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace pls
