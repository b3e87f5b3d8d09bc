#include "console/toolkit/core/container_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using testing::desc;
using testing::element_test_window;
using testing::layout_state;
using testing::state_item;
using testing::test_pane;
using testing::test_top_container;

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string show(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

CParamBag pane_description(uint32_t state = 0x8) {
  return desc(element_pane, L"pane")
      .align(0x3)
      .offsets(100, 60, 120, 80)
      .state(state)
      .children({
          desc(element_text, L"inner_text")
              .align(0x3)
              .offsets(5, 5, 50, 15)
              .state(0x8)
              .text(L"inner")
              .colours(0, 0xFFFFFF),
          desc(element_picture, L"inner_pic").align(0x3).offsets(60, 5, -1, -1).state(0x8).path(L"skin:dot.png"),
          desc(element_test_window, L"pw").align(0x3).offsets(5, 40, 20, 20).state(0x8).id(103),
          desc(element_text, L"shared").align(0x3).offsets(0, 70, 10, 10).state(0x8),
      })
      .states({layout_state(L"inner", {state_item(L"inner_pic", 0x8).set(toolkit_keys::item_nomove, 1u)})});
}

std::vector<CParamBag> top_children() {
  return {
      desc(element_text, L"title").align(0x3).offsets(10, 5, 100, 20).state(0x8).text(L"Title").colours(0, 0xFFFFFF),
      desc(element_picture, L"logo").align(0x6).offsets(-1, 5, -1, -1).state(0x8).path(L"skin:logo.png"),
      desc(element_test_window, L"w1").align(0x3).offsets(10, 40, 60, 30).state(0x8).id(101),
      desc(element_test_window, L"w2").align(0xC).offsets(70, 40, 60, 30).state(0x8).id(102),
      desc(element_text, L"backdrop").align(0x3).offsets(90, 50, 160, 100).state(0x8).colours(0, RGB(0, 0, 255)),
      pane_description(),
      desc(element_text, L"hidden").align(0x3).offsets(1, 1, 5, 5).state(0),
  };
}

CParamBag top_description(const std::vector<CParamBag>& children, const std::vector<CParamBag>& states = {}) {
  desc d(element_child_dialog, L"top");
  d.offsets(0, 0, 300, 200).state(0x8).children(children);
  if (!states.empty()) d.states(states);
  return d;
}

struct container_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  void SetUp() override {
    testing::use_test_factory();
    images.add(L"skin:logo.png", 20, 10, RGB(255, 0, 0));
    images.add(L"skin:dot.png", 8, 8, RGB(0, 255, 0));
  }
};

TEST_F(container_fixture, places_every_child_and_moves_the_windows) {
  test_top_container top(&root, top_description(top_children()));
  ShowWindow(top.m_hWnd, SW_SHOW);
  gui.pump();
  struct row {
    const wchar_t* name;
    RECT placed;
  };
  const row rows[] = {
      {L"title", {10, 5, 110, 25}},    {L"logo", {280, 5, 300, 15}},   {L"w1", {10, 40, 70, 70}},
      {L"w2", {230, 160, 290, 190}},   {L"pane", {100, 60, 220, 140}}, {L"inner_text", {5, 5, 55, 20}},
      {L"inner_pic", {60, 5, 68, 13}}, {L"pw", {5, 40, 25, 60}},       {L"hidden", {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    IObjectTS* e = top.FindChild(r.name);
    ASSERT_NE(e, nullptr) << std::string(r.name, r.name + wcslen(r.name));
    EXPECT_TRUE(same(e->GetPlacedRect(), r.placed)) << show(e->GetPlacedRect());
  }
  struct window_row {
    const wchar_t* name;
    RECT on_screen;
  };
  RECT origin{};
  GetWindowRect(top.m_hWnd, &origin);
  const window_row windows[] = {
      {L"w1", {10, 40, 70, 70}}, {L"w2", {230, 160, 290, 190}}, {L"pw", {105, 100, 125, 120}}};
  for (const auto& w : windows) {
    RECT r{};
    GetWindowRect(top.FindChild(w.name)->GetHwnd(), &r);
    OffsetRect(&r, -origin.left, -origin.top);
    EXPECT_TRUE(same(r, w.on_screen)) << show(r);
  }
  EXPECT_EQ(top.GetChildCount(), 7);
  EXPECT_EQ(top.GetChildAt(-1), nullptr);
  EXPECT_EQ(top.GetChildAt(7), nullptr);
  EXPECT_EQ(top.GetChildAt(0)->GetName(), L"title");
  EXPECT_EQ(top.FindChildById(102)->GetName(), L"w2");
  EXPECT_EQ(top.FindChildByHwnd(top.FindChild(L"w1")->GetHwnd())->GetName(), L"w1");
  EXPECT_EQ(top.FindChildById(999), nullptr);
  EXPECT_EQ(top.GetRootContext(), &root);
  auto* pane = dynamic_cast<test_pane*>(top.FindChild(L"pane"));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->GetRootContext(), &root);
  EXPECT_EQ(pane->FindChild(L"inner_text")->GetName(), L"inner_text");
  EXPECT_EQ(pane->FindChild(L"title"), nullptr);  // a pane finds its own children only
  ChildIterator it;
  std::vector<std::wstring> names;
  for (top.Begin(it); !top.IsEnd(it); ++it) names.push_back((*it)->GetName());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"title", L"logo", L"w1", L"w2", L"backdrop", L"pane", L"hidden"}));
}

TEST_F(container_fixture, background_from_the_parent_or_the_button_face) {
  for (uint32_t state : {0x8u, 0xAu}) {
    std::vector<CParamBag> children = top_children();
    children[5] = pane_description(state);
    test_top_container top(&root, top_description(children));
    IContainerTS* pane = dynamic_cast<IContainerTS*>(top.FindChild(L"pane"));
    ASSERT_NE(pane, nullptr);
    // (100, 5) in the pane is free of children and lies over the blue backdrop.
    const COLORREF expected = state & 0x2 ? RGB(0, 0, 255) : GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(GetPixel(pane->GetMemDC(), 100, 5), expected) << state;
    EXPECT_EQ(GetPixel(top.GetMemDC(), 200, 65), expected) << state;  // painted into the top's buffer
    EXPECT_EQ(GetPixel(top.GetMemDC(), 250, 100), GetSysColor(COLOR_BTNFACE));
  }
}

TEST_F(container_fixture, an_unchanged_place_runs_no_layout_pass) {
  test_top_container top(&root, top_description(top_children()));
  auto* pane = dynamic_cast<test_pane*>(top.FindChild(L"pane"));
  const RECT host = top.GetHostRect();
  const int before = pane->relayouts;
  pane->Place(RECT{0, 0, host.right, host.bottom}, FALSE);
  EXPECT_EQ(pane->relayouts, before);
  pane->Place(RECT{0, 0, host.right, host.bottom}, TRUE);
  EXPECT_EQ(pane->relayouts, before + 1);
  pane->Place(RECT{0, 0, host.right, host.bottom - 1}, FALSE);  // same rectangle: top-left anchored
  EXPECT_EQ(pane->relayouts, before + 1);
  pane->SetOffsets({100, 60, 121, 80});
  pane->Place(RECT{0, 0, host.right, host.bottom}, FALSE);
  EXPECT_EQ(pane->relayouts, before + 2);
}

TEST_F(container_fixture, re_application_keeps_drops_and_adds_children) {
  const auto start = testing::counts();
  test_top_container top(&root, top_description(top_children()));
  const auto made = testing::counts();
  EXPECT_EQ(made.windows_made - start.windows_made, 3);
  EXPECT_EQ(made.panes_made - start.panes_made, 1);
  IObjectTS* title = top.FindChild(L"title");
  IObjectTS* w1 = top.FindChild(L"w1");

  top.ApplyDescription(top_description(top_children()));  // the same: nothing made or deleted
  EXPECT_EQ(testing::counts().windows_made, made.windows_made);
  EXPECT_EQ(testing::counts().windows_destroyed, made.windows_destroyed);
  EXPECT_EQ(testing::counts().panes_destroyed, made.panes_destroyed);
  EXPECT_EQ(top.FindChild(L"title"), title);
  EXPECT_EQ(top.GetChildCount(), 7);

  std::vector<CParamBag> changed = top_children();
  changed.erase(changed.begin() + 5);  // the pane
  changed.erase(changed.begin() + 3);  // w2
  changed.insert(changed.begin(), desc(element_text, L"new_text").offsets(0, 0, 10, 10).state(0x8));
  changed[1] = desc(element_picture, L"title").state(0x8);  // same name, another type: kept and re-applied
  top.ApplyDescription(top_description(changed));
  EXPECT_EQ(testing::counts().windows_destroyed - made.windows_destroyed, 2);  // w2 and the pane's window
  EXPECT_EQ(testing::counts().panes_destroyed - made.panes_destroyed, 1);
  EXPECT_EQ(testing::counts().windows_made, made.windows_made);
  EXPECT_EQ(top.FindChild(L"title"), title);
  EXPECT_EQ(title->GetAlign(), 0u);  // re-read from the new description
  EXPECT_EQ(top.FindChild(L"w1"), w1);
  std::vector<std::wstring> names;
  for (int i = 0; i < top.GetChildCount(); ++i) names.push_back(top.GetChildAt(i)->GetName());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"title", L"logo", L"w1", L"backdrop", L"hidden", L"new_text"}));
  // The registry lost the deleted elements, descendants of the pane included.
  for (const wchar_t* gone : {L"w2", L"pane", L"inner_text", L"pw"}) EXPECT_EQ(top.registry().count(gone), 0u);
  EXPECT_EQ(top.registry().count(L"new_text"), 1u);
}

TEST_F(container_fixture, a_nested_re_application_withdraws_only_its_own_registrations) {
  std::vector<CParamBag> children = top_children();
  // "shared" is registered first by the top's own text, then refused for the pane's child.
  children.insert(children.begin(), desc(element_text, L"shared").state(0x8));
  test_top_container top(&root, top_description(children));
  IObjectTS* top_shared = top.FindChild(L"shared");
  auto* pane = dynamic_cast<test_pane*>(top.GetChildAt(6));
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->GetName(), L"pane");
  EXPECT_NE(pane->FindChild(L"shared"), top_shared);
  CParamBag smaller =
      desc(element_pane, L"pane")
          .align(0x3)
          .offsets(100, 60, 120, 80)
          .state(0x8)
          .children({
              desc(element_picture, L"inner_pic").align(0x3).offsets(60, 5, -1, -1).state(0x8).path(L"skin:dot.png"),
          });
  pane->ApplyDescription(smaller);
  EXPECT_EQ(pane->GetChildCount(), 1);
  EXPECT_EQ(top.registry().count(L"inner_text"), 0u);
  EXPECT_EQ(top.registry().count(L"pw"), 0u);
  EXPECT_EQ(top.FindChild(L"shared"), top_shared);  // another element's entry stays
  EXPECT_EQ(top.FindChild(L"inner_pic"), pane->FindChild(L"inner_pic"));
}

TEST_F(container_fixture, a_duplicate_name_is_deleted_not_registered) {
  const auto before = testing::counts();
  std::vector<CParamBag> children = {
      desc(element_test_window, L"twin").offsets(0, 0, 10, 10).state(0x8).id(1),
      desc(element_test_window, L"twin").offsets(20, 0, 10, 10).state(0x8).id(2),
  };
  {
    test_top_container top(&root, top_description(children));
    EXPECT_EQ(top.GetChildCount(), 1);
    EXPECT_EQ(top.FindChild(L"twin")->GetCtrlId(), 1);
    EXPECT_EQ(testing::counts().windows_destroyed - before.windows_destroyed, 1);
    EXPECT_EQ(GetWindow(GetWindow(top.m_hWnd, GW_CHILD), GW_HWNDNEXT), nullptr);  // its window is gone too

    // AddChild refuses a name that is present; the caller keeps the element.
    auto* extra = new CObjectTS(&top, desc(element_text, L"twin"));
    top.AddChild(extra);
    EXPECT_EQ(top.GetChildCount(), 1);
    delete extra;
    top.RemoveChild(L"nobody", TRUE);
    IObjectTS* twin = top.FindChild(L"twin");
    top.RemoveChild(L"twin", FALSE);
    EXPECT_EQ(top.GetChildCount(), 0);
    EXPECT_EQ(testing::counts().windows_destroyed - before.windows_destroyed, 1);  // not deleted
    delete twin;
  }
  EXPECT_EQ(testing::counts().windows_destroyed - before.windows_destroyed, 2);
}

// The same description with its child list and its layout states (each state and its items) held as nested
// bags, as the skin reader makes them, instead of as their bytes; the pane's own lists stay bytes.
CParamBag nested_form(const CParamBag& description) {
  const auto nest_list = [](const CParamBag& list, const auto& entry) {
    CParamBag out(list.GetCode());
    for (const auto& [key, value] : list.Values()) out.Set(CParamValue(key, entry(value.GetBag())));
    return out;
  };
  const auto as_is = [](const CParamBag& bag) { return bag; };
  CParamBag out = description;
  out.Set(CParamValue(toolkit_keys::children, nest_list(description.Get(toolkit_keys::children).GetBag(), as_is)));
  out.Set(CParamValue(toolkit_keys::layout_states,
                      nest_list(description.Get(toolkit_keys::layout_states).GetBag(), [&](CParamBag state) {
                        state.Set(CParamValue(toolkit_keys::state_items,
                                              nest_list(state.Get(toolkit_keys::state_items).GetBag(), as_is)));
                        return state;
                      })));
  return out;
}

TEST_F(container_fixture, layout_states) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested bags" : "bytes");
    std::vector<CParamBag> states = {
        layout_state(L"compact",
                     {state_item(L"title", 0x8).align(0x3).offsets(0, 0, 50, 10),
                      state_item(L"w1", 0x9).set(toolkit_keys::item_nomove, 1u), state_item(L"nobody", 0x8)},
                     L"w1"),
        layout_state(L"compact", {state_item(L"w2", 0x8)}),  // the first state of a name wins
        layout_state(L"full", {state_item(L"title", 0x8).align(0x3).offsets(10, 5, 100, 20),
                               state_item(L"title", 0x0),  // the first item of a name wins
                               state_item(L"w1", 0x8).set(toolkit_keys::item_nomove, 1u),
                               state_item(L"w2", 0x8).set(toolkit_keys::item_nomove, 1u),
                               state_item(L"pane", 0x8)
                                   .set(toolkit_keys::item_nomove, 1u)
                                   .set(toolkit_keys::item_child_state, std::wstring(L"inner")),
                               // Applied before the pane's item, whose own state then hides it: items go in
                               // name order, not in description order.
                               state_item(L"inner_text", 0x8)}),
    };
    const CParamBag description = top_description(top_children(), states);
    test_top_container top(&root, nested ? nested_form(description) : description);
    ShowWindow(top.m_hWnd, SW_SHOW);
    EXPECT_EQ(top.GetLayoutState(), L"");
    EXPECT_EQ(top.LayoutStates().size(), 2u);

    struct row {
      const wchar_t* switch_to;
      const wchar_t* current;
      const wchar_t* name;
      bool shown;
      bool enabled;
    };
    const row rows[] = {
        {L"compact", L"compact", L"title", true, true}, {nullptr, nullptr, L"w1", true, false},
        {nullptr, nullptr, L"w2", false, true},         {nullptr, nullptr, L"pane", false, true},
        {nullptr, nullptr, L"logo", false, true},       {L"unknown", L"compact", L"title", true, true},
        {nullptr, nullptr, L"w2", false, true},         {L"full", L"full", L"title", true, true},
        {nullptr, nullptr, L"w1", true, true},          {nullptr, nullptr, L"w2", true, true},
        {nullptr, nullptr, L"pane", true, true},        {nullptr, nullptr, L"inner_text", false, true},
        {nullptr, nullptr, L"inner_pic", true, true},   {nullptr, nullptr, L"backdrop", false, true},
    };
    for (const auto& r : rows) {
      if (r.switch_to) {
        top.SetLayoutState(r.switch_to, TRUE, FALSE);
        EXPECT_EQ(top.GetLayoutState(), r.current);
      }
      IObjectTS* e = top.FindChild(r.name);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->GetShowFlag() != 0, r.shown) << std::string(r.name, r.name + wcslen(r.name));
      EXPECT_EQ(e->IsEnabled() != 0, r.enabled) << std::string(r.name, r.name + wcslen(r.name));
    }
    EXPECT_TRUE(same(top.FindChild(L"title")->GetPlacedRect(), {10, 5, 110, 25}));
    top.SetLayoutState(L"compact", TRUE, FALSE);
    EXPECT_TRUE(same(top.FindChild(L"title")->GetPlacedRect(), {0, 0, 50, 10}));
    EXPECT_EQ(top.GetDefaultButtonName(), L"w1");
    EXPECT_EQ(dynamic_cast<IContainerTS*>(top.FindChild(L"pane"))->GetLayoutState(), L"inner");
  }
}

// The pixels of a container's back buffer, row by row.
std::vector<COLORREF> buffer_pixels(IContainerTS* c, int width, int height) {
  std::vector<COLORREF> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetPixel(c->GetMemDC(), x, y));
  return out;
}

// A window built under a layout hold, resized and switched while it is built, looks as one built without;
// a pane hidden when the hold ends is drawn only when shown, with what was pushed into it meanwhile (as a
// fresh layout of the window draws it).
TEST_F(container_fixture, a_layout_hold_draws_once_at_its_end_and_a_hidden_pane_when_shown) {
  const std::vector<CParamBag> states = {
      layout_state(L"without_pane", {state_item(L"title", 0x8).set(toolkit_keys::item_nomove, 1u),
                                     state_item(L"backdrop", 0x8).set(toolkit_keys::item_nomove, 1u),
                                     state_item(L"w1", 0x8).set(toolkit_keys::item_nomove, 1u)}),
      layout_state(L"with_pane", {state_item(L"title", 0x8).set(toolkit_keys::item_nomove, 1u),
                                  state_item(L"backdrop", 0x8).set(toolkit_keys::item_nomove, 1u),
                                  state_item(L"w1", 0x8).set(toolkit_keys::item_nomove, 1u),
                                  state_item(L"pane", 0x8).set(toolkit_keys::item_nomove, 1u)}),
  };
  for (const uint32_t pane_state : {0x8u, 0xAu}) {  // opaque, transparent over the backdrop
    std::vector<CParamBag> children = top_children();
    children[5] = pane_description(pane_state);
    struct built {
      std::unique_ptr<test_top_container> top;
      std::vector<COLORREF> top_before, top_after, pane_after;
      COLORREF pane_before = 0;
    };
    const auto build = [&](bool held) {
      built b;
      {
        std::optional<LayoutHold> hold;
        if (held) hold.emplace();
        b.top = std::make_unique<test_top_container>(&root, top_description(children, states));
        for (const SIZE size : {SIZE{280, 180}, SIZE{320, 220}, SIZE{300, 200}})
          SetWindowPos(b.top->m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        b.top->SetLayoutState(L"without_pane", TRUE, FALSE);
      }
      auto* pane = dynamic_cast<IContainerTS*>(b.top->FindChild(L"pane"));
      const RECT host = b.top->GetHostRect();
      b.top_before = buffer_pixels(b.top.get(), host.right, host.bottom);
      b.pane_before = GetPixel(pane->GetMemDC(), 100, 5);
      // A push into the hidden pane.
      b.top->FindChild(L"inner_text")
          ->ApplyDescription(desc(element_text, L"inner_text")
                                 .align(0x3)
                                 .offsets(5, 5, 50, 15)
                                 .state(0x8)
                                 .text(L"pushed")
                                 .colours(0, 0xFFFFFF));
      b.top->SetLayoutState(L"with_pane", TRUE, FALSE);
      // Without the hold an opaque pane shown again keeps its old picture until it is laid out: the
      // reference is the freshly laid-out window.
      if (!held) {
        pane->Relayout();
        b.top->Relayout();
      }
      b.top_after = buffer_pixels(b.top.get(), host.right, host.bottom);
      b.pane_after = buffer_pixels(pane, 120, 80);
      return b;
    };
    const built eager = build(false);
    const built held = build(true);
    EXPECT_NE(eager.pane_before, CLR_INVALID);
    EXPECT_EQ(held.pane_before, CLR_INVALID) << "the hidden pane's buffer was made before it was shown";
    EXPECT_EQ(held.top_before, eager.top_before) << pane_state;
    EXPECT_EQ(held.top_after, eager.top_after) << pane_state;
    EXPECT_EQ(held.pane_after, eager.pane_after) << pane_state;
    EXPECT_NE(eager.top_after, eager.top_before);  // the pane does show
  }
}

TEST_F(container_fixture, z_order_follows_the_child_list_with_pane_windows_spliced_in) {
  test_top_container top(&root, top_description(top_children()));
  // Stack them the other way round first, so the order below is the container's doing.
  SetWindowPos(top.FindChild(L"pw")->GetHwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  HWND last = top.UpdateZOrder(nullptr);
  std::vector<std::wstring> order;
  for (HWND h = GetWindow(top.m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    order.push_back(top.FindChild(L"w1")->GetHwnd() == h   ? L"w1"
                    : top.FindChild(L"w2")->GetHwnd() == h ? L"w2"
                    : top.FindChild(L"pw")->GetHwnd() == h ? L"pw"
                                                           : L"?");
  EXPECT_EQ(order, (std::vector<std::wstring>{L"w1", L"w2", L"pw"}));
  EXPECT_EQ(last, top.FindChild(L"pw")->GetHwnd());
  test_pane empty(nullptr, desc(element_pane, L"p").children({desc(element_text, L"t")}));
  EXPECT_EQ(empty.UpdateZOrder(reinterpret_cast<HWND>(0x1234)), reinterpret_cast<HWND>(0x1234));
}

TEST_F(container_fixture, resizing_the_back_buffer_keeps_a_side_given_as_zero) {
  test_pane pane(nullptr, desc(element_pane, L"p").state(0x8));
  auto bitmap_size = [&] {
    BITMAP b{};
    GetObjectW(GetCurrentObject(pane.GetMemDC(), OBJ_BITMAP), sizeof b, &b);
    return SIZE{b.bmWidth, b.bmHeight};
  };
  pane.ResizeBackBuffer(30, 20, FALSE);
  HGDIOBJ first = GetCurrentObject(pane.GetMemDC(), OBJ_BITMAP);
  EXPECT_EQ(bitmap_size().cx, 30);
  pane.ResizeBackBuffer(30, 20, FALSE);  // unchanged, not forced: the same bitmap
  EXPECT_EQ(GetCurrentObject(pane.GetMemDC(), OBJ_BITMAP), first);
  pane.ResizeBackBuffer(0, 0, TRUE);  // a new bitmap of the previous size
  EXPECT_EQ(bitmap_size().cx, 30);
  EXPECT_EQ(bitmap_size().cy, 20);
  pane.ResizeBackBuffer(0, 7, TRUE);
  EXPECT_EQ(bitmap_size().cx, 30);
  EXPECT_EQ(bitmap_size().cy, 7);
}

// A forced resize gives a blank bitmap whether it keeps the one held (same size) or makes another: nothing
// drawn before shows through, whatever clip and origins that drawing left on the buffer.
TEST_F(container_fixture, a_forced_resize_leaves_no_pixels_of_the_last_picture) {
  test_pane pane(nullptr, desc(element_pane, L"p").state(0x8));
  HDC dc = pane.GetMemDC();
  auto lit = [&](int cx, int cy) {
    int n = 0;
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) n += GetPixel(dc, x, y) != RGB(0, 0, 0);
    return n;
  };
  // The same size (the bitmap kept), a smaller one, the first again.
  for (SIZE s : {SIZE{40, 25}, SIZE{12, 9}, SIZE{40, 25}}) {
    SCOPED_TRACE(std::to_string(s.cx) + "x" + std::to_string(s.cy));
    pane.ResizeBackBuffer(40, 25, FALSE);
    PatBlt(dc, 0, 0, 40, 25, WHITENESS);
    HRGN corner = CreateRectRgn(0, 0, 5, 5);
    SelectClipRgn(dc, corner);
    DeleteObject(corner);
    SetViewportOrgEx(dc, 7, 3, nullptr);
    SetWindowOrgEx(dc, -2, 1, nullptr);
    pane.ResizeBackBuffer(s.cx, s.cy, TRUE);
    POINT viewport{}, window{};
    SetViewportOrgEx(dc, 0, 0, &viewport);
    SetWindowOrgEx(dc, 0, 0, &window);
    EXPECT_EQ(lit(s.cx, s.cy), 0);
    // The clip went with the old picture; the origins are the DC's own and stay.
    RECT clip{};
    GetClipBox(dc, &clip);
    EXPECT_EQ(clip.right - clip.left, s.cx);
    EXPECT_EQ(viewport.x, 7);
    EXPECT_EQ(window.x, -2);
  }
}

// A placement at a new size fills the whole new buffer before anything reads it: nothing a deleted bitmap of
// that size left in its memory shows, for an opaque pane (face colour), a transparent one with no parent
// picture (black), and one whose last drawing left the buffer's origins moved.
TEST_F(container_fixture, a_placement_at_a_new_size_shows_nothing_a_deleted_bitmap_left) {
  struct placement_case {
    uint32_t state;
    bool moved_origins;
    COLORREF blank;
    bool held;  // placed under a layout hold: the bitmap is made when the hold ends
  } cases[] = {
      {0x8, false, GetSysColor(COLOR_BTNFACE), false},      {0x8 | state_transparent, false, RGB(0, 0, 0), false},
      {0x8, true, GetSysColor(COLOR_BTNFACE), false},       {0x8, false, GetSysColor(COLOR_BTNFACE), true},
      {0x8 | state_transparent, false, RGB(0, 0, 0), true}, {0x8, true, GetSysColor(COLOR_BTNFACE), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + (c.moved_origins ? " moved" : "") + (c.held ? " held" : ""));
    test_pane pane(nullptr, desc(element_pane, L"p").align(0x30).offsets(0, 0, 0, 0).state(c.state));
    pane.Place(RECT{0, 0, 30, 20}, TRUE);
    HDC dc = pane.GetMemDC();
    if (c.moved_origins) SetViewportOrgEx(dc, 7, 3, nullptr);
    // Large enough that its memory goes to the next bitmap of its size.
    const int w = 240, h = 200;
    HBITMAP white = CreateCompatibleBitmap(dc, w, h);
    HDC paint = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(paint, white);
    PatBlt(paint, 0, 0, w, h, WHITENESS);
    SelectObject(paint, old);
    DeleteDC(paint);
    DeleteObject(white);
    {
      std::optional<LayoutHold> hold;
      if (c.held) hold.emplace();
      pane.Place(RECT{0, 0, w, h}, TRUE);
      if (c.held) {
        EXPECT_EQ(GetPixel(dc, 10, 10), CLR_INVALID) << "the bitmap was made under the hold";
      }
    }
    SetViewportOrgEx(dc, 0, 0, nullptr);
    int left_over = 0, other = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const COLORREF p = GetPixel(dc, x, y);
        left_over += p == RGB(255, 255, 255);
        other += p != c.blank;
      }
    EXPECT_EQ(left_over, 0);
    // Moved origins move the background with them: the strip they uncover stays a new bitmap's black.
    if (!c.moved_origins) {
      EXPECT_EQ(other, 0);
    }
  }
}

TEST_F(container_fixture, untrusted_sizes_and_nesting_stay_bounded) {
  // A pane wider than any back buffer may be: it stays blank rather than allocating.
  std::vector<CParamBag> children = {desc(element_pane, L"wide").align(0x3).offsets(0, 0, 30000, 50).state(0x8)};
  test_top_container top(&root, top_description(children));
  IContainerTS* wide = dynamic_cast<IContainerTS*>(top.FindChild(L"wide"));
  ASSERT_NE(wide, nullptr);
  BITMAP b{};
  EXPECT_TRUE(GetObjectW(GetCurrentObject(wide->GetMemDC(), OBJ_BITMAP), sizeof b, &b) == 0 || b.bmWidth <= 1);
  wide->ResizeBackBuffer(0, 0, TRUE);  // keeps the stored (too large) size, still blank
  // Nesting: 70 panes inside each other; the ones past the limit are left out.
  CParamBag inner = desc(element_text, L"leaf").state(0x8);
  for (int i = 0; i < 70; ++i)
    inner = desc(element_pane, L"p" + std::to_wstring(i)).align(0x30).state(0x8).children({inner});
  test_top_container deep(&root, top_description({inner}));
  EXPECT_EQ(deep.FindChild(L"leaf"), nullptr);
  EXPECT_NE(deep.FindChild(L"p69"), nullptr);
  int levels = 0;
  for (IObjectTS* e = deep.FindChild(L"p69"); e; ++levels) {
    auto* c = dynamic_cast<IContainerTS*>(e);
    e = c && c->GetChildCount() ? c->GetChildAt(0) : nullptr;
  }
  EXPECT_EQ(levels, container_nesting_limit);
}

}  // namespace
}  // namespace pls
