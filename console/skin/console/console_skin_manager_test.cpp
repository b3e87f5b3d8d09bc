/*
 * Checks the console's skin manager against literal values, against golden dumps and, in places,
 * against a plain base manager that lacks the console's names. Each test feeds small skin or
 * language documents through the buffer loads, then reads the resulting description bags by key.
 * Numbers for unregistered names are handed out in order of first use, so the order of lookups and
 * loads within a test affects what it sees. The golden comparisons mask those numbers first.
 */
#include "console/skin/console/console_skin_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "console/skin/description_dump.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_testutil.h"
#include "console/skin/text_utils.h"

namespace pls {
namespace {

// Reads in binary so that line endings are compared exactly as stored. A file that can't be opened
// gives an empty string, which then shows up as a mismatch with the dump rather than as a read
// error.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(PLS_CONSOLE_SKIN_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Hides only five-digit numbers from 10000 to 19999, the range where numbers for unregistered
// names begin. Registered ones such as 224 or 1577 are shorter and stay visible, so a change to
// them still breaks the golden comparison.
std::string masked(const std::string& dump) {
  return std::regex_replace(dump, std::regex("control_id: 1[0-9]{4}\n"), "control_id: <fresh>\n");
}

// The engine is declared first because the manager takes its address: it is built before the
// manager and destroyed after it. The null module and the resource numbers are only stored, as
// these tests load from buffers.
struct console_fixture {
  testing::fake_engine engine;
  CConsoleSkinManager skin{nullptr, builtin_skin_resource, builtin_language_resource, &engine};
};

TEST(ConsoleSkinManager, ConsoleNamesHaveTheirNumbersAndStyles) {
  console_fixture f;
  testing::fake_engine engine;
  CSkinManager base(&engine);
  EXPECT_EQ(f.skin.GetControlId(L"MainWindow"), 201);
  EXPECT_EQ(f.skin.GetControlId(L"settings_apply_button"), 1577);
  EXPECT_EQ(f.skin.GetControlId(L"simple_dlg_about"), 224);
  EXPECT_EQ(f.skin.GetControlId(L"link_pelorin_url_sd"), 1624);
  EXPECT_EQ(f.skin.GetControlId(L"popup_dlg"), 2) << "base rows kept";
  // Four registered names were looked up before this one, yet it gets the first fresh number, so
  // registered names use none up. In the base manager the same kind of lookup gives 10001 and then
  // 10002, which makes the order of those two lines matter.
  EXPECT_EQ(f.skin.GetControlId(L"about_dlg"), 10001);
  EXPECT_EQ(base.GetControlId(L"mainwindow"), 10001);
  EXPECT_EQ(base.GetControlId(L"settings_apply_button"), 10002);
  // The last row is a name with no style of its own, which must give zero bits.
  struct {
    const wchar_t* name;
    uint32_t bits;
  } const styles[] = {{L"states_offline_password_edit", 0x200},
                      {L"web_interface_port_edit", 0x400},
                      {L"settings_general_common_block_mic_time_edit", 0x400},
                      {L"server_settings_udp_range_min", 0x400},
                      {L"settings_ban_list_pro_list", 0x100},
                      {L"popup_dlg", 0xC200},
                      {L"simple_dlg", 0x3A00},
                      {L"smiles_dlg", 0x4204},
                      {L"settings_profile_common_administrator_e_mail_edit", 0x2000},
                      {L"mainwindow_x", 0}};
  for (const auto& s : styles) EXPECT_EQ(f.skin.GetStyle(s.name), s.bits) << utf8_from_wide_until_nul(s.name);
  EXPECT_EQ(base.GetStyle(L"states_offline_password_edit"), 0u);
}

TEST(ConsoleSkinManager, ServerCombosPairTextsWithValues) {
  console_fixture f;
  // The language has to be loaded before the skin: ParseControlElement looks up each entry's
  // text_id while it parses, so the combo keeps the texts known at that moment.
  ASSERT_TRUE(f.skin.LoadLanguageFromBuffer(R"(<lang><stringset>
      <string id="time_1" text="One"/><string id="time_2" text="Two"/></stringset></lang>)"));
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer(R"(<skin><dialog id="d">
      <COMBO_SERVER id="talk" tooltipid="shared_tip">
        <item_combo_server text_id="time_1" text="1"/>
        <item_combo_server text_id="missing" text="5"/>
        <item_combo_server text_id="time_2" text="2"/>
      </COMBO_SERVER></dialog><tooltip id="shared_tip"/></skin>)"));
  const auto children =
      testing::list_entries(f.skin.GetWindowDescriptionByName(L"d").Get(desc::key_window_children).GetBag());
  ASSERT_EQ(children.size(), 1u);
  const CParamBag& combo = children[0];
  EXPECT_EQ(combo.GetCode(), type_combo_server);
  // The tooltip stands after the dialog in the document, and the combo must still carry its
  // description.
  EXPECT_EQ(combo.Get(desc::key_combo_tooltip).GetBag().GetCode(), desc::code_tooltip);
  const CParamBag items = combo.Get(desc::key_combo_items).GetBag();
  // The missing text's entry has no bytes and is gone; its value stays under its own key.
  EXPECT_EQ(items.GetCount(), 5u);
  // Entry n owns keys 2n-1 and 2n, whether or not its text was found. The third entry is therefore
  // at 5 and 6 although the bag counts only five values, so a reader must go by key and not by
  // position.
  EXPECT_EQ(items.Get(1).GetWString(), L"One");
  EXPECT_EQ(items.Get(2).GetWString(), L"1");
  EXPECT_EQ(items.Get(3).GetLength(), 0u);
  EXPECT_EQ(items.Get(4).GetWString(), L"5");
  EXPECT_EQ(items.Get(5).GetWString(), L"Two");
  EXPECT_EQ(items.Get(6).GetWString(), L"2");
}

TEST(ConsoleSkinManager, RangeBarsAreChildWindowsWhereverTheyStand) {
  console_fixture f;
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer(R"(<skin><dialog id="d"><internal_dialog id="inner">
      <rangebar id="server_settings_tcp_range" depend_id="x" depend_align="left" xoffset_l="3">
        <static id="static_min"/><edit id="server_settings_tcp_range_min"/>
      </rangebar></internal_dialog></dialog></skin>)"));
  const auto outer =
      testing::list_entries(f.skin.GetWindowDescriptionByName(L"d").Get(desc::key_window_children).GetBag());
  ASSERT_EQ(outer.size(), 1u);
  const auto inner = testing::list_entries(outer[0].Get(desc::key_window_children).GetBag());
  ASSERT_EQ(inner.size(), 1u);
  const CParamBag& bar = inner[0];
  EXPECT_EQ(bar.GetCode(), type_rangebar);
  // The parser ORs the child window flag into the item's own flags. The depend_id and depend_align
  // given in the document are dropped, and the bar gets an empty name and 0 instead.
  EXPECT_EQ(bar.Get(desc::key_flags).GetUInt(), 0xAu | 0x400u);
  EXPECT_EQ(bar.Get(desc::key_depend_id).GetWString(), L"");
  EXPECT_EQ(bar.Get(desc::key_depend_align).GetInt(), 0);
  EXPECT_EQ(bar.Get(desc::key_offsets).GetRect().left, 3);
  const auto edits = testing::list_entries(bar.Get(desc::key_children).GetBag());
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1].Get(desc::key_control_id).GetInt(), 1409);
  EXPECT_EQ(bar.Get(desc::key_states).GetBag(), CParamBag());

  // The base manager doesn't have these two element names in its vocabulary, so the same elements
  // leave the dialog with an empty child list.
  testing::fake_engine engine;
  CSkinManager base(&engine);
  ASSERT_TRUE(
      base.LoadSkinFromBuffer(R"(<skin><dialog id="d"><rangebar id="r"/><combo_server id="c"/></dialog></skin>)"));
  EXPECT_EQ(base.GetWindowDescriptionByName(L"d").Get(desc::key_window_children).GetBag(), CParamBag());
}

// A raw string, so the backslashes in the paths are literal. The default_icon_32 picture matters
// to the about dialog test, which later loads a skin without it and expects a different dump.
const char* const popup_skin = R"(<skin><pictureset>
    <picture id="popup_1_1" path="popup\1_1.png"/><picture id="popup_1_2" path="popup\1_2.png"/>
    <picture id="popup_1_3" path="popup\1_3.png"/><picture id="popup_2_1" path="popup\2_1.png"/>
    <picture id="popup_2_2" path="popup\2_2.png"/><picture id="popup_2_3" path="popup\2_3.png"/>
    <picture id="popup_3_1" path="popup\3_1.png"/><picture id="popup_3_2" path="popup\3_2.png"/>
    <picture id="popup_3_3" path="popup\3_3.png"/><picture id="popup_up" path="popup\up.png"/>
    <picture id="popup_close" path="popup\close.png"/>
    <picture id="popup_close_over" path="popup\unused.png"/>
    <picture id="default_icon_32" path="base\icon_32.png"/>
  </pictureset></skin>)";

// Returns void because ASSERT_TRUE needs it. A failure here ends only this helper, and the calling
// test carries on.
void load_language(CSkinManager& skin) {
  ASSERT_TRUE(skin.LoadLanguageFromBuffer(R"(<lang><stringset>
      <string id="close" text="Close it"/><string id="ok" text="OK"/><string id="about_pelorin_server_text" text="About"/>
      <string id="version_text" text="Version 1"/><string id="copyright_text" text="Copyright"/>
      <string id="contact_us_text" text="Contact us"/><string id="pelorin_blog_text" text="Blog"/>
      <string id="pelorin_help_text" text="Help"/><string id="url_pelorin_text" text="Home"/>
      <string id="tt_url_blog" text="https://blog.example"/><string id="tt_url_help" text="https://help.example"/>
      <string id="tt_url_pelorin" text="https://www.example"/>
    </stringset></lang>)"));
}

TEST(ConsoleSkinManager, ThePopupAndAboutDialogMatchTheirTables) {
  console_fixture f;
  // Goes before the skin, since loading the skin is what builds the about dialog.
  load_language(f.skin);
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer(popup_skin));
  EXPECT_EQ(masked(DumpDescription(f.skin.GetWindowDescription(2))), golden("popup_dlg_console.golden.txt"));
  const std::string about = DumpDescription(f.skin.GetWindowDescription(224));
  EXPECT_EQ(masked(about), golden("simple_dlg_about.golden.txt"));
  // This skin declares a dialog under the template's own name in another case. After the load the
  // window list must hold one entry of that name, in lower case, and not the skin's dialog beside
  // the template.
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer(R"(<skin><dialog id="Simple_Dlg_About"/></skin>)"));
  const std::string again = DumpDescription(f.skin.GetWindowDescription(224));
  EXPECT_NE(again, about) << "fresh numbers, and no icon in this skin";
  int abouts = 0;
  for (const auto& entry : f.skin.windows()) abouts += entry.name == L"simple_dlg_about";
  EXPECT_EQ(abouts, 1);
  // A document that is no skin leaves the template as it was.
  EXPECT_FALSE(f.skin.LoadSkinFromBuffer("<lang/>"));
  EXPECT_EQ(DumpDescription(f.skin.GetWindowDescription(224)), again);
}

// The popup's caption runs from its left offset to its right offset short of the window's right edge; the
// close button sits its left offset from that edge. Both lie on the same top row, with a clear gap between
// them, and a caption too long for its room ends in an ellipsis.
TEST(ConsoleSkinManager, ThePopupsCaptionStopsShortOfTheCloseBox) {
  constexpr int gap = 8;
  console_fixture f;
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer(popup_skin));
  testing::fake_engine engine;
  CSkinManager base(&engine);
  ASSERT_TRUE(base.LoadSkinFromBuffer("<skin/>"));
  const struct {
    const char* what;
    CParamBag window;
    int popup_width;
  } skins[] = {{"console", f.skin.GetWindowDescription(2), 200}, {"base", base.GetWindowDescription(2), 150}};
  for (const auto& k : skins) {
    SCOPED_TRACE(k.what);
    rect32 caption{}, close{};
    // Zero marks a child that was not found: the alignment assertions after the loop then stop the
    // test before its offsets are used.
    uint32_t caption_align = 0, close_align = 0;
    for (const CParamBag& child : testing::list_entries(k.window.Get(desc::key_window_children).GetBag())) {
      const std::wstring name = child.Get(desc::key_name).GetWString();
      if (name == L"caption_text_popup") {
        caption = child.Get(desc::key_offsets).GetRect();
        caption_align = static_cast<uint32_t>(child.Get(desc::key_align).GetInt());
        EXPECT_NE(child.Get(desc::key_static_text_flags).GetInt() & 0x8000, 0) << "no ellipsis on the caption";
      }
      if (name == L"close_button_popup") {
        close = child.Get(desc::key_offsets).GetRect();
        close_align = static_cast<uint32_t>(child.Get(desc::key_align).GetInt());
      }
    }
    ASSERT_EQ(caption_align, 0x12u) << "stretched across, at the top";
    ASSERT_EQ(close_align, 0x6u) << "at the top right";
    EXPECT_EQ(k.window.Get(desc::key_window_default_size).GetPoint().x, k.popup_width);
    const int popup_width = k.popup_width;
    // Both offsets are measured from the right edge, so the width cancels out and the gap is
    // caption.right minus close.left. With a width of 200 and offsets of 30 and 20, the edges
    // would be 170 and 180, a gap of 10.
    const int caption_right = popup_width - caption.right;
    const int close_left = popup_width - close.left;
    EXPECT_GE(close_left - caption_right, gap);
    // Here close.right serves as the button's width, so the check holds when it is no larger than
    // close.left.
    EXPECT_LE(close_left + close.right, popup_width) << "the close box stays inside";
  }
}

TEST(ConsoleSkinManager, WithoutTheClosePictureTheDerivedPathsAreTheBareSuffixes) {
  console_fixture f;
  ASSERT_TRUE(f.skin.LoadSkinFromBuffer("<skin/>"));
  const auto children = testing::list_entries(f.skin.GetWindowDescription(2).Get(desc::key_window_children).GetBag());
  // The exact count guards the index below: the close button is the last of the 14 children.
  ASSERT_EQ(children.size(), 14u);
  const CParamBag& close = children[13];
  const wchar_t* const expected[] = {L"", L"#over", L"#pres", L"#disable"};
  for (int i = 0; i < 4; ++i) {
    // The four button states have consecutive keys, and each holds an image list whose first entry
    // is at key 1. With no close picture the base path is empty, which leaves just the state's
    // suffix.
    const CParamBag list = close.Get(desc::key_button_unchecked + desc::side_normal + i).GetBag();
    EXPECT_EQ(list.Get(1).GetBag().Get(desc::key_img_path).GetWString(), expected[i]);
  }
}

}  // namespace
}  // namespace pls
