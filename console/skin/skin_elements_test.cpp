/*
 * Feeds small XML fragments to the element parser and checks the description nodes that come out.
 * The fixture loads a short language table into a skin, and its parse helper runs one element
 * through ParseControlElement, serializes the resulting list, reads it back and returns the first
 * entry. The tests therefore see what survives serialization, where empty texts vanish but empty
 * bags and zero numbers stay. They start with single elements and go on to those that sort their
 * children into lists, states and panes. Expected control numbers depend on which unlisted names
 * were parsed before in the same skin.
 */
#include <gtest/gtest.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_testutil.h"

namespace pls {
namespace {

using testing::list_entries;
using testing::skin_fixture;
using testing::xml_fragment;

// The skin's texts for these tests.
constexpr const char* language = R"(<lang><stringset>
    <string id="t_caption" text="Caption"/>
    <string id="t_one" text="One"/>
    <string id="t_two" text="Two"/>
    <string id="t_tip" text="Tip"/>
  </stringset></lang>)";

class SkinElements : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test works with missing texts.
  // GoogleTest builds a new fixture for each test, which also gives each one a fresh skin and
  // fresh control numbering.
  void SetUp() override { ASSERT_TRUE(skin->LoadLanguageFromBuffer(language)); }

  // The element's node as a reader of its serialized form sees it; `count` entries expected.
  CParamBag parse(const std::string& xml, int count = 1) {
    // Owns the parsed XML, so it must outlive the ParseControlElement call that walks its root.
    xml_fragment element(xml);
    CParamBag list;
    int counter = 1;
    EXPECT_TRUE(skin->ParseControlElement(element.root(), list, counter));
    // ParseControlElement returns true for skipped elements as well, so the counter is the real
    // check: it goes from 1 to 2 for a stored node and stays at 1 when `count` is 0.
    EXPECT_EQ(counter, 1 + count) << xml;
    CParamBag read;
    // The round trip is deliberate. A check on `list` itself would still find values that
    // serialization drops.
    read.Parse(list.Serialize());
    // With `count` 0 there is no entry 1, and the callers that expect none ignore the result.
    return read.Get(1).GetBag();
  }

  skin_fixture skin;
};

// Covers the keys of WriteCommonKeys, the number added by FinishNamedNode and the static's own
// keys in one node. Ids are written in mixed case to show that they are folded: "Title" is stored
// as "title", and "T_CAPTION" finds the text listed as t_caption.
TEST_F(SkinElements, StaticCarriesTheCommonKeysTextAndFont) {
  const CParamBag node = parse(
      R"(<STATIC id="Title" align="right|top" xoffset_l="1" yoffset_t="2" xoffset_r="3" yoffset_b="4" )"
      R"(depend_id="Other" depend_align="bottom" text_id="T_CAPTION" txtflags="vcenter" color="102030" fontsize="12"/>)");
  EXPECT_EQ(node.GetCode(), desc::code_static);
  EXPECT_EQ(node.Get(desc::key_name).GetWString(), L"title");
  // Alignment words combine as bits: right is 0x4 and top is 0x2, together 0x6.
  EXPECT_EQ(node.Get(desc::key_align).GetInt(), 0x6);
  EXPECT_EQ(node.Get(desc::key_offsets).GetRect(), (rect32{1, 2, 3, 4}));
  // The element has no flags attribute, so 0xA is the default, which the other tests build on.
  EXPECT_EQ(node.Get(desc::key_flags).GetInt(), 0xA);
  EXPECT_EQ(node.Get(desc::key_depend_id).GetWString(), L"other");
  EXPECT_EQ(node.Get(desc::key_depend_align).GetInt(), 0x8);
  // "title" has no listed number, so it gets a generated one. Parsing another unlisted name
  // earlier in this test would change the value.
  EXPECT_EQ(node.Get(desc::key_control_id).GetInt(), 10001);
  // A zero number still takes its four bytes, unlike an empty text, so the key is kept.
  EXPECT_EQ(node.Get(desc::key_reserved).GetLength(), 4u);
  EXPECT_EQ(node.Get(desc::key_static_text).GetWString(), L"Caption");
  EXPECT_EQ(node.Get(desc::key_static_text_flags).GetInt(), 0x4);
  // The skin writes colours as red, green, blue, while the stored number has red in the lowest
  // byte: 102030 becomes 0x302010.
  EXPECT_EQ(node.Get(desc::key_static_color).GetUInt(), 0x302010u);
  // The element sets neither a background nor a font name, so this and the font name below are
  // defaults.
  EXPECT_EQ(node.Get(desc::key_static_bgcolor).GetUInt(), 0xFFFFFFu);
  EXPECT_EQ(node.Get(desc::key_static_font).GetWString(), L"Tahoma");
  EXPECT_EQ(node.Get(desc::key_static_font_size).GetInt(), 12);
}

TEST_F(SkinElements, MissingTextsAndUnknownElementsLeaveNothing) {
  const CParamBag node = parse(R"(<static id="s" text_id="nothing"/>)");
  EXPECT_EQ(node.Get(desc::key_static_text).GetLength(), 0u);
  // Get answers a missing key with a value whose own key is -1, which is how these tests tell
  // absent from empty.
  EXPECT_EQ(node.Get(desc::key_static_text).GetKey(), -1) << "an empty text is not serialized";
  parse("<smile id='s'/>", 0);
  parse("<unknown id='s'/>", 0);
}

// Entries must be numbered without holes. Between the two pictures stand an unknown element, an
// XML comment and a smile; none of them moves the counter, so b gets number 2 and not 5.
TEST_F(SkinElements, ElementsThatMakeNothingLeaveNoGapInAList) {
  const CParamBag level =
      parse(R"(<img_level id="l"><img id="a"/><bogus/><!--img--><smile/><img id="b"/></img_level>)");
  const CParamBag frames = level.Get(desc::key_frames).GetBag();
  ASSERT_EQ(frames.GetCount(), 2u);
  EXPECT_EQ(frames.Get(1).GetBag().Get(desc::key_name).GetWString(), L"a");
  EXPECT_EQ(frames.Get(2).GetBag().Get(desc::key_name).GetWString(), L"b");
}

// "popup_dlg" is a listed name with the number 2 and the style 0xC200. The border word adds 0x4 to
// the default 0xA, giving 0xE, and the style is OR-ed on top to make 0xC20E.
TEST_F(SkinElements, NamedNodesTakeTheirNumberAndStyle) {
  const CParamBag node = parse(R"(<container id="Popup_Dlg" flags="border"/>)");
  EXPECT_EQ(node.Get(desc::key_control_id).GetInt(), 2);
  EXPECT_EQ(node.Get(desc::key_flags).GetUInt(), 0xC200u | 0xEu);
}

TEST_F(SkinElements, EditLimitDefaultsToAllOnesAndAnEmptyTooltipIsAnEmptyBag) {
  const CParamBag edit = parse(R"(<edit id="e"/>)");
  EXPECT_EQ(edit.Get(desc::key_edit_limit).GetUInt(), 0xFFFFFFFFu);
  const CParamValue tooltip = edit.Get(desc::key_edit_tooltip);
  // An empty bag still serializes to four bytes, so the tooltip key survives although no tooltipid
  // was given.
  EXPECT_EQ(tooltip.GetLength(), 4u);
  EXPECT_EQ(tooltip.GetBag(), CParamBag());
  EXPECT_EQ(parse(R"(<rich id="r" limit="20"/>)").Get(desc::key_edit_limit).GetUInt(), 20u);
}

// Runs both branches of the swap in WriteButton. With uncheck first the sides are used as they
// come; with check first they change places. Comparing the whole bags afterwards proves that no
// part ended up under the other side's keys.
TEST_F(SkinElements, ButtonSidesInEitherOrderGiveEqualKeys) {
  // Listed names, so that every part keeps its number whichever order reads it.
  const std::string uncheck = R"(<uncheck tooltiptext_id="t_tip"><static id="bg_up" text_id="t_one"/>)"
                              R"(<normal><img id="bg_popup_1_1" path="a.png"/></normal>)"
                              R"(<over><img id="bg_popup_1_2"/></over></uncheck>)";
  const std::string check =
      R"(<check><normal><img id="bg_popup_1_3"/></normal><disable><img id="bg_popup_2_1"/></disable></check>)";
  CParamBag first = parse("<button id='b'>" + uncheck + check + "</button>");
  CParamBag second = parse("<button id='b'>" + check + uncheck + "</button>");
  // Only the button's own unlisted number differs.
  for (CParamBag* b : {&first, &second}) b->Remove(desc::key_control_id);
  EXPECT_EQ(first, second);
  const CParamBag caption = first.Get(desc::key_button_unchecked + desc::side_caption).GetBag();
  EXPECT_EQ(caption.GetCode(), desc::code_static);
  EXPECT_EQ(caption.Get(desc::key_static_text).GetWString(), L"One");
  const CParamBag tip = first.Get(desc::key_button_unchecked + desc::side_tooltip).GetBag();
  EXPECT_EQ(tip.GetCode(), desc::code_tooltip);
  EXPECT_EQ(tip.Get(desc::key_tooltip_text).GetWString(), L"Tip");
  EXPECT_EQ(tip.Get(desc::key_tooltip_tool_flags).GetInt(), 16);
  const auto normal = list_entries(first.Get(desc::key_button_checked + desc::side_normal).GetBag());
  ASSERT_EQ(normal.size(), 1u);
  EXPECT_EQ(normal[0].Get(desc::key_name).GetWString(), L"bg_popup_1_3");
  // The fixed number of the listed name bg_popup_1_3. An unlisted name here would make the value
  // depend on parsing order.
  EXPECT_EQ(normal[0].Get(desc::key_control_id).GetInt(), 142);
  // A side without a caption keeps the empty static node.
  EXPECT_EQ(first.Get(desc::key_button_checked + desc::side_caption).GetBag(), CParamBag(desc::code_static));
  // A side without tooltiptext_id still has its tooltip, with no tip text.
  const CParamBag checked_tip = first.Get(desc::key_button_checked + desc::side_tooltip).GetBag();
  EXPECT_EQ(checked_tip.Get(desc::key_name).GetWString(), L"tooltip");
  EXPECT_EQ(checked_tip.Get(desc::key_tooltip_text).GetLength(), 0u);
}

// The first two children are the sides, so the picture x in the third child must show up in
// neither of them. As check comes first, this also goes through the swapped order.
TEST_F(SkinElements, AButtonKeepsOnlyTwoSidesAndItsAnimationPicture) {
  const CParamBag plain =
      parse(R"(<button id="b"><check/><uncheck/><check><normal><img id="x"/></normal></check></button>)");
  // A button without an animation picture still carries the node, empty but with its code.
  EXPECT_EQ(plain.Get(desc::key_button_animation).GetBag(), CParamBag(desc::code_img_animation));
  EXPECT_EQ(plain.Get(desc::key_button_checked + desc::side_normal).GetBag(), CParamBag());
  EXPECT_EQ(plain.Get(desc::key_button_unchecked + desc::side_normal).GetBag(), CParamBag());
  // The animation stands third, behind both sides. Its id is in mixed case and is matched after
  // folding to lower case.
  const CParamBag animated = parse(
      R"(<button id="b"><check/><uncheck/><img_animation id="Animation_Picture" timer="50"><img id="f1"/></img_animation></button>)");
  const CParamBag animation = animated.Get(desc::key_button_animation).GetBag();
  EXPECT_EQ(animation.GetCode(), desc::code_img_animation);
  EXPECT_EQ(animation.Get(desc::key_frame_timer).GetInt(), 50);
  EXPECT_EQ(list_entries(animation.Get(desc::key_frames).GetBag()).size(), 1u);
  // Code 26 whatever the element.
  const CParamBag from_img = parse(R"(<button id="b"><img id="animation_picture" path="x.png"/></button>)");
  EXPECT_EQ(from_img.Get(desc::key_button_animation).GetBag().GetCode(), desc::code_img_animation);
}

// Numbers follow the order of the elements, not of the language table: t_two comes first and is
// entry 1. The last item also takes a number, 3, but its text is empty and does not survive
// serialization, which leaves a count of 2.
TEST_F(SkinElements, ComboListsItemTextsInOrderAndDropsEmptyOnes) {
  const CParamBag combo =
      parse(R"(<combo id="c"><item text_id="t_two"/><item text_id="t_one"/><item text_id="none"/></combo>)");
  const CParamBag items = combo.Get(desc::key_combo_items).GetBag();
  EXPECT_EQ(items.Get(1).GetWString(), L"Two");
  EXPECT_EQ(items.Get(2).GetWString(), L"One");
  EXPECT_EQ(items.GetCount(), 2u) << "an item without text has no bytes and is dropped";
}

TEST_F(SkinElements, ItemsOfTheirOwnLayoutCarryOnlyTheirKeys) {
  const CParamBag imgset = parse(R"(<imgset id="Set" path="S.png" width="16" height="8" align="right"/>)");
  // Exactly name, path and size. The align attribute is in the XML to show that it is ignored,
  // since this row never calls WriteCommonKeys.
  EXPECT_EQ(imgset.Values().size(), 3u);
  // A picture path is folded to lower case and prefixed with "skin:" when it is read.
  EXPECT_EQ(imgset.Get(desc::key_imgset_path).GetWString(), L"skin:s.png");
  EXPECT_EQ(imgset.Get(desc::key_imgset_size).GetPoint(), (point32{16, 8}));
  const CParamBag tree_item = parse(R"(<item_tree_ex id="i" depend_id="t_one" text_id="t_two"/>)");
  EXPECT_EQ(tree_item.Values().size(), 3u);
  // depend_id is looked up as a text here, so the result is "One" and not "t_one".
  EXPECT_EQ(tree_item.Get(desc::key_tree_item_first).GetWString(), L"One");
  const CParamBag tooltip = parse(R"(<tooltip id="tt" tooltiptext_id="t_one" text_id="t_two"/>)");
  // No control number, because this row skips FinishNamedNode; the flags below are the row's
  // constant for the same reason.
  EXPECT_EQ(tooltip.Get(desc::key_control_id).GetKey(), -1);
  EXPECT_EQ(tooltip.Get(desc::key_flags).GetInt(), 0x40);
  // The title comes from tooltiptext_id, while text_id supplies the body.
  EXPECT_EQ(tooltip.Get(desc::key_tooltip_title).GetWString(), L"One");
  EXPECT_EQ(tooltip.Get(desc::key_tooltip_title_icon).GetInt(), 1002);
}

// Two children are named slider_thumb, and the later one, t2.png, must win. The tip text passes
// through MakeControlTooltip.
TEST_F(SkinElements, SliderTakesItsPicturesFromItsNamedChildren) {
  const CParamBag slider = parse(
      R"(<slider id="s" tooltiptext_id="t_tip"><img id="slider_bg" path="bg.png"/><img id="slider_thumb" path="t1.png"/>)"
      R"(<img id="slider_thumb" path="t2.png"/></slider>)");
  EXPECT_EQ(slider.Get(desc::key_slider_background).GetWString(), L"skin:bg.png");
  EXPECT_EQ(slider.Get(desc::key_slider_thumb).GetWString(), L"skin:t2.png");
  EXPECT_EQ(slider.Get(desc::key_slider_tooltip).GetBag().Get(desc::key_tooltip_text).GetWString(), L"Tip");
}

// The names of a state's items, in order.
std::vector<std::wstring> state_items(const CParamBag& state) {
  std::vector<std::wstring> names;
  for (const CParamBag& item : list_entries(state.Get(desc::key_state_items).GetBag())) {
    names.push_back(item.Get(desc::key_name).GetWString());
  }
  return names;
}

// A state_item receives the loose entries of its states element, including those written after it:
// b follows s1 in the XML, yet s1 lists a, b and then its own own1. Inherited entries come before
// own ones.
TEST_F(SkinElements, StateItemsInheritEveryEntryOfTheirStatesElements) {
  const CParamBag container = parse(R"(<container id="c">
      <img id="child"/>
      <states>
        <item_pos id="a"/>
        <state_item id="S1" id_default="Def"><item_pos id="own1" visible="false" nomove="true" id_state="Inner"/></state_item>
        <item_pos id="b"/>
        <state_item id="s2"><state_item id="nested"/></state_item>
      </states>
      <states><item_pos id="c"/><state_item id="s3"/></states>
    </container>)");
  EXPECT_EQ(list_entries(container.Get(desc::key_children).GetBag()).size(), 1u);
  const auto states = list_entries(container.Get(desc::key_states).GetBag());
  // s1, nested, s2 and s3, gathered from both states elements into one flat list.
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].Get(desc::key_state_name).GetWString(), L"s1");
  EXPECT_EQ(states[0].Get(desc::key_state_default).GetWString(), L"def");
  EXPECT_EQ(state_items(states[0]), (std::vector<std::wstring>{L"a", L"b", L"own1"}));
  // Index 2 is own1, behind the inherited a and b.
  const CParamBag own = list_entries(states[0].Get(desc::key_state_items).GetBag())[2];
  EXPECT_EQ(own.GetCode(), desc::code_item_pos);
  // visible="false" takes 0x8 out of the default 0xA.
  EXPECT_EQ(own.Get(desc::key_flags).GetInt(), 0x2);
  EXPECT_EQ(own.Get(desc::key_item_pos_nomove).GetUInt(), 1u);
  EXPECT_EQ(own.Get(desc::key_item_pos_state).GetWString(), L"inner");
  // A nested state_item is finished before the one around it.
  EXPECT_EQ(states[1].Get(desc::key_state_name).GetWString(), L"nested");
  EXPECT_EQ(states[2].Get(desc::key_state_name).GetWString(), L"s2");
  EXPECT_EQ(state_items(states[2]), (std::vector<std::wstring>{L"a", L"b"}));
  // A second top-level states element inherits the first one's entries.
  EXPECT_EQ(states[3].Get(desc::key_state_name).GetWString(), L"s3");
  EXPECT_EQ(state_items(states[3]), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

// Both elements share one branch that overwrites what WriteCommonKeys stored, so the sibling x and
// the right alignment must be gone. The flags are the default 0xA plus 0x400 for a child window.
TEST_F(SkinElements, ChildDialogNodesDropTheirPlacementAgainstASibling) {
  for (const char* element : {"internal_dialog", "menubar"}) {
    const CParamBag node = parse(std::string("<") + element + " id='d' depend_id='x' depend_align='right'/>");
    EXPECT_EQ(node.Get(desc::key_depend_id).GetLength(), 0u) << element;
    EXPECT_EQ(node.Get(desc::key_depend_align).GetInt(), 0) << element;
    EXPECT_EQ(node.Get(desc::key_flags).GetInt(), 0xA | 0x400) << element;
  }
  // Only internal_dialog changes its code to a window; a menubar keeps its own.
  EXPECT_EQ(parse("<internal_dialog id='d'/>").GetCode(), desc::code_window);
  const CParamBag tabs = parse("<tab_control id='t'><img id='a'/><states><state_item id='s'/></states></tab_control>");
  // The states key must be missing altogether, even though the element holds a state_item.
  EXPECT_EQ(tabs.Get(desc::key_states).GetKey(), -1);
  const CParamBag radio = parse("<radio_buttons id='r' active='First'/>");
  EXPECT_EQ(radio.Get(desc::key_radio_active).GetWString(), L"first");
}

// A pane needs both the right name and the container tag. The internal_dialog called
// splitter_pane_lt fails on the tag, so the left pane stays an empty bag, and the minsize_lt given
// on the splitter does not show up in it either.
TEST_F(SkinElements, SplitterPanesComeOnlyFromContainersOfTheirNames) {
  const CParamBag splitter = parse(R"(<splitter id="sp" minsize_lt="30" offset="5" flags="vertical|fulldrag">
      <internal_dialog id="splitter_pane_lt"><img id="x"/></internal_dialog>
      <container id="splitter_pane_center"><img id="c1"/></container>
      <container id="splitter_pane_rb"><img id="r1"/><states><state_item id="s"/></states></container>
      <container id="splitter_pane_rb"><img id="r2"/></container>
      <states><state_item id="own"/></states>
    </splitter>)");
  EXPECT_EQ(splitter.Get(desc::key_splitter_pane_lt).GetBag(), CParamBag());
  const CParamBag center = splitter.Get(desc::key_splitter_pane_center).GetBag();
  // No minimum sizes are given for the centre and right panes, so 0 here and 10 below are
  // defaults.
  EXPECT_EQ(center.Get(desc::key_pane_min_size).GetInt(), 0);
  EXPECT_EQ(list_entries(center.Get(desc::key_pane_children).GetBag())[0].Get(desc::key_name).GetWString(), L"c1");
  const CParamBag right = splitter.Get(desc::key_splitter_pane_rb).GetBag();
  EXPECT_EQ(right.Get(desc::key_pane_min_size).GetInt(), 10);
  EXPECT_EQ(list_entries(right.Get(desc::key_pane_children).GetBag())[0].Get(desc::key_name).GetWString(), L"r2");
  EXPECT_EQ(right.Get(desc::key_pane_states).GetBag(), CParamBag()) << "the later pane replaced the earlier";
  EXPECT_EQ(splitter.Get(desc::key_splitter_offset).GetInt(), 5);
  // The default 0xA plus 0x600 from the two flag words.
  EXPECT_EQ(splitter.Get(desc::key_flags).GetUInt(), 0x60Au);
  // The splitter's own states are kept apart from those inside its panes, so only "own" is
  // counted.
  EXPECT_EQ(list_entries(splitter.Get(desc::key_splitter_states).GetBag()).size(), 1u);
}

// Each child goes to one of three places. Plain controls stay in the child list, the sample
// becomes a container of its own, and the item_list_ex elements form the item list in document
// order. close_button is dropped, so three controls remain out of four.
TEST_F(SkinElements, ListExSortsItsChildren) {
  const CParamBag list = parse(R"(<list_ex id="l">
      <button id="up_button"/><button id="close_button"/><button id="down_button"/>
      <img id="picture"/>
      <sample_item_list_ex id="sample" xoffset_r="100" yoffset_b="20"><img id="in_sample"/></sample_item_list_ex>
      <item_list_ex id="i1" id_num="7" xoffset_r="50" yoffset_b="10"/>
      <item_list_ex id="i2" id_num="8"/>
      <item_list_ex id="i3" id_num="9"/>
    </list_ex>)");
  const auto controls = list_entries(list.Get(desc::key_children).GetBag());
  ASSERT_EQ(controls.size(), 3u);
  // The scroll buttons get fixed control numbers, here and for the down button, in place of
  // generated ones.
  EXPECT_EQ(controls[0].Get(desc::key_control_id).GetInt(), desc::list_ex_up_button_id);
  // The default 0xA with 0x20000 added for the up button.
  EXPECT_EQ(controls[0].Get(desc::key_flags).GetUInt(), 0x2000Au);
  EXPECT_EQ(controls[1].Get(desc::key_control_id).GetInt(), desc::list_ex_down_button_id);
  EXPECT_EQ(controls[2].Get(desc::key_name).GetWString(), L"picture");
  const CParamBag sample = list.Get(desc::key_list_ex_sample).GetBag();
  EXPECT_EQ(sample.GetCode(), desc::code_container);
  // Left and top are not given and stay 0; right and bottom come from xoffset_r and yoffset_b.
  EXPECT_EQ(sample.Get(desc::key_offsets).GetRect(), (rect32{0, 0, 100, 20}));
  const auto items = list_entries(list.Get(desc::key_list_ex_items).GetBag());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Get(desc::key_list_ex_item_number).GetInt(), 7);
  EXPECT_EQ(items[2].Get(desc::key_list_ex_item_number).GetInt(), 9);
  EXPECT_EQ(items[0].Get(desc::key_list_ex_item_container).GetBag().GetCode(), desc::code_container);
  EXPECT_EQ(list.Get(desc::key_states).GetBag(), CParamBag());
  EXPECT_EQ(list.Get(desc::key_flags).GetInt(), 0xA | 0x400);
  // Without a sample element the key reads as an empty bag.
  EXPECT_EQ(parse("<list_ex id='l'/>").Get(desc::key_list_ex_sample).GetBag(), CParamBag());
}

// The parts end up twice: as controls in the child list and as entries in the states that show
// them. Each state lists its own pictures first, then the edit and the button, which both states
// share.
TEST_F(SkinElements, ComboSpecBuildsItsStatesFromItsParts) {
  const CParamBag combo = parse(R"(<combo_spec id="cs" align="right" xoffset_l="3">
      <normal><img id="n1"/><img id="n2"/><img id="n3"/></normal>
      <disable><img id="d1"/></disable>
      <edit id="my_edit" limit="12"/>
      <button id="my_button"><check/><uncheck/></button>
      <item text_id="Item_ONE"/><item text_id="t_two"/>
    </combo_spec>)");
  const auto children = list_entries(combo.Get(desc::key_children).GetBag());
  // Three normal pictures, one disabled picture, the edit and the button, in that order, so the
  // last two sit at indexes 4 and 5.
  ASSERT_EQ(children.size(), 6u);
  // The ids from the skin, my_edit and my_button, are replaced by fixed names and numbers, while
  // other settings such as the limit are kept.
  EXPECT_EQ(children[4].Get(desc::key_name).GetWString(), L"edit_combo_spec");
  EXPECT_EQ(children[4].Get(desc::key_control_id).GetInt(), desc::combo_spec_edit_id);
  EXPECT_EQ(children[4].Get(desc::key_edit_limit).GetUInt(), 12u);
  EXPECT_EQ(children[5].Get(desc::key_name).GetWString(), L"button_combo_spec");
  EXPECT_EQ(children[5].Get(desc::key_control_id).GetInt(), desc::combo_spec_button_id);
  // Unlike an ordinary button, this one has no menu key at all.
  EXPECT_EQ(children[5].Get(desc::key_button_menu).GetKey(), -1);
  const auto states = list_entries(combo.Get(desc::key_states).GetBag());
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].Get(desc::key_state_name).GetWString(), L"enable");
  EXPECT_EQ(state_items(states[0]),
            (std::vector<std::wstring>{L"n1", L"n2", L"n3", L"edit_combo_spec", L"button_combo_spec"}));
  EXPECT_EQ(state_items(states[1]), (std::vector<std::wstring>{L"d1", L"edit_combo_spec", L"button_combo_spec"}));
  const auto disabled = list_entries(states[1].Get(desc::key_state_items).GetBag());
  // In the disabled state the picture has flags 8, while the edit and button have 9, that is 0x1
  // more.
  EXPECT_EQ(disabled[0].Get(desc::key_flags).GetInt(), 8);
  EXPECT_EQ(disabled[1].Get(desc::key_flags).GetInt(), 9);
  EXPECT_EQ(disabled[2].Get(desc::key_flags).GetInt(), 9);
  // A state's entry takes its placement from the combo_spec element: align="right" gives 0x4, and
  // xoffset_l="3" the left offset.
  EXPECT_EQ(disabled[0].Get(desc::key_align).GetInt(), 0x4);
  EXPECT_EQ(disabled[0].Get(desc::key_offsets).GetRect().left, 3);
  const CParamBag items = combo.Get(desc::key_combo_spec_items).GetBag();
  EXPECT_EQ(items.Get(1).GetWString(), L"item_one") << "ids, not texts";
  // t_two does have a text, "Two", and the id must be stored all the same.
  EXPECT_EQ(items.Get(2).GetWString(), L"t_two");
}

// Even with nothing inside, the edit and button nodes are created, in that order. Here the edit
// has just two keys.
TEST_F(SkinElements, ComboSpecWithoutPartsStillNamesThem) {
  const auto children = list_entries(parse("<combo_spec id='cs'/>").Get(desc::key_children).GetBag());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].GetCode(), desc::code_edit);
  EXPECT_EQ(children[0].Values().size(), 2u);
  EXPECT_EQ(children[1].GetCode(), desc::code_button);
}

// Pictures are assigned to the three states by name. progress_bg belongs to the first two states,
// and "other" belongs to none, but all seven pictures stay in the child list.
TEST_F(SkinElements, ProgressBarExListsItsPartsPerState) {
  const CParamBag bar = parse(R"(<progressbar_ex id="p">
      <img id="progress_bg"/><img id="progress_begin"/><img id="progress_processing"/>
      <img id="progress_do"/><img id="progress_finished"/><img id="progress_end"/><img id="other"/>
    </progressbar_ex>)");
  const auto states = list_entries(bar.Get(desc::key_states).GetBag());
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(state_items(states[0]), (std::vector<std::wstring>{L"progress_bg", L"progress_begin"}));
  EXPECT_EQ(state_items(states[1]),
            (std::vector<std::wstring>{L"progress_bg", L"progress_processing", L"progress_do"}));
  EXPECT_EQ(state_items(states[2]), (std::vector<std::wstring>{L"progress_finished", L"progress_end"}));
  EXPECT_EQ(list_entries(bar.Get(desc::key_children).GetBag()).size(), 7u);
}

}  // namespace
}  // namespace pls
