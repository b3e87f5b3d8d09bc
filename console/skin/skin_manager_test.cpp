/*
 * Checks the manager's lookups from the outside: small documents are loaded from memory and the
 * results read back through the getters. Most cases take a fresh fixture, so defaults and the
 * counter for unlisted names start anew in each. Within a case the order of calls matters, because
 * loads add to what is held and each unlisted lookup uses up a number.
 */
#include <gtest/gtest.h>

#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::skin_fixture;

TEST(SkinManager, TextsAreFoundWhateverTheCaseOfTheIdAndExpandEscapes) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(R"(<lang><stringset>
      <string id="OK" text="Okay"/>
      <string id="two_lines" text="one\ntwo\tthree\q"/>
      <string id="empty" text=""/>
    </stringset></lang>)"));
  EXPECT_EQ(skin->GetText(L"OK"), L"Okay");
  EXPECT_EQ(skin->GetText(L"ok"), L"Okay");
  // The raw literal puts a backslash and a letter into the document, and GetText expands them. \q
  // is no known escape, so its backslash stays.
  EXPECT_EQ(skin->GetText(L"two_lines"), L"one\r\ntwo\tthree\\q");
  EXPECT_EQ(skin->GetText(L"missing"), L"");
  EXPECT_EQ(skin->FindString(L"missing"), nullptr);
  // An empty text is still an entry. The assertion stops the test here on null, before the next
  // line dereferences the pointer.
  ASSERT_NE(skin->FindString(L"EMPTY"), nullptr);
  EXPECT_EQ(*skin->FindString(L"EMPTY"), L"");
  std::wstring escaped = L"a\\nb\\n\\t";
  EXPECT_TRUE(skin->ExpandEscapes(escaped));
  EXPECT_EQ(escaped, L"a\r\nb\r\n\t");
  skin->LoadBuiltinLanguage();
  EXPECT_EQ(skin->FindString(L"ok"), nullptr);
}

// The counter starts at 10000 and is raised before it is returned, so the first number is 10001.
// Listed names take none, whatever their case.
TEST(SkinManager, UnlistedNamesGetANewNumberAtEveryLookup) {
  skin_fixture skin;
  EXPECT_EQ(skin->GetControlId(L"unlisted"), 10001);
  EXPECT_EQ(skin->GetControlId(L"unlisted"), 10002);
  EXPECT_EQ(skin->GetControlId(L"other"), 10003);
  EXPECT_EQ(skin->GetControlId(L"popup_dlg"), 2);
  EXPECT_EQ(skin->GetControlId(L"POPUP_DLG"), 2);
  EXPECT_EQ(skin->GetControlId(L"Close_Button_Popup"), 152);
  EXPECT_EQ(skin->GetControlId(L"down_tab_button"), 299);
  EXPECT_EQ(skin->GetStyle(L"simple_dlg"), 0x3A00u);
  EXPECT_EQ(skin->GetStyle(L"Popup_Dlg"), 0xC200u);
  EXPECT_EQ(skin->GetStyle(L"edit_sd"), 0u);
  EXPECT_EQ(skin->GetStyle(L"unlisted"), 0u);
  // The last number given was 10003, so 10004 shows that the style lookups in between left the
  // counter alone.
  EXPECT_EQ(skin->GetControlId(L"unlisted"), 10004) << "style lookups take no number";
}

// A subclass's table is the one filled at the first lookup.
class console_like_manager : public CSkinManager {
 public:
  using CSkinManager::CSkinManager;
  // The base version must run first: it clears the table and would wipe out a row added before it.
  void RegisterControlIds() override {
    CSkinManager::RegisterControlIds();
    control_ids_.emplace(L"main_dlg", 200);
  }
};

TEST(SkinManager, TheSubclassTableIsFilledThroughTheVirtualOperation) {
  // Declared before the manager, so that the engine it points to is destroyed after it.
  testing::fake_engine engine;
  console_like_manager skin(&engine);
  EXPECT_EQ(skin.GetControlId(L"Main_Dlg"), 200);
  EXPECT_EQ(skin.GetControlId(L"simple_dlg"), 1);
}

// The document names the homepage binding first, but the table is an ordered map, so the
// administrator id comes out ahead of it. Each binding takes two keys: id, then text.
TEST(SkinManager, BindingsBagPairsInKeyOrderOfTheTable) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><bindingset>
      <binding id="settings_profile_common_homepage_edit" text="profile_homepage"/>
      <binding id="settings_profile_common_administrator_e_mail_edit" text="profile_email"/>
    </bindingset></skin>)"));
  const CParamBag bindings = skin->GetBindings();
  EXPECT_EQ(bindings.GetCode(), -1);
  ASSERT_EQ(bindings.GetCount(), 4u);
  EXPECT_EQ(bindings.Get(1).GetWString(), L"settings_profile_common_administrator_e_mail_edit");
  EXPECT_EQ(bindings.Get(2).GetWString(), L"profile_email");
  EXPECT_EQ(bindings.Get(3).GetWString(), L"settings_profile_common_homepage_edit");
  EXPECT_EQ(bindings.Get(4).GetWString(), L"profile_homepage");
}

TEST(SkinManager, RootAttributesOverwriteOnlyWhatTheDocumentNames) {
  skin_fixture skin;
  EXPECT_EQ(skin->GetDefaultFont(), L"Tahoma");
  EXPECT_EQ(skin->GetSkinVersion(), 100);
  EXPECT_EQ(skin->GetClientVersion(), L"1.1.100");
  EXPECT_EQ(skin->GetLanguageId(), -1);
  EXPECT_EQ(skin->GetSkinLanguage(), L"Default");
  // A number is read up to the first character that is not a digit, so 7x gives 7, and the
  // upper-case attribute name is accepted. The second load names only the language, so font and
  // version must survive it.
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin default_font="Verdana" skin_version="7x" LENG_ID="3"/>)"));
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin language="English"/>)"));
  EXPECT_EQ(skin->GetDefaultFont(), L"Verdana");
  EXPECT_EQ(skin->GetSkinVersion(), 7);
  EXPECT_EQ(skin->GetLanguageId(), 3);
  EXPECT_EQ(skin->GetSkinLanguage(), L"English");
  ASSERT_TRUE(skin->LoadLanguageFromBuffer(R"(<lang language="Deutsch" default_font="Arial"/>)"));
  EXPECT_EQ(skin->GetSkinLanguage(), L"English") << "the language's root attributes are kept apart";
  EXPECT_EQ(skin->language_info().language, L"Deutsch");
}

// Logo and logo fold to one key, where the later path wins. The picture without an id adds
// nothing, which leaves one entry.
TEST(SkinManager, PicturesAreLookedUpLowerCasedAndReplaced) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(R"(<skin><pictureset>
      <picture id="Logo" path="Main\Logo.PNG"/>
      <picture id="logo" path="other.png"/>
      <picture/>
    </pictureset></skin>)"));
  EXPECT_EQ(skin->GetPicturePath(L"LOGO"), L"skin:other.png");
  EXPECT_EQ(skin->GetPicturePath(L"none"), L"");
  EXPECT_EQ(skin->pictures().size(), 1u);
}

// A miss must equal a default-constructed bag, whether the search goes by number or by name.
TEST(SkinManager, UnregisteredDescriptionsAreEmptyBags) {
  skin_fixture skin;
  EXPECT_EQ(skin->GetWindowDescription(12345), CParamBag());
  EXPECT_EQ(skin->GetWindowDescriptionByName(L"nothing"), CParamBag());
  EXPECT_EQ(skin->GetNamedDescription(L"nothing"), CParamBag());
}

}  // namespace
}  // namespace pls
