/*
 * Checks the windowless element on its own: built from a description with no parent, driven
 * through its state, visibility and description calls, and read back through the getters. The
 * table tests build a fresh element for each row, so no row depends on the one before. Together
 * they pin down which calls replace values, which merge them, and when the visible flag and the
 * visible state bit may differ.
 */
#include "console/toolkit/core/object.h"

#include <gtest/gtest.h>

#include "console/toolkit/testing/description_builder.h"

namespace pls {
namespace {

using testing::desc;

// Align is expected to be 0 although a CPlacementTS starts at 3: reading the description
// overwrites the default even when the key is missing.
TEST(base_element, a_bare_description_gives_a_hidden_element_at_zero) {
  CObjectTS e(nullptr, desc(element_text, L"bare"));
  EXPECT_EQ(e.GetName(), L"bare");
  EXPECT_EQ(e.GetAlign(), 0u);
  EXPECT_EQ(e.GetOffsets().right, 0);
  EXPECT_EQ(e.GetState(), 0u);
  EXPECT_EQ(e.GetDependId(), L"");
  EXPECT_EQ(e.GetDependAlign(), 0);
  EXPECT_FALSE(e.GetShowFlag());
  EXPECT_FALSE(e.IsVisible());
  EXPECT_EQ(e.GetCtrlId(), 0);
  EXPECT_EQ(e.GetHwnd(), nullptr);
  EXPECT_FALSE(e.CopyParentBackground(nullptr));  // no parent, no background
}

TEST(base_element, a_value_of_the_wrong_length_reads_as_missing) {
  CParamBag d = desc(element_text, L"x").offsets(1, 2, 3, 4);
  // These two sit under the right keys but are one byte and four bytes long, so the getters for a
  // DWORD and a rectangle give zeros, not 7 or the earlier 1, 2, 3, 4.
  d.Set(CParamValue(toolkit_keys::align, static_cast<uint8_t>(7)));
  d.Set(CParamValue(toolkit_keys::offsets, static_cast<int32_t>(5)));
  CObjectTS e(nullptr, d);
  EXPECT_EQ(e.GetAlign(), 0u);
  EXPECT_EQ(e.GetOffsets().left, 0);
}

TEST(base_element, visible_and_disabled) {
  CObjectTS e(nullptr, desc(element_text, L"x").state(0x9));
  EXPECT_TRUE(e.IsVisible());
  EXPECT_FALSE(e.IsEnabled());
  e.Show(FALSE);
  EXPECT_FALSE(e.GetShowFlag());
  EXPECT_EQ(e.GetState(), 0x1u);
  e.Show(TRUE);
  EXPECT_TRUE(e.GetShowFlag());
  EXPECT_EQ(e.GetState(), 0x9u);
  e.Enable(FALSE);  // already disabled: nothing changes
  EXPECT_EQ(e.GetState(), 0x9u);
  e.Enable(TRUE);
  EXPECT_EQ(e.GetState(), 0x8u);
  EXPECT_TRUE(e.IsEnabled());
}

TEST(base_element, modify_state_table) {
  struct row {
    DWORD before, remove, add, after;
    BOOL changed;
  };
  // In the fifth row 0x10F loses 0xFF, leaving 0x100, and gains 0x1. The last row clears every bit
  // and restores 0x5, which counts as no change because the final value is compared with the
  // first.
  const row rows[] = {
      {0x8, 0, 0, 0x8, FALSE},
      {0x8, 0x8, 0x8, 0x8, FALSE},
      {0x8, 0x8, 0, 0, TRUE},
      {0x0, 0, 0x3, 0x3, TRUE},
      {0x10F, 0xFF, 0x1, 0x101, TRUE},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, FALSE},
      {0x5, 0xFFFFFFFF, 0x5, 0x5, FALSE},
  };
  for (const auto& r : rows) {
    CObjectTS e(nullptr, desc(element_text, L"x").state(r.before));
    EXPECT_EQ(e.ModifyState(r.remove, r.add), r.changed) << std::hex << r.before << " " << r.remove << " " << r.add;
    EXPECT_EQ(e.GetState(), r.after);
  }
}

TEST(base_element, apply_state_table) {
  struct row {
    const char* what;
    DWORD state_before;
    CParamBag item;
    DWORD state_after;
    BOOL shown;
    DWORD align;
    RECT offsets;
    std::wstring depend;
    int depend_align;
  };
  const RECT kept{1, 2, 3, 4};
  // The visible and disabled bits follow the item both ways while other bits pile up: 0x300 with
  // 0x401 gives 0x701, but 0x9 with 0 falls to 0. Unless item_nomove is set, align and offsets are
  // replaced even by missing keys.
  const row rows[] = {
      {"nomove keeps placement and dependency", 0x0,
       desc(202, L"x").state(0x8).set(toolkit_keys::item_nomove, 1u).align(0x30).offsets(9, 9, 9, 9).depend(L"y", 2),
       0x8, TRUE, 0x3, kept, L"dep", 4},
      {"no nomove and no keys: align 0, empty offsets", 0x8, desc(202, L"x").state(0x8), 0x8, TRUE, 0, RECT{}, L"dep",
       4},
      {"state 0 hides and enables", 0x9, desc(202, L"x").state(0), 0x0, FALSE, 0, RECT{}, L"dep", 4},
      {"other bits are added, never removed", 0x300, desc(202, L"x").state(0x401), 0x701, FALSE, 0, RECT{}, L"dep", 4},
      {"a new dependency replaces the old", 0x0,
       desc(202, L"x").state(0x8).align(0xC).offsets(5, 6, 7, 8).depend(L"other", 8), 0x8, TRUE, 0xC, RECT{5, 6, 7, 8},
       L"other", 8},
  };
  for (const auto& r : rows) {
    CObjectTS e(nullptr,
                desc(element_text, L"x").state(r.state_before).align(0x3).offsets(1, 2, 3, 4).depend(L"dep", 4));
    e.ApplyState(r.item, TRUE);
    EXPECT_EQ(e.GetState(), r.state_after) << r.what;
    // Both sides are reduced to a truth value because the stored flag can be the masked bit 0x8,
    // which differs from TRUE as an int.
    EXPECT_EQ(e.GetShowFlag() != 0, r.shown != 0) << r.what;
    EXPECT_EQ(e.GetAlign(), r.align) << r.what;
    const RECT o = e.GetOffsets();
    EXPECT_TRUE(o.left == r.offsets.left && o.top == r.offsets.top && o.right == r.offsets.right &&
                o.bottom == r.offsets.bottom)
        << r.what;
    EXPECT_EQ(e.GetDependId(), r.depend) << r.what;
    EXPECT_EQ(e.GetDependAlign(), r.depend_align) << r.what;
  }
}

TEST(base_element, apply_description_keeps_the_visible_flag_and_clears_missing_keys) {
  struct row {
    const char* what;
    DWORD before;
    CParamBag again;
    BOOL shown;
    DWORD state;
  };
  const row rows[] = {
      {"shown, re-described without the visible bit", 0x8, desc(element_text, L"x").state(0x0), TRUE, 0x0},
      {"hidden, re-described with it", 0x0, desc(element_text, L"x").state(0x8), FALSE, 0x8},
      {"keys missing clear their values", 0x8, desc(element_text, L"x"), TRUE, 0x0},
  };
  for (const auto& r : rows) {
    CObjectTS e(nullptr, desc(element_text, L"x").state(r.before).align(0x30).offsets(1, 2, 3, 4).depend(L"d", 2));
    // The new state bits are taken over but the flag is not, so the second row ends with 0x8 set
    // and the element still hidden.
    e.ApplyDescription(r.again);
    EXPECT_EQ(e.GetShowFlag() != 0, r.shown != 0) << r.what;
    EXPECT_EQ(e.GetState(), r.state) << r.what;
  }
  CObjectTS e(nullptr, desc(element_text, L"x").align(0x30).offsets(1, 2, 3, 4).depend(L"d", 2).state(0x8));
  // This description carries just a name, so the earlier align, offsets and dependency must not
  // survive; ApplyState would have kept the dependency.
  e.ApplyDescription(desc(element_text, L"renamed"));
  EXPECT_EQ(e.GetName(), L"renamed");
  EXPECT_EQ(e.GetAlign(), 0u);
  EXPECT_EQ(e.GetOffsets().right, 0);
  EXPECT_EQ(e.GetDependId(), L"");
  EXPECT_EQ(e.GetDependAlign(), 0);
}

}  // namespace
}  // namespace pls
