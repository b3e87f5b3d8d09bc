#pragma once
#include <string>

namespace pls {

// The bytes of a commands.inc for a description text: the length of the text's Base64 form (u32, little
// endian), then the blocks of the raw private-key transform. False when the key does not decode or the
// text is empty. Used by tools/mkcommands and by tests; any thread.
bool encipher_commands(const std::string& text, const std::string& private_key_der, std::string& out);

}  // namespace pls
