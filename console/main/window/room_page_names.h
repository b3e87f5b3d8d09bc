/*
 * Gives the sources of the room settings panel one spelling of the element names they look up, so
 * the tracker, the loader and the apply step agree on which control they mean. The code hands a
 * name to FindChild or Find, or compares its text with what GetName returns. SetEditText and
 * MarkInvalidControls, for instance, pass over a name that matches nothing, so a changed letter
 * shows as a control no longer filled or marked. Spellings such as chek, massage and lacation are
 * part of the names and have to stay.
 */
#pragma once
// Element names the room settings pages' files share: the page containers, the password pairs and the
// page buttons. Constants only.
#include "server/rooms/config_keys.h"

namespace pls::room_names {

// The button's enabled state is itself the record of unsaved changes: SetSettingsModified sets it
// and IsSettingsModified reads it back, together with its visibility.
inline constexpr const wchar_t* apply = L"settings_apply_button";
inline constexpr const wchar_t* cancel = L"settings_cancel_button";

// Page 11's three password edits, their retype edits and strength indicators.
inline constexpr const wchar_t* room_password = L"settings_general_password_protect_password_edit";
// A load puts the password edit's value here too, and typing in either of the two while it is
// marked clears the marks of both.
inline constexpr const wchar_t* room_retype = L"settings_general_password_protect_retype_password_edit";
inline constexpr const wchar_t* room_strength_images = L"settings_general_password_protect_password_strength_images";
inline constexpr const wchar_t* room_strength_text = L"settings_general_password_protect_password_strength_static";
inline constexpr const wchar_t* owners_password = L"settings_general_password_protect_owners_management_password_edit";
inline constexpr const wchar_t* owners_retype =
    L"settings_general_password_protect_owners_management_retype_password_edit";
// Shown while the owners' password edit is enabled and hidden otherwise, each time
// EnablePageControls runs for page 11.
inline constexpr const wchar_t* owners_strength_images =
    L"settings_general_password_protect_owners_management_password_strength_images";
inline constexpr const wchar_t* owners_strength_text =
    L"settings_general_password_protect_owners_management_password_strength_static";
// Unlike the two pairs above, typing here leaves a marked retype edit marked until both hold the
// same text.
inline constexpr const wchar_t* remote_password = L"settings_general_password_protect_remote_access_password_edit";
inline constexpr const wchar_t* remote_retype = L"settings_general_password_protect_remote_access_retype_password_edit";
inline constexpr const wchar_t* remote_strength_images =
    L"settings_general_password_protect_remote_access_password_strength_images";
inline constexpr const wchar_t* remote_strength_text =
    L"settings_general_password_protect_remote_access_password_strength_static";
// Not a control: the server says beside the blank remote-access password whether one is stored ("on",
// "off"; an older server does not say).
inline constexpr const wchar_t* remote_password_stored = config_key::wide<config_key::remote_access_password_set>;
inline constexpr const wchar_t* protected_check =
    L"settings_general_password_protect_server_is_password_protected_chek";
inline constexpr const wchar_t* override_check =
    L"settings_general_password_protect_override_port_number_override_room_port_chek";
inline constexpr const wchar_t* port_edit =
    L"settings_general_password_protect_override_port_number_override_room_port_edit";

// Page 10's checked edits.
inline constexpr const wchar_t* max_users = L"settings_general_common_maximum_users_edit";
inline constexpr const wchar_t* block_mic = L"settings_general_common_block_mic_time_edit";
inline constexpr const wchar_t* punish_expire = L"settings_general_common_punish_expire_time_edit";

// Pages 14 to 16.
inline constexpr const wchar_t* profile_name = L"settings_profile_common_server_name_edit";
inline constexpr const wchar_t* profile_type = L"settings_profile_common_server_type_combo";
inline constexpr const wchar_t* profile_video = L"settings_profile_common_video_resolution_combo";
inline constexpr const wchar_t* profile_homepage = L"settings_profile_common_homepage_edit";
inline constexpr const wchar_t* profile_email = L"settings_profile_common_administrator_e_mail_edit";
inline constexpr const wchar_t* profile_country = L"settings_profile_common_visitors_primary_geographic_lacation_combo";
inline constexpr const wchar_t* profile_super_warning = L"settings_profile_common_message_profile_bold_red_static";
// EnablePageControls turns this one on again after disabling the page's controls, so it stays
// usable for a room whose profile cannot be edited.
inline constexpr const wchar_t* profile_on_the_web = L"settings_profile_common_profile_on_the_web_button";
inline constexpr const wchar_t* comments = L"settings_profile_comments_edit";
inline constexpr const wchar_t* account_error = L"settings_profile_change_email_password_error_static";
inline constexpr const wchar_t* account_old = L"settings_profile_change_email_password_old_password_edit";
inline constexpr const wchar_t* account_new = L"settings_profile_change_email_password_new_password_edit";
// Emptied with the other three account edits but left out of the request, which carries the old
// password, the new one and the e-mail under keys 3, 4 and 5.
inline constexpr const wchar_t* account_confirm = L"settings_profile_change_email_password_confirm_password_edit";
inline constexpr const wchar_t* account_email = L"settings_profile_change_email_password_new_email_edit";
inline constexpr const wchar_t* account_current_email = L"settings_profile_change_email_password_current_email_static";
inline constexpr const wchar_t* account_strength_images =
    L"settings_profile_change_email_password_password_strength_images";
inline constexpr const wchar_t* account_strength_text =
    L"settings_profile_change_email_password_password_strength_static";

// Page 19.
inline constexpr const wchar_t* motd = L"settings_massage_of_the_day_edit";
// GetPageBarName's answer for page 19 while a room is selected, so collecting that page's values
// starts from its children.
inline constexpr const wchar_t* motd_bar = L"settings_massage_of_the_day_bar";

}  // namespace pls::room_names
