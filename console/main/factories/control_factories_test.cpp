/*
 * Checks which class each element code becomes under the three creators, in two ways. Some tests
 * call a creator directly with a one-element description and own the result; the others hand a
 * nested description to a top container, let it build its children, and look them up by name.
 * Elements looked up belong to their container and are only inspected. The fixture supplies the
 * default creator, the message pump and the fake engine the top container works against. Elements
 * made directly are declared after the top container, so they are destroyed before the parent they
 * were made under.
 */
#include "console/main/factories/control_factories.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "console/toolkit/controls/list_box.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/range.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/controls/up_down.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/core/tooltip.h"
#include "console/toolkit/panels/group_box.h"
#include "console/toolkit/panels/pane.h"
#include "console/toolkit/panels/splitter.h"
#include "console/toolkit/selectors/colour_picker.h"
#include "console/toolkit/selectors/composite_combo.h"
#include "console/toolkit/selectors/history_combo.h"
#include "console/toolkit/selectors/item_list.h"
#include "console/toolkit/selectors/menu_bar.h"
#include "console/toolkit/selectors/tab_control.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/animate.h"
#include "console/toolkit/views/image_set.h"
#include "console/toolkit/views/list_view.h"
#include "console/toolkit/views/paged_tree.h"
#include "console/toolkit/views/progress.h"
#include "console/toolkit/views/rich_edit.h"
#include "console/toolkit/views/text_link.h"
#include "console/toolkit/views/tree_view.h"
#include "console/toolkit/views/web_browser.h"

namespace pls {
namespace {

using testing::desc;
using testing::test_top_container;

// A dynamic_cast also accepts derived classes, so is<CButtonTS> alone cannot tell a plain button
// from its settings variant; tests that care add !is<CButtonParamTS>. A null element gives false,
// so a failed lookup fails an EXPECT_TRUE without a separate null check, but would satisfy an
// EXPECT_FALSE.
template <class T>
bool is(IObjectTS* element) {
  return dynamic_cast<T*>(element) != nullptr;
}

// The default creator is one setting shared by the whole process. It is set before a test makes
// its first window and set back to null afterwards, so that no test inherits it from the one
// before.
struct factories_fixture : ::testing::Test {
  factories_fixture() { UseSkinControls(); }
  ~factories_fixture() override { SetDefaultChildCreator(nullptr); }

  // A null creator is allowed: the container then falls back to the default creator, which the
  // last test relies on. The children are nested in the description, so the container makes them
  // itself. The caller owns the container and must drop it before the fixture ends, because it
  // keeps working with root.
  std::unique_ptr<test_top_container> top_with(ChildCreator creator, const std::vector<CParamBag>& children = {}) {
    auto top = std::make_unique<test_top_container>(
        &root, desc(31, L"top").offsets(0, 0, 400, 300).state(0x8).children(children), creator);
    // Handles the messages left waiting by the construction, so that a test looks at a settled
    // window tree.
    gui.pump();
    return top;
  }
  // Null when the element is missing or is no container; callers assert on the result before using
  // it.
  static IContainerTS* container(IObjectTS* element) { return dynamic_cast<IContainerTS*>(element); }

  // The order of these members matters: root is given the address of images, so images must be
  // built before it and destroyed after it.
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine root{&images};
};

// An id of 0 means that no control number is written into the description at all, which suits
// elements without a window, such as the text and picture of the radio group test.
CParamBag element(int code, const std::wstring& name, int id = 0) {
  desc d(code, name);
  d.align(0x3).offsets(5, 5, 60, 20).state(0x8);
  if (id) d.id(id);
  return d;
}

// Used for each container code the tests nest (30, 31 and 33). The children are stored inside the
// node, so whoever makes the container decides through its creator what they become.
CParamBag bar(int code, const std::wstring& name, const std::vector<CParamBag>& children) {
  return desc(code, name).align(0x3).offsets(0, 0, 200, 150).state(0x8).children(children);
}

// Each row gives a code, a predicate for the exact class and the kind of window expected. The gaps
// in the numbering, 19 and 29, are covered by the test for codes that make nothing.
TEST_F(factories_fixture, each_code_gives_its_class_and_a_window_with_its_control_number) {
  auto top = top_with(&CreateSkinControl);
  const struct {
    int code;
    // A std::function lets plain is<T> instances and lambdas that exclude derived classes share
    // one column.
    std::function<bool(IObjectTS*)> is_class;
    // The value none must stay first: a row's {} initialises the field to 0, which then means that
    // no window is expected. The enum has no name, so the rows reach its values through decltype.
    enum { none, control, dialog, tab, browser } window;
  } cases[] = {
      {1, is<CTextTS>, {}},
      {2, is<CPictureTS>, {}},
      {3, is<CPictureHDCTS>, {}},
      {4, is<CLevelTS>, {}},
      {5, is<CToolTipTS>, {}},
      {6, [](IObjectTS* e) { return is<CButtonTS>(e) && !is<CButtonParamTS>(e); }, decltype(cases[0].window)::control},
      {7, [](IObjectTS* e) { return is<CEditTS>(e) && !is<CEditParamTS>(e); }, decltype(cases[0].window)::control},
      {8, [](IObjectTS* e) { return is<CRichEditTS>(e) && !is<CRichParamTS>(e); }, decltype(cases[0].window)::control},
      {9, [](IObjectTS* e) { return is<CListBoxTS>(e) && !is<CListBoxParamTS>(e); },
       decltype(cases[0].window)::control},
      {11, [](IObjectTS* e) { return is<CComboBoxTS>(e) && !is<CComboBoxParamTS>(e) && !is<CComboBoxHistoryTS>(e); },
       decltype(cases[0].window)::control},
      {10, [](IObjectTS* e) { return is<CListViewTS>(e) && !is<CListViewParamTS>(e); },
       decltype(cases[0].window)::control},
      {12, is<CComboBoxHistoryTS>, decltype(cases[0].window)::control},
      {13, is<CColourPickerTS>, decltype(cases[0].window)::control},
      {14, is<CAnimateTS>, decltype(cases[0].window)::control},
      {15, [](IObjectTS* e) { return is<CTreeViewTS>(e) && !is<CTreeViewExTS>(e) && !is<CTreeRoomsTS>(e); },
       decltype(cases[0].window)::control},
      {16, is<CWebBrowserTS>, decltype(cases[0].window)::browser},
      {17, [](IObjectTS* e) { return is<CSliderTS>(e) && !is<CSliderParamTS>(e); }, decltype(cases[0].window)::control},
      {18, is<CStatusBarTS>, decltype(cases[0].window)::control},
      {20, is<CUpDownTS>, decltype(cases[0].window)::control},
      {21, is<CIPAddressTS>, decltype(cases[0].window)::control},
      {22, is<CTreeViewExTS>, decltype(cases[0].window)::control},
      {23, is<CTextWithLinkTS>, {}},
      {24, is<CGroupBoxTS>, {}},
      {25, is<CComboBoxExTS>, decltype(cases[0].window)::dialog},
      {26, is<CImageSetTS>, decltype(cases[0].window)::control},
      {27, [](IObjectTS* e) { return is<CProgressBarTS>(e); }, decltype(cases[0].window)::control},
      {28, is<CProgressBarExTS>, decltype(cases[0].window)::dialog},
      {30, [](IObjectTS* e) { return is<CPaneTS>(e) && !is<CRadioGroupTS>(e); }, {}},
      {31, is<CChildDlgTS>, decltype(cases[0].window)::dialog},
      {32, is<CSplitterCtrlsTS>, decltype(cases[0].window)::control},
      {33, is<CRadioGroupTS>, {}},
      {34, is<CListObjectsTS>, decltype(cases[0].window)::dialog},
      {35, is<CMenuBarTS>, decltype(cases[0].window)::dialog},
      {36, is<CTabCtrlExTS>, decltype(cases[0].window)::tab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A different number for each code, for example 206 for code 6, so a match shows that the
    // number came from this description and not from a fixed value.
    const int id = 200 + c.code;
    std::unique_ptr<IObjectTS> made(CreateSkinControl(top.get(), element(c.code, L"e", id)));
    // The lines below dereference the element, so a null must end the test here; the codes after
    // it are then not tried.
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(c.is_class(made.get()));
    HWND window = made->GetHwnd();
    switch (c.window) {
      case decltype(c.window)::none: EXPECT_FALSE(made->HasWindow()); break;
      case decltype(c.window)::control:
        // The handle is asserted first because the two queries below mean nothing for a window
        // that does not exist.
        ASSERT_TRUE(::IsWindow(window));
        EXPECT_EQ(::GetDlgCtrlID(window), id);
        EXPECT_EQ(::GetParent(window), top->m_hWnd);
        break;
      case decltype(c.window)::browser:
        // The browser's dialog under the parent's window.
        ASSERT_TRUE(::IsWindow(window));
        EXPECT_EQ(::GetParent(window), top->m_hWnd);
        break;
      case decltype(c.window)::tab:
        // The tab control's window has identifier 0.
        ASSERT_TRUE(::IsWindow(window));
        EXPECT_EQ(::GetDlgCtrlID(window), 0);
        EXPECT_EQ(::GetParent(window), top->m_hWnd);
        break;
      case decltype(c.window)::dialog:
        // Made from the child template, then moved under the parent.
        ASSERT_TRUE(::IsWindow(window));
        EXPECT_EQ(::GetParent(window), top->m_hWnd);
        // GetParent also returns the owner of a popup window, so the parent check alone would not
        // prove that the dialog has become a child; the style bit does.
        EXPECT_TRUE(::GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
        break;
    }
  }
}

TEST_F(factories_fixture, the_splitter_window_has_its_fixed_styles) {
  auto top = top_with(&CreateSkinControl);
  std::unique_ptr<IObjectTS> splitter(CreateSkinControl(top.get(), element(32, L"split", 77)));
  ASSERT_TRUE(::IsWindow(splitter->GetHwnd()));
  // The mask drops the low 16 bits, which Windows leaves to each window class, and compares only
  // the general styles: 0x50010003 would pass as well. The cast avoids comparing a signed LONG
  // with an unsigned constant. The extended style below is compared whole.
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(splitter->GetHwnd(), GWL_STYLE)) & 0xFFFF0000u, 0x50010000u);
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(splitter->GetHwnd(), GWL_EXSTYLE)), 0x00010000u);
  EXPECT_EQ(::GetDlgCtrlID(splitter->GetHwnd()), 77);
}

// An unknown code must give null from all three creators, not a placeholder element. The list
// takes the gaps in the numbering, the first code past the last class, zero, a negative and large
// values.
TEST_F(factories_fixture, codes_without_a_class_make_nothing) {
  auto top = top_with(&CreateSkinControl);
  for (ChildCreator make : {&CreateSkinControl, &CreateSettingsControl, &CreateMainDialogControl})
    for (int code : {19, 29, 37, 0, -1, 99, 102, 1000}) {
      SCOPED_TRACE(code);
      EXPECT_EQ(make(top.get(), element(code, L"x", 5)), nullptr);
    }
  // The settings combo and the range bar are the console's, known to the settings and main creators only.
  EXPECT_EQ(CreateSkinControl(top.get(), element(101, L"combo_server", 5)), nullptr);
  EXPECT_EQ(CreateSkinControl(top.get(), element(100, L"range", 5)), nullptr);
  // The main creator does make code 100, as the next test shows, but not 101; that one exists only
  // under the settings creator.
  EXPECT_EQ(CreateMainDialogControl(top.get(), element(101, L"combo_server", 5)), nullptr);
}

// The same code gives a different class here than under the skin creator for 6, 7, 9 and 17. Code
// 11 stays the plain combo box, since the settings variant has its own code 101, and code 1 shows
// that other codes still give their usual class.
TEST_F(factories_fixture, the_settings_creator_makes_settings_variants) {
  auto top = top_with(&CreateSettingsControl);
  const struct {
    int code;
    std::function<bool(IObjectTS*)> is_class;
  } cases[] = {{6, is<CButtonParamTS>},
               {7, is<CEditParamTS>},
               {9, is<CListBoxParamTS>},
               {17, is<CSliderParamTS>},
               {100, is<CRangeTS>},
               {101, is<CComboBoxParamTS>},
               {11, [](IObjectTS* e) { return is<CComboBoxTS>(e) && !is<CComboBoxParamTS>(e); }},
               {1, is<CTextTS>}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<IObjectTS> made(CreateSettingsControl(top.get(), element(c.code, L"e", 300 + c.code)));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(c.is_class(made.get()));
    // The text element has no window, so only the others can be asked for their number, for
    // example 401 for code 101.
    if (made->HasWindow()) {
      EXPECT_EQ(::GetDlgCtrlID(made->GetHwnd()), 300 + c.code);
    }
  }
  std::unique_ptr<IObjectTS> range(CreateMainDialogControl(top.get(), element(100, L"range", 5)));
  EXPECT_TRUE(is<CRangeTS>(range.get()));
}

// All the trees share code 15, so the name alone picks the class. The comparison is
// case-sensitive: Main_Servers_Tree gives an ordinary tree.
TEST_F(factories_fixture, the_main_windows_trees_are_found_by_their_exact_names) {
  auto top =
      top_with(&CreateMainDialogControl,
               {element(15, L"main_servers_tree", 31), element(15, L"states_online_users_tree", 32),
                element(15, L"Main_Servers_Tree", 33), bar(31, L"inner", {element(15, L"main_servers_tree", 34)})});
  EXPECT_TRUE(is<CTreeRoomsTS>(top->FindChild(L"main_servers_tree")));
  EXPECT_TRUE(is<CTreeUsersTS>(top->FindChild(L"states_online_users_tree")));
  IObjectTS* other = top->FindChild(L"Main_Servers_Tree");
  EXPECT_TRUE(is<CTreeViewTS>(other) && !is<CTreeRoomsTS>(other));
  // A tree picked by its name still takes its control number from the description.
  EXPECT_EQ(::GetDlgCtrlID(top->FindChild(L"main_servers_tree")->GetHwnd()), 31);
  // Their own window creation ran: the room tree shows its two headers.
  auto* rooms = dynamic_cast<CTreeRoomsTS*>(top->FindChild(L"main_servers_tree"));
  ASSERT_NE(rooms, nullptr);
  EXPECT_NE(rooms->server_header(), nullptr);
  EXPECT_NE(rooms->remote_header(), nullptr);
  EXPECT_TRUE(::GetWindowLongW(rooms->GetHwnd(), GWL_STYLE) & TVS_INFOTIP);
  EXPECT_TRUE(::GetWindowLongW(top->FindChild(L"states_online_users_tree")->GetHwnd(), GWL_STYLE) & TVS_INFOTIP);
  // A dialog inside the main window makes its children with the main window's creator.
  auto* inner = container(top->FindChild(L"inner"));
  ASSERT_NE(inner, nullptr);
  // Searched from inner, not from top, because the same name stands at both levels: number 31
  // outside and 34 inside.
  EXPECT_TRUE(is<CTreeRoomsTS>(inner->FindChild(L"main_servers_tree")));

  // Under the default creator the same node is a plain tree.
  auto plain = top_with(&CreateSkinControl, {element(15, L"main_servers_tree", 31)});
  IObjectTS* tree = plain->FindChild(L"main_servers_tree");
  EXPECT_TRUE(is<CTreeViewTS>(tree) && !is<CTreeRoomsTS>(tree));
}

// The bars are picked by their whole name, so the added _2 is enough to make an ordinary dialog
// whose children come from the main window's creator.
TEST_F(factories_fixture, only_the_main_windows_settings_bars_make_settings_buttons) {
  auto top = top_with(
      &CreateMainDialogControl,
      {bar(31, L"remote_access_bar", {element(6, L"b", 11), element(101, L"combo_server", 12)}),
       bar(31, L"remote_access_bar_2", {element(6, L"b", 13), element(101, L"combo_server", 14)}),
       bar(31, L"server_settings_bar",
           {bar(30, L"inner_pane", {element(6, L"b", 15)}), bar(31, L"inner_dialog", {element(6, L"b", 16)})})});
  auto* access = container(top->FindChild(L"remote_access_bar"));
  auto* other = container(top->FindChild(L"remote_access_bar_2"));
  ASSERT_TRUE(access && other);
  EXPECT_TRUE(is<CButtonParamTS>(access->FindChild(L"b")));
  EXPECT_TRUE(is<CComboBoxParamTS>(access->FindChild(L"combo_server")));
  EXPECT_TRUE(is<CButtonTS>(other->FindChild(L"b")));
  EXPECT_FALSE(is<CButtonParamTS>(other->FindChild(L"b")));
  EXPECT_EQ(other->FindChild(L"combo_server"), nullptr);
  // Two children were described, but code 101 made nothing under this creator; the count shows
  // that a null result leaves no empty slot among the children.
  EXPECT_EQ(other->GetChildCount(), 1);

  // A pane or a dialog inside a bar takes the bar's creator.
  auto* settings = container(top->FindChild(L"server_settings_bar"));
  ASSERT_NE(settings, nullptr);
  auto* pane = container(settings->FindChild(L"inner_pane"));
  auto* dialog = container(settings->FindChild(L"inner_dialog"));
  ASSERT_TRUE(pane && dialog);
  // The pane is checked by its creator pointer as well as by its button; for the dialog the
  // button's class is the evidence.
  EXPECT_EQ(pane->GetCreator(), &CreateSettingsControl);
  EXPECT_TRUE(is<CButtonParamTS>(pane->FindChild(L"b")));
  EXPECT_TRUE(is<CButtonParamTS>(dialog->FindChild(L"b")));
}

TEST_F(factories_fixture, a_radio_group_keeps_its_text_picture_and_button) {
  auto top =
      top_with(&CreateSkinControl,
               {bar(33, L"radios", {element(1, L"t"), element(2, L"p"), element(6, L"b", 21), element(7, L"e", 22)})});
  auto* group = container(top->FindChild(L"radios"));
  ASSERT_TRUE(is<CRadioGroupTS>(group));
  // Four children are described and three remain: the edit, code 7, is not accepted by the group,
  // although the same creator makes one elsewhere.
  EXPECT_EQ(group->GetChildCount(), 3);
  EXPECT_TRUE(is<CTextTS>(group->FindChild(L"t")));
  EXPECT_TRUE(is<CPictureTS>(group->FindChild(L"p")));
  EXPECT_TRUE(is<CButtonTS>(group->FindChild(L"b")));
  EXPECT_EQ(group->FindChild(L"e"), nullptr);
}

TEST_F(factories_fixture, the_default_creator_is_the_skin_creator) {
  EXPECT_EQ(GetDefaultChildCreator(), &CreateSkinControl);
  // The null creator forces the fallback, and the pane's button shows that it reaches nested
  // containers too.
  auto top = top_with(nullptr, {bar(30, L"pane", {element(6, L"b", 9)})});
  auto* pane = container(top->FindChild(L"pane"));
  ASSERT_TRUE(is<CPaneTS>(pane));
  EXPECT_TRUE(is<CButtonTS>(pane->FindChild(L"b")));
}

}  // namespace
}  // namespace pls
