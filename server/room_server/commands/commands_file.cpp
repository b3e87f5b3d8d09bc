/*
 * Packs a command description in the layout that commands_manager_proto::load unpacks with the
 * matching public key; out is left untouched when it returns false.
 */
#include "server/room_server/commands/commands_file.h"

#include "engine/rsa_key.h"

namespace pls {

bool encipher_commands(const std::string& text, const std::string& private_key_der, std::string& out) {
  rsa_key key;
  key.set_private_key(private_key_der);
  if (!key.init_from_priv_key()) return false;
  rsa_blob blob = key.private_encrypt(text);
  if (blob.data.empty()) return false;
  out.clear();
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((blob.length >> shift) & 0xff));
  out += blob.data;
  return true;
}

}  // namespace pls
