// "pl_server.dat" as every server reads it at start from the machine-wide folder: whatever the bytes,
// the reader either refuses them with a reason or yields an identity of exactly 32 characters, which the
// id parser turns into four words without reading past it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_work_folder.h"
#include "server/identity/installation_identity.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = make_fuzz_work_folder("fuzz_installation_identity");
  save_fuzz_file(folder + identity_file_name, std::string(reinterpret_cast<const char*>(data), size));
  std::string text, error;
  if (!read_installation_identity(folder, text, error)) {
    if (error.empty() || !text.empty()) std::abort();
    return 0;
  }
  if (text.size() != server_id_text_length || !error.empty()) std::abort();
  uint32_t id[4];
  parse_server_id(text, id);
  return 0;
}

}  // namespace pls
