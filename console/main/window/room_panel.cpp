// The room panel: the header of the room selected in the room tree, the room's state and port, the
// statistics strip, the layout states that name the panel's views, and the user list of the selected
// online room flowing into the user tree. Rebuilt from the selected row on every selection change and
// refreshed from the core module's notifications.
#include <algorithm>
#include <cwctype>

#include "console/core/room_messages.h"
#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/push_changes.h"
#include "console/main/window/web_links.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/tooltip.h"

namespace pls {

namespace {

namespace codes = main_codes;

// Keys of the user-list bags.
constexpr int key_user_count = 4;
constexpr int key_reset = 4;
constexpr int key_changed = 5;
constexpr int key_removed = 6;

// Keys of the statistics bag a room's strip shows.
constexpr int key_in_1 = 3;
constexpr int key_out_1 = 4;
constexpr int key_in_2 = 5;
constexpr int key_out_2 = 6;
constexpr int key_visits = 7;
constexpr int key_bandwidth_in = 8;
constexpr int key_bandwidth_out = 9;

constexpr double bytes_per_gigabyte = 1.0 / 1073741824.0;

uint64_t Counter(const CParamBag& bag, int key) { return static_cast<uint64_t>(bag.Get(key).GetInt64()); }

void SetTooltip(CMainDlg& dlg, const wchar_t* button, const std::wstring& text) {
  if (auto* control = dlg.Find<CButtonTS>(button))
    if (CToolTipTS* tip = control->GetTooltip(FALSE)) tip->SetText(text);
}

// A format template of the language, or an empty one.
std::wstring TemplateOf(ISkinEngine* skin, const wchar_t* id) {
  const std::wstring* text = skin ? skin->FindString(id) : nullptr;
  return text ? *text : std::wstring();
}

// The room's own port: listening, failed, or none (an empty text).
std::wstring PortText(ISkinEngine* skin, const CTreeRoomsItem& row) {
  if (!skin) return {};
  if (row.port_state == port_state_bound) return FormatWide(skin->GetText(L"port_text"), int{row.room_port});
  if (row.port_state == port_state_failed) return FormatWide(skin->GetText(L"port_failed_text"), int{row.room_port});
  return {};
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}

// The server names a user who left in upper case, while the tree keeps nicks as they joined: without an
// exact match the one user whose nick differs only in letter case goes (the tree holds at most one such).
void RemoveUserNamed(CTreeUsersTS& users, const std::wstring& nick) {
  if (users.RemoveUser(nick)) return;
  for (const CUserItem& user : users.users()) {
    if (SameIgnoringCase(user.nick, nick)) {
      const std::wstring found = user.nick;
      users.RemoveUser(found);
      return;
    }
  }
}

}  // namespace

LRESULT CMainDlg::OnRoomSelectionChanged(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (lParam != 0) {
    CTreeRoomsTS* tree = GetRoomTree();
    if (!tree) return 0;
    if (tree->IsRoomSelected()) {
      ShowSelectedRoom();
    } else {
      // A header or placeholder: the first room stands in; the tree reports that selection again.
      CTreeRoomsItem first;
      if (tree->GetFirstRoom(first)) tree->SelectFirstRoom();
    }
    if (HWND h = tree->GetHwnd()) ::SetFocus(h);
    return 0;
  }
  if (current_page_ >= PAGE_ROOM_COMMON && current_page_ <= PAGE_ROOM_MOTD) {
    if (IObjectTS* tab = FindChild(L"main_server_options_button"))
      ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(tab->GetCtrlId(), BN_CLICKED),
                     reinterpret_cast<LPARAM>(tab->GetHwnd()));
  }
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  SetTooltip(*this, L"down_bar_link_1_button", skin ? skin->GetText(L"link_banner_buy_virtual_gifts") : std::wstring());
  return 0;
}

void CMainDlg::ShowRoomStatusPicture(const CTreeRoomsItem& row) {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  if (auto* status = Find<CPictureTS>(L"room_list_status"))
    if (skin) status->SetPath(skin->GetPicturePath(row.IsOnline() ? L"server_on_16" : L"server_off_16"));
}

void CMainDlg::ShowSelectedRoom() {
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row)) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;

  ShowRoomStatusPicture(row);
  if (auto* name = Find<CTextTS>(L"room_list_nickname_static")) name->SetText(row.name);
  if (auto* port = Find<CTextTS>(L"settings_statistic_port_static")) port->SetText(PortText(skin, row));
  SetTooltip(*this, L"settings_profile_common_profile_on_the_web_button",
             FormatRoomLink(TemplateOf(skin, L"tt_profile_on_the_web"), row.name));
  SetTooltip(*this, L"down_bar_link_1_button",
             FormatRoomLink(TemplateOf(skin, L"link_banner_buy_virtual_gifts_for_room"), row.name));

  // The strip shows this room's own counts or none: never the last room's, never a bare template.
  for (const wchar_t* strip :
       {L"settings_statistic_nvisits_static", L"settings_statistic_incoming_outgoing_bandwith_static",
        L"settings_statistic_total_incoming_outgoing_static"})
    if (auto* text = Find<CTextTS>(strip)) text->SetText(L"");
  if (row.IsOnline()) {
    RequestStatistics(row);
    RequestUserList(row);
  }

  int page = current_page_;
  if ((page >= PAGE_SERVER_INFO && page <= PAGE_MANAGE_REMOTE_SERVER) ||
      (page >= PAGE_CREATE_ROOM && page <= PAGE_ADD_REMOTE_ROOM))
    page = PAGE_ROOM_COMMON;
  ShowPage(page, 1);
}

void CMainDlg::FillRoomState(CParamBag* room_info) {
  if (!room_info) return;
  const int kind = RoomMsgGetSessionKind(*room_info);
  const std::wstring name = RoomMsgGetNameW(*room_info);
  const int state = RoomMsgGetState(*room_info);
  const auto presence = static_cast<int32_t>(RoomMsgGetValue31(*room_info));
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree || !tree->SpeaksFor(kind, name, RoomMsgGetSessionId(*room_info))) return;

  CTreeRoomsItem old_row;
  old_row.state = room_state_offline;
  old_row.user_count = 0;
  tree->GetRoom(kind, name, old_row);

  if (presence <= 0) {
    ForgetBarChoice(kind, name);
    connecting_since_.erase({kind, name});
    tree->RemoveRoom(kind, name);
    return;
  }
  UpdateRoom(room_info);
  CTreeRoomsItem new_row;
  if (!tree->GetRoom(kind, name, new_row)) return;
  // Signed on or connecting by any console or tool: what the bar held is no longer the user's to send.
  if (!new_row.IsOffline()) ForgetBarChoice(kind, name);
  NoteRoomState(new_row);

  if (old_row.state != new_row.state) {
    ShowPopupNotification(kind, state, name);
    // The server page counts the local rooms online: a room that comes or goes changes it at once.
    CPushChanges count(*this);
    ShowRoomsOnline(count);
    count.Finish();
  }

  if (!tree->IsSelected(kind, name)) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  CPushChanges changes(*this);
  if (old_row.user_count != new_row.user_count)
    changes.SetText(L"states_online_users_count_static",
                    FormatWide(TemplateOf(skin, L"users_count_text"), new_row.user_count));
  changes.SetText(L"settings_statistic_port_static", PortText(skin, new_row));
  // The same state shows the same page: only its texts change.
  if (old_row.state == new_row.state) {
    changes.Finish();
    return;
  }
  ShowPage(current_page_, 1);
}

std::wstring CMainDlg::GetRoomListState(const CTreeRoomsItem& room) {
  const bool remote = room.session_kind == session_kind_remote_room;
  if (room.IsConnecting()) return remote ? L"remote_room_list_connecting" : L"room_list_connecting";
  if (room.IsOnline()) return remote ? L"remote_room_list_online" : L"room_list_online";
  if (room.HasError()) return remote ? L"remote_room_list_error" : L"room_list_error_pro";
  return remote ? L"remote_room_list_offline" : L"room_list_offline_pro";
}

std::wstring CMainDlg::GetSettingsPageState(int page, const CTreeRoomsItem& room) {
  const bool online = room.IsOnline();
  const bool remote = room.session_kind == session_kind_remote_room;
  // Each page's three views: online and remote, online, offline.
  const auto pick = [&](const wchar_t* online_remote, const wchar_t* online_local, const wchar_t* offline) {
    return std::wstring(!online ? offline : remote ? online_remote : online_local);
  };
  switch (page) {
    case PAGE_ROOMS_SYNCHRONIZING: return L"rooms_synchronizing";
    case PAGE_ROOM_COMMON:
      return pick(L"settings_general_common_online_pro_remote", L"settings_general_common_online_pro",
                  L"settings_general_common_offline_pro");
    case PAGE_ROOM_PASSWORD_PROTECT:
      return pick(L"settings_general_password_protected_online_pro_remote",
                  L"settings_general_password_protected_online_pro",
                  L"settings_general_password_protected_offline_pro");
    case PAGE_ROOM_PROFILE:
      return pick(L"settings_profile_common_disable_pro", L"settings_profile_common_enable_pro",
                  L"settings_profile_common_disable_pro");
    case PAGE_ROOM_PROFILE_COMMENTS:
      return pick(L"settings_profile_comments_disable_pro", L"settings_profile_comments_enable_pro",
                  L"settings_profile_comments_disable_pro");
    case PAGE_ROOM_ACCOUNT:
      if (GetPageState(PAGE_ROOM_ACCOUNT).HasMessage())
        return pick(L"settings_profile_change_email_password_error_pro_remote",
                    L"settings_profile_change_email_password_error_pro", L"");
      return pick(L"settings_profile_change_email_password_fill_data_pro_remote",
                  L"settings_profile_change_email_password_fill_data_pro", L"");
    case PAGE_ROOM_OPLIST:
      return pick(L"settings_operator_list_enable_pro_remote", L"settings_operator_list_enable_pro",
                  L"settings_operator_list_disable_pro");
    case PAGE_ROOM_BANLIST:
      return pick(L"settings_ban_list_online_pro_remote", L"settings_ban_list_online_pro",
                  L"settings_ban_list_offline_pro");
    case PAGE_ROOM_MOTD:
      return pick(L"settings_message_of_the_day_online_pro_remote", L"settings_message_of_the_day_online_pro",
                  L"settings_message_of_the_day_offline_pro");
    default: return {};
  }
}

void CMainDlg::FillRoomStatistics(CParamBag* bag) {
  if (!bag) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  CPushChanges changes(*this);
  changes.SetText(L"settings_statistic_nvisits_static",
                  FormatWide(TemplateOf(skin, L"nvisits_text"), static_cast<int32_t>(Counter(*bag, key_visits))));
  changes.SetText(L"settings_statistic_incoming_outgoing_bandwith_static",
                  FormatWide(TemplateOf(skin, L"incoming_outgoing_bandwith_text"),
                             static_cast<double>(Counter(*bag, key_bandwidth_in)) / 1024.0,
                             static_cast<double>(Counter(*bag, key_bandwidth_out)) / 1024.0));
  // The sums are taken in 64 bits: two counters of 2 GiB each overflow 32.
  const uint64_t in = Counter(*bag, key_in_1) + Counter(*bag, key_in_2);
  const uint64_t out = Counter(*bag, key_out_1) + Counter(*bag, key_out_2);
  changes.SetText(
      L"settings_statistic_total_incoming_outgoing_static",
      FormatWide(TemplateOf(skin, L"total_incoming_outgoing_text"), static_cast<double>(in) * bytes_per_gigabyte,
                 static_cast<double>(out) * bytes_per_gigabyte));
  changes.Finish();
}

void CMainDlg::RequestUserList(const CTreeRoomsItem& room) {
  if (CTreeUsersTS* users = GetUsersTree()) users->Clear();
  CParamBag bag(REQ_GET_USER_LIST);
  RoomMsgPutHeaderW(bag, room.session_id, room.session_kind, room.name);
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_USER_LIST, &bag);
  OnUserList(&bag);
}

void CMainDlg::OnUserList(CParamBag* bag) {
  if (!bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  const std::wstring name = RoomMsgGetNameW(*bag);
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeUsersTS* users = GetUsersTree();
  if (!tree || !users || !tree->IsSelected(kind, name) || bag->Get(key_user_count).GetInt() == 0) return;
  users->SetUserList(*bag);
}

void CMainDlg::OnUserListChanged(CParamBag* bag) {
  if (!bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  const std::wstring name = RoomMsgGetNameW(*bag);
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeUsersTS* users = GetUsersTree();
  if (!tree || !users || !tree->IsSelected(kind, name)) return;
  if (bag->Get(key_reset).GetByte() != 0) {
    users->Clear();
    return;
  }
  const CParamBag changed = bag->Get(key_changed).GetBag();
  const int count = changed.Get(1).GetInt();
  for (int i = 0; i < count; ++i) {
    const int base = 4 * i;
    // A count above the keys sent ends at the first user that is not there.
    if (changed.Get(base + 2).GetKey() == -1) break;
    CParamBag user;
    user.Set(CParamValue(1, changed.Get(base + 2).GetWString()));
    user.Set(CParamValue(2, changed.Get(base + 3).GetByte()));
    user.Set(CParamValue(3, changed.Get(base + 4).GetInt()));
    user.Set(CParamValue(4, changed.Get(base + 5).GetInt()));
    users->ApplyUserChange(user);
  }
  const CParamBag removed = bag->Get(key_removed).GetBag();
  const int removed_count = removed.Get(1).GetInt();
  for (int i = 0; i < removed_count; ++i) {
    const CParamValue nick = removed.Get(i + 2);
    if (nick.GetKey() == -1) break;
    RemoveUserNamed(*users, nick.GetWString());
  }
}

}  // namespace pls
