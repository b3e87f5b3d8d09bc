// Layout-2 reader: fields are numbered from 0 without gaps, and what it keeps reads the same after
// writing it again (empty fields come back as one zero byte, as the writer sends them).
#include <cstdint>
#include <cstdlib>

#include "engine/packet.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packet p;
  bool ok = p.parse_indexed(data, size);
  if (!ok) {
    if (size > 4 || !p.fields.empty()) abort();
    return 0;
  }
  int32_t expected = 0;
  size_t stored = 5;
  for (const auto& [index, field] : p.fields) {
    if (index != expected++ || field.index != index) abort();
    stored += 4 + field.value.size();
  }
  if (stored > size) abort();
  packet again;
  if (!again.parse_indexed(p.serialize_indexed()) || again.id != p.id || again.fields.size() != p.fields.size())
    abort();
  for (const auto& [index, field] : p.fields) {
    const std::string& back = again.get_field(index).value;
    if (field.value.empty() ? back != std::string(1, '\0') : back != field.value) abort();
  }
  return 0;
}

}  // namespace pls
