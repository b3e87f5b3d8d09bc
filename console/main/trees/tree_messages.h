#pragma once
// The window messages the room tree and the user tree send their parent window, and their timers.
#include "console/gui/base/win_types.h"

namespace pls {

// User tree.
inline constexpr UINT TRM_USER_HOVER = 2026;         // 0, 0: the mouse is over a row
inline constexpr UINT TRM_USER_HOVER_LEFT = 2027;    // 0, 0: the mouse left the tree
inline constexpr UINT TRM_USER_NOTIFY = 2029;        // bag {1 element name, 2 screen point}*, 0: context menu
inline constexpr UINT TRM_USER_LIST_APPLIED = 2030;  // posted, 0, 0: one portion of a whole list went in

// Room tree.
inline constexpr UINT TRM_ROOM_CONTEXTMENU = 2035;  // bag {1 element name, 2 screen point}*, 0
inline constexpr UINT TRM_ROOM_SELCHANGING = 2036;  // control id, new item; non-zero refuses
inline constexpr UINT TRM_ROOM_SELCHANGED = 2037;   // control id, new item
inline constexpr UINT TRM_ROOM_MOVING = 2038;       // element name, row*: the selected row is re-inserted
inline constexpr UINT TRM_ROOM_CAME_ONLINE = 2039;  // element name, row*: the selected row came online in place
inline constexpr UINT TRM_ROOM_MOVED = 2040;        // element name, row*: the selected row is back, selected
inline constexpr UINT TRM_ROOMS_CHANGED = 2041;     // 0, 0: the tree went from empty to not empty or back

inline constexpr UINT_PTR room_tree_animation_timer = 100;
inline constexpr UINT room_tree_animation_ms = 150;
inline constexpr UINT_PTR user_tree_list_timer = 111;
inline constexpr UINT user_tree_list_ms = 200;
inline constexpr int user_tree_users_per_tick = 50;

}  // namespace pls
