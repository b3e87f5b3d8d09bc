// Parameter bags arrive as bytes from other threads and nested inside other bags: parsing must never
// crash, a parsed bag must serialize to bytes that parse to the same bag, every getter must hold on
// every value, and a bag nested as a bag must read back as the same bag nested as its bytes.
#include "console/shell/param_bag.h"

#include <cstdint>
#include <cstdlib>

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CParamBag bag;
  if (!bag.Parse(reinterpret_cast<const char*>(data), size)) {
    if (size >= 4 || bag.GetCount() != 0) std::abort();
    return 0;
  }
  const std::string written = bag.Serialize();
  CParamBag again;
  if (!again.Parse(written) || !(again == bag) || again.Serialize() != written) std::abort();
  for (const auto& [key, value] : bag.Values()) {
    if (value.GetKey() != key || value.GetLength() == 0) std::abort();
    (void)value.GetByte(), (void)value.GetShort(), (void)value.GetInt(), (void)value.GetUInt();
    (void)value.GetInt64(), (void)value.GetPoint(), (void)value.GetRect();
    (void)value.GetWString();
    (void)value.GetBag().Serialize();
    // Each value's bytes read as a bag, nested both ways one level further down.
    const CParamBag inner = value.GetBag();
    const CParamValue direct(key, inner), as_bytes(key, inner.Serialize());
    if (direct.GetBytes() != as_bytes.GetBytes() || !(direct.GetBag() == as_bytes.GetBag()) ||
        direct.GetInt() != as_bytes.GetInt())
      std::abort();
  }
  CParamBag outer_direct(1), outer_bytes(1);
  outer_direct.Set(CParamValue(7, bag));
  outer_bytes.Set(CParamValue(7, written));
  if (outer_direct.Serialize() != outer_bytes.Serialize() || !(outer_direct.Get(7).GetBag() == again)) std::abort();
  return 0;
}

}  // namespace pls
