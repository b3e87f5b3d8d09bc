// Skin and language documents: the root and its attributes, the two passes over the top-level elements,
// the string, picture and binding sets, and windows and dialogs into the description registries.
#include <tinyxml.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_case.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"
#include "console/skin/skin_xml.h"
#include "console/skin/text_utils.h"

namespace pls {

using namespace skin_detail;

bool CSkinManager::LoadDocument(const std::string& buffer, const char* root_name, CSkinInfo& info, bool is_skin) {
  TiXmlDocument document;
  // A document that does not parse changes nothing and says so.
  return parse_skin_xml(buffer, document) && LoadParsedDocument(document, root_name, info, is_skin);
}

bool CSkinManager::LoadParsedDocument(const TiXmlDocument& document, const char* root_name, CSkinInfo& info,
                                      bool is_skin) {
  const TiXmlElement* root = document.RootElement();
  // Checked before the first change, so a wrong root leaves everything as it was. root_name has to
  // be lower-case, since the document's root name is folded before the comparison.
  if (ascii_lower(root->Value()) != root_name) return false;
  // Layout states copy what they inherit, so a small document can ask for gigabytes: one that needs more
  // than its budget is refused, and what it changed so far is put back.
  const loaded_state before{windows_, shared_, strings_, pictures_, bindings_, bindings_bag_, info};
  // The budget is for one document; what earlier loads used does not count.
  state_bytes_left_ = skin_state_bytes_max;
  states_too_large_ = false;
  for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) ParseInfoAttribute(a, info);
  // Shared tooltips and menus first, so that every window finds them wherever they stand.
  if (is_skin) {
    for (const TiXmlNode* node = root->FirstChild(); node; node = node->NextSibling()) ParseSharedElement(node);
  }
  for (const TiXmlNode* node = root->FirstChild(); node && !states_too_large_; node = node->NextSibling())
    ParseTopElement(node);
  // The copies taken above go back member by member, and the templates are not rebuilt. A caller
  // sees the same false as for a document that does not parse.
  if (states_too_large_) {
    windows_ = before.windows;
    shared_ = before.shared;
    strings_ = before.strings;
    pictures_ = before.pictures;
    bindings_ = before.bindings;
    bindings_bag_ = before.bindings_bag;
    info = before.info;
    states_too_large_ = false;
    return false;
  }
  // Built last, when the document has been accepted; a language document builds none.
  if (is_skin) {
    BuildSimpleDialogTemplate();
    BuildPopupDialogTemplate();
  }
  return true;
}

bool CSkinManager::LoadSkinFromBuffer(const std::string& buffer) {
  return LoadDocument(buffer, "skin", skin_info_, true);
}

bool CSkinManager::LoadLanguageFromBuffer(const std::string& buffer) {
  return LoadDocument(buffer, "lang", language_info_, false);
}

// Only the parse step differs from LoadSkinFromBuffer: the parsed tree takes the same road, with
// the same budget and the same restore.
bool CSkinManager::LoadBuiltinSkinDocument(std::string& document) {
  TiXmlDocument parsed;
  return parse_builtin_skin_xml(document, parsed) && LoadParsedDocument(parsed, "skin", skin_info_, true);
}

bool CSkinManager::LoadBuiltinLanguageDocument(std::string& document) {
  TiXmlDocument parsed;
  return parse_builtin_skin_xml(document, parsed) && LoadParsedDocument(parsed, "lang", language_info_, false);
}

// Attribute names match in any case, and unknown ones are ignored. info is not reset beforehand,
// so a field whose attribute is absent keeps the value of an earlier load.
bool CSkinManager::ParseInfoAttribute(const TiXmlAttribute* attribute, CSkinInfo& info) {
  int32_t kind = 0;
  if (!attribute || !find_word(InfoAttributeKinds, ascii_lower(attribute->Name()), kind)) return true;
  const char* value = attribute->Value();
  switch (kind) {
    case 0: info.language = wide_from_utf8_or_cp1252(value); break;
    case 1: info.skin_version = read_decimal(value); break;
    case 2: info.client_version = wide_from_utf8_or_cp1252(value); break;
    case 3: info.leng_id = read_decimal(value); break;
    case 4: info.default_font = wide_from_utf8_or_cp1252(value); break;
    default: break;
  }
  return true;
}

bool CSkinManager::ParseTopElement(const TiXmlNode* node) {
  int32_t kind = 0;
  if (!find_word(TopLevelTypes, element_name(node), kind)) return true;
  switch (kind) {
    case 0:
    case 4: ParseWindow(node); break;
    case 1:
    case 5:
    case 6:
    case 8: ParseDialog(node); break;
    case 2: ParseStringSet(node); break;
    case 3: ParsePictureSet(node); break;
    // In a skin this is the menu's second reading: the shared pass put it into shared_ for lookup
    // by name, this one puts it among the windows.
    case 7: ParseMenu(node); break;
    case 9: ParseSmileSet(node); break;
    default: break;  // bindingset: read by the shared pass
  }
  return true;
}

void CSkinManager::ParseTooltip(const TiXmlNode* element) {
  const CSkinItemDesc item = ReadItem(element);
  // Insert refuses a name already held, so the old entry goes first and a later tooltip of the
  // same id replaces it.
  shared_.EraseByName(item.id);
  CParamBag tooltip(desc::code_tooltip);
  tooltip.Set(CParamValue(desc::key_name, item.id));
  tooltip.Set(CParamValue(desc::key_align, int32_t{48}));
  tooltip.Set(CParamValue(desc::key_offsets, rect32{}));
  tooltip.Set(CParamValue(desc::key_flags, int32_t{64}));
  tooltip.Set(CParamValue(desc::key_depend_id, std::wstring()));
  tooltip.Set(CParamValue(desc::key_depend_align, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_reserved, int32_t{0}));
  tooltip.Set(CParamValue(desc::key_tooltip_title_icon, int32_t{1002}));
  // In a skin load this runs in the shared pass, ahead of the document's string sets, so the texts
  // come from strings held earlier, for instance from a language loaded first.
  tooltip.Set(CParamValue(desc::key_tooltip_title, GetText(item.tooltiptext_id)));
  tooltip.Set(CParamValue(desc::key_tooltip_text, GetText(item.text_id)));
  tooltip.Set(CParamValue(desc::key_tooltip_tool_flags, int32_t{32}));
  shared_.Insert(CSkinDescriptionEntry(GetControlId(item.id), item.id, tooltip));
}

// Flattens the bindings into pairs, control under the odd key and setting under the even one: two
// bindings fill keys 1 to 4. It is rebuilt from nothing, so a replaced setting leaves no stale
// pair.
void CSkinManager::RebuildBindingsBag() {
  bindings_bag_.Clear();
  int key = 1;
  for (const auto& [control, setting] : bindings_) {
    bindings_bag_.Set(CParamValue(key++, control));
    bindings_bag_.Set(CParamValue(key++, setting));
  }
}

bool CSkinManager::ParseSharedElement(const TiXmlNode* node) {
  const std::string name = element_name(node);
  if (name == "tooltip") {
    ParseTooltip(node);
  } else if (name == "menu") {
    RegisterMenu(node, shared_);
  } else if (name == "bindingset") {
    ParseBindingSet(node);
    RebuildBindingsBag();
  }
  return true;
}

namespace {

// The entry's record, or nothing when the node is not an element of that name or has no attribute.
bool is_entry(const TiXmlNode* node, const char* name) {
  // The name test has to come first: ToElement gives null for a comment or text node, and && stops
  // before it is used.
  return element_name(node) == name && node->ToElement()->FirstAttribute() != nullptr;
}

}  // namespace

// The result of an entry is not looked at, so one refused string does not end the set.
bool CSkinManager::ParseStringSet(const TiXmlNode* node) {
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) ParseStringEntry(child);
  return true;
}

bool CSkinManager::ParseStringEntry(const TiXmlNode* node) {
  if (element_name(node) != "string") return true;
  if (!is_entry(node, "string")) return false;
  const CSkinItemDesc item = ReadItem(node);
  // emplace leaves a held text alone and returns its position, so a new id is stored without a
  // check while a known one goes through the test below.
  auto [it, inserted] = strings_.emplace(item.id, item.text);
  // A text held already is replaced only by one that carries the same placeholders and balanced markup.
  if (!inserted && IsCompatibleText(it->second, item.text)) it->second = item.text;
  return true;
}

bool CSkinManager::ParsePictureSet(const TiXmlNode* node) {
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) ParsePictureEntry(child);
  return true;
}

bool CSkinManager::ParsePictureEntry(const TiXmlNode* node) {
  if (element_name(node) != "picture") return true;
  if (!is_entry(node, "picture")) return false;
  const CSkinItemDesc item = ReadItem(node);
  // Unlike a string, a later picture of the same id replaces the path without a test.
  pictures_[item.id] = item.path;
  return true;
}

bool CSkinManager::ParseBindingSet(const TiXmlNode* node) {
  for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) ParseBindingEntry(child);
  return true;
}

bool CSkinManager::ParseBindingEntry(const TiXmlNode* node) {
  if (element_name(node) != "binding") return true;
  if (!is_entry(node, "binding")) return false;
  const CSkinItemDesc item = ReadItem(node);
  // bindings_bag_ is behind until ParseSharedElement rebuilds it after the whole set.
  bindings_[item.id] = item.text;
  return true;
}

// Shared by windows and dialogs; with_states false skips the layout states, so a dialog gets an
// empty states bag. The description is put together in a local bag and registered at the end.
void CSkinManager::ParseWindowOrDialog(const TiXmlNode* element, bool with_states) {
  const CSkinItemDesc item = ReadItem(element);
  windows_.EraseByName(item.id);
  CParamBag children, working, states;
  int child_counter = 1, working_counter = 1, state_counter = 1;
  for (const TiXmlNode* child = first_child_element(element); child; child = next_element(child)) {
    ParseControlElement(child, children, child_counter);
    if (with_states) ParseStatesElement(child, working, working_counter, states, state_counter);
  }
  CParamBag window(desc::code_window);
  WriteCommonKeys(window, item);
  // Overrides what WriteCommonKeys took from the node: a top-level window is not placed against a
  // sibling.
  window.Set(CParamValue(desc::key_depend_id, std::wstring()));
  window.Set(CParamValue(desc::key_depend_align, int32_t{0}));
  window.Set(bag_value(desc::key_window_children, std::move(children)));
  window.Set(bag_value(desc::key_window_states, std::move(states)));
  // Looked up now: a string set further down the document comes too late for this text.
  window.Set(CParamValue(desc::key_window_text, GetText(item.text_id)));
  window.Set(CParamValue(desc::key_window_min_size, point32{item.min_width, item.min_height}));
  window.Set(CParamValue(desc::key_window_max_size, point32{item.max_width, item.max_height}));
  window.Set(CParamValue(desc::key_window_default_size, point32{item.def_width, item.def_height}));
  window.Set(bag_value(desc::key_window_menu, GetNamedDescription(item.menu)));
  // The children have taken their control numbers by now. A name without a fixed number gets a new
  // one at each request, so with two children at 10001 and 10002 the window's own key holds 10003
  // and the registry files it under 10004.
  FinishNamedNode(window);
  // A number another name holds already refuses the window; nothing reports it.
  windows_.Insert(CSkinDescriptionEntry(GetControlId(item.id), item.id, window));
}

bool CSkinManager::ParseWindow(const TiXmlNode* element) {
  ParseWindowOrDialog(element, true);
  return true;
}

bool CSkinManager::ParseDialog(const TiXmlNode* element) {
  ParseWindowOrDialog(element, false);
  return true;
}

}  // namespace pls
