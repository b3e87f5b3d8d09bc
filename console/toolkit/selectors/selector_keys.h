#pragma once
// Element types, description keys and messages of the selector elements: tabs, the menu bar, the item
// list, the history and composite combo boxes and the colour picker.
#include <cstdint>

#include "console/gui/base/win_types.h"
#include "console/skin/description_format.h"

namespace pls {

inline constexpr int element_history_combo = desc::code_combo_history;
inline constexpr int element_colour_picker = desc::code_combo_color;
inline constexpr int element_composite_combo = desc::code_combo_spec;
inline constexpr int element_item_list = desc::code_list_ex;
inline constexpr int element_menu_bar = desc::code_menubar;
inline constexpr int element_tab_control = desc::code_tab_control;

// Tabs: a tab button asks to close its tab (to the tab control, then on to its parent); a tab was selected.
inline constexpr UINT WM_TAB_CLOSE = 1594;
inline constexpr UINT WM_TAB_SELECTED = 1595;

// Item list: an item's button was clicked (sent, lParam a bag); the list was hidden (posted).
inline constexpr UINT WM_LIST_ITEM_CLICKED = 1644;
inline constexpr UINT WM_LIST_HIDDEN = 1645;

// History combo: the clear entry was clicked (posted, lParam the control identifier).
inline constexpr UINT WM_HISTORY_CLEAR = 1565;

// Composite combo and colour picker: selection changed, opened, closed (1637 then 1638); between a
// drop-down window and its owner 1638 is accept and 1639 cancel; 1640 closes the colour dialog.
inline constexpr UINT WM_SELECTOR_CHANGED = 1635;
inline constexpr UINT WM_SELECTOR_OPENED = 1636;
inline constexpr UINT WM_SELECTOR_CLOSING = 1637;
inline constexpr UINT WM_SELECTOR_CLOSED = 1638;
inline constexpr UINT WM_SELECTOR_ACCEPT = 1638;
inline constexpr UINT WM_SELECTOR_CANCEL = 1639;
inline constexpr UINT WM_SELECTOR_END_DIALOG = 1640;

}  // namespace pls
