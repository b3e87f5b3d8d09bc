// Stored secrets come from configuration files that people edit: any text must be refused or
// deciphered without a crash, and whatever deciphers must encipher and decipher back to itself.
// Inputs starting with "P" are taken as plain texts instead, for the round trip the other way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/secret_value.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string plain;
  if (!input.empty() && input[0] == 'P') {
    plain = input.substr(1);
    if (plain.find('\0') != std::string::npos) {
      std::string out = "unchanged";
      if (secret_encrypt(plain, out) || out != "unchanged") abort();
      return 0;
    }
  } else {
    std::string out = "unchanged";
    if (!secret_decrypt(input, out)) {
      // A refused text leaves the output alone; one that deciphers to nothing empties it.
      if (out != "unchanged" && !out.empty()) abort();
      return 0;
    }
    if (out.size() > input.size() / 2) abort();
    plain = out;
  }
  std::string hex;
  if (!secret_encrypt(plain, hex)) abort();
  if (hex.size() != (plain.empty() ? 0 : 32 * ((plain.size() + 2 + 15) / 16))) abort();
  std::string back;
  bool readable = hex.size() <= 8095;
  if (secret_decrypt(hex, back) != readable) {
    if (!plain.empty()) abort();
  }
  if (readable && back != plain) abort();
  return 0;
}

}  // namespace pls
