// The element parser: one control element of a skin, and everything inside it, into a description node
// appended to its parent's list.
#include <tinyxml.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"

namespace pls {

using namespace skin_detail;

// Writes the keys that positioned nodes share. FinishNamedNode reads the name and flags back out
// of the bag, so this has to run before it. A caller that needs another value for one of these
// keys sets it again afterwards, as the child-window rows of ParseControlElement do.
void CSkinManager::WriteCommonKeys(CParamBag& node, const CSkinItemDesc& item) {
  node.Set(CParamValue(desc::key_name, item.id));
  node.Set(int_value(desc::key_align, item.align));
  node.Set(CParamValue(desc::key_offsets, rect32{item.xoffset_l, item.yoffset_t, item.xoffset_r, item.yoffset_b}));
  node.Set(int_value(desc::key_flags, item.flags));
  node.Set(CParamValue(desc::key_depend_id, item.depend_id));
  node.Set(int_value(desc::key_depend_align, item.depend_align));
  node.Set(CParamValue(desc::key_reserved, int32_t{0}));
}

// Derives the control number and style bits from the name already stored in the node, so name and
// flags must be in place first. The style is OR-ed in and clears nothing: flags 0xE with a style
// of 0xC200 become 0xC20E. A node without a name is looked up under the empty string.
void CSkinManager::FinishNamedNode(CParamBag& node) {
  const auto& values = node.Values();
  const auto named = values.find(desc::key_name);
  // The name is taken as a copy because the Set calls below change the bag that `values` looks
  // into.
  const std::wstring name = named == values.end() ? std::wstring() : widen_text(named->second.GetBytes());
  node.Set(CParamValue(desc::key_control_id, GetControlId(name)));
  node.Set(int_value(desc::key_flags, node.Get(desc::key_flags).GetUInt() | GetStyle(name)));
}

// Builds the tooltip node embedded in sliders and progress bars. Only the tip text comes from the
// element; the rest is constant. FinishNamedNode is not called on it, so it gets no control
// number.
CParamBag CSkinManager::MakeControlTooltip(const CSkinItemDesc& item) {
  CParamBag tooltip(desc::code_tooltip);
  tooltip.Set(CParamValue(desc::key_name, L"tooltip"));
  tooltip.Set(CParamValue(desc::key_align, int32_t{0x30}));
  tooltip.Set(CParamValue(desc::key_offsets, rect32{}));
  tooltip.Set(CParamValue(desc::key_flags, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_depend_id, std::wstring()));
  tooltip.Set(CParamValue(desc::key_depend_align, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_reserved, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_tooltip_title_icon, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_tooltip_title, std::wstring()));
  tooltip.Set(CParamValue(desc::key_tooltip_text, GetText(item.tooltiptext_id)));
  tooltip.Set(CParamValue(desc::key_tooltip_tool_flags, int32_t{16}));
  return tooltip;
}

// Parses the child elements into a fresh list numbered from 1. The counter moves only when
// ParseControlElement stores an entry, so skipped elements leave no hole: img, unknown, img gives
// entries 1 and 2. That method calls back here for elements with children, which is how nested
// lists arise.
CParamBag CSkinManager::ParseChildList(const TiXmlNode* node) {
  CParamBag list;
  int counter = 1;
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseControlElement(child, list, counter);
  }
  return list;
}

namespace {

// One face of a button while it is being collected. The defaults matter: a side missing from the
// skin is still written, with a caption and tooltip that carry just their node codes and with four
// empty picture lists.
struct button_side {
  CParamBag caption{desc::code_static};
  CParamBag tooltip{desc::code_tooltip};
  CParamBag normal, over, pressed, disabled;
  // Steers WriteButton's choice of key block and is not written to the node itself.
  bool checked = false;

  // Both sides use the same offsets from different first keys, so an added part needs an offset
  // that keeps the two blocks from overlapping.
  void write(CParamBag& button, int first_key) const {
    button.Set(bag_value(first_key + desc::side_caption, caption));
    button.Set(bag_value(first_key + desc::side_tooltip, tooltip));
    button.Set(bag_value(first_key + desc::side_normal, normal));
    button.Set(bag_value(first_key + desc::side_over, over));
    button.Set(bag_value(first_key + desc::side_pressed, pressed));
    button.Set(bag_value(first_key + desc::side_disabled, disabled));
  }
};

}  // namespace

// Fills a complete button node. The sides are picked by position, as the first two child elements,
// without a look at their tags here; later children count only in the search for the animation
// picture.
void CSkinManager::WriteButton(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& button, bool with_menu) {
  // Every child is parsed once for the animation picture; the last one of that name wins.
  CParamBag animation(desc::code_img_animation);
  const CParamBag scratch = ParseChildList(node);
  for (const auto& [key, value] : scratch.Values()) {
    // `parsed` is handed to ReadBag as room for a decoded bag, so it has to live as long as
    // `entry`.
    CParamBag parsed;
    const CParamBag& entry = value.ReadBag(parsed);
    if (entry.Get(desc::key_name).GetWString() == L"animation_picture") {
      animation = entry;
      // Other kinds of element, such as a plain img, may carry this name too, so the code is
      // forced.
      animation.SetCode(desc::code_img_animation);
    }
  }
  button_side first, second;
  const TiXmlNode* first_element = first_child_element(node);
  if (first_element) {
    ParseButtonSide(first_element, first.caption, first.tooltip, first.normal, first.over, first.pressed,
                    first.disabled, first.checked);
    if (const TiXmlNode* second_element = next_element(first_element)) {
      ParseButtonSide(second_element, second.caption, second.tooltip, second.normal, second.over, second.pressed,
                      second.disabled, second.checked);
    }
  }
  WriteCommonKeys(button, item);
  // Only the first side's flag decides. If it is checked the two swap, otherwise the first goes to
  // the unchecked keys, so the sides cannot land on the same block even when both or neither claim
  // to be checked. A lone checked side leaves the defaults for the unchecked block.
  const button_side& unchecked = first.checked ? second : first;
  const button_side& checked = first.checked ? first : second;
  unchecked.write(button, desc::key_button_unchecked);
  checked.write(button, desc::key_button_checked);
  FinishNamedNode(button);
  // Without a menu the key is absent, not present with an empty bag.
  if (with_menu) button.Set(bag_value(desc::key_button_menu, GetNamedDescription(item.menu)));
  button.Set(bag_value(desc::key_button_animation, std::move(animation)));
}

// Reduces the children to two picture paths and drops their nodes. A later child of the same name
// overwrites an earlier one, and a missing child leaves an empty path. The number and style are
// added by ParseControlElement after the return.
void CSkinManager::ParseSlider(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out) {
  std::wstring background, thumb;
  const CParamBag scratch = ParseChildList(node);
  for (const auto& [key, value] : scratch.Values()) {
    CParamBag parsed;
    const CParamBag& entry = value.ReadBag(parsed);
    const std::wstring name = entry.Get(desc::key_name).GetWString();
    if (name == L"slider_bg") background = entry.Get(desc::key_img_path).GetWString();
    if (name == L"slider_thumb") thumb = entry.Get(desc::key_img_path).GetWString();
  }
  const CParamBag tooltip = MakeControlTooltip(item);
  WriteCommonKeys(out, item);
  out.Set(CParamValue(desc::key_slider_background, background));
  out.Set(CParamValue(desc::key_slider_thumb, thumb));
  out.Set(bag_value(desc::key_slider_tooltip, tooltip));
}

namespace {

void write_list_colours(CParamBag& node, const CSkinItemDesc& item) {
  node.Set(int_value(desc::key_list_bgcolor, item.bgcolor));
  node.Set(int_value(desc::key_list_color, item.color));
  node.Set(int_value(desc::key_list_color_over, item.color_over));
}

}  // namespace

// Turns one element into a node and stores it in `parent` under `counter`. The result is true on
// every path, even for skipped elements, so only the counter tells a caller whether something was
// stored.
bool CSkinManager::ParseControlElement(const TiXmlNode* node, CParamBag& parent, int& counter) {
  int32_t type = 0;
  if (!find_word(ElementTypes, element_name(node), type)) return true;
  const CSkinItemDesc item = ReadItem(node);
  // The type number doubles as the node's code. Rows whose type is not a code of its own replace
  // it, as fillrect does with static.
  CParamBag out(type);
  bool named = true;  // key 7 and the style bits
  switch (type) {
    case desc::code_static:
    case desc::code_static_link:
    case desc::code_groupbox:
      WriteCommonKeys(out, item);
      write_static_keys(out, GetText(item.text_id), item);
      break;
    case desc::type_fillrect: {
      out.SetCode(desc::code_static);
      // A filled rectangle is a static that keeps its placement and background colour but has no
      // text or font, so the element's other text attributes must not leak in.
      CSkinItemDesc blank;
      blank.bgcolor = item.bgcolor;
      blank.font.clear();
      blank.fontsize = 0;
      WriteCommonKeys(out, item);
      write_static_keys(out, std::wstring(), blank);
      break;
    }
    case desc::code_img:
      WriteCommonKeys(out, item);
      out.Set(CParamValue(desc::key_img_path, item.path));
      out.Set(CParamValue(desc::key_img_hsb_group, item.hsb_group));
      out.Set(CParamValue(desc::key_img_filter, item.filter));
      break;
    case desc::code_animate:
      WriteCommonKeys(out, item);
      out.Set(CParamValue(desc::key_img_path, item.path));
      break;
    case desc::code_img_level:
    case desc::code_img_animation: {
      // Children are parsed before the parent reaches FinishNamedNode, so unlisted child names ask
      // for their control numbers first. Changing the order would change the numbers given out.
      CParamBag frames = ParseChildList(node);
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_frames, std::move(frames)));
      if (type == desc::code_img_animation) out.Set(CParamValue(desc::key_frame_timer, item.timer));
      break;
    }
    case desc::code_tooltip:
      // The flags here are fixed, and skipping FinishNamedNode keeps style bits and a control
      // number out of the node. The element's own placement attributes are ignored.
      named = false;
      out.Set(CParamValue(desc::key_name, item.id));
      out.Set(CParamValue(desc::key_align, int32_t{0x30}));
      out.Set(CParamValue(desc::key_offsets, rect32{}));
      out.Set(CParamValue(desc::key_flags, int32_t{0x40}));
      out.Set(CParamValue(desc::key_depend_id, std::wstring()));
      out.Set(CParamValue(desc::key_depend_align, int32_t{0}));
      out.Set(CParamValue(desc::key_reserved, int32_t{0}));
      out.Set(CParamValue(desc::key_tooltip_title_icon, int32_t{1002}));
      out.Set(CParamValue(desc::key_tooltip_title, GetText(item.tooltiptext_id)));
      out.Set(CParamValue(desc::key_tooltip_text, GetText(item.text_id)));
      out.Set(CParamValue(desc::key_tooltip_tool_flags, int32_t{32}));
      break;
    case desc::code_button:
      named = false;  // WriteButton finishes the node itself, before keys 28 and 29
      WriteButton(node, item, out, true);
      break;
    case desc::code_edit:
    case desc::code_rich:
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_edit_tooltip, GetNamedDescription(item.tooltipid)));
      // A limit left out of the skin comes out as 0xFFFFFFFF after this cast.
      out.Set(CParamValue(desc::key_edit_limit, static_cast<uint32_t>(item.limit)));
      break;
    case desc::code_listbox:
    case desc::code_list_view:
    case desc::code_tree:
      WriteCommonKeys(out, item);
      write_list_colours(out, item);
      break;
    case desc::code_tree_ex: {
      CParamBag items = ParseChildList(node);
      WriteCommonKeys(out, item);
      write_list_colours(out, item);
      out.Set(bag_value(desc::key_tree_ex_items, std::move(items)));
      break;
    }
    case desc::code_combo: {
      CParamBag items = ParseChildList(node);
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_combo_tooltip, GetNamedDescription(item.tooltipid)));
      out.Set(bag_value(desc::key_combo_items, std::move(items)));
      break;
    }
    case desc::code_combo_color:
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_combo_tooltip, GetNamedDescription(item.tooltipid)));
      // Child elements are not read for this type, but the key is still written.
      out.Set(bag_value(desc::key_combo_items, CParamBag()));
      break;
    case desc::code_ipaddress:
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_ipaddress_tooltip, GetNamedDescription(item.tooltipid)));
      break;
    case desc::code_webbrowser:
      WriteCommonKeys(out, item);
      out.Set(CParamValue(desc::key_browser_url, item.url));
      out.Set(int_value(desc::key_browser_bgcolor, item.bgcolor));
      out.Set(int_value(desc::key_browser_color, item.color));
      break;
    case desc::code_slider: ParseSlider(node, item, out); break;
    case desc::code_progressbar: {
      const CParamBag tooltip = MakeControlTooltip(item);
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_progress_tooltip, tooltip));
      break;
    }
    case desc::code_item_pos:
      WriteCommonKeys(out, item);
      out.Set(CParamValue(desc::key_item_pos_nomove, static_cast<uint32_t>(item.nomove ? 1 : 0)));
      out.Set(CParamValue(desc::key_item_pos_state, item.id_state));
      out.Set(CParamValue(desc::key_item_pos_active, item.active));
      break;
    case desc::code_imgset:
      named = false;
      out.Set(CParamValue(desc::key_imgset_name, item.id));
      out.Set(CParamValue(desc::key_imgset_path, item.path));
      out.Set(CParamValue(desc::key_imgset_size, point32{item.width, item.height}));
      break;
    case desc::code_item_tree_ex:
      named = false;
      out.Set(CParamValue(desc::key_tree_item_name, item.id));
      // For tree items depend_id holds a text id, not the name of a sibling.
      out.Set(CParamValue(desc::key_tree_item_first, GetText(item.depend_id)));
      out.Set(CParamValue(desc::key_tree_item_second, GetText(item.text_id)));
      break;
    case desc::type_item:
      // The entry is the text itself.
      parent.Set(CParamValue(counter, GetText(item.text_id)));
      // The number is used up even when the text is empty.
      ++counter;
      return true;
    case desc::code_container:
    case desc::code_radio_buttons:
    case desc::code_menubar:
    case desc::code_tab_control:
    case desc::type_internal_dialog: {
      CParamBag children, states;
      ParseChildrenWithStates(node, children, states);
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_children, std::move(children)));
      // A tab control's states are parsed along with its children and then dropped.
      if (type != desc::code_tab_control) out.Set(bag_value(desc::key_states, std::move(states)));
      if (type == desc::code_radio_buttons) out.Set(CParamValue(desc::key_radio_active, item.active));
      if (type == desc::code_menubar || type == desc::type_internal_dialog) {
        if (type == desc::type_internal_dialog) out.SetCode(desc::code_window);
        // These replace values that WriteCommonKeys has just written, so they must follow it. They
        // must also precede FinishNamedNode, which adds the style to whatever flags it finds.
        out.Set(CParamValue(desc::key_depend_id, std::wstring()));
        out.Set(CParamValue(desc::key_depend_align, int32_t{0}));
        out.Set(int_value(desc::key_flags, item.flags | desc::flag_child_window));
        out.Set(CParamValue(desc::key_window_text, std::wstring()));
      }
      break;
    }
    case desc::code_splitter: ParseSplitter(node, item, out); break;
    case desc::code_sample_item_list_ex:
    case desc::code_item_list_ex:
      named = false;
      ParseItemListEx(node, item, type, out);
      break;
    case desc::code_list_ex: ParseListEx(node, item, out); break;
    case desc::code_combo_spec: ParseComboSpec(node, item, out); break;
    case desc::code_progressbar_ex: ParseProgressBarEx(node, item, out); break;
    default:
      // Types without a row of their own (a smile belongs to a smile set) are passed over.
      return true;
  }
  // Runs after the switch because it needs the final name and flags, including those a row has
  // overridden.
  if (named) FinishNamedNode(out);
  append_entry(parent, counter, std::move(out));
  return true;
}

}  // namespace pls
