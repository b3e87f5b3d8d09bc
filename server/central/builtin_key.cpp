/*
 * Applies the built-in key's raw transform, loading the key anew on each call.
 */
#include "server/central/builtin_key.h"

namespace pls {

rsa_blob decode_with_builtin_public_key(const rsa_blob& blob) {
  rsa_key key;
  key.set_public_key(central_builtin_public_key());
  if (!key.init_from_pub_key()) return rsa_blob{};
  return key.raw_public(blob);
}

}  // namespace pls
