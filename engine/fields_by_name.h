#pragma once

namespace pls {

// Put first in an aggregate whose fields share one type: it cannot be made from a value or from `{}`, so
// the aggregate is written only with its fields' names (`{.total = 256, .per_address = 8}`), in their
// order; a positional `{8, 256}` or a swapped pair of names does not compile.
struct fields_by_name {
  explicit fields_by_name() = default;
};

}  // namespace pls
