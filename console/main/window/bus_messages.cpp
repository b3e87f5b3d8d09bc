// The bus messages the main module hands the main window: the core module's notifications (1030), module
// messages (1029: question answers, the saved-session list), and the session notifications with the
// actions they lead to (room rows, reconnecting the local server, the run mode switch).
#include <string>

#include "console/client/pls_control_client.h"
#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "messages/room.pb.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

namespace codes = main_codes;

// The window's questions whose answers it acts on.

constexpr int first_notification = NTF_SESSION_CONNECTING;
// `OnServerNotification` drops codes outside these two bounds, so a new notification needs a code
// between them or a moved bound.
constexpr int last_notification = NTF_OPERATION_RESULT;

// Keys of the saved-session list and of the login notification.
constexpr int key_server_start_failed = 254;
// Key 255 has a meaning per bag: the start result in the saved-session list, the save-password
// flag in the login notification and in a saved server's own entry.
constexpr int key_start_result = 255;
constexpr int key_save_password = 255;

constexpr const wchar_t* run_as_service_check = L"server_settings_run_pelorin_server_as_system_service_chek";
constexpr const wchar_t* connecting_label = L"manage_connecting_label";

// The code is written into the bag as well as passed with the message, so a bag built with another
// code still goes out consistently. Without an engine the request is dropped silently.
void SendRequest(IPLSEngine* engine, int code, CParamBag& bag) {
  bag.SetCode(code);
  if (engine) engine->SendMessage(bus_core_request, code, &bag);
}

}  // namespace

// ---- Dispatchers ----

void CMainDlg::OnServerNotification(int code, CParamBag* bag) {
  if (code < first_notification || code > last_notification) return;
  // These two codes may come without a bag because their cases don't touch it. The other cases
  // dereference the bag, some without a check of their own, so a new code that can arrive empty
  // must be listed here.
  if (!bag && code != NTF_SERVER_CONFIG_APPLIED && code != NTF_ROOM_DATA_APPLIED) return;
  const bool has_window = m_hWnd && ::IsWindow(m_hWnd);
  switch (code) {
    case NTF_SESSION_CONNECTING: OnSessionConnecting(bag); break;
    case NTF_LOGIN_DELAYED: OnLoginDelayed(bag); break;
    case NTF_SESSION_LOGGED_IN: OnSessionLoggedIn(bag); break;
    case NTF_LOGIN_FAILED: {
      const int kind = RoomMsgGetSessionKind(*bag);
      // Only a failed login to a server is handled here; one to a remote room changes nothing.
      if (kind == session_kind_local || kind == session_kind_remote) OnSessionFinished(bag);
      break;
    }
    case NTF_SESSION_FINISHED: OnSessionEnded(bag); break;
    case NTF_SERVER_CONFIG_APPLIED: {
      const int page = GetCurrentPage();
      // The options are reloaded only while a page showing them is open.
      if (page == PAGE_SERVER_SETTINGS || page == PAGE_REMOTE_ACCESS) LoadServerOptions(page);
      break;
    }
    case NTF_SERVER_CONFIG_FAILED: OnServerConfigCommitted(bag); break;
    case NTF_SERVER_CONFIG_REJECTED: OnServerConfigRejected(bag); break;
    case NTF_ROOM_DATA_APPLIED: {
      const int page = GetCurrentPage();
      if (IsRoomPage(page)) ReloadPage(page);
      break;
    }
    case NTF_OPLIST:
      // Key 2 names the room the list belongs to. A list for another room, or one arriving while
      // another page is open, is dropped, since it would otherwise fill the view with the wrong
      // room's entries.
      if (GetCurrentPage() == PAGE_ROOM_OPLIST && bag->Get(2).GetWString() == GetSelectedRoomName()) {
        FillOperatorList(bag, nullptr, 1);
        SetSynchronizing(0, 1);
      }
      break;
    case NTF_BANLIST:
      if (GetCurrentPage() == PAGE_ROOM_BANLIST && bag->Get(2).GetWString() == GetSelectedRoomName()) {
        FillBanList(bag, -1, 1);
        SetSynchronizing(0, 1);
      }
      break;
    case NTF_ROOM_REQUEST_FAILED: OnRoomDataCommitted(bag); break;
    case NTF_ROOM_CONFIG_REJECTED: OnRoomConfigRejected(bag); break;
    case NTF_ROOM_INFO: FillRoomState(bag); break;
    case NTF_USER_LIST:
      if (has_window) OnUserList(bag);
      break;
    case NTF_USER_LIST_CHANGED: OnUserListChanged(bag); break;
    case NTF_STATISTICS:
    case NTF_STATISTICS_CHANGED:
      if (!has_window) break;
      // An empty room name under key 2 means the figures are for the whole server.
      if (bag->Get(2).GetWString().empty())
        FillServerStatistics(bag);
      else
        FillRoomStatistics(bag);
      break;
    case NTF_SERVER_STATE:
    case NTF_SERVER_STATE_CHANGED:
      if (has_window) FillServerInfo(bag);
      break;
    case NTF_OPERATION_RESULT: OnOperationResult(bag); break;
    default: break;
  }
}

// Handles two kinds of message: the first cases act at once and return, while a closed or
// link-clicked question box goes on to the second switch, which picks the action by the box's id.
void CMainDlg::OnModuleMessage(int code, CParamBag* bag) {
  switch (code) {
    case MM_HIDE_DIALOGS:
      if (m_hWnd && ::IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
      return;
    case MSG_SAVED_SESSIONS: OnSavedSessions(bag); return;
    case MM_SIMPLE_DIALOG_CLOSED:
    case MM_SIMPLE_DIALOG_LINK: break;
    default: return;
  }
  if (!bag) return;
  const int dialog = bag->Get(dialog_codes::key_id).GetInt();
  // A link in a box's text counts as closing the box.
  const int answer = code == MM_SIMPLE_DIALOG_LINK ? codes::answer_cancel : bag->Get(dialog_codes::key_answer).GetInt();
  // The data attached when the question was asked. Acting on it rather than on the current
  // selection keeps a confirmed action on the room it was asked about, even if another row was
  // selected meanwhile.
  CParamBag attached = bag->Get(dialog_codes::key_attached).GetBag();
  switch (dialog) {
    case room_questions::room_remove:
    case room_questions::remote_room_remove:
      if (answer == codes::answer_yes) RemoveRoom(&attached);
      break;
    case room_questions::sign_off:
      if (answer == codes::answer_yes) SignOffRoom(&attached);
      break;
    case room_questions::disconnect:
      if (answer == codes::answer_yes) DisconnectSession(&attached);
      break;
    case room_questions::user_kick:
    case room_questions::user_ban:
      if (answer == codes::answer_yes) {
        // The attached bag holds the users under key 1 and the room's session id, kind and name
        // under 2 to 4. Kick and ban differ only in the last argument, 1 for a ban.
        CTreeRoomsItem room;
        room.session_id = attached.Get(2).GetInt();
        room.session_kind = attached.Get(3).GetInt();
        room.name = attached.Get(4).GetWString();
        KickOrBanUsers(room, attached.Get(1).GetWString(), dialog == room_questions::user_ban ? 1 : 0);
      }
      break;
    // Passed on whatever the answer, because anything but yes must put the run mode box back.
    case codes::sd_server_restart: OnRunModeAnswer(answer); break;
    case codes::sd_disconnect_remote_server: OnRemoteDisconnectAnswer(answer, attached); break;
    case codes::sd_shut_down_local_server:
      // Yes disconnects and stops the server, no only disconnects. Closing the box or clicking a
      // link in it leaves the connection as it is.
      if (answer != codes::answer_yes && answer != codes::answer_no) break;
      DisconnectServer();
      if (answer == codes::answer_yes && engine_) engine_->StopServer();
      break;
    case codes::sd_apply_server_options:
    case codes::sd_apply_settings: OnApplyQuestionAnswer(dialog, answer); break;
    case room_questions::unsent_bar_choice:
    case room_questions::unsent_remote_bar_choice: OnUnsentBarChoiceAnswer(answer, attached); break;
    // The answer is not looked at: however the warning is closed, the current page is applied.
    case codes::sd_settings_warning: ApplyPage(GetCurrentPage()); break;
    default: break;
  }
}

// ---- Session notifications ----

void CMainDlg::OnSessionConnecting(CParamBag* bag) {
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree || !bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  if (kind == session_kind_remote_room) {
    // A remote room has its own row and no server page, so the bag is completed in place with
    // presence and state and then handled like a room state notification.
    bag->Set(CParamValue(room_msg_key_presence, room_msg_yes));
    bag->Set(CParamValue(room_msg_key_state, room_state_connecting));
    FillRoomState(bag);
    return;
  }
  if (kind != session_kind_local && kind != session_kind_remote) return;
  // `OnLoginDelayed` and `OnSessionEnded` compare their session id with this one to ignore
  // messages of an earlier connection.
  connection_.session_id = RoomMsgGetSessionId(*bag);
  SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, true);
  // A delay named for an earlier login is not this one's.
  if (auto* label = Find<CTextTS>(connecting_label)) label->SetText(Text(L"connecting__text"));
  if (kind == session_kind_local)
    tree->SetServerHeader(1, L"");
  else
    tree->SetServerHeader(2, GetSessionHost(RoomMsgGetNameW(*bag)));
  // State 1 stands while connecting; `OnSessionLoggedIn` sets 2.
  tree->SetServerState(1);
  const int page = GetCurrentPage();
  // Only someone on a server page or a page for adding rooms is taken to the connecting view;
  // other pages stay open. The range test relies on the order of the page codes.
  if ((page >= PAGE_SERVER_INFO && page <= PAGE_MANAGE_REMOTE_SERVER) || page == PAGE_CREATE_ROOM ||
      page == PAGE_ADD_ROOM)
    ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
}

void CMainDlg::OnLoginDelayed(CParamBag* bag) {
  const int kind = RoomMsgGetSessionKind(*bag);
  if ((kind != session_kind_local && kind != session_kind_remote) ||
      RoomMsgGetSessionId(*bag) != connection_.session_id)
    return;
  // The connecting view's line names why the wait is long: "Connecting... the server delays logins ...".
  // The view already shows: the windowless text is drawn again at once by the window it lies in.
  auto* label = Find<CTextTS>(connecting_label);
  if (!label) return;
  // Built from the base text each time, so a second delay notice replaces the first instead of
  // being appended to it.
  label->SetText(Text(L"connecting__text") + L" " + bag->Get(room_msg_key_status_text).GetWString());
  LayOutAndDrawAgain(*label);
}

void CMainDlg::OnSessionLoggedIn(CParamBag* bag) {
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree || !bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  if (kind == session_kind_remote_room) {
    // For a remote room the nested bag is the room itself; for a server, further down, it is a
    // list of such bags under keys 1 to count.
    CParamBag room = RoomMsgGetList(*bag);
    UpdateRoom(&room);
    ShowPopupNotification(session_kind_remote_room, RoomMsgGetState(room), RoomMsgGetNameW(room));
    return;
  }
  if (kind != session_kind_local && kind != session_kind_remote) return;
  SetReconnect(0, 0);
  connection_.name = RoomMsgGetNameW(*bag);
  const CParamBag rooms = RoomMsgGetList(*bag);
  const int count = static_cast<int>(rooms.GetCount());
  for (int key = 1; key <= count; ++key) {
    CParamBag room = rooms.Get(key).GetBag();
    UpdateRoom(&room);
  }
  tree->SetServerState(2);
  if (auto* server_type = Find<CTextTS>(L"server_info_local_server_static")) {
    if (kind == session_kind_local) {
      server_type->SetText(Text(L"server_type_local"));
    } else {
      // The language's format with the one %s it is known to hold, put together without printf.
      std::wstring text = Text(L"server_type_remote");
      const size_t at = text.find(L"%s");
      if (at != std::wstring::npos) text.replace(at, 2, connection_.address);
      server_type->SetText(text);
    }
  }
  SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"", false);
  int page = GetCurrentPage();
  // Someone still on the connecting view moves on to the server information or, if there are no
  // rooms yet, to creating one. The rooms must already be in the tree for this test, so it comes
  // after the loop above.
  if (page == PAGE_MANAGE_REMOTE_SERVER) page = tree->HasLocalRooms() ? PAGE_SERVER_INFO : PAGE_CREATE_ROOM;
  ShowPage(page, 1);
  // The modules after this one read the flag from the notification.
  bag->Set(CParamValue(key_save_password, static_cast<uint8_t>(connection_.save_password ? 1 : 0)));
  if (kind == session_kind_remote) {
    const std::wstring display = GetSavedServerName(connection_.name);
    // Stored under the display name, so logging in to a known server again replaces its record. A
    // connection without a display name is not kept.
    if (!display.empty()) saved_servers_[display] = connection_;
    FillSavedServerCombo();
    FillRemoteServerFields(connection_);
  }
}

void CMainDlg::OnSessionEnded(CParamBag* bag) {
  if (!bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  if (kind == session_kind_remote_room) {
    CTreeRoomsTS* tree = GetRoomTree();
    const std::wstring name = RoomMsgGetNameW(*bag);
    // `SetRemoteRoomOffline` adds a row if there is none. Without this test, the end of a session
    // whose room was just removed would bring its row back.
    if (!tree || !tree->HasRoom(session_kind_remote_room, name)) return;
    SetRemoteRoomOffline(session_kind_remote_room, name, RoomMsgGetAddressW(*bag), RoomMsgGetPort(*bag), L"");
    OnSessionFinished(bag);
    ShowPopupNotification(session_kind_remote_room, room_state_offline, name);
    return;
  }
  if (kind != session_kind_local && kind != session_kind_remote) return;
  // The end of an earlier connection may arrive after the next one started: it concerns nothing shown.
  if (RoomMsgGetSessionId(*bag) != connection_.session_id) return;
  OnSessionFinished(bag);
  // Below here a new session is opened only while a reconnect to the local server is under way.
  if (!reconnect_local_) return;
  const std::string reason = RoomMsgGetStatusText(*bag);
  // The console closed the session itself, as after `DisconnectServer`: the reconnect flag is
  // cleared first, then one new session is opened. In the branch below the flag is left set, so a
  // server that is not up yet is tried again at the next failure.
  if (reason == client::reason_client_closed) {
    SetReconnect(0, 0);
    OpenServerSession();
  } else if (kind == session_kind_local &&
             (reason == client::reason_not_opened || reason == control_reason::connection_closed)) {
    OpenServerSession();
  }
}

// ---- The saved sessions and the automatic start ----

void CMainDlg::OnSavedSessions(CParamBag* bag) {
  if (!bag || bag->GetCount() == 0) return;
  const std::wstring last = bag->Get(1).GetWString();
  const int count = static_cast<int>(bag->GetCount());
  // Key 1 is the name of the last session, and entries start at 2. The count also takes in the two
  // start flags: two sessions and both flags make 5 values, so keys 4 and 5 are tried as well and
  // skipped as empty.
  for (int key = 2; key <= count; ++key) {
    const CParamBag entry = bag->Get(key).GetBag();
    if (entry.GetCount() == 0) continue;
    const std::wstring name = entry.Get(1).GetWString();
    const int kind = entry.Get(2).GetByte();
    if (kind == session_kind_local) {
      // Only the session used last becomes the current connection; a remote server that was not
      // last is still kept in `saved_servers_`.
      if (name == last) {
        connection_.SetLocal();
        connection_.name = name;
      }
    } else if (kind == session_kind_remote) {
      CServerConnection record;
      record.name = name;
      record.kind = session_kind_remote;
      record.address = entry.Get(3).GetWString();
      // The port travels as a 16-bit value. Read as signed, port 50000 is -15536, and the cast
      // turns it back into 50000.
      record.port = static_cast<uint16_t>(entry.Get(4).GetShort());
      record.login = entry.Get(5).GetWString();
      record.password = entry.Get(6).GetWString();
      record.save_password = entry.Get(255).GetByte() != 0;
      const std::wstring display = GetSavedServerName(name);
      if (!display.empty()) saved_servers_[display] = record;
      if (name == last) connection_ = record;
    } else if (kind == session_kind_remote_room) {
      const std::wstring address = entry.Get(3).GetWString();
      const uint16_t port = static_cast<uint16_t>(entry.Get(4).GetShort());
      // Keys 5 and 6 differ by kind: login and password for a remote server, password and
      // auto-connect flag for a remote room.
      const std::wstring password = entry.Get(5).GetWString();
      const bool auto_connect = entry.Get(6).GetByte() != 0;
      // The row is created offline first, so that the saved password has a row to go to and a
      // connection started below has one to update.
      SetRemoteRoomOffline(session_kind_remote_room, name, address, port, L"");
      if (CTreeRoomsTS* tree = GetRoomTree())
        tree->SetSavedPassword(session_kind_remote_room, name, password, password.empty() ? 0 : 1,
                               auto_connect ? 1 : 0);
      if (auto_connect) {
        dovatrek_server_console_net::room_connect_info info;
        info.set_room(utf8_from_wide_until_nul(name));
        info.set_address(utf8_from_wide_until_nul(address));
        info.set_port(port);
        info.set_password(utf8_from_wide_until_nul(password));
        info.set_save_password(true);
        // The message also carries the auto-connect flag the saved session holds.
        info.set_auto_logon(true);
        CParamBag request(REQ_CONNECT_REMOTE_ROOM);
        request.Set(CParamValue(1, info.SerializeAsString()));
        SendRequest(engine_, REQ_CONNECT_REMOTE_ROOM, request);
      }
    }
  }
  // Done once after the loop, when all records and the current connection are known.
  FillSavedServerCombo();
  FillRemoteServerFields(connection_);
  if (bag->Get(key_server_start_failed).GetUInt() != 0) return;
  const uint32_t result = bag->Get(key_start_result).GetUInt();
  // These two results are shown as an error and not retried. Any other non-zero result starts the
  // retry timer and shows the busy connecting page; 0 needs nothing more.
  if (result == codes::sdk_local_taken || result == codes::sdk_local_untrusted) {
    ShowSdkError(1, bag);
  } else if (result != 0) {
    SetReconnect(1, 0);
    if (m_hWnd) ::SetTimer(m_hWnd, codes::timer_local_retry, codes::retry_interval_ms, nullptr);
    SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, true);
    ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  }
}

// Yes switches the local server between running as a service and not; any other answer undoes the
// change of the check box.
void CMainDlg::OnRunModeAnswer(int answer) {
  auto* box = Find<CButtonTS>(run_as_service_check);
  if (answer == codes::answer_yes) {
    const bool want_service = box && box->GetCheck();
    const bool service_runs = engine_ && engine_->IsServiceRunning();
    // The server already runs in the wanted mode, so there is no restart and the connection is
    // left alone.
    if (service_runs == want_service) return;
    if (CTreeRoomsTS* tree = GetRoomTree()) tree->ResetServer();
    SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"", true);
    ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    // Set before the switch, because the restart ends the current session and `OnSessionEnded`
    // opens a new one only while a reconnect is under way.
    SetReconnect(1, 0);
    if (engine_) engine_->SetRunMode(want_service);
    return;
  }
  const bool local = connection_.kind == session_kind_local;
  if (box) {
    // The box goes back to the mode actually running. For a remote connection it is unchecked and
    // disabled, since the mode switched here is that of the local server.
    box->SetCheck(local && engine_ && engine_->IsServiceRunning() ? TRUE : FALSE);
    box->Enable(local ? TRUE : FALSE);
  }
  Relayout();
}

// ---- Confirmed actions ----

void CMainDlg::RemoveRoom(CParamBag* attached) {
  CTreeRoomsTS* tree = GetRoomTree();
  if (!attached || !tree) return;
  const int kind = RoomMsgGetSessionKind(*attached);
  const std::wstring name = RoomMsgGetNameW(*attached);
  CTreeRoomsItem row;
  // The row is looked up again because the tree may have changed while the question was open: a
  // room that is gone needs no request, and the request takes the row's present session id. `row`
  // is a local item, so its fields stay usable after the tree row is removed below.
  if (!tree->GetRoom(kind, name, row)) return;
  CParamBag request(REQ_REMOVE_ROOM);
  RoomMsgPutHeaderW(request, row.session_id, row.session_kind, row.name);
  // A remote room is only the console's own: its row goes at once.
  if (row.session_kind == session_kind_remote_room) {
    ForgetBarChoice(row.session_kind, row.name);
    tree->RemoveRoom(row.session_kind, row.name);
  }
  SendRequest(engine_, REQ_REMOVE_ROOM, request);
}

void CMainDlg::SignOffRoom(CParamBag* attached) {
  // Unlike `RemoveRoom`, this takes the session id and name straight from the attached data and
  // doesn't consult the tree.
  if (!attached) return;
  CParamBag request(REQ_SIGN_OFF_ROOM);
  request.Set(CParamValue(1, RoomMsgGetSessionId(*attached)));
  request.Set(CParamValue(2, RoomMsgGetNameW(*attached)));
  SendRequest(engine_, REQ_SIGN_OFF_ROOM, request);
}

void CMainDlg::ResetStatistics() {
  CTreeRoomsItem row;
  // Works on the room selected now; with no room selected, nothing is sent.
  if (!GetSelectedRoom(row)) return;
  CParamBag request(REQ_RESET_STATISTICS);
  request.Set(CParamValue(1, row.session_id));
  request.Set(CParamValue(2, row.name));
  SendRequest(engine_, REQ_RESET_STATISTICS, request);
}

void CMainDlg::DisconnectServer() {
  // During a reconnect the busy page is put up before the session is closed, since
  // `OnSessionEnded` will then open the next one. Otherwise the session is simply closed.
  if (reconnect_local_) {
    SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, true);
    ShowPage(GetCurrentPage(), 1);
  }
  if (engine_) engine_->CloseSession(connection_.session_id);
}

// ---- Room rows ----

void CMainDlg::UpdateRoom(CParamBag* room_info) {
  CTreeRoomsTS* tree = GetRoomTree();
  if (!room_info || !tree) return;
  // The tree comes first: the header picture below is drawn from the row read back from it, and
  // would show the old state otherwise.
  tree->AddOrUpdateRoom(*room_info);
  const int kind = RoomMsgGetSessionKind(*room_info);
  // The header shows the selected row's state as the tree now does (a disconnected room goes grey in both).
  CTreeRoomsItem row;
  if (tree->IsSelected(kind, RoomMsgGetNameW(*room_info)) && tree->GetSelectedRoom(row)) ShowRoomStatusPicture(row);
  // A stop reason is shown only for rooms of a connected server; a remote room going offline is
  // announced by `OnSessionEnded` instead.
  if (RoomMsgGetState(*room_info) == room_state_offline && (kind == session_kind_local || kind == session_kind_remote))
    ShowStopReason(room_info);
}

void CMainDlg::SetRemoteRoomOffline(int kind, const std::wstring& name, const std::wstring& address, int port,
                                    const std::wstring& text) {
  // Session id -1 marks a room without a session. Going through `UpdateRoom` creates a missing row
  // and also refreshes the header if the room is selected.
  CParamBag room;
  RoomMsgPutNewRoomW(room, -1, kind, name, address, static_cast<uint16_t>(port), text, room_state_offline);
  UpdateRoom(&room);
}

void CMainDlg::SetRemoteRoomConnecting(int kind, const std::wstring& name, const std::wstring& address, int port,
                                       const std::wstring& text) {
  // Differs from the offline variant only in the state; the id is still -1, as no session has been
  // assigned to the row here.
  CParamBag room;
  RoomMsgPutNewRoomW(room, -1, kind, name, address, static_cast<uint16_t>(port), text, room_state_connecting);
  UpdateRoom(&room);
}

}  // namespace pls
