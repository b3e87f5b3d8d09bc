/*
 * Assembles description nodes as parameter bags from plain arguments, with no XML involved. Most
 * builders start from node(), which lays down the common keys, and then add the keys of their
 * kind; set_static and set_picture do the same to a node the caller already has. Finished nodes
 * are put into a list with append, the list goes into a window, and replace files the window in
 * the registry. Control numbers are not assigned here, so the caller has to finish the named
 * nodes.
 */
#include "console/skin/skin_template_parts.h"

#include "console/skin/description_format.h"
#include "console/skin/skin_node_util.h"

namespace pls::skin_template {

using skin_detail::bag_value;
using skin_detail::int_value;

CParamBag node(int code, const std::wstring& name, uint32_t align, rect32 offsets, uint32_t flags,
               int32_t depend_align) {
  CParamBag out(code);
  out.Set(CParamValue(desc::key_name, name));
  out.Set(int_value(desc::key_align, align));
  out.Set(CParamValue(desc::key_offsets, offsets));
  out.Set(int_value(desc::key_flags, flags));
  out.Set(CParamValue(desc::key_depend_id, std::wstring()));
  out.Set(CParamValue(desc::key_depend_align, depend_align));
  out.Set(CParamValue(desc::key_reserved, int32_t{0}));
  return out;
}

// Writes the same seven keys as write_static_keys in the skin reader, taken from a static_look
// instead of a parsed item. A key added to one is needed in the other too, or built and parsed
// statics will differ.
void set_static(CParamBag& node, const static_look& look) {
  node.Set(CParamValue(desc::key_static_text, look.text));
  node.Set(int_value(desc::key_static_text_flags, look.txtflags));
  node.Set(int_value(desc::key_static_color, look.color));
  node.Set(int_value(desc::key_static_bgcolor, look.bgcolor));
  node.Set(CParamValue(desc::key_static_font, look.font));
  node.Set(CParamValue(desc::key_static_font_size, look.fontsize));
  node.Set(int_value(desc::key_static_font_flags, look.fontflags));
}

CParamBag fill(uint32_t bgcolor) {
  CParamBag out = node(desc::code_static, L"bg", 0x30, rect32{}, 8);
  set_static(out, static_look{L"", 0, 0, bgcolor, L"", 0, 0});
  return out;
}

void set_picture(CParamBag& node, const std::wstring& path) {
  node.Set(CParamValue(desc::key_img_path, path));
  node.Set(CParamValue(desc::key_img_hsb_group, std::wstring()));
  node.Set(CParamValue(desc::key_img_filter, std::wstring()));
}

CParamBag tooltip(const std::wstring& text) {
  CParamBag out = node(desc::code_tooltip, L"tooltip", 0x30, rect32{}, 0, 0);
  out.Set(CParamValue(desc::key_tooltip_title_icon, int32_t{0}));
  out.Set(CParamValue(desc::key_tooltip_title, std::wstring()));
  out.Set(CParamValue(desc::key_tooltip_text, text));
  out.Set(CParamValue(desc::key_tooltip_tool_flags, int32_t{16}));
  return out;
}

// Each key is the base of a side plus the offset of a part, so both sides get an equal set of
// entries. The caption and tip are stored twice, once for each side.
CParamBag button(const std::wstring& name, uint32_t align, rect32 offsets, uint32_t flags, const CParamBag& caption,
                 const CParamBag& tip, const CParamBag* pictures) {
  CParamBag out = node(desc::code_button, name, align, offsets, flags);
  const CParamBag empty_list;
  for (int side : {desc::key_button_unchecked, desc::key_button_checked}) {
    out.Set(bag_value(side + desc::side_caption, caption));
    out.Set(bag_value(side + desc::side_tooltip, tip));
    // Counts on the state offsets being consecutive from side_normal to side_disabled. A given
    // array is read from index 0 for normal up to the disabled state, so it must hold a list for
    // each of the four states.
    for (int state = desc::side_normal; state <= desc::side_disabled; ++state) {
      out.Set(bag_value(side + state, pictures ? pictures[state - desc::side_normal] : empty_list));
    }
  }
  return out;
}

// One size fills all three size keys; a caller that needs them to differ sets them again
// afterwards, as the simple dialog does.
CParamBag window(const std::wstring& name, const CParamBag& children, const std::wstring& text, point32 size) {
  CParamBag out = node(desc::code_window, name, 0, rect32{}, 10, 0);
  out.Set(bag_value(desc::key_window_children, children));
  out.Set(bag_value(desc::key_window_states, CParamBag()));
  out.Set(CParamValue(desc::key_window_text, text));
  out.Set(CParamValue(desc::key_window_min_size, size));
  out.Set(CParamValue(desc::key_window_max_size, size));
  out.Set(CParamValue(desc::key_window_default_size, size));
  out.Set(bag_value(desc::key_window_menu, CParamBag(desc::code_menu)));
  return out;
}

void append(CParamBag& list, const CParamBag& node) {
  // The key comes from the number of entries, so two entries make the next key 3. This holds only
  // while the list is numbered from 1 without gaps; after a removal the new key could meet one
  // still in use.
  list.Set(bag_value(static_cast<int>(list.GetCount()) + 1, node));
}

void replace(CSkinDescriptionRegistry& registry, int32_t id, const std::wstring& name, const CParamBag& bag) {
  // The old description must go before the new one is inserted, so that building again under the
  // same name does not leave two of them.
  if (registry.FindByName(name)) registry.EraseByName(name);
  registry.Insert(CSkinDescriptionEntry(id, name, bag));
}

}  // namespace pls::skin_template
