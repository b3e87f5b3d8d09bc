#pragma once
// Small helpers shared by the skin reader's element parsers. Internal to the skin library.
#include <string>
#include <string_view>
#include <utility>

#include "console/shell/param_bag.h"
#include "console/skin/skin_item_desc.h"

class TiXmlNode;

namespace pls::skin_detail {

// The node's lower-cased name when it is an element; empty for comments, texts and the like, so that
// only elements are ever looked up in a vocabulary.
std::string element_name(const TiXmlNode* node);

// The first child element, and the element after it.
const TiXmlNode* first_child_element(const TiXmlNode* node);
const TiXmlNode* next_element(const TiXmlNode* node);

// A nested bag as a value.
inline CParamValue bag_value(int key, const CParamBag& bag) { return CParamValue(key, bag); }
// The same taking the bag over: a description's lists are large, and most are not read again once nested.
inline CParamValue bag_value(int key, CParamBag&& bag) { return CParamValue(key, std::move(bag)); }
inline CParamValue int_value(int key, uint32_t value) { return CParamValue(key, static_cast<int32_t>(value)); }

// Appends a node to a list under the counter and advances it.
inline void append_entry(CParamBag& list, int& counter, const CParamBag& node) {
  list.Set(bag_value(counter, node));
  ++counter;
}
inline void append_entry(CParamBag& list, int& counter, CParamBag&& node) {
  list.Set(bag_value(counter, std::move(node)));
  ++counter;
}

// The text as wide_from_utf8_or_cp1252 reads it (up to a NUL, as UTF-8, else as CP1252); ASCII, which
// nearly every text of a skin is, is widened byte for byte.
std::wstring widen_text(std::string_view text);

// A decimal as the 32-bit C library's atoi reads it: blanks, a sign, digits; beyond the int range it
// clamps to the range's end.
int32_t read_decimal(const char* text);

// Keys 16 to 22 of a static text node: the text given, then text flags, colours, font, size and flags.
void write_static_keys(CParamBag& node, const std::wstring& text, const CSkinItemDesc& item);

}  // namespace pls::skin_detail
