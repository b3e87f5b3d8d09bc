// Layout-1 reader: whatever it keeps must serialize back into bytes that read the same.
#include <cstdint>
#include <cstdlib>

#include "engine/packet.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packet p;
  bool ok = p.parse(data, static_cast<uint32_t>(size));
  if (!ok) {
    if (size >= 4 || !p.fields.empty()) abort();
    return 0;
  }
  size_t stored = 0;
  for (const auto& [index, field] : p.fields) {
    if (field.index != index || field.value.empty()) abort();
    stored += 8 + field.value.size();
  }
  if (stored + 4 > size) abort();  // never holds more than the input carried
  packet again;
  if (!again.parse(p.serialize()) || again.id != p.id || again.fields.size() != p.fields.size()) abort();
  for (const auto& [index, field] : p.fields)
    if (again.get_field(index).value != field.value) abort();
  return 0;
}

}  // namespace pls
