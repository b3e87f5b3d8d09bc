#pragma once
// Element types (description codes) of the views: trees, lists, the rich edit, texts with a link, moving
// pictures, progress and status bars and the web browser.
#include "console/skin/description_format.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

inline constexpr int element_rich_edit = desc::code_rich;
inline constexpr int element_list_view = desc::code_list_view;
inline constexpr int element_animate = desc::code_animate;
inline constexpr int element_tree_view = desc::code_tree;
inline constexpr int element_web_browser = desc::code_webbrowser;
inline constexpr int element_status_bar = desc::code_status_bar;
inline constexpr int element_paged_tree = desc::code_tree_ex;
inline constexpr int element_text_link = desc::code_static_link;
inline constexpr int element_image_set = element_animation;
inline constexpr int element_progress_bar = desc::code_progressbar;
inline constexpr int element_progress_bar_ex = desc::code_progressbar_ex;
// An item of a paged tree's list.
inline constexpr int element_paged_tree_item = desc::code_item_tree_ex;

}  // namespace pls
