/*
 * Wide-string keys by which the page's controls are looked up at run time, for example with
 * `Find<CEditTS>(nick_edit)`. A key that differs from the element's name by one letter still
 * compiles and shows up as a control that is not found, so the spelling counts, "chek" included.
 * `inline constexpr` lets several sources include the header without duplicate definitions.
 */
#pragma once
// Element names of the ban list page (room settings page 18), shared by the page and its tests. Constants
// only.
namespace pls::ban_list_names {

inline constexpr const wchar_t* list = L"settings_ban_list_pro_list";
inline constexpr const wchar_t* action_static = L"settings_ban_list_pro_action_static";
inline constexpr const wchar_t* action_combo = L"settings_ban_list_pro_action_combo";
inline constexpr const wchar_t* period_check = L"settings_ban_list_pro_include_period_chek";
inline constexpr const wchar_t* period_combo = L"settings_ban_list_pro_period_combo";
// This box governs the mask as well: while it is unchecked, `mask_check` and `mask_field` are
// disabled and the mask box is cleared.
inline constexpr const wchar_t* address_check = L"settings_ban_list_pro_ip_address_chek";
inline constexpr const wchar_t* address_field = L"settings_ban_list_pro_ip_address_ipaddress";
inline constexpr const wchar_t* nick_static = L"settings_ban_list_pro_nickname_static";
inline constexpr const wchar_t* nick_edit = L"settings_ban_list_pro_nickname_edit";
inline constexpr const wchar_t* mask_check = L"settings_ban_list_pro_ip_mask_chek";
inline constexpr const wchar_t* mask_field = L"settings_ban_list_pro_ip_mask_ipaddress";
inline constexpr const wchar_t* up_button = L"settings_ban_list_pro_up_button";
inline constexpr const wchar_t* down_button = L"settings_ban_list_pro_down_button";
inline constexpr const wchar_t* add_button = L"settings_ban_list_pro_add_button";
inline constexpr const wchar_t* update_button = L"settings_ban_list_pro_update_button";
inline constexpr const wchar_t* remove_button = L"settings_ban_list_pro_remove_button";

}  // namespace pls::ban_list_names
