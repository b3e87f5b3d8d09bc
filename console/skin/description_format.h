#pragma once
// The window description format: the one reference for every writer and reader of descriptions (the skin
// reader, the templates built in code, the control factories, the toolkit). A description is a tree of
// parameter bags; a bag's code is its node kind and its values sit under the key numbers below. Forms:
// int (signed 32-bit), uint (the same four bytes), text (UTF-8 of a wide string; an empty text has no
// bytes and is dropped when the bag is serialized), rect (16 bytes), point (8 bytes), bag (a serialized
// nested node or list). A list is a bag of code -1 with its entries under keys 1, 2, 3, ... without gaps.
//
// Where an older table of the toolkit's services gives other keys (an edit's limit defaulting to 0, a
// listbox's and an ipaddress's tooltip under 16, a button's key 29 as a picture list of its own), this
// header holds, for the skin reader and the toolkit alike: an edit's limit defaults to 0xFFFFFFFF, a
// listbox keeps its colours under 16 to 18, an ipaddress its named tooltip under 16, and a button's key
// 29 is the node of its "animation_picture" child with code 26.
#include <cstdint>

namespace pls::desc {

// Node codes (the element type unless said otherwise).
inline constexpr int code_list = -1;   // lists, layout-state entries, splitter panes, list_ex item entries
inline constexpr int code_static = 1;  // also fillrect and the caption of a button side
inline constexpr int code_img = 2;
inline constexpr int code_img_hdc = 3;  // a picture drawn from a device context the program fills
inline constexpr int code_img_level = 4;
inline constexpr int code_tooltip = 5;
inline constexpr int code_button = 6;
inline constexpr int code_edit = 7;
inline constexpr int code_rich = 8;
inline constexpr int code_listbox = 9;
inline constexpr int code_list_view = 10;
inline constexpr int code_combo = 11;
inline constexpr int code_combo_history = 12;
inline constexpr int code_combo_color = 13;
inline constexpr int code_animate = 14;
inline constexpr int code_tree = 15;
inline constexpr int code_webbrowser = 16;
inline constexpr int code_slider = 17;
inline constexpr int code_status_bar = 18;
inline constexpr int code_up_down = 20;
inline constexpr int code_ipaddress = 21;
inline constexpr int code_tree_ex = 22;
inline constexpr int code_static_link = 23;
inline constexpr int code_groupbox = 24;
inline constexpr int code_combo_spec = 25;
inline constexpr int code_img_animation = 26;  // also a button's animation picture, whatever its element
inline constexpr int code_progressbar = 27;
inline constexpr int code_progressbar_ex = 28;
inline constexpr int code_container = 30;
inline constexpr int code_window = 31;  // windows, dialogs and internal_dialog
inline constexpr int code_splitter = 32;
inline constexpr int code_radio_buttons = 33;
inline constexpr int code_list_ex = 34;
inline constexpr int code_menubar = 35;
inline constexpr int code_tab_control = 36;
inline constexpr int code_menu = 50;
inline constexpr int code_sub_menu = 51;
// The settings bars' value controls: a range of two numbers, and a combo box of a setting's values.
inline constexpr int code_range = 100;
inline constexpr int code_combo_server = 101;
inline constexpr int code_smile_set = 200;
inline constexpr int code_imgset = 201;
inline constexpr int code_item_pos = 202;  // an entry of a layout state
inline constexpr int code_item_tree_ex = 203;
inline constexpr int code_sample_item_list_ex = 209;
inline constexpr int code_item_list_ex = 210;

// Element types that make no node of their own code.
inline constexpr int type_item = 204;             // a text entry of its parent's item list
inline constexpr int type_fillrect = 207;         // a static (code 1) without text
inline constexpr int type_internal_dialog = 208;  // a window node (code 31)
inline constexpr int type_smile = 200;            // only inside a smile set
inline constexpr int type_menu_item = 206;        // an entry of a menu's list

// Common keys of every control and container node.
inline constexpr int key_name = 1;          // text: the element's id
inline constexpr int key_align = 2;         // int: align bits, default 3
inline constexpr int key_offsets = 3;       // rect: xoffset_l, yoffset_t, xoffset_r, yoffset_b
inline constexpr int key_flags = 4;         // int: state flags OR the style bits of the name
inline constexpr int key_depend_id = 5;     // text: the sibling this node is placed against
inline constexpr int key_depend_align = 6;  // int: the side of that sibling, default 1
inline constexpr int key_control_id = 7;    // int: control number of the name
inline constexpr int key_reserved = 8;      // int: always 0

// A child dialog of its own (internal_dialog, list_ex, menubar, combo_spec, progressbar_ex).
inline constexpr uint32_t flag_child_window = 0x400;

// Windows, dialogs and internal_dialog (code 31).
inline constexpr int key_window_children = 16;      // bag: list of nodes
inline constexpr int key_window_states = 17;        // bag: layout-state list
inline constexpr int key_window_text = 21;          // text
inline constexpr int key_window_min_size = 22;      // point
inline constexpr int key_window_max_size = 23;      // point
inline constexpr int key_window_default_size = 24;  // point
inline constexpr int key_window_menu = 25;          // bag: the named menu

// Static, static_link, groupbox, fillrect (codes 1, 23, 24) and a button side's caption.
inline constexpr int key_static_text = 16;        // text
inline constexpr int key_static_text_flags = 17;  // int: DrawText format
inline constexpr int key_static_color = 18;       // int
inline constexpr int key_static_bgcolor = 19;     // int
inline constexpr int key_static_font = 20;        // text
inline constexpr int key_static_font_size = 21;   // int
inline constexpr int key_static_font_flags = 22;  // int

// img (2): 16 text path, 17 text hsb_group, 18 text filter. animate (14): 16 text path.
inline constexpr int key_img_path = 16;
inline constexpr int key_img_hsb_group = 17;
inline constexpr int key_img_filter = 18;
// img_level (4) and img_animation (26): 16 bag list of nodes; img_animation 17 int timer.
inline constexpr int key_frames = 16;
inline constexpr int key_frame_timer = 17;

// Tooltip (5): both variants.
inline constexpr int key_tooltip_title_icon = 16;  // int: 1002 for a tooltip element, 0 for a control's
inline constexpr int key_tooltip_title = 17;       // text
inline constexpr int key_tooltip_text = 18;        // text
inline constexpr int key_tooltip_tool_flags = 19;  // int: 32 tracking, 16 subclassing

// Button (6): two sides of six keys each, the unchecked side first.
inline constexpr int key_button_unchecked = 16;  // caption, tooltip, normal, over, pres, disable
inline constexpr int key_button_checked = 22;
inline constexpr int side_caption = 0;  // bag: static node (code 1)
inline constexpr int side_tooltip = 1;  // bag: tooltip node (code 5)
inline constexpr int side_normal = 2;   // bag: list of nodes
inline constexpr int side_over = 3;
inline constexpr int side_pressed = 4;
inline constexpr int side_disabled = 5;
inline constexpr int key_button_menu = 28;       // bag: the named menu
inline constexpr int key_button_animation = 29;  // bag: node of code 26

// edit (7), rich (8): 16 bag named tooltip, 17 uint limit (0xFFFFFFFF when none).
inline constexpr int key_edit_tooltip = 16;
inline constexpr int key_edit_limit = 17;
// listbox (9), list (10), tree (15), tree_ex (22): 16 bgcolor, 17 color, 18 color_over; tree_ex 27 list.
inline constexpr int key_list_bgcolor = 16;
inline constexpr int key_list_color = 17;
inline constexpr int key_list_color_over = 18;
inline constexpr int key_tree_ex_items = 27;
// combo (11), combo_color (13): 16 bag named tooltip, 17 bag list of item texts. ipaddress (21): 16 bag.
inline constexpr int key_combo_tooltip = 16;
inline constexpr int key_combo_items = 17;
inline constexpr int key_ipaddress_tooltip = 16;
// webbrowser (16): 16 text url, 17 int bgcolor, 18 int color.
inline constexpr int key_browser_url = 16;
inline constexpr int key_browser_bgcolor = 17;
inline constexpr int key_browser_color = 18;
// slider (17): 16 text background picture, 17 text thumb picture, 18 bag control tooltip.
inline constexpr int key_slider_background = 16;
inline constexpr int key_slider_thumb = 17;
inline constexpr int key_slider_tooltip = 18;
// progressbar (27): 27 bag control tooltip.
inline constexpr int key_progress_tooltip = 27;
// item_pos (202): 16 uint nomove, 17 text id_state, 18 text active.
inline constexpr int key_item_pos_nomove = 16;
inline constexpr int key_item_pos_state = 17;
inline constexpr int key_item_pos_active = 18;
// imgset (201): only 1 text id, 2 text path, 3 point (width, height).
inline constexpr int key_imgset_name = 1;
inline constexpr int key_imgset_path = 2;
inline constexpr int key_imgset_size = 3;
// code_item_tree_ex (203): only 1 text id, 2 text from depend_id, 3 text from text_id.
inline constexpr int key_tree_item_name = 1;
inline constexpr int key_tree_item_first = 2;
inline constexpr int key_tree_item_second = 3;

// container (30), radio_buttons (33), menubar (35), tab_control (36): 16 children, 17 layout states;
// radio_buttons 32 text active; menubar 21 empty text.
inline constexpr int key_children = 16;
inline constexpr int key_states = 17;
inline constexpr int key_radio_active = 32;
// Splitter (32): 16, 17, 18 panes (left or top, centre, right or bottom), 19 int offset, 20 states.
inline constexpr int key_splitter_pane_lt = 16;
inline constexpr int key_splitter_pane_center = 17;
inline constexpr int key_splitter_pane_rb = 18;
inline constexpr int key_splitter_offset = 19;
inline constexpr int key_splitter_states = 20;
// A splitter pane (-1): 1 bag children, 2 bag layout states, 3 int minimum size.
inline constexpr int key_pane_children = 1;
inline constexpr int key_pane_states = 2;
inline constexpr int key_pane_min_size = 3;
// sample_item_list_ex (209), item_list_ex (210): 1 text id, 2 int id_num, 3 int width, 4 int height,
// 5 bag inner container (30).
inline constexpr int key_item_ex_name = 1;
inline constexpr int key_item_ex_number = 2;
inline constexpr int key_item_ex_width = 3;
inline constexpr int key_item_ex_height = 4;
inline constexpr int key_item_ex_container = 5;
// list_ex (34): 16 control list, 17 empty list, 21 empty text, 27 sample item, 28 item list of entries
// (-1) {1 int id_num, 2 bag inner container}.
inline constexpr int key_list_ex_sample = 27;
inline constexpr int key_list_ex_items = 28;
inline constexpr int key_list_ex_item_number = 1;
inline constexpr int key_list_ex_item_container = 2;
inline constexpr int list_ex_up_button_id = 1001;
inline constexpr int list_ex_down_button_id = 1002;
inline constexpr uint32_t list_ex_scroll_button_flag = 0x20000;
// combo_spec (25): 16 children, 17 states, 21 empty text, 27 named tooltip, 28 list of item text ids.
inline constexpr int key_combo_spec_tooltip = 27;
inline constexpr int key_combo_spec_items = 28;
inline constexpr int combo_spec_edit_id = 1001;
inline constexpr int combo_spec_button_id = 1002;
// progressbar_ex (28): 16 children, 17 states, 21 empty text, 27 control tooltip.
inline constexpr int key_progress_ex_tooltip = 27;

// A layout-state entry (-1): 1 text name, 2 text id_default, 3 bag list of item_pos nodes.
inline constexpr int key_state_name = 1;
inline constexpr int key_state_default = 2;
inline constexpr int key_state_items = 3;

// Menus (50) and smile sets (200): 1 text name, 2 int control number, 3 int count, 4 bag entries.
// Sub-menus (51): 3 count, 4 entries.
inline constexpr int key_set_name = 1;
inline constexpr int key_set_control_id = 2;
inline constexpr int key_set_count = 3;
inline constexpr int key_set_entries = 4;
// A menu entry takes eight keys from 8i+1: command, text, url, picture, checked and disabled pictures,
// menu flags, sub-menu (a narrow empty text for an item).
inline constexpr int menu_entry_keys = 8;
inline constexpr int menu_command = 0;
inline constexpr int menu_text = 1;
inline constexpr int menu_url = 2;
inline constexpr int menu_picture = 3;
inline constexpr int menu_picture_check = 4;
inline constexpr int menu_picture_disable = 5;
inline constexpr int menu_flags = 6;
inline constexpr int menu_sub_menu = 7;
inline constexpr uint32_t menu_flag_separator = 0x10000;
// A smile takes three keys from 3i+1: text, tooltip text, picture.
inline constexpr int smile_entry_keys = 3;

}  // namespace pls::desc
