// Compile-time checks: a break here fails the build of the engine's tests.
#include "engine/fields_by_name.h"

#include <cstddef>

#include "engine/place_caps.h"
#include "engine/waiting_requests.h"

namespace pls {
namespace {

// Whether two counts can be given by position, with or without braces standing for the first field. (Names
// given out of their order never compile; the named form in order is what every caller writes.)
template <typename T>
concept counts_first = requires(size_t a, size_t b) {
  T{a, b};
};
template <typename T>
concept counts_after_braces = requires(size_t a, size_t b) {
  T{{}, a, b};
};
template <typename T>
concept by_position = counts_first<T> || counts_after_braces<T>;

// The check can tell: an aggregate without the first field takes its counts by position.
struct plain_caps {
  size_t total = 0;
  size_t per_address = 0;
};
static_assert(by_position<plain_caps>);

static_assert(!by_position<place_caps>);
static_assert(!by_position<waiting_requests::caps>);
static_assert(sizeof(place_caps) == 2 * sizeof(size_t), "the first field takes no room");

}  // namespace
}  // namespace pls
