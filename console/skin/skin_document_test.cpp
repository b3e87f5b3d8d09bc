/*
 * Feeds small skin and language documents to the skin manager and checks the descriptions, strings
 * and counts that come out, then drives the text acceptance test and the registry directly. Tests
 * start from a skin_fixture of their own, apart from the registry test, which needs just a
 * CSkinDescriptionRegistry. Those that check menu or smile texts load the language before the
 * skin, because texts are resolved while the skin is read. A load that fails is judged by its
 * return value and by what it leaves untouched.
 */
#include <gtest/gtest.h>

#include "console/gui/base/text_codec.h"
#include "console/skin/description_format.h"
#include "console/skin/peak_memory_testutil.h"
#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::list_entries;
using testing::skin_fixture;

// The descriptions of the document, without the two templates every skin load builds.
size_t own_windows(CSkinManager& skin) {
  size_t count = 0;
  for (const auto& entry : skin.windows()) count += entry.name != L"simple_dlg" && entry.name != L"popup_dlg";
  return count;
}

// The menu stands last and its id differs in case from the window's menu attribute; it is found
// all the same, as menus are read in the pass before windows.
TEST(SkinDocument, AMenuAfterItsWindowStillFillsTheMenuKey) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin>
      <mainwindow id="Main" menu="MainMenu" text_id="title" min_width="100" min_height="50" def_width="300"/>
      <stringset><string id="title" text="Console"/></stringset>
      <menu id="mainmenu"><menuitem id_num="5" text_id="title"/></menu>
    </skin>)"));
  const CParamBag window = skin->GetWindowDescriptionByName(L"MAIN");
  EXPECT_EQ(window.GetCode(), desc::code_window);
  const CParamBag menu = window.Get(desc::key_window_menu).GetBag();
  EXPECT_EQ(menu.GetCode(), desc::code_menu);
  EXPECT_EQ(menu.Get(desc::key_set_count).GetInt(), 1);
  // Texts are those held when the window was read: the stringset came after it.
  EXPECT_EQ(window.Get(desc::key_window_text).GetWString(), L"");
  EXPECT_EQ(window.Get(desc::key_window_min_size).GetPoint(), (point32{100, 50}));
  // def_height is absent from the node, so its half of the size is 0.
  EXPECT_EQ(window.Get(desc::key_window_default_size).GetPoint(), (point32{300, 0}));
  EXPECT_EQ(window.Get(desc::key_depend_align).GetInt(), 0);
}

// The ids are equal once folded, so the second dialog erases the first; xoffset_l tells which one
// is left. 120 is this name's fixed control number.
TEST(SkinDocument, TwoWindowsOfOneIdKeepTheSecond) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin>
      <dialog id="Picture_Icon" xoffset_l="1"/>
      <dialog id="picture_icon" xoffset_l="2"/>
    </skin>)"));
  EXPECT_EQ(own_windows(*skin), 1u);
  const CParamBag window = skin->GetWindowDescription(120);
  EXPECT_EQ(window.Get(desc::key_offsets).GetRect().left, 2);
  EXPECT_EQ(window.Get(desc::key_control_id).GetInt(), 120);
}

TEST(SkinDocument, AnUnlistedWindowIsRegisteredUnderTheNumberAfterItsKey7) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><dialog id="mine"><img id="a"/><img id="b"/></dialog></skin>)"));
  // The two children took 10001 and 10002.
  const CParamBag window = skin->GetWindowDescriptionByName(L"mine");
  EXPECT_EQ(window.Get(desc::key_control_id).GetInt(), 10003);
  EXPECT_EQ(skin->windows().FindByName(L"mine")->id, 10004);
  EXPECT_EQ(skin->GetWindowDescription(10004), window);
  // 10003 is only the window's key, not its place in the registry, and an unknown number gives an
  // empty bag.
  EXPECT_EQ(skin->GetWindowDescription(10003), CParamBag());
}

TEST(SkinDocument, RootNamesAndBrokenBuffersChangeNothing) {
  skin_fixture skin;
  // The root name matches in any case. The dialog stays as a marker: the failures that follow must
  // leave the count at 1.
  EXPECT_TRUE(skin->LoadSkinFromBuffer("<Skin><dialog id='a'/></Skin>"));
  EXPECT_EQ(own_windows(*skin), 1u);
  EXPECT_FALSE(skin->LoadSkinFromBuffer("<lang><dialog id='b'/></lang>"));
  EXPECT_FALSE(skin->LoadLanguageFromBuffer("<skin><stringset><string id='x' text='y'/></stringset></skin>"));
  EXPECT_FALSE(skin->LoadSkinFromBuffer("<skin><dialog id='c'></skin>"));
  EXPECT_FALSE(skin->LoadSkinFromBuffer(""));
  EXPECT_FALSE(skin->LoadSkinFromBuffer("<!-- only a comment -->"));
  EXPECT_EQ(own_windows(*skin), 1u);
  EXPECT_EQ(skin->strings().size(), 0u);
  // An embedded NUL ends the document.
  EXPECT_TRUE(skin->LoadSkinFromBuffer(std::string("<skin><dialog id='d'/></skin>\0<skin>", 36)));
  // Of the 30 characters 22 precede the NUL, which cuts off the closing root tag, so the document
  // is incomplete.
  EXPECT_FALSE(skin->LoadSkinFromBuffer(std::string("<skin><dialog id='e'/>\0</skin>", 30)));
  EXPECT_EQ(own_windows(*skin), 2u);
}

// Comments and loose text spell element names here, so a dispatch by node value alone would take
// them for elements. The string without attributes is refused too, which leaves kept as the one
// entry.
TEST(SkinDocument, OnlyElementsAreDispatched) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><!--dialog--><!--tooltip-->dialog<dialog id="w"><!--static--></dialog>
      <stringset><!--string--><string/><string id="kept" text="k"/></stringset></skin>)"));
  EXPECT_EQ(own_windows(*skin), 1u);
  EXPECT_EQ(skin->shared_elements().size(), 0u);
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"w").Get(desc::key_window_children).GetBag(), CParamBag());
  EXPECT_EQ(skin->strings().size(), 1u);
}

// The shared pass files the menu for GetNamedDescription and the main pass files it among the
// windows; names are looked up without regard to case in both.
TEST(SkinDocument, AMenuBelowTheRootIsInBothRegistries) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><menu id="ctx"><menuitem id_num="1"/></menu></skin>)"));
  EXPECT_EQ(skin->GetNamedDescription(L"CTX").GetCode(), desc::code_menu);
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"ctx").GetCode(), desc::code_menu);
  skin->ClearDescriptions();
  EXPECT_EQ(skin->windows().size() + skin->shared_elements().size(), 0u);
}

// Changing a returned bag must not reach the manager, so the window and the bindings are fetched
// again after their copies were altered.
TEST(SkinDocument, DescriptionsAreHandedOutAsCopies) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><dialog id="w"/><tooltip id="tip"/></skin>)"));
  CParamBag copy = skin->GetWindowDescriptionByName(L"w");
  copy.Set(CParamValue(desc::key_name, L"changed"));
  copy.SetCode(99);
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"w").Get(desc::key_name).GetWString(), L"w");
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"w").GetCode(), desc::code_window);
  CParamBag bindings = skin->GetBindings();
  bindings.Set(CParamValue(1, L"x"));
  EXPECT_EQ(skin->GetBindings().GetCount(), 0u);
  const CParamBag tooltip = skin->GetNamedDescription(L"tip");
  EXPECT_EQ(tooltip.GetCode(), desc::code_tooltip);
  EXPECT_EQ(tooltip.Get(desc::key_align).GetInt(), 48);
  EXPECT_EQ(tooltip.Get(desc::key_tooltip_tool_flags).GetInt(), 32);
}

// An entry takes eight keys, so the three entries start at 1, 9 and 17. The flags are the seventh
// key and a sub-menu the eighth: 17 + 6 = 23 and 17 + 7 = 24. The menuseparator element is not an
// entry and is not counted.
TEST(SkinDocument, MenuEntriesTakeEightKeysAndSubMenusNest) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(R"(<lang><stringset><string id="open" text="Open"/></stringset></lang>)"));
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><menu id="m">
      <menuitem id_num="10" text_id="open" url="http://x" path="A.png" path_check="b.png" menuflags="check"/>
      <menuitem id_num="11" menuflags="separator"/>
      <menuseparator/>
      <menupopup id_num="12" menuflags="separator|bold"><menuitem id_num="13"/></menupopup>
    </menu>
    <menu id="empty"/></skin>)"));
  const CParamBag menu = skin->GetNamedDescription(L"m");
  EXPECT_EQ(menu.Get(desc::key_set_name).GetWString(), L"m");
  EXPECT_EQ(menu.Get(desc::key_set_count).GetInt(), 3);
  const CParamBag entries = menu.Get(desc::key_set_entries).GetBag();
  EXPECT_EQ(entries.Get(1).GetInt(), 10);
  EXPECT_EQ(entries.Get(2).GetWString(), L"Open");
  EXPECT_EQ(entries.Get(3).GetWString(), L"http://x");
  // Paths are folded to lower case and get the skin: prefix.
  EXPECT_EQ(entries.Get(4).GetWString(), L"skin:a.png");
  EXPECT_EQ(entries.Get(5).GetWString(), L"skin:b.png");
  EXPECT_EQ(entries.Get(7).GetInt(), 0x40000);
  EXPECT_EQ(entries.Get(9).GetInt(), -1) << "a separator has no command";
  EXPECT_EQ(entries.Get(17).GetInt(), 12) << "a sub-menu keeps its command";
  EXPECT_EQ(entries.Get(23).GetInt(), 0x90000);
  const CParamBag sub = entries.Get(24).GetBag();
  EXPECT_EQ(sub.GetCode(), desc::code_sub_menu);
  EXPECT_EQ(sub.Get(desc::key_set_count).GetInt(), 1);
  EXPECT_EQ(sub.Get(desc::key_set_entries).GetBag().Get(1).GetInt(), 13);
  int last = 0;
  for (const auto& [key, value] : entries.Values()) last = key;
  EXPECT_EQ(last, 24);
  const CParamBag empty = skin->GetNamedDescription(L"empty");
  EXPECT_EQ(empty.Get(desc::key_set_count).GetInt(), 0);
  EXPECT_EQ(empty.Get(desc::key_set_entries).GetBag(), CParamBag());
}

// Smile with a capital counts, smiley does not, so there are two smiles of three keys each: 1 to 3
// and 4 to 6, with the path as the third.
TEST(SkinDocument, SmileSetsTakeThreeKeysPerSmile) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(R"x(<lang><stringset><string id="s1" text=":)"/></stringset></lang>)x"));
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><smileset id="Faces">
      <Smile text_id="s1" tooltiptext_id="s1" path="Smile.png"/><smiley text_id="s1"/><smile/>
    </smileset></skin>)"));
  const CParamBag set = skin->GetWindowDescriptionByName(L"faces");
  EXPECT_EQ(set.GetCode(), desc::code_smile_set);
  EXPECT_EQ(set.Get(desc::key_set_count).GetInt(), 2);
  const CParamBag entries = set.Get(desc::key_set_entries).GetBag();
  EXPECT_EQ(entries.Get(1).GetWString(), L":)");
  EXPECT_EQ(entries.Get(3).GetWString(), L"skin:smile.png");
  EXPECT_EQ(entries.Get(6).GetWString(), L"") << "a smile without a path keeps the empty default";
}

TEST(SkinDocument, LanguageTextsReplaceHeldOnesOnlyWhenAccepted) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(
      R"x(<lang><stringset><string id="remote" text="Remote Server (%s)"/><string id="plain" text="Plain"/></stringset></lang>)x"));
  // The second load offers %d for %s and an unclosed tag, so both held texts stay; new has no held
  // text to compare with and is stored.
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(
      R"x(<lang><stringset><string id="remote" text="Serveur (%d)"/><string id="plain" text="&lt;b&gt;Bold"/>)x"
      R"(<string id="new" text="New"/></stringset></lang>)"));
  EXPECT_EQ(skin->GetText(L"remote"), L"Remote Server (%s)");
  EXPECT_EQ(skin->GetText(L"plain"), L"Plain");
  EXPECT_EQ(skin->GetText(L"new"), L"New");
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(
      R"x(<lang><stringset><string id="remote" text="Entfernter Server (%s)"/></stringset></lang>)x"));
  EXPECT_EQ(skin->GetText(L"remote"), L"Entfernter Server (%s)");
}

TEST(SkinDocument, TheAcceptanceTestOfALanguageText) {
  skin_fixture skin;
  struct row {
    const wchar_t* current;
    const wchar_t* candidate;
    bool accepted;
  };
  // A candidate needs the same placeholders in the same order and as many closing as opening tags.
  // The row with the closing tag ahead of the opening one passes, so tag order does not count; an
  // empty current text allows no placeholder.
  const row rows[] = {
      {L"Remote Server (%s)", L"Serveur distant (%s)", true},
      {L"Remote Server (%s)", L"Serveur distant", false},
      {L"Remote Server (%s)", L"Serveur distant (%d)", false},
      {L"Remote Server (%s)", L"<b>Serveur (%s)", false},
      {L"Remote Server (%s)", L"</b>Serveur<b> (%s)", true},
      {L"Remote Server (%s)", L"(%s) and (%s)", false},
      {L"Remote Server (%s)", L"%s <i>x</i> <a>y</a>", true},
      {L"%s of %d", L"%s von %d", true},
      {L"%s of %d", L"%d von %s", false},
      {L"Plain", L"<b>Bold</b>", true},
      {L"Plain", L"<i>Slanted", false},
      {L"Plain", L"Needs %s", false},
      {L"", L"Anything", true},
      {L"", L"Anything %s", false},
  };
  for (const row& r : rows) {
    // Texts are turned into UTF-8 so that a failing row can be read in the message.
    EXPECT_EQ(skin->IsCompatibleText(r.current, r.candidate), r.accepted)
        << "current \"" << utf8_from_wide_until_nul(r.current) << "\", candidate \""
        << utf8_from_wide_until_nul(r.candidate) << "\"";
  }
}

// Both refusals return the entry in the way, so the test reads the held name and id through the
// iterator, not those it offered.
TEST(SkinDocument, RegistryIsUniqueByIdAndByNameWithoutCase) {
  CSkinDescriptionRegistry registry;
  EXPECT_TRUE(registry.Insert(CSkinDescriptionEntry(5, L"main", CParamBag(31))).second);
  auto by_id = registry.Insert(CSkinDescriptionEntry(5, L"other", CParamBag(1)));
  EXPECT_FALSE(by_id.second);
  EXPECT_EQ(by_id.first->name, L"main");
  auto by_name = registry.Insert(CSkinDescriptionEntry(6, L"MAIN", CParamBag(1)));
  EXPECT_FALSE(by_name.second);
  EXPECT_EQ(by_name.first->id, 5);
  EXPECT_EQ(registry.size(), 1u);
  ASSERT_NE(registry.FindByName(L"Main"), nullptr);
  // Erasing by name takes the entry out of the id index as well, since both indexes cover one
  // container.
  EXPECT_EQ(registry.EraseByName(L"mAIN"), 1u);
  EXPECT_EQ(registry.FindById(5), nullptr);
}

// Every state inherits every position of its level: positions times states.
std::string layout(int positions, int states) {
  std::string text = "<skin><mainwindow id='w'><states>";
  for (int i = 0; i < positions; ++i) text += "<item_pos id='p" + std::to_string(i) + "' nomove='true'/>";
  for (int i = 0; i < states; ++i) text += "<state_item id='s" + std::to_string(i) + "'/>";
  // The dialog and the string come after the costly window, so they show whether the load went on
  // or was undone.
  return text + "</states></mainwindow><dialog id='after'/><stringset><string id='t' text='x'/></stringset></skin>";
}

// 2000 positions inherited by 2000 states would make 4,000,000 entries. The memory bound is 200 <<
// 10 KiB, that is 200 MiB.
TEST(SkinDocument, LayoutStatesThatCostTooMuchRefuseTheDocumentAndChangeNothing) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer("<skin><dialog id='a'/></skin>"));
  const size_t before = own_windows(*skin);
  const auto cost = testing::measure_peak([&] { return skin->LoadSkinFromBuffer(layout(2000, 2000)); });
  ASSERT_TRUE(cost);
  EXPECT_FALSE(cost->result);
  EXPECT_LT(cost->growth_kib, 200u << 10);
  // And in this process, to see what it left.
  EXPECT_FALSE(skin->LoadSkinFromBuffer(layout(2000, 2000)));
  EXPECT_EQ(own_windows(*skin), before);
  // -1 is the code of the empty bag returned for a name that is not registered.
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"after").GetCode(), -1);
  EXPECT_TRUE(skin->strings().empty());

  ASSERT_TRUE(skin->LoadSkinFromBuffer(layout(100, 100))) << "a large but sane layout still loads";
  // The window w and the dialog after.
  EXPECT_EQ(own_windows(*skin), before + 2);
}

}  // namespace
}  // namespace pls
