#include "console/skin/skin_node_util.h"

#include <tinyxml.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_case.h"

namespace pls::skin_detail {

std::string element_name(const TiXmlNode* node) {
  if (!node || !node->ToElement()) return {};
  return ascii_lower(node->Value());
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
