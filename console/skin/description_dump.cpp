/*
 * Prints a description bag as an indented text tree. The bag does not say what its values are, so
 * the node's code and the key together choose a label and a form: type_key is asked first,
 * common_key second. dump_value prints by that form, and it, dump_node and dump_list call one
 * another to go down through nested bags. A number of the wrong length, or bytes that are no bag,
 * are still shown, as text or as hexadecimal bytes, while empty values are skipped. Output is only
 * appended to one string, so each function relies on its caller having started the line.
 */
#include "console/skin/description_dump.h"

#include <cstdio>
#include <optional>

#include "console/gui/base/text_codec.h"
#include "console/skin/description_format.h"
#include "console/skin/text_utils.h"

namespace pls {
namespace {

// How a value is read, as the description format gives it for its node and key.
enum class form {
  number,  // int, decimal
  bits,    // int or uint, hexadecimal (flags, colours, limits)
  text,    // UTF-8 text
  rect,
  point,
  // From here down to smile_entries a value is itself a serialized bag, which dump_value parses
  // before it prints. A new form that is not a bag must also be added to is_scalar.
  node,    // a nested node with its own code
  nodes,   // a list of nodes
  texts,   // a list of texts
  states,  // a layout-state list
  pane,    // a splitter pane
  list_ex_items,
  menu_entries,
  smile_entries,
  unknown,
};

// The label must never be null, since dump_node dereferences it; an empty one means that the key
// is printed as a bare number.
struct key_info {
  const char* label;
  form how;
};

const char* node_name(int code) {
  switch (code) {
    case desc::code_list: return "list";
    case desc::code_static: return "static";
    case desc::code_img: return "img";
    case desc::code_img_level: return "img_level";
    case desc::code_tooltip: return "tooltip";
    case desc::code_button: return "button";
    case desc::code_edit: return "edit";
    case desc::code_rich: return "rich";
    case desc::code_listbox: return "listbox";
    // The same name as code_list; the two can be told apart in the output by the code number that
    // dump_node prints after the name.
    case desc::code_list_view: return "list";
    case desc::code_combo: return "combo";
    case desc::code_combo_color: return "combo_color";
    case desc::code_animate: return "animate";
    case desc::code_tree: return "tree";
    case desc::code_webbrowser: return "webbrowser";
    case desc::code_slider: return "slider";
    case desc::code_ipaddress: return "ipaddress";
    case desc::code_tree_ex: return "tree_ex";
    case desc::code_static_link: return "static_link";
    case desc::code_groupbox: return "groupbox";
    case desc::code_combo_spec: return "combo_spec";
    case desc::code_img_animation: return "img_animation";
    case desc::code_progressbar: return "progressbar";
    case desc::code_progressbar_ex: return "progressbar_ex";
    case desc::code_container: return "container";
    case desc::code_window: return "window";
    case desc::code_splitter: return "splitter";
    case desc::code_radio_buttons: return "radio_buttons";
    case desc::code_list_ex: return "list_ex";
    case desc::code_menubar: return "menubar";
    case desc::code_tab_control: return "tab_control";
    case desc::code_menu: return "menu";
    case desc::code_sub_menu: return "sub_menu";
    case desc::code_smile_set: return "smileset";
    case desc::code_imgset: return "imgset";
    case desc::code_item_pos: return "item_pos";
    case desc::code_item_tree_ex: return "item_tree_ex";
    case desc::code_sample_item_list_ex: return "sample_item_list_ex";
    case desc::code_item_list_ex: return "item_list_ex";
    // A code not listed here still gets a usable line, because its number follows the name.
    default: return "node";
  }
}

// Says whether keys that type_key does not know may be given the shared labels. The codes listed
// here number their keys in their own way: in a list, for example, a key is an entry's position,
// and an entry whose position equals key_name would wrongly be labelled "name". An unlisted code
// counts as having the common keys.
bool has_common_keys(int code) {
  switch (code) {
    case desc::code_list:
    case desc::code_menu:
    case desc::code_sub_menu:
    case desc::code_smile_set:
    case desc::code_imgset:
    case desc::code_item_tree_ex:
    case desc::code_sample_item_list_ex:
    case desc::code_item_list_ex: return false;
    default: return true;
  }
}

key_info common_key(int key) {
  switch (key) {
    case desc::key_name: return {"name", form::text};
    case desc::key_align: return {"align", form::bits};
    case desc::key_offsets: return {"offsets", form::rect};
    case desc::key_flags: return {"flags", form::bits};
    case desc::key_depend_id: return {"depend_id", form::text};
    case desc::key_depend_align: return {"depend_align", form::bits};
    case desc::key_control_id: return {"control_id", form::number};
    case desc::key_reserved: return {"reserved", form::number};
    default: return {"", form::unknown};
  }
}

// Each side of a button has six keys in a row: caption, tooltip, then four picture states. The
// distance from the side's first key picks the label, so the key two after key_button_unchecked is
// "uncheck.normal". Keys up to side_tooltip hold one node, the later ones a list of nodes.
key_info button_key(int key) {
  static const char* const unchecked[] = {"uncheck.caption", "uncheck.tooltip", "uncheck.normal",
                                          "uncheck.over",    "uncheck.pres",    "uncheck.disable"};
  static const char* const checked[] = {"check.caption", "check.tooltip", "check.normal",
                                        "check.over",    "check.pres",    "check.disable"};
  // The upper bound is the start of the checked side, so the table needs a label for each key
  // between the two constants; it has six.
  if (key >= desc::key_button_unchecked && key < desc::key_button_checked) {
    const int side = key - desc::key_button_unchecked;
    return {unchecked[side], side <= desc::side_tooltip ? form::node : form::nodes};
  }
  // The 6 is the length of the checked table and must change together with it.
  if (key >= desc::key_button_checked && key < desc::key_button_checked + 6) {
    const int side = key - desc::key_button_checked;
    return {checked[side], side <= desc::side_tooltip ? form::node : form::nodes};
  }
  if (key == desc::key_button_menu) return {"menu", form::node};
  if (key == desc::key_button_animation) return {"animation", form::node};
  return {"", form::unknown};
}

// Finds the label and form of a key that belongs to a node type. A key has a meaning only together
// with the code, so the same number may stand for different things in different cases. A case that
// does not know the key breaks out to the unknown result at the end.
key_info type_key(int code, int key) {
  switch (code) {
    case desc::code_window:
    case desc::code_container:
    case desc::code_radio_buttons:
    case desc::code_menubar:
    case desc::code_tab_control:
    case desc::code_progressbar_ex:
    case desc::code_combo_spec:
    case desc::code_list_ex:
      // The first three keys are shared by the eight codes above; the lines after them also check
      // the code, so that another type's key of the same number does not get a wrong label.
      if (key == desc::key_children) return {"children", form::nodes};
      // Under this key a list_ex keeps plain nodes, while the other types keep layout states,
      // which have their own name, default and items.
      if (key == desc::key_states) return {"states", code == desc::code_list_ex ? form::nodes : form::states};
      if (key == desc::key_window_text) return {"text", form::text};
      if (code == desc::code_window && key == desc::key_window_min_size) return {"min_size", form::point};
      if (code == desc::code_window && key == desc::key_window_max_size) return {"max_size", form::point};
      if (code == desc::code_window && key == desc::key_window_default_size) return {"default_size", form::point};
      if (code == desc::code_window && key == desc::key_window_menu) return {"menu", form::node};
      if (code == desc::code_radio_buttons && key == desc::key_radio_active) return {"active", form::text};
      if (code == desc::code_combo_spec && key == desc::key_combo_spec_tooltip) return {"tooltip", form::node};
      if (code == desc::code_combo_spec && key == desc::key_combo_spec_items) return {"items", form::texts};
      if (code == desc::code_progressbar_ex && key == desc::key_progress_ex_tooltip) return {"tooltip", form::node};
      if (code == desc::code_list_ex && key == desc::key_list_ex_sample) return {"sample_item", form::node};
      if (code == desc::code_list_ex && key == desc::key_list_ex_items) return {"items", form::list_ex_items};
      break;
    case desc::code_static:
    case desc::code_static_link:
    case desc::code_groupbox:
      switch (key) {
        case desc::key_static_text: return {"text", form::text};
        case desc::key_static_text_flags: return {"txtflags", form::bits};
        case desc::key_static_color: return {"color", form::bits};
        case desc::key_static_bgcolor: return {"bgcolor", form::bits};
        case desc::key_static_font: return {"font", form::text};
        case desc::key_static_font_size: return {"fontsize", form::number};
        case desc::key_static_font_flags: return {"fontflags", form::bits};
      }
      break;
    case desc::code_img:
      if (key == desc::key_img_path) return {"path", form::text};
      if (key == desc::key_img_hsb_group) return {"hsb_group", form::text};
      if (key == desc::key_img_filter) return {"filter", form::text};
      break;
    case desc::code_animate:
      if (key == desc::key_img_path) return {"path", form::text};
      break;
    case desc::code_img_level:
    case desc::code_img_animation:
      if (key == desc::key_frames) return {"frames", form::nodes};
      if (key == desc::key_frame_timer) return {"timer", form::number};
      break;
    case desc::code_tooltip:
      if (key == desc::key_tooltip_title_icon) return {"title_icon", form::number};
      if (key == desc::key_tooltip_title) return {"title", form::text};
      if (key == desc::key_tooltip_text) return {"text", form::text};
      if (key == desc::key_tooltip_tool_flags) return {"tool_flags", form::bits};
      break;
    case desc::code_button: return button_key(key);
    case desc::code_edit:
    case desc::code_rich:
      if (key == desc::key_edit_tooltip) return {"tooltip", form::node};
      if (key == desc::key_edit_limit) return {"limit", form::bits};
      break;
    case desc::code_listbox:
    case desc::code_list_view:
    case desc::code_tree:
    case desc::code_tree_ex:
      if (key == desc::key_list_bgcolor) return {"bgcolor", form::bits};
      if (key == desc::key_list_color) return {"color", form::bits};
      if (key == desc::key_list_color_over) return {"color_over", form::bits};
      if (code == desc::code_tree_ex && key == desc::key_tree_ex_items) return {"items", form::nodes};
      break;
    case desc::code_combo:
    case desc::code_combo_color:
      if (key == desc::key_combo_tooltip) return {"tooltip", form::node};
      if (key == desc::key_combo_items) return {"items", form::texts};
      break;
    case desc::code_ipaddress:
      if (key == desc::key_ipaddress_tooltip) return {"tooltip", form::node};
      break;
    case desc::code_webbrowser:
      if (key == desc::key_browser_url) return {"url", form::text};
      if (key == desc::key_browser_bgcolor) return {"bgcolor", form::bits};
      if (key == desc::key_browser_color) return {"color", form::bits};
      break;
    case desc::code_slider:
      if (key == desc::key_slider_background) return {"background", form::text};
      if (key == desc::key_slider_thumb) return {"thumb", form::text};
      if (key == desc::key_slider_tooltip) return {"tooltip", form::node};
      break;
    case desc::code_progressbar:
      if (key == desc::key_progress_tooltip) return {"tooltip", form::node};
      break;
    case desc::code_item_pos:
      if (key == desc::key_item_pos_nomove) return {"nomove", form::number};
      if (key == desc::key_item_pos_state) return {"id_state", form::text};
      if (key == desc::key_item_pos_active) return {"active", form::text};
      break;
    case desc::code_splitter:
      if (key == desc::key_splitter_pane_lt) return {"pane_lt", form::pane};
      if (key == desc::key_splitter_pane_center) return {"pane_center", form::pane};
      if (key == desc::key_splitter_pane_rb) return {"pane_rb", form::pane};
      if (key == desc::key_splitter_offset) return {"offset", form::number};
      if (key == desc::key_splitter_states) return {"states", form::states};
      break;
    case desc::code_imgset:
      if (key == desc::key_imgset_name) return {"name", form::text};
      if (key == desc::key_imgset_path) return {"path", form::text};
      if (key == desc::key_imgset_size) return {"size", form::point};
      break;
    case desc::code_item_tree_ex:
      if (key == desc::key_tree_item_name) return {"name", form::text};
      if (key == desc::key_tree_item_first) return {"text_1", form::text};
      if (key == desc::key_tree_item_second) return {"text_2", form::text};
      break;
    case desc::code_sample_item_list_ex:
    case desc::code_item_list_ex:
      if (key == desc::key_item_ex_name) return {"name", form::text};
      if (key == desc::key_item_ex_number) return {"id_num", form::number};
      if (key == desc::key_item_ex_width) return {"width", form::number};
      if (key == desc::key_item_ex_height) return {"height", form::number};
      if (key == desc::key_item_ex_container) return {"container", form::node};
      break;
    case desc::code_menu:
    case desc::code_sub_menu:
    case desc::code_smile_set:
      // A sub-menu shares only the count and the entries with menus and smile sets. Its other keys
      // stay without a label, since has_common_keys is false for it as well.
      if (key == desc::key_set_name && code != desc::code_sub_menu) return {"name", form::text};
      if (key == desc::key_set_control_id && code != desc::code_sub_menu) return {"control_id", form::number};
      if (key == desc::key_set_count) return {"count", form::number};
      if (key == desc::key_set_entries) {
        return {"entries", code == desc::code_smile_set ? form::smile_entries : form::menu_entries};
      }
      break;
  }
  // Not final for most nodes: dump_node takes unknown as the sign to try common_key.
  return {"", form::unknown};
}

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

std::string quoted(const std::string& utf8) {
  std::string out = "\"";
  for (wchar_t c : wide_from_utf8_or_cp1252(utf8)) {
    char buffer[16];
    switch (c) {
      case L'"': out += "\\\""; break;
      case L'\\': out += "\\\\"; break;
      case L'\r': out += "\\r"; break;
      case L'\n': out += "\\n"; break;
      case L'\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(static_cast<char>(c));
        } else {
          // At most eight hexadecimal digits, four other characters and the terminator, 13 in all,
          // so the buffer of 16 is enough.
          std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
          out += buffer;
        }
    }
  }
  return out + "\"";
}

std::string hex_bytes(const std::string& bytes) {
  std::string out = "bytes";
  // Exactly one space, two digits and the terminator.
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, " %02X", c);
    out += buffer;
  }
  return out;
}

// Declared ahead because the functions below call one another: dump_value goes into nodes and
// lists, which come back to it for their own values.
void dump_node(std::string& out, const CParamBag& node, int depth);
std::string raw(const CParamValue& value);
void dump_value(std::string& out, form how, const CParamValue& value, int depth);

// Gives the value's text without a label or line end. A fixed-size form is read only when the
// length matches, 4 bytes for a number or bits, 16 for a rect and 8 for a point; with another
// length the bytes themselves are shown, so a malformed value stays visible and is not misread.
std::string scalar(form how, const CParamValue& value) {
  char buffer[64];
  const size_t n = value.GetLength();
  switch (how) {
    case form::number:
      if (n != 4) return hex_bytes(value.GetBytes());
      return std::to_string(value.GetInt());
    case form::bits:
      if (n != 4) return hex_bytes(value.GetBytes());
      std::snprintf(buffer, sizeof buffer, "0x%X", value.GetUInt());
      return buffer;
    case form::text: return quoted(value.GetBytes());
    case form::rect: {
      if (n != 16) return hex_bytes(value.GetBytes());
      const rect32 r = value.GetRect();
      // Four numbers of up to 11 characters, 8 characters of punctuation and the terminator make
      // 53, which fits the 64-byte buffer.
      std::snprintf(buffer, sizeof buffer, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
      return buffer;
    }
    case form::point: {
      if (n != 8) return hex_bytes(value.GetBytes());
      const point32 p = value.GetPoint();
      std::snprintf(buffer, sizeof buffer, "(%d, %d)", p.x, p.y);
      return buffer;
    }
    default: break;
  }
  // Not in the format: shown by its length.
  if (n == 4) return std::to_string(value.GetInt());
  return raw(value);
}

// A value outside the format's reading: a text when it reads as one, else its bytes.
std::string raw(const CParamValue& value) {
  // The strict decoder gives no text for bytes that are not valid UTF-8, and those go straight to
  // hexadecimal.
  if (const std::optional<std::wstring> text = wide_from_utf8_strict(value.GetBytes())) {
    bool printable = true;
    // One control character, tabs and line breaks included, sends the whole value to hexadecimal:
    // the bytes 41 42 print as "AB", but 41 0A prints as bytes 41 0A.
    for (wchar_t c : *text) printable = printable && c >= 0x20;
    if (printable) return quoted(value.GetBytes());
  }
  return hex_bytes(value.GetBytes());
}

// Unknown counts as scalar, so a value under an unrecognized key is never parsed as a bag, even if
// it holds one.
bool is_scalar(form how) {
  return how == form::number || how == form::bits || how == form::text || how == form::rect || how == form::point ||
         how == form::unknown;
}

// A list's entries, each read as `entry`.
void dump_list(std::string& out, const CParamBag& list, form entry, int depth) {
  for (const auto& [key, value] : list.Values()) {
    // An empty value counts as absent here and in the other loops over a bag, so gaps can show in
    // the printed key numbers.
    if (value.GetLength() == 0) continue;
    indent(out, depth);
    out += "[" + std::to_string(key) + "]";
    dump_value(out, entry, value, depth);
  }
}

// Writes the value after its label and ends its line(s).
void dump_value(std::string& out, form how, const CParamValue& value, int depth) {
  if (is_scalar(how)) {
    out += " " + scalar(how, value) + "\n";
    return;
  }
  // Bytes that are no serialized bag (an img made a button's animation picture keeps its path under key
  // 16, where a picture list is expected) are shown as they are.
  CParamBag bag;
  // Parsing alone is not enough: the bag must also serialize back to the same bytes. Otherwise
  // bytes that Parse accepts but that would be written differently would be shown as a tree that
  // does not match what is stored.
  if (!bag.Parse(value.GetBytes()) || bag.Serialize() != value.GetBytes()) {
    out += " " + raw(value) + "\n";
    return;
  }
  switch (how) {
    case form::node:
      out += " ";
      // The node's heading continues the label's line, and its keys go one level deeper.
      dump_node(out, bag, depth + 1);
      return;
    case form::nodes:
      // The count is the bag's own, not the number of lines that follow, since dump_list leaves
      // out empty entries.
      out += " list (" + std::to_string(bag.GetCount()) + ")\n";
      dump_list(out, bag, form::node, depth + 1);
      return;
    case form::texts:
      out += " texts (" + std::to_string(bag.GetCount()) + ")\n";
      dump_list(out, bag, form::text, depth + 1);
      return;
    case form::smile_entries:
      out += " smiles\n";
      for (const auto& [key, entry] : bag.Values()) {
        if (entry.GetLength() == 0) continue;
        static const char* const parts[] = {"picture", "text", "tooltip"};
        indent(out, depth + 1);
        out +=
            std::to_string(key) + " " + parts[key % desc::smile_entry_keys] + ": " + scalar(form::text, entry) + "\n";
      }
      return;
    case form::menu_entries:
      out += " entries\n";
      for (const auto& [key, entry] : bag.Values()) {
        if (entry.GetLength() == 0) continue;
        static const char* const parts[] = {"sub_menu",      "command",         "text",     "url", "picture",
                                            "picture_check", "picture_disable", "menuflags"};
        static const form forms[] = {form::node, form::number, form::text, form::text,
                                     form::text, form::text,   form::text, form::bits};
        // The entries lie in one flat bag, and the remainder of the key tells which part of an
        // entry it is. Adding the divisor and taking the remainder again keeps the index from
        // going negative: with eight parts, key 10 gives 2, the text, and key -1 gives 7,
        // menuflags. Both tables hold eight parts, so menu_entry_keys must not be larger than 8.
        const int part = ((key % desc::menu_entry_keys) + desc::menu_entry_keys) % desc::menu_entry_keys;
        indent(out, depth + 1);
        out += std::to_string(key) + " " + parts[part] + ":";
        dump_value(out, forms[part], entry, depth + 1);
      }
      return;
    case form::states:
      out += " states (" + std::to_string(bag.GetCount()) + ")\n";
      for (const auto& [key, entry] : bag.Values()) {
        if (entry.GetLength() == 0) continue;
        indent(out, depth + 1);
        out += "[" + std::to_string(key) + "] state\n";
        const CParamBag state = entry.GetBag();
        // A state has only three keys with a label; another key is printed as its number and read
        // as unknown, so it still shows.
        for (const auto& [k, v] : state.Values()) {
          if (v.GetLength() == 0) continue;
          indent(out, depth + 2);
          if (k == desc::key_state_name || k == desc::key_state_default) {
            out += std::to_string(k) + (k == desc::key_state_name ? " name:" : " id_default:");
            dump_value(out, form::text, v, depth + 2);
          } else if (k == desc::key_state_items) {
            out += std::to_string(k) + " items:";
            dump_value(out, form::nodes, v, depth + 2);
          } else {
            out += std::to_string(k) + ":";
            dump_value(out, form::unknown, v, depth + 2);
          }
        }
      }
      return;
    case form::pane:
    case form::list_ex_items: {
      if (how == form::list_ex_items) {
        out += " items (" + std::to_string(bag.GetCount()) + ")\n";
        for (const auto& [key, entry] : bag.Values()) {
          if (entry.GetLength() == 0) continue;
          indent(out, depth + 1);
          out += "[" + std::to_string(key) + "] item\n";
          const CParamBag item = entry.GetBag();
          for (const auto& [k, v] : item.Values()) {
            if (v.GetLength() == 0) continue;
            indent(out, depth + 2);
            // Each key other than the number is read as a container node; if its bytes are no bag,
            // dump_value shows them raw.
            out += std::to_string(k) + (k == desc::key_list_ex_item_number ? " id_num:" : " container:");
            dump_value(out, k == desc::key_list_ex_item_number ? form::number : form::node, v, depth + 2);
          }
        }
        return;
      }
      out += " pane\n";
      for (const auto& [k, v] : bag.Values()) {
        if (v.GetLength() == 0) continue;
        indent(out, depth + 1);
        // Element 0 only fills the place, so that keys 1 to 3 can index both tables directly. The
        // range check must come before either table is read.
        static const char* const labels[] = {"", " children:", " states:", " min_size:"};
        static const form forms[] = {form::unknown, form::nodes, form::states, form::number};
        const bool known = k >= 1 && k <= 3;
        out += std::to_string(k) + (known ? labels[k] : ":");
        dump_value(out, known ? forms[k] : form::unknown, v, depth + 1);
      }
      return;
    }
    // The scalar forms have returned above and the bag forms have their own cases; a form added
    // without a case would still end its line here.
    default: out += "\n"; return;
  }
}

// Writes the heading at the current position, without an indent, because the caller has begun the
// line; depth is for the keys below it. With a window at depth 1, its keys are indented by 2
// spaces, the entries of its children list by 4 and the keys of each child by 6.
void dump_node(std::string& out, const CParamBag& node, int depth) {
  out += std::string(node_name(node.GetCode())) + " (code " + std::to_string(node.GetCode()) + ")\n";
  for (const auto& [key, value] : node.Values()) {
    if (value.GetLength() == 0) continue;
    key_info info = type_key(node.GetCode(), key);
    // The type's own meaning wins when a key number is both a type key and a common one. If
    // neither knows the key, the line has its number alone and the value is shown by its length.
    if (info.how == form::unknown && has_common_keys(node.GetCode())) info = common_key(key);
    indent(out, depth);
    out += std::to_string(key);
    if (*info.label) out += std::string(" ") + info.label;
    out += ":";
    dump_value(out, info.how, value, depth);
  }
}

}  // namespace

std::string DumpDescription(const CParamBag& description) {
  std::string out;
  // Depth 1 leaves the root's heading at the left margin and indents its keys by one step.
  dump_node(out, description, 1);
  return out;
}

}  // namespace pls
