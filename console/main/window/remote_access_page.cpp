// The remote access page (server options page 3): the states of its controls after a load, its two
// switches, the list of addresses allowed to connect and the certificate button. Its values are loaded
// and applied with the other server options; the address list lives only in the list view until then.
#include <cwctype>
#include <optional>
#include <string>

#include "console/core/server_data_bags.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/list_texts.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/text.h"
#include "engine/config_file.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/profile_files.h"

namespace pls {

namespace {

using namespace list_pages;

constexpr const wchar_t* remote_check = L"remote_access_enable_remote_access_chek";
constexpr const wchar_t* login_controls[] = {
    L"remote_access_user_name_static",
    L"remote_access_user_name_edit",
    L"remote_access_password_web_interface_static",
    L"remote_access_password_web_interface_edit",
    L"remote_access_retype_password_web_interface_static",
    L"remote_access_retype_password_web_interface_edit",
};
constexpr const wchar_t* address_list = L"remote_access_allow_ip_list_list";
constexpr const wchar_t* address_field = L"remote_access_ip_address_web_interface_ipaddress";
constexpr const wchar_t* add_button = L"remote_access_add_web_interface_button";
constexpr const wchar_t* remove_button = L"remote_access_remove_web_interface_button";
constexpr const wchar_t* replace_button = L"remote_access_replace_web_interface_button";
constexpr const wchar_t* valid_text = L"remote_access_result_green_static";
constexpr const wchar_t* invalid_text = L"remote_access_result_red_static";
constexpr const wchar_t* certificate_button = L"remote_access_generate_certificate_button";
constexpr const wchar_t* web_bar = L"web_interface_bar";
constexpr const wchar_t* web_check = L"web_interface_enable_web_interface_chek";
constexpr const wchar_t* web_port_static = L"web_interface_port_static";
constexpr const wchar_t* web_port_edit = L"web_interface_port_edit";
constexpr const wchar_t* web_guidance = L"web_interface_result_gray_static";

// The server state's web listener, TLS state and flags (the core module's bag of the server state).
namespace state_key = server_state_key;

// A name or an IPv4 address of this computer's loopback.
bool IsLoopbackHost(const std::wstring& host_name) {
  std::wstring lower = host_name;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (lower == L"localhost") return true;
  constexpr uint32_t loopback_net = 127;
  return (ParseIPv4Text(host_name) >> 24) == loopback_net;
}

void ShowControl(CMainDlg& dlg, const wchar_t* name, bool show) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Show(show ? TRUE : FALSE);
}

void EnableLogin(CMainDlg& dlg, bool enable) {
  for (const wchar_t* name : login_controls) EnableControl(dlg, name, enable);
}

void EnableWebPort(CMainDlg& dlg, bool enable) {
  EnableControl(dlg, web_port_static, enable);
  EnableControl(dlg, web_port_edit, enable);
}

void RelayoutRightBar(CMainDlg& dlg) {
  if (IContainerTS* bar = dlg.GetRightBar()) bar->Relayout();
}

// The text of the list's row `index` (column 0).
std::wstring RowText(HWND list, int index) {
  wchar_t buffer[64] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = buffer;
  item.cchTextMax = 64;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// Whether the allowed addresses' list holds an address of another computer.
bool ListsAnotherComputer(HWND list) {
  const int rows = list ? ItemCount(list) : 0;
  for (int row = 0; row < rows; ++row) {
    const std::wstring text = RowText(list, row);
    if (ParseIPv4Text(text) != 0 && !IsLoopbackHost(text)) return true;
  }
  return false;
}

}  // namespace

void CMainDlg::ApplyRemoteAccessStates() {
  CParamBag state(REQ_GET_SERVER_STATE);
  state.Set(CParamValue(1, connection_.session_id));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_SERVER_STATE, &state);
  const uint8_t ssl = state.Get(state_key::ssl_state).GetByte();
  const int32_t flags = state.Get(state_key::flags).GetInt();
  const bool web = (flags & control_server_state::flag_web_interface) != 0;

  // The address field holds what the user typed for one server's list: the page of another session's
  // server starts with it as a new window does.
  if (address_field_session_ != connection_.session_id) {
    SetAddressValue(*this, address_field, 0);
    address_field_session_ = connection_.session_id;
  }
  EnableLogin(*this, IsChecked(*this, remote_check));
  EnableControl(*this, add_button, true);
  EnableControl(*this, remove_button, false);
  EnableControl(*this, replace_button, false);
  ShowControl(*this, web_bar, web);
  ShowControl(*this, valid_text, ssl == control_server_state::tls_ready);
  ShowControl(*this, invalid_text, ssl != control_server_state::tls_ready);
  const bool local = connection_.kind == session_kind_local;
  ShowControl(*this, certificate_button, local);
  EnableControl(*this, certificate_button, local);
  if (web && FindChild(web_check)) {
    const bool web_on = IsChecked(*this, web_check);
    EnableWebPort(*this, web_on);
    if (auto* guidance = Find<CTextTS>(web_guidance)) guidance->SetText(WebConsoleGuidance(state, web_on));
  }
  RelayoutRightBar(*this);
}

std::wstring CMainDlg::WebConsoleGuidance(const CParamBag& server_state, bool web_on) {
  if (server_state.Get(state_key::ssl_state).GetByte() != control_server_state::tls_ready)
    return Text(L"to_generate_new_ssl_certificate_text");
  // An address that answers only once the box is ticked and applied would send the user to nothing.
  if (!web_on) return Text(L"web_console_off_text");
  // The port the web console answers on while it listens; otherwise the one the page sets, which it takes
  // once it is switched on.
  const auto listening_port = static_cast<uint16_t>(server_state.Get(state_key::web_port).GetShort());
  std::wstring port = EditText(*this, web_port_edit);
  if (server_state.Get(state_key::web_state).GetByte() == control_server_state::listening || port.empty())
    port = std::to_wstring(listening_port);
  // Every listener binds to the server's `interface` (empty: every address), and a loopback one is reached
  // from its own computer only. A remote server was reached at the address connected to, and answers there; a
  // local one names its address in its settings file, and answers on the loopback name without one.
  const bool remote = connection_.kind == session_kind_remote && !connection_.address.empty();
  const std::optional<std::wstring> bound = remote ? connection_.address : LocalServerInterface();
  const std::wstring host = bound && !bound->empty() ? *bound : std::wstring(L"localhost");
  // The web console lets in another computer only when the allowed addresses name one.
  const bool reachable_elsewhere =
      bound && (bound->empty() || !IsLoopbackHost(*bound)) && ListsAnotherComputer(ListWindow(*this, address_list));
  const wchar_t* guidance = L"web_console_this_computer_text";
  if (reachable_elsewhere) guidance = L"to_access_pelorin_server_text";
  return FormatWide(Text(guidance), host, port, port);
}

std::wstring CMainDlg::WebConsoleGuidance(const CParamBag& server_state) {
  return WebConsoleGuidance(server_state, IsChecked(*this, web_check));
}

std::optional<std::wstring> CMainDlg::LocalServerInterface() {
  const std::wstring folder = engine_ ? engine_->GetLocalServerFolder() : std::wstring();
  if (folder.empty()) return std::nullopt;
  std::string text;
  config_values values;
  if (!config_read_file(utf8_from_wide(folder) + server_config_file_name, text, values)) return std::nullopt;
  const auto found = values.find(config_key::interface);
  if (found == values.end()) return std::wstring();
  return wide_from_utf8(found->second);
}

void CMainDlg::UpdateWebConsoleGuidance(bool web_on) {
  auto* guidance = Find<CTextTS>(web_guidance);
  if (!guidance) return;
  CParamBag state(REQ_GET_SERVER_STATE);
  state.Set(CParamValue(1, connection_.session_id));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_SERVER_STATE, &state);
  guidance->SetText(WebConsoleGuidance(state, web_on));
}

// The boxes take their new state after this window has handled the click: the state read here is the
// one before it.
LRESULT CMainDlg::OnRemoteAccessCheck(WORD, WORD, HWND, BOOL& handled) {
  EnableLogin(*this, !IsChecked(*this, remote_check));
  RelayoutRightBar(*this);
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnWebInterfaceCheck(WORD, WORD, HWND, BOOL& handled) {
  const bool web_on = !IsChecked(*this, web_check);
  EnableWebPort(*this, web_on);
  UpdateWebConsoleGuidance(web_on);
  RelayoutRightBar(*this);
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnAllowedIpNotify(LPARAM lParam, BOOL&) {
  const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
  if (change->hdr.code != LVN_ITEMCHANGED || !(change->uChanged & LVIF_STATE)) return 0;
  HWND list = change->hdr.hwndFrom;
  const int selected = ItemCount(list) > 0 ? NextSelected(list) : -1;
  if (selected >= 0) SetAddressValue(*this, address_field, ParseIPv4Text(RowText(list, selected)));
  EnableControl(*this, remove_button, selected >= 0);
  EnableControl(*this, replace_button, selected >= 0);
  return 0;
}

LRESULT CMainDlg::OnAddAllowedIp(WORD, WORD, HWND, BOOL&) {
  HWND list = ListWindow(*this, address_list);
  if (!list) return 0;
  std::wstring text = FormatIPv4Text(AddressValue(*this, address_field));
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  const int existing =
      static_cast<int>(::SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  if (existing >= 0) {
    SelectListItem(list, existing);
    return 0;
  }
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = ItemCount(list);
  item.pszText = text.data();
  const int added = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (added >= 0) SelectListItem(list, added);
  return 0;
}

LRESULT CMainDlg::OnRemoveAllowedIp(WORD, WORD, HWND, BOOL&) {
  HWND list = ListWindow(*this, address_list);
  const int selected = NextSelected(list);
  if (selected >= 0) ::SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(selected), 0);
  return 0;
}

LRESULT CMainDlg::OnReplaceAllowedIp(WORD, WORD, HWND, BOOL&) {
  HWND list = ListWindow(*this, address_list);
  const int selected = NextSelected(list);
  if (selected < 0 || !FindChild(address_field)) return 0;
  std::wstring text = FormatIPv4Text(AddressValue(*this, address_field));
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text.data();
  ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item));
  return 0;
}

void CMainDlg::GenerateCertificate() {
  CParamBag request(REQ_GENERATE_CERTIFICATE);
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GENERATE_CERTIFICATE, &request);
}

LRESULT CMainDlg::OnGenerateCertificateButton(WORD, WORD, HWND, BOOL&) {
  GenerateCertificate();
  return 0;
}

}  // namespace pls
