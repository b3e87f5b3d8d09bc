#pragma once
// Test helper: installation identity files made with the project's identity private key (keys/).
#include <string>

namespace pls {

// The private half from $PLS_SOURCE_DIR/keys/ (empty when it cannot be read).
std::string identity_private_key();
// The bytes of a "pl_server.dat" whose deciphered text is `text`; empty when the key is unusable.
std::string make_identity_file_bytes(const std::string& text);
// Writes `folder` + "pl_server.dat" holding `text` (normally 32 hexadecimal characters).
bool write_identity_file(const std::string& folder, const std::string& text);

}  // namespace pls
