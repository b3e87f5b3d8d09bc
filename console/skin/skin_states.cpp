// Layout states ("states" and "state_item") and the two sides of a two-state button.
#include <tinyxml.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"

namespace pls {

using namespace skin_detail;

// Works in two passes over the same children: first the controls, then the nested states. The
// order matters, since a state must see the finished list of its level even when it stands before
// some of the controls in the document.
bool CSkinManager::ParseChildren(const TiXmlNode* node, CParamBag& items, int& item_counter, CParamBag& states,
                                 int& state_counter) {
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseControlElement(child, items, item_counter);
  }
  // Each nested state works on a copy: it inherits every entry of this level, those after it included.
  // So positions times states is what a document costs; the document's budget bounds it.
  for (const TiXmlNode* child = first_child_element(node); child && !states_too_large_; child = next_element(child)) {
    int32_t kind = 0;
    if (!find_word(StateSectionKinds, element_name(child), kind)) continue;
    CParamBag copy = items;
    // The counter is copied along with the bag, so sibling states all start numbering from the
    // same value and none of them moves the counter of this level.
    int copy_counter = item_counter;
    ParseStatesElement(child, copy, copy_counter, states, state_counter);
  }
  return true;
}

// A section of kind 0 is only a wrapper and passes its caller's bag straight through. Any other
// kind is a state: its controls are added to the items handed in, and the result is stored as one
// entry. The caller's bag is changed, which is why ParseChildren hands in a copy.
bool CSkinManager::ParseStatesElement(const TiXmlNode* node, CParamBag& items, int& item_counter, CParamBag& states,
                                      int& state_counter) {
  int32_t kind = 0;
  if (states_too_large_ || !find_word(StateSectionKinds, element_name(node), kind)) return true;
  if (kind == 0) {
    ParseChildren(node, items, item_counter, states, state_counter);
    return true;
  }
  const CSkinItemDesc item = ReadItem(node);
  CParamBag entry;
  entry.Set(CParamValue(desc::key_state_name, item.id));
  entry.Set(CParamValue(desc::key_state_default, item.id_default));
  // Runs before this state takes its own number, so nested states are listed ahead of the one
  // around them: with the counter at 1, a state B inside A is stored under 1 and A under 2.
  ParseChildren(node, items, item_counter, states, state_counter);
  const CParamValue state_items = bag_value(desc::key_state_items, items);
  // The flag is tested again because a nested state may have used up the budget just now. The size
  // is compared before it is subtracted, so the budget cannot drop below zero: with 1000 left, a
  // state of 600 leaves 400, and a following one of 500 is dropped and ends the collecting of
  // states. The return value stays true; only the flag tells.
  if (states_too_large_ || state_items.GetLength() > state_bytes_left_) {
    states_too_large_ = true;
    return true;
  }
  state_bytes_left_ -= state_items.GetLength();
  entry.Set(state_items);
  states.Set(bag_value(state_counter, std::move(entry)));
  ++state_counter;
  return true;
}

// Returns false, with the bags and the flag untouched, when the element's name is not one of the
// boolean words. Otherwise the word itself says which side this is, and the children fill the
// caption and picture lists.
bool CSkinManager::ParseButtonSide(const TiXmlNode* node, CParamBag& caption, CParamBag& tooltip, CParamBag& normal,
                                   CParamBag& over, CParamBag& pressed, CParamBag& disabled, bool& checked) {
  int32_t side = 0;
  if (!find_word(BooleanWords, element_name(node), side)) return false;
  checked = side != 0;
  const CParamBag made = MakeControlTooltip(ReadItem(node));
  for (const auto& [key, value] : made.Values()) tooltip.Set(value);
  // Only the values were carried over from the made tooltip, so the node code has to be set
  // separately.
  tooltip.SetCode(desc::code_tooltip);
  ParseStateImageList(node, caption, normal, over, pressed, disabled);
  return true;
}

// Kind 0 is the caption, filled in place as a static node; kinds 1 to 4 are the picture lists in
// the order normal, over, pressed, disabled. An unknown element is skipped and still returns true,
// so one stray child does not end the list.
bool CSkinManager::ParseStateImages(const TiXmlNode* node, CParamBag& caption, CParamBag& normal, CParamBag& over,
                                    CParamBag& pressed, CParamBag& disabled) {
  int32_t kind = 0;
  if (!find_word(StateImageKinds, element_name(node), kind)) return true;
  switch (kind) {
    case 0: {
      const CSkinItemDesc item = ReadItem(node);
      WriteCommonKeys(caption, item);
      write_static_keys(caption, GetText(item.text_id), item);
      FinishNamedNode(caption);
      caption.SetCode(desc::code_static);
      break;
    }
    case 1: ParseControlList(node, normal); break;
    case 2: ParseControlList(node, over); break;
    case 3: ParseControlList(node, pressed); break;
    case 4: ParseControlList(node, disabled); break;
    default: break;
  }
  return true;
}

bool CSkinManager::ParseStateImageList(const TiXmlNode* node, CParamBag& caption, CParamBag& normal, CParamBag& over,
                                       CParamBag& pressed, CParamBag& disabled) {
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseStateImages(child, caption, normal, over, pressed, disabled);
  }
  return true;
}

bool CSkinManager::ParseControlList(const TiXmlNode* node, CParamBag& parent) {
  // Numbering starts at 1 on every call, so the bag handed in should not hold entries of an
  // earlier list.
  int counter = 1;
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
    ParseControlElement(child, parent, counter);
  }
  return true;
}

}  // namespace pls
