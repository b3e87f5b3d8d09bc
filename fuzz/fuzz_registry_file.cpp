// The registry's text file can be edited by hand or damaged: reading it must never crash, and what was
// read must survive a write and a second read unchanged.
#include "platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  registry_tree first = file_registry::parse(text);
  std::string written = file_registry::serialize(first);
  registry_tree second = file_registry::parse(written);
  if (file_registry::serialize(second) != written) std::abort();
  if (second.size() != first.size()) std::abort();
  return 0;
}

}  // namespace pls
