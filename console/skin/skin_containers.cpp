// The element types that hold other elements: splitters, the list_ex with its item templates, and the
// composites combo_spec and progressbar_ex, whose layout states are built from the names of their parts.
#include <tinyxml.h>

#include <initializer_list>

#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"

namespace pls {

using namespace skin_detail;

// Collects a node's children and its layout states in one walk, offering each child to both
// parsers. The counters live outside the loop, so keys start at 1 and run on across the children.
// running carries item positions from one states element to the next and is dropped on return,
// while children and states are what the caller keeps.
void CSkinManager::ParseChildrenWithStates(const TiXmlNode* node, CParamBag& children, CParamBag& states) {
  CParamBag running;
  int child_counter = 1, item_counter = 1, state_counter = 1;
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseControlElement(child, children, child_counter);
    ParseStatesElement(child, running, item_counter, states, state_counter);
  }
}

// Parses the splitter's children as ordinary controls first, then picks the panes out of the
// result by name. A pane the skin does not give leaves its bag empty, and all three pane keys are
// still written.
void CSkinManager::ParseSplitter(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out) {
  CParamBag children, states;
  ParseChildrenWithStates(node, children, states);
  CParamBag left_top, center, right_bottom;
  for (const auto& [key, value] : children.Values()) {
    CParamBag parsed;
    const CParamBag& entry = value.ReadBag(parsed);
    // A control that merely carries a pane's name is passed over; a pane has to be a container.
    if (entry.GetCode() != desc::code_container) continue;
    const std::wstring name = entry.Get(desc::key_name).GetWString();
    CParamBag* pane = nullptr;
    int32_t min_size = 0;
    if (name == L"splitter_pane_lt") {
      pane = &left_top;
      min_size = item.minsize_lt;
    } else if (name == L"splitter_pane_center") {
      pane = &center;
    } else if (name == L"splitter_pane_rb") {
      pane = &right_bottom;
      min_size = item.minsize_rb;
    }
    // Containers under other names are left out. A repeated pane starts again from an empty bag,
    // so the last one of a name wins.
    if (!pane) continue;
    *pane = CParamBag();
    pane->Set(entry.Get(desc::key_children).WithKey(desc::key_pane_children));
    pane->Set(entry.Get(desc::key_states).WithKey(desc::key_pane_states));
    // The minimum comes from the splitter's node, not the pane's, and stays 0 for the centre pane.
    pane->Set(CParamValue(desc::key_pane_min_size, min_size));
  }
  WriteCommonKeys(out, item);
  out.Set(bag_value(desc::key_splitter_pane_lt, std::move(left_top)));
  out.Set(bag_value(desc::key_splitter_pane_center, std::move(center)));
  out.Set(bag_value(desc::key_splitter_pane_rb, std::move(right_bottom)));
  out.Set(CParamValue(desc::key_splitter_offset, item.offset));
  out.Set(bag_value(desc::key_splitter_states, std::move(states)));
}

// Wraps the children in a container without a name and puts it, with the item's id and number,
// under the item_ex keys. The same two numbers serve as container edge and as item size: xoffset_r
// 200 and yoffset_b 40 give the rectangle 0, 0, 200, 40 and a width of 200 and height of 40.
// ParseListEx later tells a sample from a listed item by the code set from type.
void CSkinManager::ParseItemListEx(const TiXmlNode* node, const CSkinItemDesc& item, int type, CParamBag& out) {
  CParamBag children, states;
  ParseChildrenWithStates(node, children, states);
  // Alignment and flags of the inner container come from a default description, so the values on
  // the item's own node do not reach it.
  CSkinItemDesc defaults;
  CParamBag inner(desc::code_container);
  inner.Set(CParamValue(desc::key_name, std::wstring()));
  inner.Set(int_value(desc::key_align, defaults.align));
  inner.Set(CParamValue(desc::key_offsets, rect32{0, 0, item.xoffset_r, item.yoffset_b}));
  inner.Set(int_value(desc::key_flags, defaults.flags));
  inner.Set(CParamValue(desc::key_depend_id, std::wstring()));
  inner.Set(int_value(desc::key_depend_align, defaults.depend_align));
  inner.Set(CParamValue(desc::key_reserved, int32_t{0}));
  inner.Set(bag_value(desc::key_children, std::move(children)));
  inner.Set(bag_value(desc::key_states, std::move(states)));
  out.SetCode(type);
  out.Set(CParamValue(desc::key_item_ex_name, item.id));
  out.Set(CParamValue(desc::key_item_ex_number, item.id_num));
  out.Set(CParamValue(desc::key_item_ex_width, item.xoffset_r));
  out.Set(CParamValue(desc::key_item_ex_height, item.yoffset_b));
  out.Set(bag_value(desc::key_item_ex_container, std::move(inner)));
}

namespace {

// Keys of a node that sets up a child dialog of its own: no placement against a sibling, a child window.
void write_child_dialog_keys(CParamBag& out, const CSkinItemDesc& item) {
  // Callers run this after WriteCommonKeys, so that the values here are the ones that stay. The
  // item's own flags are kept and the child window flag is added to them.
  out.Set(CParamValue(desc::key_depend_id, std::wstring()));
  out.Set(CParamValue(desc::key_depend_align, int32_t{0}));
  out.Set(int_value(desc::key_flags, item.flags | desc::flag_child_window));
  out.Set(CParamValue(desc::key_window_text, std::wstring()));
}

// The item_pos entry the composites build for each of their parts: the composite's own placement, shown
// and not moved.
CParamBag part_template(const CSkinItemDesc& item) {
  CParamBag entry(desc::code_item_pos);
  entry.Set(CParamValue(desc::key_name, std::wstring()));
  entry.Set(int_value(desc::key_align, item.align));
  entry.Set(CParamValue(desc::key_offsets, rect32{item.xoffset_l, item.yoffset_t, item.xoffset_r, item.yoffset_b}));
  entry.Set(CParamValue(desc::key_flags, int32_t{8}));
  entry.Set(CParamValue(desc::key_depend_id, item.depend_id));
  entry.Set(int_value(desc::key_depend_align, item.depend_align));
  entry.Set(CParamValue(desc::key_reserved, int32_t{0}));
  entry.Set(CParamValue(desc::key_item_pos_nomove, uint32_t{1}));
  entry.Set(CParamValue(desc::key_item_pos_state, std::wstring()));
  entry.Set(CParamValue(desc::key_item_pos_active, std::wstring()));
  return entry;
}

// One part bag serves a whole list: the name is replaced for each entry, and whatever else the
// caller set in it, such as the flags, holds for the entries that follow.
void append_part(CParamBag& list, int& counter, CParamBag& part, const std::wstring& name) {
  part.Set(CParamValue(desc::key_name, name));
  append_entry(list, counter, part);
}

CParamBag state_entry(const wchar_t* name, const CParamBag& items) {
  CParamBag entry;
  entry.Set(CParamValue(desc::key_state_name, name));
  entry.Set(bag_value(desc::key_state_items, items));
  return entry;
}

std::wstring name_of_entry(const CParamValue& value) { return value.GetBag().Get(desc::key_name).GetWString(); }

}  // namespace

// Sorts the parsed children by their code into controls, the sample container and the listed
// items. Scroll buttons and other controls share control_counter, so they keep document order: a
// static control, up_button, an item and another static control give controls 1, 2 and 3, and the
// item gets key 1 in items.
void CSkinManager::ParseListEx(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out) {
  const CParamBag children = ParseChildList(node);
  CParamBag controls, items, sample;
  int control_counter = 1, item_counter = 1;
  for (const auto& [key, value] : children.Values()) {
    CParamBag entry = value.GetBag();
    const std::wstring name = entry.Get(desc::key_name).GetWString();
    if (entry.GetCode() == desc::code_button) {
      int32_t id = 0;
      if (name == L"up_button") id = desc::list_ex_up_button_id;
      if (name == L"down_button") id = desc::list_ex_down_button_id;
      if (id == 0) continue;  // only the two scroll buttons are kept
      entry.Set(int_value(desc::key_flags, entry.Get(desc::key_flags).GetUInt() | desc::list_ex_scroll_button_flag));
      entry.Set(CParamValue(desc::key_control_id, id));
      append_entry(controls, control_counter, entry);
    } else if (entry.GetCode() == desc::code_sample_item_list_ex) {
      // Overwritten by each sample, so the last one counts; without one the key holds an empty
      // bag.
      sample = entry.Get(desc::key_item_ex_container).GetBag();
    } else if (entry.GetCode() == desc::code_item_list_ex) {
      CParamBag listed;
      listed.Set(CParamValue(desc::key_list_ex_item_number, entry.Get(desc::key_item_ex_number).GetInt()));
      listed.Set(CParamValue(desc::key_list_ex_item_container, entry.Get(desc::key_item_ex_container).GetBytes()));
      append_entry(items, item_counter, listed);
    } else {
      controls.Set(CParamValue(control_counter++, value.GetBytes()));
    }
  }
  WriteCommonKeys(out, item);
  write_child_dialog_keys(out, item);
  out.Set(bag_value(desc::key_children, controls));
  out.Set(bag_value(desc::key_states, CParamBag()));
  out.Set(bag_value(desc::key_list_ex_sample, sample));
  out.Set(bag_value(desc::key_list_ex_items, items));
}

bool CSkinManager::ParseSubStateElement(const TiXmlNode* node, CParamBag& normal, CParamBag& disable, CParamBag& edit,
                                        CParamBag& button, CParamBag& items, int& item_counter) {
  int32_t kind = 0;
  if (!find_word(SubElementKinds, element_name(node), kind)) return true;
  switch (kind) {
    case 0: ParseControlList(node, normal); break;
    case 1: ParseControlList(node, disable); break;
    case desc::code_button: WriteButton(node, ReadItem(node), button, false); break;
    case desc::code_edit: {
      const CSkinItemDesc item = ReadItem(node);
      WriteCommonKeys(edit, item);
      edit.Set(bag_value(desc::key_edit_tooltip, GetNamedDescription(item.tooltipid)));
      edit.Set(CParamValue(desc::key_edit_limit, static_cast<uint32_t>(item.limit)));
      FinishNamedNode(edit);
      edit.SetCode(desc::code_edit);
      break;
    }
    case desc::type_item:
      // The id itself, not its language text.
      items.Set(CParamValue(item_counter, ReadItem(node).text_id));
      // The counter belongs to ParseComboSpec, so the items of one combo get consecutive keys from
      // 1.
      ++item_counter;
      break;
    default: break;
  }
  return true;
}

void CSkinManager::ParseComboSpec(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out) {
  CParamBag normal, disable, edit(desc::code_edit), button(desc::code_button), items;
  int item_counter = 1;
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseSubStateElement(child, normal, disable, edit, button, items, item_counter);
  }
  // Set after the loop, so that these names and numbers replace the ones from the skin; the states
  // below refer to the parts by these names. A skin without an edit or button element still gets
  // both, with little more than code, name and number.
  edit.Set(CParamValue(desc::key_name, L"edit_combo_spec"));
  edit.Set(CParamValue(desc::key_control_id, int32_t{desc::combo_spec_edit_id}));
  button.Set(CParamValue(desc::key_name, L"button_combo_spec"));
  button.Set(CParamValue(desc::key_control_id, int32_t{desc::combo_spec_button_id}));

  CParamBag children;
  int child_counter = 1;
  // Children of both states go into one list: with two normal and one disabled control they get
  // keys 1 to 3, the edit 4 and the button 5.
  for (const auto& [key, value] : normal.Values()) children.Set(CParamValue(child_counter++, value.GetBytes()));
  for (const auto& [key, value] : disable.Values()) children.Set(CParamValue(child_counter++, value.GetBytes()));
  append_entry(children, child_counter, edit);
  append_entry(children, child_counter, button);

  CParamBag part = part_template(item);
  CParamBag enable_items, disable_items;
  int enable_counter = 1, disable_counter = 1;
  for (const auto& [key, value] : normal.Values())
    append_part(enable_items, enable_counter, part, name_of_entry(value));
  append_part(enable_items, enable_counter, part, L"edit_combo_spec");
  append_part(enable_items, enable_counter, part, L"button_combo_spec");
  for (const auto& [key, value] : disable.Values()) {
    append_part(disable_items, disable_counter, part, name_of_entry(value));
  }
  // part is changed for good here, so this has to follow the loop above: earlier, the
  // disabled-state controls would take 9 as well.
  part.Set(CParamValue(desc::key_flags, int32_t{9}));  // visible and disabled
  append_part(disable_items, disable_counter, part, L"edit_combo_spec");
  append_part(disable_items, disable_counter, part, L"button_combo_spec");
  CParamBag states;
  states.Set(bag_value(1, state_entry(L"enable", enable_items)));
  states.Set(bag_value(2, state_entry(L"disable", disable_items)));

  WriteCommonKeys(out, item);
  write_child_dialog_keys(out, item);
  out.Set(bag_value(desc::key_children, children));
  out.Set(bag_value(desc::key_states, states));
  out.Set(bag_value(desc::key_combo_spec_tooltip, GetNamedDescription(item.tooltipid)));
  out.Set(bag_value(desc::key_combo_spec_items, items));
}

// The states pick among the children by fixed names. A child under another name stays in the
// children list but is in none of the three states.
void CSkinManager::ParseProgressBarEx(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out) {
  const CParamBag children = ParseChildList(node);
  CParamBag part = part_template(item);
  // The outer loop runs over the children, so a state lists its parts in document order, not in
  // the order of names; a name the skin lacks is left out. With children progress_do and
  // progress_bg, init holds progress_bg, process holds both with progress_do first, and finish is
  // empty.
  auto state_items = [&](std::initializer_list<const wchar_t*> names) {
    CParamBag list;
    int counter = 1;
    for (const auto& [key, value] : children.Values()) {
      const std::wstring name = name_of_entry(value);
      for (const wchar_t* wanted : names) {
        if (name == wanted) {
          append_part(list, counter, part, name);
          break;
        }
      }
    }
    return list;
  };
  CParamBag states;
  states.Set(bag_value(1, state_entry(L"init", state_items({L"progress_bg", L"progress_begin"}))));
  states.Set(
      bag_value(2, state_entry(L"process", state_items({L"progress_bg", L"progress_processing", L"progress_do"}))));
  states.Set(bag_value(3, state_entry(L"finish", state_items({L"progress_finished", L"progress_end"}))));
  const CParamBag tooltip = MakeControlTooltip(item);

  WriteCommonKeys(out, item);
  write_child_dialog_keys(out, item);
  out.Set(bag_value(desc::key_children, children));
  out.Set(bag_value(desc::key_states, states));
  out.Set(bag_value(desc::key_progress_ex_tooltip, tooltip));
}

}  // namespace pls
