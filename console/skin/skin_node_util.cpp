/*
 * Turns TinyXML nodes and raw skin text into what the element parsers work with, and writes the
 * text keys of a parsed item into a node. The two walking helpers accept null, so a loop over
 * child elements needs no check of its own.
 */
#include "console/skin/skin_node_util.h"

#include <tinyxml.h>

#include "console/gui/base/text_codec.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_case.h"

#include <cstddef>

namespace pls::skin_detail {

std::string element_name(const TiXmlNode* node) {
  if (!node || !node->ToElement()) return {};
  return ascii_lower(node->Value());
}

std::wstring widen_text(std::string_view text) {
  // The scan stops at the first NUL or non-ASCII byte. A non-ASCII byte sends the whole text, not
  // just the tail, to the decoder, because the choice between UTF-8 and CP1252 needs all of it. A
  // NUL ends the text: "ab", NUL, "c" gives "ab".
  size_t end = 0;
  while (end < text.size() && text[end] != 0 && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  if (end < text.size() && text[end] != 0) return wide_from_utf8_or_cp1252(text);
  return std::wstring(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end));
}

const TiXmlNode* first_child_element(const TiXmlNode* node) { return node ? node->FirstChildElement() : nullptr; }

const TiXmlNode* next_element(const TiXmlNode* node) { return node ? node->NextSiblingElement() : nullptr; }

void write_static_keys(CParamBag& node, const std::wstring& text, const CSkinItemDesc& item) {
  node.Set(CParamValue(desc::key_static_text, text));
  node.Set(int_value(desc::key_static_text_flags, item.txtflags));
  node.Set(int_value(desc::key_static_color, item.color));
  node.Set(int_value(desc::key_static_bgcolor, item.bgcolor));
  node.Set(CParamValue(desc::key_static_font, item.font));
  node.Set(CParamValue(desc::key_static_font_size, item.fontsize));
  node.Set(int_value(desc::key_static_font_flags, item.fontflags));
}

}  // namespace pls::skin_detail
