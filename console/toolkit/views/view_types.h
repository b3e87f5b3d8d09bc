#pragma once
// Element types (description codes) of the views: trees, lists, the rich edit, texts with a link, moving
// pictures, progress and status bars and the web browser.
#include "console/toolkit/core/description_keys.h"

namespace pls {

inline constexpr int element_rich_edit = 8;
inline constexpr int element_list_view = 10;
inline constexpr int element_animate = 14;
inline constexpr int element_tree_view = 15;
inline constexpr int element_web_browser = 16;
inline constexpr int element_status_bar = 18;
inline constexpr int element_paged_tree = 22;
inline constexpr int element_text_link = 23;
inline constexpr int element_image_set = element_animation;
inline constexpr int element_progress_bar = 27;
inline constexpr int element_progress_bar_ex = 28;
// An item of a paged tree's list.
inline constexpr int element_paged_tree_item = 203;

}  // namespace pls
