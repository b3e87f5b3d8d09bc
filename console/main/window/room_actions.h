#pragma once
// The numbers and element names of the room state bars' actions, the room and user menus and their
// questions, shared by the window's sources and their tests. Constants and one bag builder.
#include <cstdint>
#include <utility>
#include <vector>

#include "console/main/dialogs/dialog_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/records/view_records.h"

namespace pls {

class IPLSEngine;

// The questions these actions ask, and what they show.
namespace room_questions {
inline constexpr int question_type = dialog_codes::type_question;
inline constexpr int room_remove = 1001;
inline constexpr int remote_room_remove = 1002;
inline constexpr int sign_off = 1004;
inline constexpr int disconnect = 1005;
inline constexpr int user_kick = 1006;
inline constexpr int user_ban = 1007;
// Leaving an offline room whose bar holds boxes its sign-on (or a remote room's connect) has not sent.
inline constexpr int unsent_bar_choice = 1008;
inline constexpr int unsent_remote_bar_choice = 1009;

// The language template of a question, or null for other ids.
inline const wchar_t* TemplateOf(int dialog_id) {
  switch (dialog_id) {
    case room_remove: return L"sd_question_room_remove";
    case remote_room_remove: return L"sd_question_remoteroom_remove";
    case sign_off: return L"sd_question_room_signoff";
    case disconnect: return L"sd_question_room_disconnect";
    case user_kick: return L"sd_question_user_kick";
    case user_ban: return L"sd_question_user_ban";
    case unsent_bar_choice: return L"sd_question_room_unsent_boxes";
    case unsent_remote_bar_choice: return L"sd_question_remoteroom_unsent_boxes";
    default: return nullptr;
  }
}
}  // namespace room_questions

// Commands of the room and user menus.
namespace room_menu_commands {
inline constexpr int sign_on = 30010;
inline constexpr int sign_off = 30011;
inline constexpr int connect = 30012;
inline constexpr int disconnect = 30013;
inline constexpr int remove = 30014;
inline constexpr int kick = 30051;
inline constexpr int ban = 30052;
}  // namespace room_menu_commands

// The state bars' controls.
namespace room_bar_names {
inline constexpr const wchar_t* password = L"states_offline_password_edit";
inline constexpr const wchar_t* save_password = L"states_offline_save_password_chek";
inline constexpr const wchar_t* sign_in_at_start = L"states_offline_sign_in_on_server_start_chek";
inline constexpr const wchar_t* sign_on = L"states_offline_sign_on_button";
inline constexpr const wchar_t* sign_on_cancel = L"states_offline_cancel_button";
// The line under the sign-on spinner that names a long wait.
inline constexpr const wchar_t* sign_on_wait = L"states_offline_connecting_static";
inline constexpr const wchar_t* remote_address = L"remote_states_offline_room_address_edit";
inline constexpr const wchar_t* remote_password = L"remote_states_offline_password_edit";
inline constexpr const wchar_t* remote_save_password = L"remote_states_offline_save_password_chek";
inline constexpr const wchar_t* remote_auto_connect = L"remote_states_offline_auto_connect_chek";
inline constexpr const wchar_t* remote_connect = L"remote_states_offline_connect_button";
inline constexpr const wchar_t* remote_cancel = L"remote_states_offline_cancel_button";
inline constexpr const wchar_t* sign_out = L"states_online_sign_out_button";
inline constexpr const wchar_t* disconnect = L"states_online_disconnect_button";
// What the password field of a room's offline bar shows for a logon password the server keeps: the console
// never gets its value, and a sign-on with this text left as it is asks the server to use the kept one.
inline constexpr const wchar_t* kept_password_mask = L"********";
}  // namespace room_bar_names

// The room header bag {1 session id, 2 session kind (byte), 3 name} in which a row travels to the
// sign-off and disconnect actions.
CParamBag RoomHeaderBag(const CTreeRoomsItem& row);

// The popup menu description (code 51) of menu entries (command, disabled), in order, with the
// language's texts and the skin's pictures.
CParamBag ContextMenuDescription(IPLSEngine* engine, const std::vector<std::pair<int, bool>>& entries);

}  // namespace pls
