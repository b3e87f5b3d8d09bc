#pragma once
// The bag keys, ids, descriptions and box types that requesters, the boxes, the popups and the two dialog
// modules exchange with the module messages of console/shell/bus_codes.h. Shared by the modules and their
// windows; constants only.
namespace pls::dialog_codes {

// Request and answer keys of a box.
inline constexpr int key_type = 1;
inline constexpr int key_id = 2;
inline constexpr int key_owner = 3;
inline constexpr int key_caption = 4;
inline constexpr int key_text = 5;
inline constexpr int key_label = 6;
inline constexpr int key_picture = 7;
inline constexpr int key_input = 8;
inline constexpr int key_input_width = 9;
inline constexpr int key_button1 = 10;
inline constexpr int key_button2 = 11;
inline constexpr int key_button3 = 12;
inline constexpr int key_focus = 13;
inline constexpr int key_check_shown = 17;
inline constexpr int key_check_caption = 18;
inline constexpr int key_checked = 19;
// A rectangle on the screen the box must not cover: the field its message is about.
inline constexpr int key_keep_clear = 20;
inline constexpr int key_attached = 254;
inline constexpr int key_answer = 255;

// Popup bag keys.
inline constexpr int key_popup_kind = 1;
inline constexpr int key_popup_id = 2;
inline constexpr int key_popup_lifetime = 3;
inline constexpr int key_popup_caption = 4;
inline constexpr int key_popup_text = 5;

// Ids of 1000 and above are callers' own and never queued for reuse.
inline constexpr unsigned first_caller_id = 1000;
// An id of -1 asks the module for one.
inline constexpr int automatic_id = -1;

// Window descriptions.
inline constexpr int simple_dialog_description = 1;
inline constexpr int popup_description = 2;
inline constexpr int about_description = 224;

// Box types.
inline constexpr int type_warning = 1;
inline constexpr int type_error = 2;
inline constexpr int type_question = 3;
inline constexpr int type_question_cancel = 4;
inline constexpr int type_text_input = 5;
inline constexpr int type_list_input = 6;
inline constexpr int type_about = 102;
inline constexpr int first_own_type = 100;
inline constexpr int about_dialog_id = 1017;

}  // namespace pls::dialog_codes
