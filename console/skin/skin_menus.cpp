// Menus and smile sets: their entries, and the descriptions registered for them.
#include <tinyxml.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"

namespace pls {

using namespace skin_detail;

// Writes one menu element as a run of consecutive keys starting at next_key, then moves next_key
// past the run. An element whose name is not in the vocabulary is skipped with true and uses no
// keys, so the entries stay without gaps.
bool CSkinManager::ParseMenuNode(const TiXmlNode* node, CParamBag& entries, int& next_key) {
  int32_t kind = 0;
  if (!find_word(MenuNodeTypes, element_name(node), kind)) return true;
  CSkinItemDesc item = ReadItem(node);
  const int n = next_key;
  if (kind == desc::code_sub_menu) {
    CParamBag children;
    int child_key = 1;
    for (const TiXmlNode* child = first_child_element(node); child; child = next_element(child)) {
      // Each sub-menu numbers its children from 1 in a bag of its own, whatever the position of
      // the sub-menu in its parent.
      ParseMenuNode(child, children, child_key);
    }
    CParamBag sub_menu(desc::code_sub_menu);
    // Keys start at 1 and the shift divides by eight, the number of values written per entry:
    // three entries leave child_key at 25, and 25 >> 3 is 3.
    sub_menu.Set(CParamValue(desc::key_set_count, int32_t{child_key >> 3}));
    sub_menu.Set(bag_value(desc::key_set_entries, children));
    entries.Set(CParamValue(n + desc::menu_command, item.id_num));
    entries.Set(CParamValue(n + desc::menu_text, GetText(item.text_id)));
    // A sub-menu fills the address and picture keys with empty strings, so every entry has the
    // same keys; such attributes on the element are dropped.
    entries.Set(CParamValue(n + desc::menu_url, std::wstring()));
    entries.Set(CParamValue(n + desc::menu_picture, std::wstring()));
    entries.Set(CParamValue(n + desc::menu_picture_check, std::wstring()));
    entries.Set(CParamValue(n + desc::menu_picture_disable, std::wstring()));
    entries.Set(int_value(n + desc::menu_flags, item.menuflags));
    entries.Set(bag_value(n + desc::menu_sub_menu, sub_menu));
  } else {
    // Must come before the command is stored: a separator carries -1 whatever id number its
    // element names.
    if (item.menuflags & desc::menu_flag_separator) item.id_num = -1;
    entries.Set(CParamValue(n + desc::menu_command, item.id_num));
    entries.Set(CParamValue(n + desc::menu_text, GetText(item.text_id)));
    entries.Set(CParamValue(n + desc::menu_url, item.url));
    entries.Set(CParamValue(n + desc::menu_picture, item.path));
    entries.Set(CParamValue(n + desc::menu_picture_check, item.path_check));
    entries.Set(CParamValue(n + desc::menu_picture_disable, item.path_disable));
    entries.Set(int_value(n + desc::menu_flags, item.menuflags));
    // A plain entry holds an empty string under the key where a sub-menu holds a bag.
    entries.Set(CParamValue(n + desc::menu_sub_menu, std::string()));
  }
  next_key += desc::menu_entry_keys;
  return true;
}

// Elements other than smile are passed over and take no keys. A text id that the language does not
// hold gives an empty text.
bool CSkinManager::ParseSmile(const TiXmlNode* node, CParamBag& entries, int& next_key) {
  if (element_name(node) != "smile") return true;
  const CSkinItemDesc item = ReadItem(node);
  entries.Set(CParamValue(next_key, GetText(item.text_id)));
  entries.Set(CParamValue(next_key + 1, GetText(item.tooltiptext_id)));
  entries.Set(CParamValue(next_key + 2, item.path));
  next_key += desc::smile_entry_keys;
  return true;
}

// Replaces the menu registered under the same name, removing the old one before the children are
// read. A menu without usable children is still registered, with count 0, since 1 >> 3 is 0.
void CSkinManager::RegisterMenu(const TiXmlNode* element, CSkinDescriptionRegistry& registry) {
  const CSkinItemDesc item = ReadItem(element);
  registry.EraseByName(item.id);
  CParamBag entries;
  int next_key = 1;
  for (const TiXmlNode* child = first_child_element(element); child; child = next_element(child)) {
    ParseMenuNode(child, entries, next_key);
  }
  CParamBag menu(desc::code_menu);
  menu.Set(CParamValue(desc::key_set_name, item.id));
  menu.Set(CParamValue(desc::key_set_control_id, GetControlId(item.id)));
  menu.Set(CParamValue(desc::key_set_count, int32_t{next_key >> 3}));
  menu.Set(bag_value(desc::key_set_entries, entries));
  registry.Insert(CSkinDescriptionEntry(GetControlId(item.id), item.id, menu));
}

// Menus share the registry of the windows, so GetWindowDescriptionByName finds them and
// ClearDescriptions drops them.
bool CSkinManager::ParseMenu(const TiXmlNode* element) {
  RegisterMenu(element, windows_);
  return true;
}

bool CSkinManager::ParseSmileSet(const TiXmlNode* element) {
  const CSkinItemDesc item = ReadItem(element);
  windows_.EraseByName(item.id);
  CParamBag entries;
  int next_key = 1;
  for (const TiXmlNode* child = first_child_element(element); child; child = next_element(child)) {
    ParseSmile(child, entries, next_key);
  }
  CParamBag set(desc::code_smile_set);
  set.Set(CParamValue(desc::key_set_name, item.id));
  set.Set(CParamValue(desc::key_set_control_id, GetControlId(item.id)));
  // The division drops the 1 that the keys start from: at three keys to a smile, two smiles leave
  // next_key at 7, and 7 / 3 is 2.
  set.Set(CParamValue(desc::key_set_count, int32_t{next_key / desc::smile_entry_keys}));
  set.Set(bag_value(desc::key_set_entries, entries));
  windows_.Insert(CSkinDescriptionEntry(GetControlId(item.id), item.id, set));
  return true;
}

}  // namespace pls
