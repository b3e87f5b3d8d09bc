/*
 * Checks the three picture controls inside a test container whose image engine records the names
 * asked for and the draws made. The fixture registers pictures by name, builds a container around
 * one described element and returns that child by its name. The tests then call the control
 * directly and compare its placed rectangle, the recorded requests and draws, or the pixels of a
 * canvas. The records build up across calls, so a test clears the draws or notes the request count
 * before the step it measures.
 */
#include "console/toolkit/controls/picture.h"

#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using gui::testing::canvas;
using testing::desc;

// RECT is a plain Windows struct without a comparison operator, so the four sides are compared one
// by one.
bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Member order matters: the engine is built on the address of the images, and destruction runs in
// reverse, so the container goes while the engine and the images still exist.
struct picture_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  std::unique_ptr<testing::test_top_container> top;

  void SetUp() override {
    testing::use_test_factory();
    // The 20 by 10 size is what the expected rectangles below are worked out from.
    images.add(L"skin:p.png", 20, 10, RGB(255, 0, 0));
    for (int i = 0; i < 5; ++i) images.add(L"skin:l" + std::to_wstring(i) + L".png", 4, 4, RGB(0, 0, 50 * i));
  }
  // Assigning top destroys the container of an earlier call, so an element pointer from before
  // must not be used afterwards. The context may be null, which gives a container without a root
  // engine.
  IObjectTS* make(const CParamBag& element, IPLSEngine* context) {
    top = std::make_unique<testing::test_top_container>(
        context, desc(element_child_dialog, L"top").offsets(0, 0, 200, 100).state(0x8).children({element}));
    return top->FindChild(element.Get(1).GetWString());
  }
  // Gives null both when the child is not found and when it is of another type, so one null check
  // covers the two.
  template <class T>
  T* make_as(const CParamBag& element) {
    return dynamic_cast<T*>(make(element, &root));
  }
};

TEST_F(picture_fixture, minus_one_offsets_take_the_pictures_size_at_creation) {
  struct row {
    uint32_t align;
    RECT offsets;
    RECT placed;
  };
  // The container is 200 by 100. At the top left, 5 + 20 = 25 and 5 + 10 = 15; at the right, 200 -
  // 20 = 180; centred, (200 - 20) / 2 = 90 and (100 - 10) / 2 = 45; at the bottom, 100 - 10 = 90.
  // In the stretched row -1 is a plain inset, so the right side is 200 + 1 = 201.
  const row rows[] = {
      {0x3, {5, 5, -1, -1}, {5, 5, 25, 15}},        {0x6, {-1, 0, -1, -1}, {180, 0, 200, 10}},
      {0xC0, {0, 0, -1, -1}, {90, 45, 110, 55}},    {0x9, {0, -1, -1, -1}, {0, 90, 20, 100}},
      {0x30, {-1, -1, -1, -1}, {-1, -1, 201, 101}},  // stretched: nothing to resolve
  };
  for (const auto& r : rows) {
    auto* p = make_as<CPictureTS>(desc(element_picture, L"p")
                                      .align(r.align)
                                      .offsets(r.offsets.left, r.offsets.top, r.offsets.right, r.offsets.bottom)
                                      .state(0x8)
                                      .path(L"skin:p.png"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(same(p->GetPlacedRect(), r.placed)) << std::hex << r.align;
    // The container's description applied again keeps the picture at its own size.
    top->ApplyDescription(desc(element_child_dialog, L"top")
                              .offsets(0, 0, 200, 100)
                              .state(0x8)
                              .children({desc(element_picture, L"p")
                                             .align(r.align)
                                             .offsets(r.offsets.left, r.offsets.top, r.offsets.right, r.offsets.bottom)
                                             .state(0x8)
                                             .path(L"skin:p.png")}));
    // The same object must still be there: applying the description updates the child in place
    // instead of making a new one.
    ASSERT_EQ(top->FindChild(L"p"), p);
    EXPECT_TRUE(same(p->GetPlacedRect(), r.placed)) << "applied again, " << std::hex << r.align;
  }
  // Without a root context the offsets stay as they are: they are resolved at creation only.
  auto* lost = dynamic_cast<CPictureTS*>(
      make(desc(element_picture, L"p").align(0x3).offsets(5, 5, -1, -1).state(0x8).path(L"skin:p.png"), nullptr));
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->GetOffsets().right, -1);
}

TEST_F(picture_fixture, names_drawing_modes_and_fetching) {
  images.add(L"skin:p.png#GRAYED#blue", 20, 10, RGB(0, 0, 255));
  auto* p = make_as<CPictureTS>(desc(element_picture, L"p")
                                    .align(0x30)
                                    .state(0x8)
                                    .path(L"skin:p.png")
                                    .set(toolkit_keys::picture_filter, std::wstring(L"GRAYED"))
                                    .set(toolkit_keys::picture_hsb_group, std::wstring(L"blue")));
  EXPECT_EQ(p->PictureName(), L"skin:p.png#GRAYED#blue");
  ASSERT_NE(p->GetImage(), nullptr);
  canvas c(200, 100);
  images.draws().clear();
  p->Draw(c.dc, 0, 0);
  ASSERT_EQ(images.draws().size(), 1u);
  // State 0x8 alone tiles without smoothing. In the table below bit 0x100 turns tiling off and bit
  // 0x200 turns smoothing on, independently of each other.
  EXPECT_TRUE(images.draws()[0].tile);
  EXPECT_FALSE(images.draws()[0].smooth);
  EXPECT_EQ(images.draws()[0].width, 200);

  struct mode {
    uint32_t state;
    bool tile, smooth;
  };
  for (const mode m :
       {mode{0x8, true, false}, mode{0x108, false, false}, mode{0x308, false, true}, mode{0x208, true, true}}) {
    // The full mask clears the state of the row before. Otherwise 0x100 from the 0x308 row would
    // linger in the 0x208 row and tiling would stay off.
    p->ModifyState(0xFFFFFFFF, m.state);
    images.draws().clear();
    p->Draw(c.dc, 3, 4);
    ASSERT_EQ(images.draws().size(), 1u);
    EXPECT_EQ(images.draws()[0].tile, m.tile) << m.state;
    EXPECT_EQ(images.draws()[0].smooth, m.smooth) << m.state;
    EXPECT_EQ(images.draws()[0].x, 3);
    EXPECT_EQ(images.draws()[0].y, 4);
  }

  // A new path drops the picture; the new one is fetched at the next draw, not at once.
  p->SetFilter(L"");
  p->SetPath(L"skin:missing.png");
  p->SetHsbGroup(L"");  // no picture held: it tries the path
  EXPECT_EQ(images.requests().back(), L"skin:missing.png");
  // Counting from here shows that setting a path asks the engine for nothing, while the two draws
  // below ask once each.
  const size_t asked = images.requests().size();
  p->SetPath(L"skin:missing.png");
  EXPECT_EQ(p->GetImage(), nullptr);
  EXPECT_EQ(images.requests().size(), asked);
  images.draws().clear();
  p->Draw(c.dc, 0, 0);
  p->Draw(c.dc, 0, 0);  // still missing: asked again at every draw
  EXPECT_EQ(images.requests().size(), asked + 2);
  EXPECT_TRUE(images.draws().empty());
  // Once the engine knows the name, the next draw finds the picture with no further call on the
  // control.
  images.add(L"skin:missing.png", 2, 2, RGB(0, 0, 0));
  p->Draw(c.dc, 0, 0);
  EXPECT_EQ(images.draws().size(), 1u);

  // A group is set on a fetched picture, or fetches one by path and group.
  p->SetPath(L"skin:p.png");
  // The new path has dropped the held picture, so setting the group asks the engine for the
  // combined name at once.
  p->SetHsbGroup(L"g");
  EXPECT_EQ(images.requests().back(), L"skin:p.png#g");
  EXPECT_EQ(p->GetImage(), nullptr);  // no picture of that name
  images.add(L"skin:p.png#g", 20, 10, RGB(9, 9, 9));
  // The group is unchanged, yet the call must try again because no picture is held.
  p->SetHsbGroup(L"g");
  ASSERT_NE(p->GetImage(), nullptr);
  EXPECT_EQ(p->GetImage()->GetHsbGroup(), L"g");

  // Re-applying a description re-reads the common keys only.
  p->ApplyDescription(desc(element_picture, L"p").state(0x8).path(L"skin:other.png"));
  EXPECT_EQ(p->GetPath(), L"skin:p.png");
  EXPECT_EQ(p->GetHsbGroup(), L"g");
  EXPECT_EQ(p->GetAlign(), 0u);

  p->Show(FALSE);
  images.draws().clear();
  p->Draw(c.dc, 0, 0);
  EXPECT_TRUE(images.draws().empty());
}

// With five pictures the highest level is 4, so both 5 and 7 end there. The rows also go down
// again, which shows that a lower level replaces the picture drawn.
TEST_F(picture_fixture, level_shows_one_picture_and_clamps) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(L"skin:l" + std::to_wstring(i) + L".png");
  auto* level = make_as<CLevelTS>(testing::level_of(L"lv", paths, 0x3, {0, 0, 4, 4}, 0x8));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Pictures().size(), 5u);
  canvas c(10, 10);
  struct row {
    unsigned set;
    unsigned level;
    const wchar_t* drawn;
  };
  const row rows[] = {{7, 4, L"skin:l4.png"}, {2, 2, L"skin:l2.png"}, {0, 0, L"skin:l0.png"}, {5, 4, L"skin:l4.png"}};
  for (const auto& r : rows) {
    level->SetLevel(r.set);
    EXPECT_EQ(level->GetLevel(), r.level);
    images.draws().clear();
    level->Draw(c.dc, 0, 0);
    ASSERT_EQ(images.draws().size(), 1u);
    EXPECT_EQ(images.draws()[0].name, r.drawn);
    EXPECT_FALSE(images.draws()[0].tile);
    EXPECT_FALSE(images.draws()[0].smooth);
  }
  // A description with a single path must not shorten the list read at creation.
  level->ApplyDescription(testing::level_of(L"lv", {L"skin:l1.png"}, 0x3, {0, 0, 4, 4}, 0x8));
  EXPECT_EQ(level->Pictures().size(), 5u);

  // An empty list has no last picture to clamp to: setting a level and drawing must neither ask
  // the engine nor draw.
  auto* empty = make_as<CLevelTS>(testing::level_of(L"none", {}, 0x3, {0, 0, 4, 4}, 0x8));
  ASSERT_NE(empty, nullptr);
  empty->SetLevel(3);
  images.draws().clear();
  const size_t asked = images.requests().size();
  empty->Draw(c.dc, 0, 0);
  EXPECT_TRUE(images.draws().empty());
  EXPECT_EQ(images.requests().size(), asked);
}

// The element is placed 1 by 1 but the copy is 4 by 2, and the whole copy is drawn. Its corner is
// the placed corner plus the draw offset, 2 + 1 = 3 and 3 + 1 = 4, so columns 3 to 6 of rows 4 and
// 5 are filled.
TEST_F(picture_fixture, dc_picture_copies_and_blits_at_its_own_size) {
  auto* p = make_as<CPictureHDCTS>(desc(element_picture_hdc, L"h").align(0x3).offsets(2, 3, 1, 1).state(0x8));
  ASSERT_NE(p, nullptr);
  canvas source(4, 2, RGB(255, 0, 255));
  p->SetPicture(source.dc, 4, 2);
  EXPECT_EQ(p->GetWidth(), 4);
  EXPECT_EQ(p->GetHeight(), 2);
  p->Place({0, 0, 20, 20}, FALSE);
  canvas target(10, 10);
  p->Draw(target.dc, 1, 1);
  EXPECT_EQ(target.picture(RGB(255, 0, 255)),
            "..........\n..........\n..........\n..........\n...xxxx...\n...xxxx...\n"
            "..........\n..........\n..........\n..........\n");
  // A width of 0 must also replace the size left by the 4 by 2 copy.
  p->SetPicture(source.dc, 0, 5);  // nothing to hold
  EXPECT_EQ(p->GetWidth(), 0);
}

}  // namespace
}  // namespace pls
