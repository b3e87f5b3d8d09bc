// The main window's key hook: Ctrl+Tab steps to the next page of the current group, Enter presses the
// page's default button, Delete removes an offline room row or a list entry. A chosen button is pressed
// only when it exists, shows and is enabled; otherwise the key goes on to the accelerators and the
// dialog's own keyboard handling.
#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"

namespace pls {

namespace {

// The room menu's remove command, which the Delete key posts for an offline row.
constexpr int command_room_remove = 30014;

// Ctrl+Tab: the button of the page after the current one.
const wchar_t* NextPageButton(CMainDlg& dlg, int page) {
  const bool server_ready = dlg.connection().HasSession() && !dlg.GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy();
  switch (page) {
    case PAGE_SERVER_INFO: return L"server_options_server_settings_button";
    case PAGE_SERVER_SETTINGS: return L"server_options_remote_access_button";
    case PAGE_REMOTE_ACCESS: return L"server_options_manage_remote_server_button";
    case PAGE_MANAGE_REMOTE_SERVER: return server_ready ? L"server_options_server_info_button" : nullptr;
    case PAGE_CREATE_ROOM: return L"add_room_main_button";
    case PAGE_ADD_ROOM: return L"add_remote_room_main_button";
    case PAGE_ADD_REMOTE_ROOM: return server_ready ? L"create_new_room_main_button" : nullptr;
    default: break;
  }
  if (!IsRoomPage(page)) return nullptr;
  // A remote room's settings exist only while it is online.
  CTreeRoomsItem row;
  if (!dlg.GetSelectedRoom(row) || (row.IsRemoteRoom() && !row.IsOnline())) return nullptr;
  switch (page) {
    case PAGE_ROOM_COMMON:
    case PAGE_ROOM_PASSWORD_PROTECT: return L"settings_profile_button";
    case PAGE_ROOM_PROFILE:
    case PAGE_ROOM_PROFILE_COMMENTS:
    case PAGE_ROOM_ACCOUNT: return L"settings_operator_list_button";
    case PAGE_ROOM_OPLIST: return L"settings_ban_list_button";
    case PAGE_ROOM_BANLIST: return L"settings_message_of_the_day_button";
    case PAGE_ROOM_MOTD: return L"settings_general_button";
    default: return nullptr;
  }
}

bool ComesFrom(CMainDlg& dlg, HWND from, const wchar_t* name) {
  IObjectTS* control = dlg.FindMade<IObjectTS>(name);
  return control && from && control->GetHwnd() == from;
}

bool HasText(CMainDlg& dlg, const wchar_t* name) {
  if (auto* edit = dlg.Find<CEditTS>(name)) return !edit->GetText().empty();
  IObjectTS* control = dlg.FindChild(name);
  return control && control->GetHwnd() && ::GetWindowTextLengthW(control->GetHwnd()) > 0;
}

bool Usable(IObjectTS* button) {
  if (!button) return false;
  HWND window = button->GetHwnd();
  return window && button->IsVisible() && ::IsWindowVisible(window) && ::IsWindowEnabled(window);
}

// Enter on the room panel's own fields.
const wchar_t* RoomPanelEnterButton(CMainDlg& dlg, HWND from, bool& consumed) {
  if (ComesFrom(dlg, from, L"states_offline_password_edit")) return L"states_offline_sign_on_button";
  IObjectTS* connect = dlg.FindChild(L"remote_states_offline_connect_button");
  if (!connect || !connect->GetHwnd() || !::IsWindowVisible(connect->GetHwnd())) return nullptr;
  const wchar_t* address = L"remote_states_offline_room_address_edit";
  const wchar_t* password = L"remote_states_offline_password_edit";
  const bool from_address = ComesFrom(dlg, from, address);
  const bool from_password = ComesFrom(dlg, from, password);
  if (!from_address && !from_password) return nullptr;
  if (::IsWindowEnabled(connect->GetHwnd())) return L"remote_states_offline_connect_button";
  // Not ready to connect: Enter in a filled field moves on to the other one.
  if (HasText(dlg, from_address ? address : password)) {
    if (IObjectTS* other = dlg.FindChild(from_address ? password : address); other && other->GetHwnd())
      ::SetFocus(other->GetHwnd());
    consumed = true;
  }
  return nullptr;
}

// Whether the key comes from a combo box (or its edit field) whose list is open: Enter there picks the
// highlighted entry and closes the list, and must not also press the page's button with the old value.
bool FromOpenComboList(CMainDlg& dlg, HWND from) {
  for (HWND at = from; at && at != dlg.GetHwnd(); at = ::GetParent(at))
    if (dynamic_cast<CComboBoxTS*>(dlg.FindChildByHwnd(at))) return ::SendMessageW(at, CB_GETDROPPEDSTATE, 0, 0) != 0;
  return false;
}

// Enter: the page's default button, unless the key comes from a multi-line text of the page.
const wchar_t* PageEnterButton(CMainDlg& dlg, int page, HWND from) {
  switch (page) {
    case PAGE_SERVER_SETTINGS:
    case PAGE_REMOTE_ACCESS: return L"server_options_apply_button";
    case PAGE_CREATE_ROOM:
      return ComesFrom(dlg, from, L"create_new_room_fill_data_discribe_your_video_chat_room_edit")
                 ? nullptr
                 : L"create_new_room_fill_data_register_button";
    case PAGE_ADD_ROOM: return L"add_room_fill_data_add_room_button";
    case PAGE_ADD_REMOTE_ROOM: return L"add_remote_room_fill_data_add_remote_room_button";
    case PAGE_ROOM_PROFILE_COMMENTS:
      return ComesFrom(dlg, from, L"settings_profile_comments_edit") ? nullptr : L"settings_apply_button";
    case PAGE_ROOM_MOTD:
      return ComesFrom(dlg, from, L"settings_massage_of_the_day_edit") ? nullptr : L"settings_apply_button";
    default: return IsRoomPage(page) ? L"settings_apply_button" : nullptr;
  }
}

}  // namespace

int CMainDlg::PreTranslateKey(MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return 0;
  const int page = current_page_;
  HWND from = msg->hwnd;
  IObjectTS* chosen = nullptr;
  switch (msg->wParam) {
    case VK_TAB: {
      if (::GetKeyState(VK_CONTROL) >= 0) return 0;
      HWND overlay = overlay_ ? overlay_->GetHwnd() : nullptr;
      if (overlay && ::IsWindowVisible(overlay)) return 0;
      if (const wchar_t* name = NextPageButton(*this, page)) chosen = FindChild(name);
      break;
    }
    case VK_RETURN: {
      if (FromOpenComboList(*this, from)) return 0;
      if (IsRoomPage(page)) {
        bool consumed = false;
        if (const wchar_t* name = RoomPanelEnterButton(*this, from, consumed)) chosen = FindChild(name);
        if (consumed) return 1;
      }
      if (!Usable(chosen)) {
        const wchar_t* name = PageEnterButton(*this, page, from);
        chosen = name ? FindChild(name) : nullptr;
      }
      break;
    }
    case VK_DELETE: {
      CTreeRoomsTS* tree = GetRoomTree();
      if (tree && from && tree->GetHwnd() == from) {
        CTreeRoomsItem row;
        if (!tree->GetSelectedRoom(row) || !row.IsOffline()) return 0;
        menu_room_ = row;
        ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(command_room_remove, 0), 0);
        return 1;
      }
      if (page == PAGE_ROOM_OPLIST && ComesFrom(*this, from, L"settings_operator_list_list"))
        chosen = FindChild(L"settings_operator_list_remove_button");
      else if (page == PAGE_ROOM_BANLIST && ComesFrom(*this, from, L"settings_ban_list_pro_list"))
        chosen = FindChild(L"settings_ban_list_pro_remove_button");
      break;
    }
    default: return 0;
  }
  if (!Usable(chosen)) return 0;
  ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(chosen->GetCtrlId(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(chosen->GetHwnd()));
  return 1;
}

}  // namespace pls
