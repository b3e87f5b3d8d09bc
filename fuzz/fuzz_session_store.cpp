// "session.dat" as the console reads it. Even inputs are taken as the file itself; odd inputs as the
// deciphered container, sealed here the way the store seals it, so the session records inside are
// reached too. Whatever the bytes, reading ends and every rebuilt session has a name and saves again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/client/session_info.h"
#include "console/client/session_store.h"
#include "console/client/store_key.h"

#include "fuzz/fuzz_store_cipher.h"

namespace pls {

namespace {

crypto_context& store_cipher() {
  static crypto_context cipher;
  return cipher;
}

}  // namespace

// The cipher is set up, and used once, before the first input: OpenSSL allocates its tables on first use and
// keeps them, which the leak check would otherwise charge to whichever input came first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_store_cipher_provider();
  crypto_context& cipher = store_cipher();
  if (!set_up_store_cipher(cipher, default_store_key_text)) std::abort();
  std::string sealed, plain, digest;
  if (!cipher.digest("warm-up", digest) || !cipher.encrypt("warm-up" + digest, sealed) ||
      !cipher.decrypt(sealed, plain))
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crypto_context& cipher = store_cipher();
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string file = in;
  if (size % 2 == 1) {
    std::string digest;
    if (!cipher.digest(in, digest) || !cipher.encrypt(in + digest, file)) std::abort();
  }
  std::vector<std::string> records;
  if (open_store(cipher, file, records) != store_loaded) return 0;
  int32_t id = 1;
  for (const std::string& record : records) {
    session_info* rebuilt = nullptr;
    if (!session_info::deserialize(record, id++, &rebuilt)) continue;
    std::unique_ptr<session_info> session(rebuilt);
    std::string again;
    if (session->get_name().empty() || !session->serialize(again)) std::abort();
  }
  return 0;
}

}  // namespace pls
