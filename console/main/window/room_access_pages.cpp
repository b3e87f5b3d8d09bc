// The common and room-access settings pages: the checks made before applying them, the password and port
// controls that follow their check boxes, and the warning before a first remote-access password.
#include <initializer_list>
#include <string>
#include <vector>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_page_names.h"
#include "console/main/window/setting_rules.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/control_wnd.h"
#include "server/rooms/config_keys.h"

namespace pls {

namespace {

namespace codes = main_codes;
namespace rn = room_names;

// Empty stands both for an empty field and for a control the page lacks, so in CheckAccessPage a
// password pair missing altogether compares as equal.
std::wstring ValueOf(CMainDlg& dlg, const wchar_t* name) {
  auto* control = dynamic_cast<ISettingsParamTS*>(dlg.FindChild(name));
  return control ? control->GetValue() : std::wstring();
}

// Enabled and checked: a disabled box counts as off.
bool IsOn(CMainDlg& dlg, const wchar_t* name) {
  auto* box = dlg.Find<CButtonTS>(name);
  return box && box->IsEnabled() && box->GetCheck();
}

// The fields among `names` that are sent (shown and enabled) with a value their setting's rule refuses.
std::vector<std::wstring> FieldsBreakingRules(CMainDlg& dlg, std::initializer_list<const wchar_t*> names) {
  // Names are tested in the order given, so the marks and the lines of the error box follow that
  // order.
  std::vector<std::wstring> refused;
  for (const wchar_t* name : names) {
    IObjectTS* field = dlg.FindChild(name);
    auto* value = dynamic_cast<ISettingsParamTS*>(field);
    // The cast of a missing field gives null, so the first test also guards the two calls on field
    // after it.
    if (!value || !field->IsVisible() || !field->IsEnabled()) continue;
    // The rule belongs to the parameter the field is bound to, not to the control's name, and it
    // gets the text as typed.
    if (!KeepsSettingRule(dlg.BoundParameter(name), value->GetValue())) refused.emplace_back(name);
  }
  return refused;
}

// The rule texts of the refused fields, one each.
std::vector<std::wstring> RuleTexts(CMainDlg& dlg, const std::vector<std::wstring>& fields) {
  std::vector<std::wstring> parameters;
  for (const std::wstring& field : fields) parameters.push_back(dlg.BoundParameter(field));
  return RefusalTextIds(parameters, false);
}

}  // namespace

// Every field the page refuses is marked in the one check, so that one Apply tells all that is wrong.
void CMainDlg::RefusePage(const std::vector<std::wstring>& refused, const std::vector<std::wstring>& text_ids) {
  MarkInvalidControls(refused);
  FocusFirstMark();
  RepaintMarks();
  // The refused values are still unsent, so the page stays modified and Apply stays enabled for
  // the next try.
  SetSettingsModified(true);
  ShowMarkedFieldsError(text_ids);
}

// True lets the page be applied. False means that the fields are already marked and the error box
// is shown, so nothing is left to report.
bool CMainDlg::CheckCommonPage() {
  const std::vector<std::wstring> refused =
      FieldsBreakingRules(*this, {rn::max_users, rn::block_mic, rn::punish_expire});
  if (refused.empty()) return true;
  RefusePage(refused, RuleTexts(*this, refused));
  return false;
}

// Mismatched passwords and a refused port are gathered into one list before anything is shown.
// Disabled room password edits must be emptied before the pairs are compared, or leftovers such as
// "one" and "two" would refuse a page that does not send them.
bool CMainDlg::CheckAccessPage() {
  // A disabled room password edit is not sent: what it holds cannot differ from anything.
  for (const wchar_t* name : {rn::room_password, rn::room_retype}) {
    IObjectTS* edit = FindChild(name);
    if (auto* value = dynamic_cast<ISettingsParamTS*>(edit); value && !edit->IsEnabled()) value->SetValue(L"", 2);
  }
  const std::pair<const wchar_t*, const wchar_t*> pairs[] = {{rn::room_password, rn::room_retype},
                                                             {rn::owners_password, rn::owners_retype},
                                                             {rn::remote_password, rn::remote_retype}};
  std::vector<std::wstring> refused;
  for (const auto& [first, second] : pairs) {
    // Two empty edits are equal, which is how a password left untouched passes.
    if (ValueOf(*this, first) == ValueOf(*this, second)) continue;
    refused.push_back(first);
    refused.push_back(second);
  }
  std::vector<std::wstring> texts;
  // The text is added once however many pairs differ: two bad pairs mark four fields but give one
  // line.
  if (!refused.empty()) texts.emplace_back(L"error_two_passwords_do_not_mach");
  // A port edit disabled by its override box is skipped here, so a port of 1 refuses nothing while
  // the override is off.
  const std::vector<std::wstring> port = FieldsBreakingRules(*this, {rn::port_edit});
  if (!port.empty()) {
    refused.insert(refused.end(), port.begin(), port.end());
    const std::vector<std::wstring> rule = RuleTexts(*this, port);
    texts.insert(texts.end(), rule.begin(), rule.end());
  }
  if (refused.empty()) return true;
  RefusePage(refused, texts);
  return false;
}

bool CMainDlg::ConfirmRemoteAccessPassword() {
  const std::wstring typed = ValueOf(*this, rn::remote_password);
  // No warning is due when nothing was typed, when this window already holds a password, or when
  // the server is known to keep one.
  if (typed.empty() || !remote_access_password_.empty() || remote_access_password_stored_) return true;
  const wchar_t* const remote_control = config_key::wide<config_key::remote_control_enabled>;
  const wchar_t* const web_interface = config_key::wide<config_key::web_interface_enabled>;
  // The same bag carries question and answer. It goes out with the two names under keys 1 and 2
  // and is then read as pairs: a name under an odd key, its value under the next even one.
  CParamBag query(REQ_GET_SERVER_CONFIG);
  query.Set(CParamValue(1, remote_control));
  query.Set(CParamValue(2, web_interface));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_SERVER_CONFIG, &query);
  // A missing key reads back as -1 and ends the walk. With names under 1 and 3, the values come
  // from 2 and 4.
  for (int key = 1; query.Get(key).GetKey() != -1; key += 2) {
    const std::wstring name = query.Get(key).GetWString();
    // One of the two features being on is enough to skip the warning.
    if ((name == remote_control || name == web_interface) && query.Get(key + 1).GetWString() == L"on") return true;
  }
  // Warned once: closing the box applies the page again, and then this step passes.
  remote_access_password_ = typed;
  // Nothing was sent yet, so the page must stay modified to be applied again.
  SetSettingsModified(true);
  if (engine_)
    engine_->ShowDialog(dialog_codes::type_warning, main_codes::sd_settings_warning, m_hWnd, Text(L"sm_warning2_text"));
  return false;
}

void CMainDlg::UpdateRoomPasswordControls(bool toggle) {
  // A click reaches the window before the box changes its state.
  bool on = IsOn(*this, rn::protected_check);
  // An unchecked box being clicked still reads as off here; flipping it gives the state the box is
  // about to have, so the edits are enabled in the same click. Callers outside a click pass false.
  if (toggle) on = !on;
  for (const wchar_t* name : {rn::room_password, rn::room_retype})
    if (IObjectTS* edit = FindChild(name)) edit->Enable(on ? TRUE : FALSE);
  for (const wchar_t* name : {rn::room_strength_images, rn::room_strength_text})
    if (IObjectTS* part = FindChild(name)) part->Show(on ? TRUE : FALSE);
  // The strength parts are hidden while protection is off, so they are worked out only when they
  // have just been shown.
  if (on) UpdatePasswordStrength(rn::room_password, rn::room_strength_images, rn::room_strength_text, nullptr, true);
}

// Follows the same rule as the room password: the state is flipped only when called from the click
// itself.
void CMainDlg::UpdateRoomPortControls(bool toggle) {
  bool on = IsOn(*this, rn::override_check);
  if (toggle) on = !on;
  if (IObjectTS* edit = FindChild(rn::port_edit)) edit->Enable(on ? TRUE : FALSE);
}

LRESULT CMainDlg::OnPasswordProtectedCheck(WORD code, WORD, HWND, BOOL& handled) {
  // Left unhandled so that the box still gets the click and changes its own state.
  handled = FALSE;
  if (code != BN_CLICKED) return 0;
  UpdateRoomPasswordControls(true);
  // The strength parts may have just appeared or gone, so the bar around them is laid out again.
  if (auto* bar = Find<IContainerTS>(L"settings_general_password_protect_bar")) bar->Relayout();
  return 0;
}

LRESULT CMainDlg::OnOverrideRoomPortCheck(WORD code, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  if (code != BN_CLICKED) return 0;
  UpdateRoomPortControls(true);
  if (auto* bar = Find<IContainerTS>(L"settings_general_password_protect_bar")) bar->Relayout();
  return 0;
}

// Left unhandled like the clicks; the strength is worked out again at each change, whatever the
// notification code.
LRESULT CMainDlg::OnRoomPasswordChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdatePasswordStrength(rn::room_password, rn::room_strength_images, rn::room_strength_text, GetSettingsBar(), false);
  return 0;
}

LRESULT CMainDlg::OnOwnersPasswordChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdatePasswordStrength(rn::owners_password, rn::owners_strength_images, rn::owners_strength_text, GetSettingsBar(),
                         false);
  return 0;
}

LRESULT CMainDlg::OnRemoteAccessPasswordChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdatePasswordStrength(rn::remote_password, rn::remote_strength_images, rn::remote_strength_text, GetSettingsBar(),
                         false);
  return 0;
}

}  // namespace pls
