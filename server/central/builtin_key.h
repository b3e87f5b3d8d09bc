#pragma once
// The Central Server client's built-in public key and its raw transform. The key is a small one of
// ours (keys/central_builtin_public.der): the transform gives no secrecy. Any thread.
#include <string>

#include "engine/rsa_key.h"

namespace pls {

// The built-in key, DER RSAPublicKey (26 bytes).
const std::string& central_builtin_public_key();

// The raw public-key operation of the built-in key over the blob's blocks (rsa_key::raw_public): the
// transformed blocks that cover the blob's length, with that length; {empty, 0} when the key does not
// load or the blob holds fewer whole blocks than its length needs.
rsa_blob decode_with_builtin_public_key(const rsa_blob& blob);

}  // namespace pls
