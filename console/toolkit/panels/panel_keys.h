#pragma once
// Description keys, element types and messages of the panels, beside the toolkit's shared ones.
#include <cstdint>

#include "console/gui/base/win_types.h"
#include "console/skin/description_format.h"

namespace pls {

namespace toolkit_keys {
// Radio group: the name of the item that starts checked; a layout-state item's item to check.
inline constexpr int radio_active = 32;
inline constexpr int item_radio_check = 18;

// Splitter: the three pane bags, the initial bar position and the splitter's own layout states.
inline constexpr int splitter_pane_lt = 16;
inline constexpr int splitter_pane_center = 17;
inline constexpr int splitter_pane_rb = 18;
inline constexpr int splitter_offset = 19;
inline constexpr int splitter_states = 20;
// Inside a pane bag: its children, its layout states and its minimum size.
inline constexpr int pane_children = 1;
inline constexpr int pane_states = 2;
inline constexpr int pane_min_size = 3;
}  // namespace toolkit_keys

inline constexpr int element_group_box = desc::code_groupbox;
inline constexpr int element_splitter = desc::code_splitter;
inline constexpr int element_radio_group = desc::code_radio_buttons;

// Splitter state bits.
inline constexpr uint32_t splitter_vertical = 0x200;
inline constexpr uint32_t splitter_full_drag = 0x400;
inline constexpr uint32_t splitter_right_bottom = 0x1000;
inline constexpr uint32_t splitter_single_panel = 0x2000;

// Splitter extended style bits.
inline constexpr DWORD splitter_proportional = 0x1;
inline constexpr DWORD splitter_non_interactive = 0x2;
inline constexpr DWORD splitter_right_aligned = 0x4;

// Sent by the splitter to its parent window when the bar moved or the panes changed; posted to itself to
// draw the ghost bar again after painting.
inline constexpr UINT WM_SPLITTER_MOVED = 1584;
inline constexpr UINT WM_SPLITTER_GHOST_REDRAW = 1585;

}  // namespace pls
