/*
 * Pins down how words become numbers: the splitting of flag lists, the fallback of booleans and
 * the first-number rule for registered words. The parsing tests run on a manager from the shared
 * fixture, while the registration test builds a subclass on a fake engine to reach the element
 * table. Expected values are written as literals, so renumbering a word checked here fails a test.
 */
#include <gtest/gtest.h>

#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::skin_fixture;

TEST(SkinVocabulary, FlagListsCutAtBarsDropEmptyPiecesAndNeverTrim) {
  skin_fixture skin;
  struct row {
    const char* list;
    uint32_t flags;
  };
  // The attribute parser lower-cases before the flag operations see the list.
  const row rows[] = {
      {"hresize|vresize", 0x30},
      {"left| top", 0x1},
      {"left||top|", 0x3},
      {"|left", 0x1},
      {"", 0},
      {"|", 0},
      {"nomultipl", 0},
      {"nomultiple", 0x100},
      {"disable", 0x1},
      {"left", 0x1},
      {"hide_kill_focus|hasmenu", 0x240000},
      {"left ", 0},
      {"visible|border", 0xC},
  };
  for (const row& r : rows) EXPECT_EQ(skin->ParseFlags(r.list), r.flags) << r.list;
  // Only "vcenter" contributes: "left" is 0 in the text table and "transparent" is not in it.
  EXPECT_EQ(skin->ParseTextFlags("left|vcenter|transparent"), 0x4u);
  EXPECT_EQ(skin->ParseTextFlags("hcenter|elapses|bottom|right"), 0x800Bu);
  EXPECT_EQ(skin->ParseFontFlags("bold|italic|underline"), 0x700u);
  EXPECT_EQ(skin->ParseMenuFlags("separator|check"), 0x50000u);
  EXPECT_EQ(skin->ParseMenuFlags("left"), 0u);
}

TEST(SkinVocabulary, BooleansTakeTheFourWordsExactlyElseTheDefault) {
  skin_fixture skin;
  EXPECT_TRUE(skin->ParseBool("true", false));
  EXPECT_TRUE(skin->ParseBool("check", false));
  EXPECT_FALSE(skin->ParseBool("false", true));
  EXPECT_FALSE(skin->ParseBool("uncheck", true));
  // The same unknown word is tried with both defaults, which shows that the default itself comes
  // back.
  EXPECT_TRUE(skin->ParseBool("yes", true));
  EXPECT_FALSE(skin->ParseBool("yes", false));
  EXPECT_TRUE(skin->ParseBool("FALSE", true)) << "callers lower-case first";
}

// A subclass that registers its own words after the base: the base's second run changes nothing.
class extended_manager : public CSkinManager {
 public:
  // The tables are filled once the base is constructed; the qualified name fixes which version
  // runs.
  explicit extended_manager(IPLSEngine* owner) : CSkinManager(owner) { extended_manager::RegisterVocabulary(); }
  void RegisterVocabulary() override {
    CSkinManager::RegisterVocabulary();
    ElementTypes.emplace("rangebar", 100);
    ElementTypes.emplace("static", 999);  // already present: keeps 1
  }
  int32_t type_of(const std::string& word) {
    // A word that is not found leaves -1, which tells a miss apart from a registered number.
    int32_t n = -1;
    find_word(ElementTypes, word, n);
    return n;
  }
};

TEST(SkinVocabulary, ARegisteredWordKeepsItsFirstNumber) {
  testing::fake_engine engine;
  extended_manager skin(&engine);
  EXPECT_EQ(skin.type_of("static"), 1);
  EXPECT_EQ(skin.type_of("rangebar"), 100);
  EXPECT_EQ(skin.type_of("item_list_ex"), 210);
  EXPECT_EQ(skin.type_of("smiley"), -1);
}

}  // namespace
}  // namespace pls
