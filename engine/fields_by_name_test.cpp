// Compile-time checks: a break here fails the build of the engine's tests.
#include "engine/fields_by_name.h"

#include <cstddef>

#include "engine/place_caps.h"
#include "engine/waiting_requests.h"

namespace pls {
namespace {

// Whether two counts can be given by position, by name in the fields' order, or by name swapped.
template <typename T>
concept by_position = requires(size_t a, size_t b) {
  T{a, b};
};
template <typename T>
concept by_position_after_empty_braces = requires(size_t a, size_t b) {
  T{{}, a, b};
};
template <typename T>
concept total_then_per_address = requires(size_t a, size_t b) {
  T{.total = a, .per_address = b};
};
template <typename T>
concept per_address_then_total = requires(size_t a, size_t b) {
  T{.per_address = a, .total = b};
};
template <typename T>
concept per_session_then_total = requires(size_t a, size_t b) {
  T{.per_session = a, .total = b};
};
template <typename T>
concept total_then_per_session = requires(size_t a, size_t b) {
  T{.total = a, .per_session = b};
};

// The checks can tell: an aggregate without the first field takes all three forms but the swapped one.
struct plain_caps {
  size_t total = 0;
  size_t per_address = 0;
};
static_assert(by_position<plain_caps> && total_then_per_address<plain_caps> && !per_address_then_total<plain_caps>);

static_assert(total_then_per_address<place_caps>);
static_assert(!by_position<place_caps>);
static_assert(!by_position_after_empty_braces<place_caps>);
static_assert(!per_address_then_total<place_caps>);
static_assert(sizeof(place_caps) == 2 * sizeof(size_t), "the first field takes no room");

using waiting_caps = waiting_requests::caps;
static_assert(per_session_then_total<waiting_caps>);
static_assert(!by_position<waiting_caps>);
static_assert(!by_position_after_empty_braces<waiting_caps>);
static_assert(!total_then_per_session<waiting_caps>);

}  // namespace
}  // namespace pls
