// User skins are untrusted: the main window's description with named elements removed or turned into
// other kinds. The window still opens and closes, and every step of the frame, the page states, the
// strength indicators, the navigation, the synchronizing state and the key hook skips what is missing or
// of another class (run under ASan and UBSan for the full check). A few fixed damages here; the sweep over
// many is fuzz_damaged_skin.
#include <gtest/gtest.h>

#include "console/main/testing/damaged_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"

namespace pls {
namespace {

class damaged_skin : public testing::main_window_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(damaged_skin, the_window_opens_works_and_closes_with_elements_missing_or_of_other_kinds) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  const testing::window_pumps pumps{[this] { pump_loop(); }, [this] { gui.pump(); }, [this] { shell.delete_closed(); }};
  const int first = GetParam();
  for (int seed = first; seed < first + 3; ++seed) {
    SCOPED_TRACE(seed);
    const CParamBag description = testing::damage_description(
        whole, testing::seeded_damage(static_cast<unsigned>(seed), 0.05 + 0.01 * (seed % 10)));
    int saved_x = 0;
    if (testing::drive_damaged_window(description, shell, pumps, saved_x)) {
      EXPECT_EQ(saved_x, 20);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(seeds, damaged_skin, ::testing::Values(1, 55, 109, 163));

}  // namespace
}  // namespace pls
