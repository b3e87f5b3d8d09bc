#pragma once
// Reading a description's values in place. Elements read a dozen values each when they are made, and
// CParamBag::Get copies every one (a text's bytes, a nested bag's share) only to read it once.
#include "console/shell/param_bag.h"

namespace pls {

// The value under `key`, or a missing one (key -1, no bytes) as Get gives it; valid while the bag lives
// unchanged.
inline const CParamValue& ValueAt(const CParamBag& bag, int key) {
  static const CParamValue missing;
  const auto& values = bag.Values();
  const auto it = values.find(key);
  return it == values.end() ? missing : it->second;
}

}  // namespace pls
