// The server options pages (server settings and remote access): loading their bound values from the
// server's configuration, tracking their changes in the shared Apply and Cancel buttons, checking and
// sending the values, and the answers of the commit.
#include <initializer_list>
#include <string>
#include <vector>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/setting_rules.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/range.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_keys.h"

namespace pls {

namespace {

namespace codes = main_codes;

constexpr const wchar_t* apply_button = L"server_options_apply_button";
constexpr const wchar_t* cancel_button = L"server_options_cancel_button";
constexpr const wchar_t* remote_access_check = L"remote_access_enable_remote_access_chek";
constexpr const wchar_t* user_name_edit = L"remote_access_user_name_edit";
constexpr const wchar_t* password_edit = L"remote_access_password_web_interface_edit";
constexpr const wchar_t* retype_edit = L"remote_access_retype_password_web_interface_edit";
constexpr const wchar_t* password_parameter = config_key::wide<config_key::remote_control_password>;

// Answer key 1 of a commit: nothing differed from the snapshot, so nothing went to the server.
constexpr uint32_t commit_unchanged = 20;
constexpr uint32_t commit_sent = 0;
// The core module's key for a request it could not serve.
constexpr int key_failure = 255;
// A message box with an OK button only; it answers nobody.

// The commands that count as an edit of a server options page.
constexpr const wchar_t* clicked_controls[] = {
    L"server_settings_server_listening_chek",
    L"server_settings_run_pelorin_server_consol_on_startup_chek",
    L"server_settings_run_pelorin_server_as_system_service_chek",
    remote_access_check,
    L"remote_access_add_web_interface_button",
    L"remote_access_remove_web_interface_button",
    L"remote_access_replace_web_interface_button",
    L"web_interface_enable_web_interface_chek",
};
constexpr const wchar_t* changed_edits[] = {
    L"server_settings_server_listening_edit",
    L"server_settings_udp_range_min",
    L"server_settings_udp_range_max",
    L"server_settings_tcp_range_min",
    L"server_settings_tcp_range_max",
    L"server_settings_path_edit",
    user_name_edit,
    password_edit,
    L"web_interface_port_edit",
};

bool IsServerOptionsPage(int page) { return page == PAGE_SERVER_SETTINGS || page == PAGE_REMOTE_ACCESS; }

bool IsChecked(CMainDlg& dlg, const wchar_t* name) {
  auto* box = dlg.Find<CButtonTS>(name);
  return box && box->GetCheck();
}

// The command's control among `names`, matched by its window or, without one, by its id.
template <size_t N>
const wchar_t* CommandControl(CMainDlg& dlg, const wchar_t* const (&names)[N], WORD id, HWND control) {
  for (const wchar_t* name : names) {
    IObjectTS* found = dlg.FindChild(name);
    if (!found) continue;
    if (control ? found->GetHwnd() == control : found->GetCtrlId() == id) return name;
  }
  return nullptr;
}

// The text of an answer the core module gave instead of a commit result.
std::wstring FailureMessage(uint32_t code) {
  std::wstring message = L"Error, sdk_result = " + std::to_wstring(static_cast<int32_t>(code)) + L" !";
  const std::wstring prepared = message;
  CMainDlg::GetSdkResultTextId(static_cast<int>(code), message);
  // A code whose text is "nothing to report" still failed here: the values were not sent.
  return message.empty() ? prepared : message;
}

}  // namespace

void CMainDlg::EnableServerOptionsButtons(int enable) {
  for (const wchar_t* name : {apply_button, cancel_button})
    if (IObjectTS* button = FindChild(name)) button->Enable(enable ? TRUE : FALSE);
}

bool CMainDlg::IsServerOptionsApplyEnabled() {
  IObjectTS* button = FindChild(apply_button);
  return button && button->IsVisible() && button->IsEnabled();
}

void CMainDlg::SetNotBusy(int flag) { not_busy_ = flag; }

void CMainDlg::LoadServerOptions(int page) {
  // Leaving a refused commit's synchronizing state shows the page again: the user's values and their
  // marks stay so that they can be corrected.
  if (hold_server_values_) return;
  ClearInvalidMarks();

  CParamBag request(REQ_GET_SERVER_CONFIG);
  int next_key = 1;
  if (const std::wstring bar = GetPageBarName(page); !bar.empty()) CollectPageParams(bar, request, next_key, false);
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_SERVER_CONFIG, &request);

  SetNotBusy(0);
  for (int key = 1;; key += 2) {
    const CParamValue name = request.Get(key);
    const CParamValue value = request.Get(key + 1);
    if (name.GetKey() == -1 || value.GetKey() == -1) break;
    const std::wstring parameter = name.GetWString();
    if (parameter == password_parameter) {
      // The server never sends a stored password back: both edits start empty, and an empty password
      // leaves the stored one as it is.
      if (auto* retype = Find<CEditTS>(retype_edit)) retype->SetText(L"");
    }
    for (const auto& [control, bound] : bindings_) {
      if (bound != parameter) continue;
      if (auto* target = dynamic_cast<ISettingsParamTS*>(FindChild(control))) target->SetValue(value.GetWString(), 0);
      break;
    }
  }

  auto* autorun = Find<ISettingsParamTS>(L"server_settings_run_pelorin_server_consol_on_startup_chek");
  if (autorun) autorun->SetValue(engine_ && engine_->IsAutorunEnabled() ? L"on" : L"off", 0);
  ResetRunAsServiceBox();

  if (page == PAGE_SERVER_SETTINGS) ApplyServerSettingsStates();
  if (page == PAGE_REMOTE_ACCESS) ApplyRemoteAccessStates();
  remote_access_loaded_on_ = IsChecked(*this, remote_access_check);
  password_typed_ = false;

  EnableServerOptionsButtons(0);
  // A load while the window waits for the server keeps the page's changes from counting until it ends.
  SetNotBusy(IsSynchronizingPage(current_page_) ? 0 : 1);
}

void CMainDlg::TrackServerOptionsCommand(WORD code, WORD id, HWND control) {
  if (!not_busy_) return;
  const wchar_t* name = nullptr;
  if (code == BN_CLICKED) {
    name = CommandControl(*this, clicked_controls, id, control);
  } else if (code == EN_CHANGE) {
    name = CommandControl(*this, changed_edits, id, control);
    if (name && std::wstring_view(name) == password_edit) password_typed_ = true;
  }
  if (name) EnableServerOptionsButtons(1);
}

bool CMainDlg::RemoteAccessPasswordMissing() {
  auto* password = Find<CEditTS>(password_edit);
  // An empty password keeps the stored one; it is missing only when remote access is switched on now or
  // the user typed into the field.
  return password && password->GetText().empty() && (!remote_access_loaded_on_ || password_typed_);
}

bool CMainDlg::CheckRemoteAccessValues() {
  if (!IsChecked(*this, remote_access_check)) return true;
  std::vector<std::wstring> invalid;
  std::wstring message;
  const auto fail = [&](std::initializer_list<const wchar_t*> controls, const wchar_t* text_id) {
    for (const wchar_t* c : controls) invalid.emplace_back(c);
    if (message.empty()) message = text_id;
  };
  if (auto* user = Find<CEditTS>(user_name_edit); user && user->GetText().empty())
    fail({user_name_edit}, L"error_username_must_be_filled");
  auto* password = Find<CEditTS>(password_edit);
  auto* retype = Find<CEditTS>(retype_edit);
  if (password && retype) {
    if (RemoteAccessPasswordMissing()) fail({password_edit}, L"error_passwords_must_be_filled");
    if (password->GetText() != retype->GetText())
      fail({password_edit, retype_edit}, L"error_two_passwords_do_not_mach");
  }
  if (invalid.empty()) return true;

  if (IObjectTS* first = FindChild(invalid.front()); first && first->GetHwnd()) ::SetFocus(first->GetHwnd());
  MarkInvalidControls(invalid);
  EnableServerOptionsButtons(1);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  ShowMarkedFieldsError(message);
  return false;
}

void CMainDlg::ApplyServerOptions(int page) {
  const HWND focus = FocusToKeep();
  EnableServerOptionsButtons(0);
  ClearInvalidMarks();
  CParamBag request(REQ_SET_SERVER_CONFIG);
  const std::wstring bar = GetPageBarName(page);
  if (!bar.empty() && FindChild(bar)) {
    if (page == PAGE_REMOTE_ACCESS && !CheckRemoteAccessValues()) return;
    int next_key = 1;
    CollectPageParams(bar, request, next_key, true);
  }
  if (engine_) engine_->SendMessage(bus_core_request, REQ_SET_SERVER_CONFIG, &request);

  const bool refused = request.Get(key_failure).GetKey() != -1;
  const uint32_t result = refused ? request.Get(key_failure).GetUInt() : request.Get(1).GetUInt();
  if (!refused && result == commit_sent) {
    // The server's answer comes as 3166 or 3167; the start-up options wait for it.
    startup_options_waiting_ = page == PAGE_SERVER_SETTINGS;
    KeepFocusForApply(page, focus);
    SetSynchronizing(1, 0);
    return;
  }
  if (!refused && result == commit_unchanged) {
    KeepFocusForApply(page, focus);
    if (ApplyStartupOptions(page)) return;
    if (!ContinuePendingSelection()) SetSynchronizing(0, 1);
    return;
  }
  // Nothing reached the server and no notification will follow: the page stays as it is, to be applied
  // again.
  pending_selection_.Clear();
  EnableServerOptionsButtons(1);
  if (engine_)
    engine_->ShowDialog(dialog_codes::type_error, dialog_codes::automatic_id, m_hWnd, Text(FailureMessage(result)));
}

void CMainDlg::ShowNotInEffect(CParamBag* bag, bool among_refusals) {
  // Stored, but not in effect (a web port another program holds): the server's text says why and by whom.
  // Beside refusals, only the entries so marked are such values.
  std::wstring not_in_effect;
  if (bag)
    for (const auto& [key, value] : bag->Values()) {
      if (key < 1) continue;
      const CParamBag notice = value.GetBag();
      if (!among_refusals || notice.Get(not_in_effect_key).GetUInt() != 0)
        not_in_effect += L"\n" + notice.Get(2).GetWString();
    }
  if (!not_in_effect.empty() && engine_)
    engine_->ShowDialog(dialog_codes::type_warning, dialog_codes::automatic_id, m_hWnd,
                        Text(L"warning_not_in_effect") + not_in_effect);
}

void CMainDlg::OnServerConfigCommitted(CParamBag* bag) {
  ShowNotInEffect(bag, false);
  const bool startup = startup_options_waiting_;
  startup_options_waiting_ = false;
  // The boxes still hold what the user chose; leaving the synchronizing state reloads the page.
  if (startup && ApplyStartupOptions(PAGE_SERVER_SETTINGS)) {
    hold_server_values_ = true;
    SetSynchronizing(0, 1);
    hold_server_values_ = false;
    return;
  }
  if (!ContinuePendingSelection()) SetSynchronizing(0, 1);
}

void CMainDlg::OnServerConfigRejected(CParamBag* bag) {
  startup_options_waiting_ = false;
  pending_selection_.Clear();
  // Back on the page first: showing it again would otherwise reload the values and drop the marks.
  hold_server_values_ = true;
  SetSynchronizing(0, 1);
  hold_server_values_ = false;

  std::vector<std::wstring> invalid;
  // The server's own texts are not shown: they name configuration keys, not what the user sees. Where its
  // code says the value broke the rule, the rule is told.
  std::wstring message = L"error_params";
  if (bag) {
    for (const auto& [key, value] : bag->Values()) {
      if (key < 1) continue;
      const CParamBag refusal = value.GetBag();
      if (refusal.Get(not_in_effect_key).GetUInt() != 0) continue;
      const std::wstring parameter = refusal.Get(1).GetWString();
      for (const auto& [control, bound] : bindings_) {
        if (bound != parameter) continue;
        IObjectTS* found = FindChild(control);
        if (!found) continue;
        invalid.push_back(control);
        if (refusal.Get(refusal_code_key).GetUInt() == control_refusal::breaks_rule && dynamic_cast<CRangeTS*>(found))
          message = L"error_port_range_span";
      }
    }
  }
  if (!invalid.empty()) MarkInvalidControls(invalid);
  EnableServerOptionsButtons(1);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  // The rest of the commit was stored: what of it is not in effect is told as for a commit without refusals.
  ShowNotInEffect(bag, true);
  ShowMarkedFieldsError(message);
}

LRESULT CMainDlg::OnServerOptionsApply(WORD, WORD, HWND, BOOL&) {
  const int page = GetCurrentPage();
  if (IsServerOptionsPage(page)) ApplyServerOptions(page);
  return 0;
}

LRESULT CMainDlg::OnServerOptionsCancel(WORD, WORD, HWND, BOOL&) {
  const int page = GetCurrentPage();
  if (IsServerOptionsPage(page)) LoadServerOptions(page);
  return 0;
}

}  // namespace pls
