/*
 * Runs attribute text through CSkinManager's parser and checks the fields of the record it fills.
 * The helper parse wraps the text in one element and starts from a fresh record each time, so a
 * field that no attribute touches shows its default. Attributes take effect in document order,
 * which the flag cases rely on. Most tests are tables whose failure message names the offending
 * input.
 */
#include <gtest/gtest.h>

#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::skin_fixture;
using testing::xml_fragment;

CSkinItemDesc parse(CSkinManager& skin, const std::string& attributes) {
  xml_fragment element("<e " + attributes + "/>");
  CSkinItemDesc item;
  // The result is ignored: with no attributes it is false and the record keeps its defaults, which
  // is what the empty rows check.
  skin.ParseAttributes(element.root(), item);
  return item;
}

TEST(SkinAttributes, ColoursSwapRedAndBlueAndKeepOnAllF) {
  skin_fixture skin;
  struct row {
    const char* attributes;
    uint32_t color;
    uint32_t bgcolor;
  };
  // "1d61ce" becomes 0xCE611D as red and blue trade places. For "80ff0000" color drops the top
  // byte and bgcolor keeps it. An empty value reads as 0 and is stored, unlike all f, and reading
  // stops at the first character that is no hex digit.
  const row rows[] = {
      {R"(color="1d61ce" bgcolor="ffffff")", 0xCE611D, 0xFFFFFF},
      {R"(color="" bgcolor="")", 0, 0},
      {R"(color="80ff0000" bgcolor="80ff0000")", 0x0000FF, 0x800000FF},
      {R"(color="ffffffff" bgcolor="ffffffff")", 0x000000, 0xFFFFFF},
      {R"(color="0x102030")", 0x302010, 0xFFFFFF},
      {R"(color="  0a0b0czz")", 0x0C0B0A, 0xFFFFFF},
      // Beyond 32 bits the 32-bit reading gives all f: the field keeps its value.
      {R"(color="123456789a" bgcolor="123456789a")", 0x000000, 0xFFFFFF},
  };
  for (const row& r : rows) {
    const CSkinItemDesc item = parse(*skin, r.attributes);
    EXPECT_EQ(item.color, r.color) << r.attributes;
    EXPECT_EQ(item.bgcolor, r.bgcolor) << r.attributes;
  }
  EXPECT_EQ(parse(*skin, R"(color_owner="ffffffff")").color_owner, 0xFF0000u);
  EXPECT_EQ(parse(*skin, R"(color_owner_over="010203")").color_owner_over, 0x030201u);
}

TEST(SkinAttributes, DecimalsReadAsAtoiAndClampToTheIntRange) {
  skin_fixture skin;
  struct row {
    const char* value;
    int32_t number;
  };
  // Reading stops at the first non-digit. The running value is held at INT32_MAX + 1, so long
  // input cannot overflow 64 bits and the negative case lands exactly on INT32_MIN.
  const row rows[] = {{"12", 12},
                      {" -7px", -7},
                      {"+3", 3},
                      {"abc", 0},
                      {"", 0},
                      {"2147483647", INT32_MAX},
                      {"99999999999", INT32_MAX},
                      {"-99999999999", INT32_MIN}};
  for (const row& r : rows) {
    EXPECT_EQ(parse(*skin, std::string("width=\"") + r.value + "\"").width, r.number) << r.value;
  }
}

TEST(SkinAttributes, TransparentWindowClampsOutsideZeroToHundred) {
  skin_fixture skin;
  EXPECT_EQ(parse(*skin, R"(transparent_wnd="150")").transparent_wnd, 100);
  // A negative number also gives 100, not the nearer bound 0. Text without digits reads as 0,
  // which is in range and is kept.
  EXPECT_EQ(parse(*skin, R"(transparent_wnd="-5")").transparent_wnd, 100);
  EXPECT_EQ(parse(*skin, R"(transparent_wnd="0")").transparent_wnd, 0);
  EXPECT_EQ(parse(*skin, R"(transparent_wnd="none")").transparent_wnd, 0);
  EXPECT_EQ(parse(*skin, "").transparent_wnd, 100);
}

TEST(SkinAttributes, VisibleAndTransparentBitsSurviveFlags) {
  skin_fixture skin;
  struct row {
    const char* attributes;
    uint32_t flags;
  };
  // The default 0xA is visible (0x8) plus transparent (0x2), and border adds 0x4. With
  // visible="false" first, 0xA drops to 0x2 and border makes it 0x6; the other order goes through
  // 0xE to the same 0x6. In the last row flags sets the visible bit again.
  const row rows[] = {
      {"", 0xA},
      {R"(flags="border")", 0xE},
      {R"(flags="")", 0xA},
      {R"(visible="false" flags="border")", 0x6},
      {R"(flags="border" visible="false")", 0x6},
      {R"(transparent="false")", 0x8},
      {R"(visible="yes")", 0xA},
      {R"(visible="FALSE")", 0x2},
      {R"(visible="false" flags="visible")", 0xA},
  };
  for (const row& r : rows) EXPECT_EQ(parse(*skin, r.attributes).flags, r.flags) << r.attributes;
  // The word "yes" leaves visible on but nomove off, because the parser passes ParseBool true for
  // the one and false for the other.
  EXPECT_FALSE(parse(*skin, R"(nomove="yes")").nomove);
  EXPECT_TRUE(parse(*skin, R"(nomove="True")").nomove);
}

TEST(SkinAttributes, NamesFoldTextsKeepCasePathsGetTheSkinScheme) {
  skin_fixture skin;
  // In these raw strings \n and \t are a backslash and a letter, which the parser expands; the
  // unknown \x keeps its backslash. Attribute names match in either case, and an unknown one is
  // skipped.
  const CSkinItemDesc item =
      parse(*skin, R"(ID="MyButton" text="Line\nTab\tEnd\x" path="MAIN\BG.PNG" font="Arial Bold" )"
                   R"(text_id="Caption_Text" WIDTH="40" unknown="1" align="Hresize|VResize")");
  EXPECT_EQ(item.id, L"mybutton");
  EXPECT_EQ(item.text, L"Line\r\nTab\tEnd\\x");
  EXPECT_EQ(item.path, L"skin:main\\bg.png");
  EXPECT_EQ(item.font, L"Arial Bold");
  EXPECT_EQ(item.text_id, L"caption_text");
  EXPECT_EQ(item.width, 40);
  EXPECT_EQ(item.align, 0x30u);
  // Every other field keeps its default.
  EXPECT_EQ(item.limit, -1);
  EXPECT_EQ(item.timer, 100);
  EXPECT_EQ(item.depend_align, 1u);
  EXPECT_EQ(item.minsize_lt, 10);
  EXPECT_EQ(item.color_over, 0x800080u);
}

// Values are read as UTF-8, else as CP1252; names fold only their ASCII letters. ASCII values take a
// shorter way than the others, so both kinds, entities and a mix stand in the table.
TEST(SkinAttributes, ValuesReadAsUtf8ElseCp1252AndNamesFoldOnlyAscii) {
  skin_fixture skin;
  struct row {
    std::string attribute;
    std::wstring CSkinItemDesc::*field;
    std::wstring expected;
  };
  // One invalid sequence switches the whole value to CP1252: in "\x80 and \xC3" the first byte is
  // then the euro sign. The first accented literal is split before B because a hex escape would
  // otherwise take that letter as another digit.
  const row rows[] = {
      {R"(id="Plain_Name")", &CSkinItemDesc::id, L"plain_name"},
      {"id=\"\xC3\x80"
       "B&amp;C\"",
       &CSkinItemDesc::id, L"\u00C0b&c"},
      {"text_id=\"\xC3\x89t\xC3\xA9\"", &CSkinItemDesc::text_id, L"\u00C9t\u00E9"},
      {"font=\"\xE2\x82\xAC Sans\"", &CSkinItemDesc::font, L"\u20AC Sans"},
      {"font=\"caf\xE9\"", &CSkinItemDesc::font, L"caf\u00E9"},
      {"tooltiptext=\"\x80 and \xC3\"", &CSkinItemDesc::tooltiptext, L"\u20AC and \u00C3"},
      {R"(text="a &lt;b&gt; &quot;q&quot; &amp; &apos;")", &CSkinItemDesc::text, L"a <b> \"q\" & '"},
      {"text=\"\xC3\xA9\\n\"", &CSkinItemDesc::text, L"\u00E9\r\n"},
      {"path=\"Pics/\xC3\x84.PNG\"", &CSkinItemDesc::path, L"skin:pics/\u00C4.png"},
      {"path=\"Pics/\xC4.PNG\"", &CSkinItemDesc::path, L"skin:pics/\u00C4.png"},
      {R"(url="")", &CSkinItemDesc::url, L""},
  };
  for (const row& r : rows) EXPECT_EQ(parse(*skin, r.attribute).*r.field, r.expected) << r.attribute;
}

TEST(SkinAttributes, ParseAttributesIsFalseWithoutAttributes) {
  skin_fixture skin;
  xml_fragment bare("<e/>");
  CSkinItemDesc item;
  EXPECT_FALSE(skin->ParseAttributes(bare.root(), item));
  // A null node gives the same answer as an element without attributes.
  EXPECT_FALSE(skin->ParseAttributes(nullptr, item));
}

}  // namespace
}  // namespace pls
