// The area tables built from a language, and the create-new-room page's area combo filled from them.
#include "console/main/window/geo_areas.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_controls.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/skin/console/fake_skin_engine_testutil.h"
#include "console/toolkit/controls/combo_box.h"

namespace pls {
namespace {

// Has to stay the same string as geo_combo in geo_areas.cpp, odd spelling included.
constexpr const wchar_t* combo_name = L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo";

// A language of its own: the texts given, each area's code id its code, and nothing else.
AreaTextLookup language(std::map<std::wstring, std::wstring> names, std::vector<std::wstring> missing = {}) {
  // The missing ids are checked first, then the given names, then the defaults. Both containers
  // are captured by value because the lookup outlives this call's parameters.
  return [names, missing](const std::wstring& id) -> std::optional<std::wstring> {
    for (const auto& m : missing)
      if (m == id) return std::nullopt;
    if (auto it = names.find(id); it != names.end()) return it->second;
    // The last two characters are the area code: aliase_country_AF gives AF.
    if (id.starts_with(L"aliase_")) return id.substr(id.size() - 2);
    // Keeps the default names distinct, so entries merge only where a test asks for it.
    return L"name of " + id;
  };
}

// Both pairs are chosen so that build order and code order disagree: AD sorts before AS and CF
// before US, yet AS and US come first in the lists. A table that kept the smaller code would fail
// here.
TEST(geo_areas, equal_names_keep_the_first_built_area_not_the_first_code) {
  // AS is built before AD; US before CF among the regions.
  const AreaTable countries = BuildCountryTable(language({{L"country_AS", L"Same"}, {L"country_AD", L"Same"}}));
  // 242 areas less the one merged into its namesake.
  EXPECT_EQ(countries.size(), 241u);
  EXPECT_EQ(LookupAreaCode(countries, L"Same"), L"AS");
  const AreaTable regions = BuildRegionTable(language({{L"region_US", L"Same"}, {L"region_CF", L"Same"}}));
  EXPECT_EQ(regions.size(), 8u);
  EXPECT_EQ(LookupAreaCode(regions, L"Same"), L"US");
}

TEST(geo_areas, a_damaged_language_still_gives_every_name_a_code_or_empty) {
  const std::wstring huge(10000, L'x');
  const AreaTable countries =
      BuildCountryTable(language({{L"country_AL", L""}, {L"country_DZ", L""}, {L"country_BR", huge}},
                                 {L"country_AF", L"country_AO", L"aliase_country_CN", L"aliase_country_00"}));
  // The two empty names are one entry; the missing names stand as their ids, apart.
  EXPECT_EQ(countries.size(), 241u);
  // AL is listed before DZ, so it keeps the shared empty name.
  EXPECT_EQ(LookupAreaCode(countries, L""), L"AL");
  // Only the name text is missing; the code text is still read and stored under the id.
  EXPECT_EQ(LookupAreaCode(countries, L"country_AF"), L"AF");
  EXPECT_EQ(LookupAreaCode(countries, L"country_AO"), L"AO");
  EXPECT_EQ(LookupAreaCode(countries, huge), L"BR");
  // The name is in the table but its code text is missing, while Atlantis below is not in the
  // table at all; both give empty.
  EXPECT_EQ(LookupAreaCode(countries, L"name of country_CN"), L"");
  EXPECT_EQ(LookupAreaCode(countries, L"name of country_00"), L"");
  EXPECT_EQ(LookupAreaCode(countries, L"Atlantis"), L"");

  // No language at all: every name is its id, every code empty.
  const AreaTable bare = BuildRegionTable(AreaTextLookup());
  // An empty std::function stands for a language with no texts. The nine ids differ, so nothing
  // merges.
  ASSERT_EQ(bare.size(), 9u);
  EXPECT_EQ(bare.begin()->first, L"region_00");
  for (const auto& [name, code] : bare) EXPECT_EQ(code, L"") << utf8_from_wide_until_nul(name);
}

// Reads the list back through window messages, so the tests see what the control really holds and
// not what the tables say.
std::vector<std::wstring> items_of(HWND combo) {
  std::vector<std::wstring> out;
  const int n = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::wstring text(static_cast<size_t>(::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    out.push_back(text);
  }
  return out;
}

// Selects the first item equal to the text and returns its index. On -1 the old selection stays,
// so callers assert the result before they ask for a code.
int select_text(HWND combo, const std::wstring& text) {
  const auto items = items_of(combo);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) {
      ::SendMessageW(combo, CB_SETCURSEL, i, 0);
      return static_cast<int>(i);
    }
  return -1;
}

// Windows share the tables while the texts they were built from stay the same; a changed, added or removed
// text, or another skin, builds them again, and a window holding the old tables keeps them as they were.
TEST(geo_areas, kept_tables_follow_every_change_of_the_texts) {
  testing::table_skin_engine first, second;
  first.texts = {{L"country_AF", L"Afghanistan"}, {L"aliase_country_AF", L"AF"}, {L"region_AR", L"Africa"}};
  second.texts = first.texts;
  // The two skins differ in this one text, which alone must be enough to cause a rebuild.
  second.texts[L"country_AF"] = L"Afganistan";

  const AreaTables a = AreaTablesOf(&first);
  EXPECT_EQ(LookupAreaCode(*a.countries, L"Afghanistan"), L"AF");
  // The region has a name text but no aliase_region_AR, so its code is empty.
  EXPECT_EQ(LookupAreaCode(*a.regions, L"Africa"), L"");
  const AreaTables again = AreaTablesOf(&first);
  // Compares the pointers: equal contents in a second table would not pass.
  EXPECT_EQ(again.countries, a.countries) << "the same texts share the tables";
  EXPECT_EQ(again.regions, a.regions);

  struct change {
    const char* what;
    ISkinEngine* skin;
    std::function<void()> edit;
    const wchar_t* name;  // the name Afghanistan's code is found under afterwards
    const wchar_t* code;
  };
  // The rows run in order and each edit adds to those before it: "a changed code" still finds the
  // name Emirate set one row earlier.
  const change changes[] = {
      {"another skin with another name", &second, [] {}, L"Afganistan", L"AF"},
      {"back to the first skin", &first, [] {}, L"Afghanistan", L"AF"},
      {"a changed name", &first, [&] { first.texts[L"country_AF"] = L"Emirate"; }, L"Emirate", L"AF"},
      {"a changed code", &first, [&] { first.texts[L"aliase_country_AF"] = L"XX"; }, L"Emirate", L"XX"},
      {"a removed code", &first, [&] { first.texts.erase(L"aliase_country_AF"); }, L"Emirate", L""},
      {"a removed name", &first, [&] { first.texts.erase(L"country_AF"); }, L"country_AF", L""},
      {"an added text", &first, [&] { first.texts[L"aliase_country_AF"] = L"AF"; }, L"country_AF", L"AF"},
      {"no skin", nullptr, [] {}, L"country_AF", L""},
  };
  AreaTables last = a;
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    c.edit();
    const AreaTables now = AreaTablesOf(c.skin);
    // Only the last built tables are kept, so even going back to the first skin makes new ones.
    // Since last still holds the previous table, a new one cannot reuse its address and pass for
    // the old.
    EXPECT_NE(now.countries, last.countries);
    // Checked apart from the code, because a name that is not in the table would also give the
    // empty code some rows expect.
    EXPECT_EQ(now.countries->count(c.name), 1u);
    EXPECT_EQ(LookupAreaCode(*now.countries, c.name), c.code);
    last = now;
  }
  // Held by a window, the first tables are as they were built.
  EXPECT_EQ(LookupAreaCode(*a.countries, L"Afghanistan"), L"AF");
  EXPECT_EQ(a.countries->count(L"Emirate"), 0u);
}

// Opens a main window for each test and keeps its area combo's handle, so the tests can drive the
// control directly.
struct geo_combo_test : testing::main_window_fixture {
  void SetUp() override {
    dlg = open();
    ASSERT_NE(dlg, nullptr);
    auto* c = dlg->Find<CComboBoxTS>(combo_name);
    ASSERT_NE(c, nullptr);
    combo = c->GetHwnd();
    ASSERT_TRUE(combo);
  }
  CMainDlg* dlg = nullptr;
  HWND combo = nullptr;
};

TEST_F(geo_combo_test, the_built_in_language_gives_every_area_its_code) {
  // A full count also shows that no two built-in names are equal, as a shared name would drop an
  // entry.
  EXPECT_EQ(dlg->country_table().size(), 242u);
  EXPECT_EQ(dlg->region_table().size(), 9u);
  for (size_t i = 0; i < CountryCodes().size(); ++i) {
    const std::wstring code = CountryCodes()[i];
    const std::wstring* name = shell.GetSkinEngine()->FindString(L"country_" + code);
    ASSERT_NE(name, nullptr) << utf8_from_wide_until_nul(code);
    EXPECT_EQ(LookupAreaCode(dlg->country_table(), *name), code);
  }

  dlg->FillGeoAreaCombo(true);
  const auto countries = items_of(combo);
  ASSERT_EQ(countries.size(), 242u);
  EXPECT_EQ(std::vector<std::wstring>(countries.begin(), countries.begin() + 3),
            (std::vector<std::wstring>{L"< Not specified >", L"Afghanistan", L"Albania"}));
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(dlg->SelectedAreaCode(true), L"00");
  struct pick {
    const wchar_t* name;
    const wchar_t* code;
  } picks[] = {{L"Syrian Arab Republic", L"SY"}, {L"Taiwan", L"TW"}, {L"East Timor", L"TP"}, {L"Zimbabwe", L"ZW"}};
  for (const auto& p : picks) {
    ASSERT_GE(select_text(combo, p.name), 0) << utf8_from_wide_until_nul(p.name);
    EXPECT_EQ(dlg->SelectedAreaCode(true), p.code);
    // Looked up in the other table, a country's name has no code.
    EXPECT_EQ(dlg->SelectedAreaCode(false), L"");
  }
}

TEST_F(geo_combo_test, the_skins_region_items_look_up_and_a_refill_lists_the_regions_by_name) {
  // Until the first refill the combo holds the skin's items in the skin's order.
  const auto initial = items_of(combo);
  ASSERT_EQ(initial.size(), 9u);
  for (size_t i = 0; i < initial.size(); ++i) {
    ::SendMessageW(combo, CB_SETCURSEL, i, 0);
    // Item i must give region code i, which ties the order of the skin's items to that of
    // region_codes.
    EXPECT_EQ(dlg->SelectedAreaCode(false), RegionCodes()[i]) << utf8_from_wide_until_nul(initial[i]);
  }

  // Filling the countries first shows that the second fill clears the list; without the reset it
  // would hold 242 + 9 items.
  dlg->FillGeoAreaCombo(true);
  dlg->FillGeoAreaCombo(false);
  EXPECT_EQ(items_of(combo),
            (std::vector<std::wstring>{L"< Not specified >", L"Africa", L"Asia", L"Europe and Russia",
                                       L"India and Pakistan", L"Latin America", L"North America and UK", L"Thailand",
                                       L"The Middle East and Turkiye"}));
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  ASSERT_GE(select_text(combo, L"Asia"), 0);
  EXPECT_EQ(dlg->SelectedAreaCode(false), L"CN");
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  // Setting the selection to -1 clears it, and with nothing selected the code is empty.
  EXPECT_EQ(dlg->SelectedAreaCode(false), L"");
}

TEST_F(geo_combo_test, a_user_language_with_empty_equal_and_huge_names_still_fills_and_looks_up) {
  const std::string huge(10000, 'y');
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("geo_areas_test_" + std::to_string(::getpid()) + ".xml");
  {
    // The enclosing block closes the stream, so the whole file is written before it is loaded.
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><lang><stringset>"
        << "<string id=\"country_AF\" text=\"\"/><string id=\"country_AL\" text=\"\"/>"
        << "<string id=\"country_DZ\" text=\"Same\"/><string id=\"country_AS\" text=\"Same\"/>"
        << "<string id=\"country_BR\" text=\"" << huge << "\"/>"
        << "<string id=\"aliase_country_CN\" text=\"\"/>"
        << "<string id=\"region_AR\" text=\"Same\"/><string id=\"region_US\" text=\"Same\"/>"
        << "</stringset></lang>";
  }
  const bool loaded = shell.GetSkinEngine()->LoadLanguageFile(file.wstring());
  // Removed before the assertion, so a failed load leaves no file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(loaded);

  // Loading a language does not touch the tables the window holds; this call fetches new ones, and
  // the fill after it lists them.
  dlg->FillCountryCombo();
  dlg->FillGeoAreaCombo(true);
  const auto countries = items_of(combo);
  // AF and AL share the empty name and DZ and AS share "Same", so 242 - 2 = 240. Areas the file
  // does not mention keep their built-in names.
  EXPECT_EQ(countries.size(), 240u);
  EXPECT_EQ(countries.front(), L"");
  // The empty name sorts first and is therefore selected by the fill; AF is built before AL and
  // keeps it.
  EXPECT_EQ(dlg->SelectedAreaCode(true), L"AF");
  // DZ is listed before AS. China keeps its built-in name, but the file's empty code text replaces
  // its code.
  const std::pair<std::wstring, std::wstring> picks[] = {
      {L"Same", L"DZ"}, {std::wstring(10000, L'y'), L"BR"}, {L"China", L""}, {L"Taiwan", L"TW"}};
  for (const auto& [name, code] : picks) {
    // Cut to 20 characters so that a failure does not print the 10000-character name.
    ASSERT_GE(select_text(combo, name), 0) << utf8_from_wide_until_nul(name.substr(0, 20));
    EXPECT_EQ(dlg->SelectedAreaCode(true), code);
  }

  dlg->FillGeoAreaCombo(false);
  // AR and US share a name, so 9 - 1 = 8.
  EXPECT_EQ(items_of(combo).size(), 8u);
  ASSERT_GE(select_text(combo, L"Same"), 0);
  // "Same" is also a country name here, with code DZ; the region table is separate and gives AR,
  // which is listed before US.
  EXPECT_EQ(dlg->SelectedAreaCode(false), L"AR");
}

}  // namespace
}  // namespace pls
