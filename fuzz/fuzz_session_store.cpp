// "session.dat" as the console's client manager reads it. Even inputs are taken as the file itself;
// odd inputs as the deciphered container, sealed here the way the store seals it, so the session
// records inside are reached too. Whatever the bytes, loading ends and every loaded session has a name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/client/client_mgr.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {

std::string folder() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_session_store_XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return std::string(made) + "/";
  }();
  return path;
}

std::string sealed(const std::string& plain) {
  uint8_t key[store_key_size];
  store_key_builder(default_store_key_text, key);
  crypto_context c;
  std::string digest, out;
  if (!c.set_cipher("bf-ecb", key, store_key_size) || !c.set_digest("sha1")) std::abort();
  if (!plain.empty() && c.digest(plain, digest)) c.encrypt(plain + digest, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string file = size % 2 == 0 ? in : sealed(in);
  if (!write_file_atomic(folder() + "session.dat", file, 0600)) return 0;
  client_mgr mgr(folder(), 0);
  std::vector<std::string> names;
  mgr.get_saved_session_names(names);
  for (const std::string& name : names) {
    session_info* s = nullptr;
    if (name.empty() || !mgr.get_saved_session(name, &s) || s->get_name() != name) std::abort();
    std::string again;
    if (!s->serialize(again)) std::abort();
    s->release();
  }
  return 0;
}

}  // namespace pls
