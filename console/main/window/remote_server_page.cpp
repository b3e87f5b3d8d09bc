// The manage-remote-server page: connecting to the local server or to a remote one by address, login and
// password, disconnecting and cancelling, the retry of a refused local open on timer 1, and the remote
// servers the core module has saved, offered in the address combo and filled into the fields.
#include <cwctype>
#include <memory>
#include <string>

#include "console/client/sdk_codes.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_address.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "engine/logger.h"
#include "server/console_link/link_holder.h"

namespace pls {

namespace {

namespace codes = main_codes;

// These strings are the keys that Find and FindChild look controls up by, and the page's tests
// repeat them. They have to keep this exact spelling, "chek" included, or a lookup misses the
// control and the code here skips it.
constexpr const wchar_t* address_combo = L"manage_remote_server_fill_data_server_address_edit";
constexpr const wchar_t* login_edit = L"manage_remote_server_fill_data_login_edit";
constexpr const wchar_t* password_edit = L"manage_remote_server_fill_data_password_edit";
constexpr const wchar_t* save_session_check = L"manage_remote_server_fill_data_save_session_chek";
constexpr const wchar_t* local_connect_button = L"manage_remote_server_fill_data_local_pelorin_server_connect_button";
constexpr const wchar_t* remote_connect_button = L"manage_remote_server_fill_data_remote_pelorin_server_connect_button";
constexpr const wchar_t* fill_data_bar = L"manage_remote_server_fill_data_bar";

// Marks the session name of a saved remote server. What follows it is the display name:
// "$_rfc_srv:6005" stands for "srv:6005".
constexpr const wchar_t* saved_remote_prefix = L"$_rfc_";
constexpr const wchar_t* question_shut_down = L"sd_shut_down_local_server";
constexpr const wchar_t* question_remote_disconnect = L"sd_question_server_disconnect";

// Counts the retries after the first refused open, so a local connect makes at most 1 + 5 = 6
// requests before the error is shown.
constexpr int max_local_retries = 5;
constexpr const wchar_t* connect_local_text = L"connect_local_server_text";
constexpr const wchar_t* no_server_text = L"error_sdk_failed";

// Compares character by character after lowering both sides, so the lengths have to match first.
// towlower follows the current C locale.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// The text after the saved remote session's prefix (matched ignoring case), or nothing without it.
bool StripRemotePrefix(const std::wstring& name, std::wstring& rest) {
  // When the prefix is missing, rest is left as it was. A name that is the bare prefix still
  // counts as a match and gives an empty rest.
  const std::wstring prefix = saved_remote_prefix;
  if (name.size() < prefix.size() || !EqualNoCase(name.substr(0, prefix.size()), prefix)) return false;
  rest = name.substr(prefix.size());
  return true;
}

// A null window, an empty text and a failed read all come back as an empty string, so callers need
// no error path of their own.
std::wstring WindowText(HWND window) {
  if (!window) return {};
  const int n = ::GetWindowTextLengthW(window);
  if (n <= 0) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  // The size passed counts the terminating null, hence n + 1, while the returned count leaves it
  // out. The resize below therefore drops the terminator and any tail the call did not fill.
  const int got = ::GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

int ComboCount(CComboBoxTS& combo) { return static_cast<int>(::SendMessageW(combo.GetHwnd(), CB_GETCOUNT, 0, 0)); }

// CB_GETLBTEXTLEN answers -1 for an index outside the list, so the n <= 0 test covers a bad index
// as well as an empty entry. The buffer has one character more because CB_GETLBTEXT writes the
// terminating null too.
std::wstring ComboEntry(CComboBoxTS& combo, int index) {
  const auto n = static_cast<int>(::SendMessageW(combo.GetHwnd(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
  if (n <= 0) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  ::SendMessageW(combo.GetHwnd(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// A missing edit reads as empty text, which ReadRemoteServerFields takes as a field not filled in.
std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

void SetEditText(CMainDlg& dlg, const wchar_t* name, const std::wstring& text) {
  if (auto* edit = dlg.Find<CEditTS>(name)) edit->SetText(text.c_str());
}

void EnableNamed(CMainDlg& dlg, const wchar_t* name, bool enable) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(enable ? TRUE : FALSE);
}

}  // namespace

// ---- Opening and closing sessions ----

void CMainDlg::OpenServerSession() {
  // Both connect buttons go off before the request is sent, so a second click cannot start another
  // open while this one is being answered.
  EnableNamed(*this, local_connect_button, false);
  EnableNamed(*this, remote_connect_button, false);
  // One bag serves both ways: keys 1 to 6 carry the connection out, and the core's result is read
  // back from the same bag under key_sdk_result after SendMessage returns.
  CParamBag request(REQ_OPEN_SESSION);
  request.Set(CParamValue(1, static_cast<uint8_t>(connection_.save_password ? 1 : 0)));
  request.Set(CParamValue(2, static_cast<uint8_t>(connection_.kind)));
  request.Set(CParamValue(3, connection_.address));
  request.Set(CParamValue(4, connection_.port));
  request.Set(CParamValue(5, connection_.login));
  request.Set(CParamValue(6, connection_.password));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_OPEN_SESSION, &request);
  const uint32_t result = request.Get(codes::key_sdk_result).GetUInt();
  // The session is on its way.
  if (result == codes::sdk_ok || result == codes::sdk_pending) return;
  if (connection_.kind == session_kind_local) {
    // The local server may still be starting: a refused open is tried again a few times.
    if (reconnect_local_ && retries_ < max_local_retries && result != codes::sdk_local_untrusted) {
      // Counted before the timer is set. Refusals one to five find retries_ at 0 to 4 and arm it
      // again; the sixth finds 5 and falls through to the error. A result of sdk_local_untrusted
      // skips the retries altogether.
      ++retries_;
      if (m_hWnd) ::SetTimer(m_hWnd, codes::timer_local_retry, codes::retry_interval_ms, nullptr);
      return;
    }
    // The page keeps its one line; the log says which link was tried and how to try again, since a server
    // may run on a link of another name.
    if (result == static_cast<uint32_t>(client::sdk_failed))
      LOG(LOG_MAIN,
          "Console: no server holds the local console link (%s): the console stops trying, and the Connection "
          "page says \"%s\". Once a server runs on that link, \"%s\" tries again",
          link_namespace_text().c_str(), utf8_from_wide(Text(no_server_text)).c_str(),
          utf8_from_wide(Text(connect_local_text)).c_str());
    // The retry state is cleared before the error is shown, which ends the cycle. The next press
    // of the local connect button starts a new one from zero.
    SetReconnect(0, 0);
    ShowSdkError(1, &request);
  } else if (connection_.kind == session_kind_remote) {
    // A remote open gets no retry: the first refusal goes straight to the page.
    SetReconnect(0, 0);
    ShowSdkError(1, &request);
  }
}

// Other timer ids are handed on by clearing handled. The retry timer is killed on its first tick,
// so each refused open sets it anew and two retries cannot pile up.
LRESULT CMainDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != codes::timer_local_retry) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(m_hWnd, codes::timer_local_retry);
  // A session may have opened between the refusal and this tick; a retry would then overwrite its
  // record in connection_.
  if (connection_.HasSession()) return 0;
  connection_.SetLocal();
  OpenServerSession();
  return 0;
}

// Ignored while a session exists, because SetLocal would replace the record of that session.
LRESULT CMainDlg::OnLocalConnect(WORD, WORD, HWND, BOOL&) {
  if (connection_.HasSession() || !engine_) return 0;
  connection_.SetLocal();
  // Set before the server is started, so that a refusal inside OpenServerSession already finds
  // retrying allowed and the count at zero.
  SetReconnect(1, 0);
  const server_start started = engine_->StartServer();
  if (started == server_start::started) {
    OpenServerSession();
    return 0;
  }
  // No session is tried without a server to reach: the page says why.
  SetPageState(PAGE_MANAGE_REMOTE_SERVER,
               started == server_start::not_found ? L"error_server_program_not_found" : L"error_server_not_started",
               false);
  // The state set above is stored for the page in any case; the page is shown again just when it
  // is the current one, so the user is not pulled away from another.
  if (GetCurrentPage() == PAGE_MANAGE_REMOTE_SERVER) ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  return 0;
}

// Asks and returns; nothing is shut down here. The dialog id sd_shut_down_local_server tells which
// question an answer belongs to.
LRESULT CMainDlg::OnLocalDisconnect(WORD, WORD, HWND, BOOL&) {
  if (engine_)
    engine_->ShowDialog(dialog_codes::type_question_cancel, main_codes::sd_shut_down_local_server, m_hWnd,
                        Text(question_shut_down));
  return 0;
}

LRESULT CMainDlg::OnRemoteConnect(WORD, WORD, HWND, BOOL&) {
  // The session test has to come first: ReadRemoteServerFields clears connection_, which would
  // wipe the record of an open session.
  if (!connection_.HasSession() && ReadRemoteServerFields()) OpenServerSession();
  return 0;
}

LRESULT CMainDlg::OnRemoteDisconnect(WORD, WORD, HWND, BOOL&) {
  if (!engine_ || !connection_.HasSession()) return 0;
  // Asked as a room's disconnect is; the answer ends this session only, not one opened meanwhile.
  DialogItemRecord session;
  // The id travels with the question and comes back as field 1 of the attached bag, where
  // OnRemoteDisconnectAnswer compares it with the session open by then.
  session.number = connection_.session_id;
  session.text = connection_.address;
  engine_->ShowDialogWithItem(dialog_codes::type_question, main_codes::sd_disconnect_remote_server, m_hWnd,
                              FormatWide(Text(question_remote_disconnect), connection_.address), session);
  return 0;
}

void CMainDlg::OnRemoteDisconnectAnswer(int answer, const CParamBag& attached) {
  if (answer != main_codes::answer_yes || !connection_.HasSession()) return;
  // If the question was asked for session 9 and session 10 is open when "Yes" arrives, the ids
  // differ and session 10 stays open.
  if (attached.Get(1).GetInt() != connection_.session_id) return;
  DisconnectServer();
}

LRESULT CMainDlg::OnConnectingCancel(WORD, WORD, HWND, BOOL&) {
  // Retrying is switched off and the timer killed before anything else, so a pending tick cannot
  // start a new open after the user has cancelled.
  SetReconnect(0, 0);
  if (m_hWnd) ::KillTimer(m_hWnd, codes::timer_local_retry);
  if (connection_.HasSession()) {
    if (engine_) engine_->CloseSession(connection_.session_id);
  } else {
    // Without a session there is nothing to close, so the page itself leaves its connecting state
    // here.
    SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, false);
    ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  }
  return 0;
}

// ---- The remote server's fields ----

bool CMainDlg::ReadRemoteServerFields() {
  // Cleared up front, so a refusal further down leaves no half-filled connection behind. Callers
  // must make sure that no session is open.
  connection_.Clear();
  auto* save = Find<CButtonTS>(save_session_check);
  const bool save_session = save && save->GetCheck();
  auto* combo = Find<CComboBoxTS>(address_combo);
  // Reads the text in the combo's edit part, typed or chosen. A missing port or port 0 becomes
  // 6005, so "h" and "h:0" both give host "h" with port 6005.
  const std::optional<RoomAddress> address = ParseRoomAddress(combo ? WindowText(combo->GetHwnd()) : L"");
  if (!address) return false;
  const std::wstring login = EditText(*this, login_edit);
  const std::wstring password = EditText(*this, password_edit);
  if (login.empty() || password.empty()) return false;
  connection_.SetRemote(address->host, address->port, login, password, save_session);
  return true;
}

void CMainDlg::UpdateRemoteConnectButton(bool relayout) {
  auto* button = Find<CButtonTS>(remote_connect_button);
  // Taken before Enable changes it, so the end of the method can tell whether the state really
  // changed.
  const bool was_enabled = button && button->IsEnabled();
  // The same rule as the connect step, so the button never offers what the step refuses: nothing while a
  // session is open or opening (the open session has to be closed first).
  auto* combo = Find<CComboBoxTS>(address_combo);
  bool valid = combo && ParseRoomAddress(WindowText(combo->GetHwnd())).has_value() && !connection_.HasSession() &&
               !GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy();
  // A missing edit does not count against the fields.
  auto* login = Find<CEditTS>(login_edit);
  auto* password = Find<CEditTS>(password_edit);
  if (login && login->GetText().empty()) valid = false;
  if (password && password->GetText().empty()) valid = false;
  if (!button) return;
  button->Enable(valid ? TRUE : FALSE);
  // The bar is laid out again just when the button's state flips, so typing within a valid address
  // does not cause a layout at each key.
  if (relayout && valid != was_enabled)
    if (auto* bar = Find<IContainerTS>(fill_data_bar)) bar->Relayout();
}

LRESULT CMainDlg::OnRemoteFieldChanged(WORD, WORD, HWND, BOOL&) {
  UpdateRemoteConnectButton(true);
  return 0;
}

// ---- Saved servers ----

const CServerConnection* CMainDlg::FindSavedServer(const std::wstring& display_name) const {
  // The names are compared one by one because the lookup ignores case: "SRV:6005" finds
  // "Srv:6005". The pointer returned leads into saved_servers_ and is good until that entry is
  // removed.
  for (const auto& [name, record] : saved_servers_)
    if (EqualNoCase(name, display_name)) return &record;
  return nullptr;
}

// Emptying a combo with CB_RESETCONTENT clears its edit text along with the list, so a typed
// address is lost here and has to be set again afterwards.
void CMainDlg::FillSavedServerCombo() {
  auto* combo = Find<CComboBoxTS>(address_combo);
  if (!combo || !combo->GetHwnd()) return;
  ::SendMessageW(combo->GetHwnd(), CB_RESETCONTENT, 0, 0);
  for (const auto& entry : saved_servers_) combo->AddString(entry.first.c_str());
}

void CMainDlg::FillRemoteServerFields() { FillRemoteServerFields(CServerConnection(connection_)); }

void CMainDlg::FillRemoteServerFields(const CServerConnection& given) {
  // A local copy, because a saved record may take its place below; neither the caller's record nor
  // connection_ is changed.
  CServerConnection record = given;
  auto* combo = Find<CComboBoxTS>(address_combo);
  // With an empty list the address text is left alone, and just the login, password and check box
  // are filled.
  if (combo && combo->GetHwnd() && ComboCount(*combo) > 0) {
    // A record without an address falls back to the first entry of the list. Otherwise host "srv"
    // and port 6005 give "srv:6005", the form the saved names have.
    const std::wstring text = record.address.empty()
                                  ? ComboEntry(*combo, 0)
                                  : record.address + L":" + std::to_wstring(static_cast<unsigned>(record.port));
    ::SetWindowTextW(combo->GetHwnd(), text.c_str());
    // A saved server's record replaces the given one, so its stored login and password fill the
    // fields even if the caller passed none.
    if (const CServerConnection* saved = FindSavedServer(text)) record = *saved;
  }
  // Without save_password both edits are emptied, so what belonged to the server shown before does
  // not stay beside the new address.
  SetEditText(*this, login_edit, record.save_password ? record.login : std::wstring());
  SetEditText(*this, password_edit, record.save_password ? record.password : std::wstring());
  if (auto* save = Find<CButtonTS>(save_session_check)) save->SetCheck(record.save_password ? TRUE : FALSE);
}

LRESULT CMainDlg::OnSavedServerSelected(WORD, WORD, HWND, BOOL&) {
  auto* combo = Find<CComboBoxTS>(address_combo);
  if (combo && combo->GetHwnd()) {
    const auto selected = static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected. The entry is read from the list by index
    // because the combo's edit part may still hold the old text while the selection change is
    // being reported.
    if (selected >= 0)
      if (const CServerConnection* saved = FindSavedServer(ComboEntry(*combo, selected)))
        FillRemoteServerFields(CServerConnection(*saved));
  }
  // Runs whether or not a record was found, since filling the fields may have emptied the login or
  // password that the button depends on.
  UpdateRemoteConnectButton(true);
  return 0;
}

// A name without the remote prefix, such as the local session's, gives an empty string.
std::wstring CMainDlg::GetSavedServerName(const std::wstring& session_name) {
  std::wstring rest;
  return StripRemotePrefix(session_name, rest) ? rest : std::wstring();
}

std::wstring CMainDlg::GetSessionHost(const std::wstring& session_name) {
  std::wstring rest;
  if (!StripRemotePrefix(session_name, rest)) return {};
  // The host is everything before the last colon that one to five digits follow to the end.
  const size_t colon = rest.rfind(L':');
  if (colon == std::wstring::npos) return {};
  // For "srv:6005" this is 8 - 3 - 1 = 4 digits. "srv:" gives 0 and "srv:123456" gives 6, and both
  // are refused.
  const size_t digits = rest.size() - colon - 1;
  if (digits < 1 || digits > 5) return {};
  for (size_t i = colon + 1; i < rest.size(); ++i)
    if (rest[i] < L'0' || rest[i] > L'9') return {};
  // Searching from the end keeps earlier colons in the host: "a:b:12" gives "a:b". For ":6005" the
  // host is empty, the same answer as for a name that does not fit.
  return rest.substr(0, colon);
}

void CMainDlg::RemoveSavedSession(const std::wstring& entry) {
  CParamBag request(REQ_REMOVE_SAVED_SESSION);
  request.Set(CParamValue(1, entry));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_REMOVE_SAVED_SESSION, &request);
  // The window's own list forgets it too, so the combo does not offer it again.
  for (auto it = saved_servers_.begin(); it != saved_servers_.end(); ++it) {
    // Compared without case, as FindSavedServer does. The loop has to stop after the erase,
    // because the iterator is no longer valid then.
    if (EqualNoCase(it->first, entry)) {
      saved_servers_.erase(it);
      break;
    }
  }
}

// The buffer must have been allocated with new wchar_t[], since the unique_ptr releases it with
// delete[]. A null lParam removes nothing.
LRESULT CMainDlg::OnSavedEntryDeleted(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The combo hands the entry's text over; it is ours to free.
  std::unique_ptr<wchar_t[]> text(reinterpret_cast<wchar_t*>(lParam));
  if (text) RemoveSavedSession(text.get());
  return 0;
}

}  // namespace pls
