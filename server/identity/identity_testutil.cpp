/*
 * Makes identity files for tests with the installer's own identity_file_bytes, so a caller can
 * choose the text, even one of a wrong length. An unusable key yields empty bytes, which
 * write_identity_file turns into false before it opens the file.
 */
#include "server/identity/identity_testutil.h"

#include <cstdlib>
#include <fstream>

#include "engine/utils.h"
#include "server/identity/installation_identity.h"

namespace pls {

std::string identity_private_key() {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  // Without the variable the key is looked for under the working directory.
  std::string root = source != nullptr ? source : ".";
  std::string der;
  if (read_file(root + "/keys/identity_private.der", der, "rb") <= 0) return std::string();
  return der;
}

std::string make_identity_file_bytes(const std::string& text) {
  return identity_file_bytes(text, identity_private_key());
}

bool write_identity_file(const std::string& folder, const std::string& text) {
  std::string bytes = make_identity_file_bytes(text);
  if (bytes.empty()) return false;
  std::ofstream file(folder + identity_file_name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace pls
