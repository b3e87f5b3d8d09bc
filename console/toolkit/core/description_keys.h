#pragma once
// Key numbers of window descriptions as the toolkit reads them, with the align and state bits every element
// shares. Kept in one place so they can follow the skin reader's own table of node codes and keys.
#include <cstdint>
#include "console/skin/description_format.h"

namespace pls::toolkit_keys {

// Common keys of every element.
inline constexpr int name = 1;
inline constexpr int align = 2;
inline constexpr int offsets = 3;
inline constexpr int state = 4;
inline constexpr int depend_id = 5;
inline constexpr int depend_align = 6;
inline constexpr int control_id = 7;

// Containers.
inline constexpr int children = 16;
inline constexpr int layout_states = 17;
inline constexpr int window_text = 21;

// A layout state: name, default-button name, list of items.
inline constexpr int state_name = 1;
inline constexpr int state_default_button = 2;
inline constexpr int state_items = 3;
// A layout-state item: keys 1 to 6 as the common keys, then these.
inline constexpr int item_nomove = 16;
inline constexpr int item_child_state = 17;

// Text element.
inline constexpr int text = 16;
inline constexpr int text_format = 17;
inline constexpr int text_colour = 18;
inline constexpr int text_background = 19;
inline constexpr int font_face = 20;
inline constexpr int font_size = 21;
inline constexpr int font_flags = 22;

// Picture, level.
inline constexpr int picture_path = 16;
inline constexpr int picture_hsb_group = 17;
inline constexpr int picture_filter = 18;
inline constexpr int level_pictures = 16;

// Tooltip.
inline constexpr int tooltip_title_icon = 16;
inline constexpr int tooltip_title = 17;
inline constexpr int tooltip_text = 18;
inline constexpr int tooltip_flags = 19;

// Top-level dialog: sizes of the client area (two ints each) and the menu description.
inline constexpr int dialog_min_size = 22;
inline constexpr int dialog_max_size = 23;
inline constexpr int dialog_default_size = 24;
inline constexpr int dialog_menu = 25;

// Controls: the control's own tooltip description.
inline constexpr int control_tooltip = 16;

// Button: two sides of six keys each (caption, tooltip, normal, over, pressed and disabled faces), the
// drop-down menu and the picture list (an animation description: key 16 its frames, each with its path
// under key 16; key 17 the period; keys 2 and 3 the placement).
inline constexpr int button_uncheck_side = 16;
inline constexpr int button_check_side = 22;
inline constexpr int button_menu = 28;
inline constexpr int button_pictures = 29;
inline constexpr int button_pictures_list = 16;
inline constexpr int button_pictures_period = 17;
inline constexpr int button_picture_path = 16;

}  // namespace pls::toolkit_keys

namespace pls {

// The toolkit's names of the element types, whose numbers are the description format's codes.
inline constexpr int element_text = desc::code_static;
inline constexpr int element_picture = desc::code_img;
inline constexpr int element_picture_hdc = desc::code_img_hdc;
inline constexpr int element_level = desc::code_img_level;
inline constexpr int element_tooltip = desc::code_tooltip;
inline constexpr int element_button = desc::code_button;
inline constexpr int element_animation = desc::code_img_animation;
inline constexpr int element_pane = desc::code_container;
inline constexpr int element_child_dialog = desc::code_window;

// Align bits.
inline constexpr uint32_t align_left = 0x1;
inline constexpr uint32_t align_top = 0x2;
inline constexpr uint32_t align_right = 0x4;
inline constexpr uint32_t align_bottom = 0x8;
inline constexpr uint32_t align_hresize = 0x10;
inline constexpr uint32_t align_vresize = 0x20;
inline constexpr uint32_t align_hcenter = 0x40;
inline constexpr uint32_t align_vcenter = 0x80;
inline constexpr uint32_t align_autoresize = 0x100;

// State bits every element shares; element-specific bits start at 0x100.
inline constexpr uint32_t state_disabled = 0x1;
inline constexpr uint32_t state_transparent = 0x2;
inline constexpr uint32_t state_border = 0x4;
inline constexpr uint32_t state_visible = 0x8;

// Depend sides.
inline constexpr int depend_left = 1;
inline constexpr int depend_top = 2;
inline constexpr int depend_right = 4;
inline constexpr int depend_bottom = 8;

}  // namespace pls
