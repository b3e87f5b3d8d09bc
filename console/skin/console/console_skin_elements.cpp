// The console's element types: the port range bar, the settings combo box whose entries pair a display
// text with a value, and those entries.
#include "console/skin/console/console_skin_manager.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_node_util.h"

namespace pls {

using namespace skin_detail;

bool CConsoleSkinManager::ParseControlElement(const TiXmlNode* node, CParamBag& parent, int& counter) {
  const std::string name = element_name(node);
  CSkinManager::ParseControlElement(node, parent, counter);
  int32_t type = 0;
  if (!find_word(ElementTypes, name, type)) return true;
  switch (type) {
    case type_rangebar: {
      const CSkinItemDesc item = ReadItem(node);
      const CParamBag children = ParseChildList(node);
      CParamBag out(type_rangebar);
      out.Set(CParamValue(desc::key_name, item.id));
      out.Set(int_value(desc::key_align, item.align));
      out.Set(CParamValue(desc::key_offsets, rect32{item.xoffset_l, item.yoffset_t, item.xoffset_r, item.yoffset_b}));
      // Always a child window of its own: it holds its two edits.
      out.Set(int_value(desc::key_flags, item.flags | desc::flag_child_window));
      out.Set(CParamValue(desc::key_depend_id, std::wstring()));
      out.Set(CParamValue(desc::key_depend_align, int32_t{0}));
      out.Set(CParamValue(desc::key_reserved, int32_t{0}));
      out.Set(bag_value(desc::key_children, children));
      out.Set(bag_value(desc::key_states, CParamBag()));
      out.Set(CParamValue(desc::key_window_text, std::wstring()));
      FinishNamedNode(out);
      append_entry(parent, counter, out);
      break;
    }
    case type_combo_server: {
      const CSkinItemDesc item = ReadItem(node);
      const CParamBag items = ParseChildList(node);
      CParamBag out(type_combo_server);
      WriteCommonKeys(out, item);
      out.Set(bag_value(desc::key_combo_tooltip, GetNamedDescription(item.tooltipid)));
      out.Set(bag_value(desc::key_combo_items, items));
      FinishNamedNode(out);
      append_entry(parent, counter, out);
      break;
    }
    case type_item_combo_server: {
      const CSkinItemDesc item = ReadItem(node);
      // A pair of texts in the parent's list: what the entry shows, then its value.
      parent.Set(CParamValue(counter++, GetText(item.text_id)));
      parent.Set(CParamValue(counter++, item.text));
      break;
    }
    default: break;
  }
  return true;
}

}  // namespace pls
