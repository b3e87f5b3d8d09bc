#pragma once
// Element names of the add-room and add-remote-room pages, shared by the pages and their tests. Constants
// only.
namespace pls::add_room_names {

inline constexpr const wchar_t* add_name = L"add_room_fill_data_room_name_edit";
inline constexpr const wchar_t* add_password = L"add_room_fill_data_password_edit";
inline constexpr const wchar_t* add_save = L"add_room_fill_data_save_password_chek";
inline constexpr const wchar_t* add_button = L"add_room_fill_data_add_room_button";
inline constexpr const wchar_t* remote_address = L"add_remote_room_fill_data_room_address_edit";
inline constexpr const wchar_t* remote_name = L"add_remote_room_fill_data_room_name_edit";
inline constexpr const wchar_t* remote_password = L"add_remote_room_fill_data_password_edit";
inline constexpr const wchar_t* remote_save = L"add_remote_room_fill_data_save_password_chek";
inline constexpr const wchar_t* remote_button = L"add_remote_room_fill_data_add_remote_room_button";

}  // namespace pls::add_room_names
