/*
 * Loads small skin and language documents and checks the two window descriptions that are built in
 * code. The layouts are compared as text dumps with stored golden files, after the control numbers
 * that differ between builds are masked. Other tests cover repeated loads, a skin that uses the
 * reserved names, a language loaded after the build, and a document with the wrong root.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "console/skin/description_dump.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::skin_fixture;

// Opened as binary so that line ends are compared exactly as stored. A file that cannot be opened
// yields an empty string, which shows up as a failed comparison in the test.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(PLS_SKIN_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Numbers handed out for names no table holds change from build to build.
std::string masked(const std::string& dump) {
  // Matches only five-digit numbers that start with 1, so 10023 is masked while the fixed numbers
  // 1 and 2 of the windows stay visible in the comparison.
  return std::regex_replace(dump, std::regex("control_id: 1[0-9]{4}\n"), "control_id: <fresh>\n");
}

// Holds every picture id the base popup layout looks up: nine frame pieces, the header and four
// close states. In a raw string the backslashes of the paths stand for themselves.
const char* const popup_pictures = R"(<pictureset>
    <picture id="popup_1_1" path="popup\1_1.png"/><picture id="popup_1_2" path="popup\1_2.png"/>
    <picture id="popup_1_3" path="popup\1_3.png"/><picture id="popup_2_1" path="popup\2_1.png"/>
    <picture id="popup_2_2" path="popup\2_2.png"/><picture id="popup_2_3" path="popup\2_3.png"/>
    <picture id="popup_3_1" path="popup\3_1.png"/><picture id="popup_3_2" path="popup\3_2.png"/>
    <picture id="popup_3_3" path="popup\3_3.png"/><picture id="popup_up" path="popup\up.png"/>
    <picture id="popup_close" path="popup\close.png"/>
    <picture id="popup_close_over" path="popup\close_over.png"/>
    <picture id="popup_close_press" path="popup\close_press.png"/>
    <picture id="popup_close_disable" path="popup\close_disable.png"/>
  </pictureset>)";

// A failed ASSERT leaves only this helper, and the calling test runs on. The id "Close" differs in
// case from the "close" the popup asks for, and the edit tip's id has a translation, so a lookup
// of that tip would show in the dump.
void load_language(CSkinManager& skin) {
  ASSERT_TRUE(skin.LoadLanguageFromBuffer(R"(<lang><stringset>
      <string id="title" text="Question"/><string id="ok" text="OK"/><string id="cancel" text="Cancel"/>
      <string id="Close" text="Close it"/><string id="edit_tooltip_simple_dialog" text="translated"/>
    </stringset></lang>)"));
}

TEST(SkinTemplates, TheSimpleDialogMatchesItsTables) {
  skin_fixture skin;
  load_language(*skin);
  ASSERT_TRUE(skin->LoadSkinFromBuffer("<skin/>"));
  const CParamBag window = skin->GetWindowDescription(1);
  EXPECT_EQ(DumpDescription(window), golden("simple_dlg.golden.txt"));
}

TEST(SkinTemplates, ThePopupMatchesItsTablesAndTakesFreshNumbersAtEveryBuild) {
  skin_fixture skin;
  load_language(*skin);
  const std::string document = std::string("<skin>") + popup_pictures + "</skin>";
  ASSERT_TRUE(skin->LoadSkinFromBuffer(document));
  const std::string first = DumpDescription(skin->GetWindowDescription(2));
  EXPECT_EQ(masked(first), golden("popup_dlg.golden.txt"));
  ASSERT_TRUE(skin->LoadSkinFromBuffer(document));
  const std::string second = DumpDescription(skin->GetWindowDescription(2));
  // The raw dumps must differ, which proves that new numbers were handed out; the masked ones must
  // match, which proves that nothing else changed.
  EXPECT_NE(first, second);
  EXPECT_EQ(masked(first), masked(second));
  // Two loads have run by now, so a template that was added without removing its predecessor would
  // be counted twice.
  int popups = 0, simple = 0;
  for (const auto& entry : skin->windows()) {
    popups += entry.name == L"popup_dlg";
    simple += entry.name == L"simple_dlg";
  }
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(simple, 1);
}

// The skin spells the names in other letter case, so this also checks that they are matched
// without regard to case.
TEST(SkinTemplates, ASkinsOwnDescriptionsOfTheseNamesGiveWayToTheTemplates) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin>
      <dialog id="SIMPLE_DLG" width="10" height="10"><static id="mine"/></dialog>
      <window id="Popup_Dlg"><static id="mine"/></window>
    </skin>)"));
  const CParamBag simple = skin->GetWindowDescriptionByName(L"simple_dlg");
  EXPECT_EQ(simple.Get(desc::key_control_id).GetInt(), 1);
  // Ten and fourteen are the child counts of the built templates; the skin's own versions declare
  // a single static each.
  EXPECT_EQ(testing::list_entries(simple.Get(desc::key_window_children).GetBag()).size(), 10u);
  const CParamBag popup = skin->GetWindowDescriptionByName(L"popup_dlg");
  EXPECT_EQ(popup.Get(desc::key_control_id).GetInt(), 2);
  EXPECT_EQ(testing::list_entries(popup.Get(desc::key_window_children).GetBag()).size(), 14u);
}

TEST(SkinTemplates, ALanguageLoadedLaterLeavesTheBuiltTextsAlone) {
  skin_fixture skin;
  load_language(*skin);
  ASSERT_TRUE(skin->LoadSkinFromBuffer("<skin/>"));
  const std::string before = masked(DumpDescription(skin->GetWindowDescription(2)));
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(R"(<lang><stringset><string id="close" text="Shut"/></stringset></lang>)"));
  // The manager itself already returns the new text, so the unchanged dump below shows that the
  // window keeps the text of its build and does not look it up again.
  EXPECT_EQ(skin->GetText(L"close"), L"Shut");
  EXPECT_EQ(masked(DumpDescription(skin->GetWindowDescription(2))), before);
  EXPECT_NE(before.find("\"Close it\""), std::string::npos);
}

// The XML is well formed and only the root element is wrong, so the refusal must come before the
// templates are registered.
TEST(SkinTemplates, ADocumentThatIsNoSkinBuildsNothing) {
  skin_fixture skin;
  EXPECT_FALSE(skin->LoadSkinFromBuffer("<lang/>"));
  EXPECT_EQ(skin->windows().size(), 0u);
}

}  // namespace
}  // namespace pls
