// The add/create panel's tabs and the create-new-room page: the form's checks in their fixed order, the
// registration request and the end of the registration when its result comes back.
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

namespace names {
constexpr const wchar_t* create_tab = L"create_new_room_main_button";
constexpr const wchar_t* add_tab = L"add_room_main_button";
constexpr const wchar_t* add_remote_tab = L"add_remote_room_main_button";
constexpr const wchar_t* room_name = L"create_new_room_fill_data_room_name_edit";
constexpr const wchar_t* password = L"create_new_room_fill_data_room_password_edit";
constexpr const wchar_t* password_level = L"create_new_room_fill_data_room_password_strength_images";
constexpr const wchar_t* password_text = L"create_new_room_fill_data_room_password_strength_static";
constexpr const wchar_t* email = L"create_new_room_fill_data_administrator_e_mail_edit";
constexpr const wchar_t* area = L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo";
constexpr const wchar_t* detailed = L"create_new_room_fill_data_detailed_country_selection_chek";
constexpr const wchar_t* video = L"create_new_room_fill_data_video_resolution_combo";
constexpr const wchar_t* type = L"create_new_room_fill_data_server_type_combo";
constexpr const wchar_t* homepage = L"create_new_room_fill_data_homepage_edit";
constexpr const wchar_t* description = L"create_new_room_fill_data_discribe_your_video_chat_room_edit";
}  // namespace names

// The shortest password the Central Server takes; the edit's limit and filter give the rest of the rule.
constexpr size_t min_password_length = 6;

// The profile's extensions: a base by room type or-ed with the video resolution's bits.
int32_t RoomExtensions(int type_index, int video_index) {
  int32_t base = 0x80;  // general, also for any index not listed
  switch (type_index) {
    case 2: base = 0x84; break;
    case 3: base = 0x88; break;
    case 4: base = 0x81; break;
    default: break;
  }
  switch (video_index) {
    case 0: return base | 0x20;
    case 1: return base | 0x40;
    case 2: return base | 0x60;
    default: return base;
  }
}

std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

void SetEditText(CMainDlg& dlg, const wchar_t* name, const wchar_t* text) {
  if (auto* edit = dlg.Find<CEditTS>(name)) edit->SetText(text);
}

// The combo's selected index; -1 without a selection or without the combo.
int ComboSelection(CMainDlg& dlg, const wchar_t* name) {
  auto* combo = dlg.Find<CComboBoxTS>(name);
  if (!combo || !combo->GetHwnd()) return -1;
  return static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
}

void SelectFirst(CMainDlg& dlg, const wchar_t* name) {
  auto* combo = dlg.Find<CComboBoxTS>(name);
  if (combo && combo->GetHwnd()) ::SendMessageW(combo->GetHwnd(), CB_SETCURSEL, 0, 0);
}

bool IsChecked(CMainDlg& dlg, const wchar_t* name) {
  auto* button = dlg.Find<CButtonTS>(name);
  return button && button->GetCheck();
}

// A tab click does nothing while its page is the one shown; the button keeps its pre-click state here.
bool IsActiveTab(CMainDlg& dlg, const wchar_t* name) {
  auto* button = dlg.Find<CButtonTS>(name);
  return button && button->IsVisible() && button->GetCheck();
}

}  // namespace

// The command handlers leave the command unhandled: the toolkit then passes it on to the control, and a
// check box or tab takes its new state from it.
LRESULT CMainDlg::OnCreateRoomTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  if (IsActiveTab(*this, names::create_tab)) return 0;
  UpdatePasswordStrength(names::password, names::password_level, names::password_text, nullptr, true);
  ShowPage(PAGE_CREATE_ROOM, 1);
  return 0;
}

LRESULT CMainDlg::OnAddRoomTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  if (!IsActiveTab(*this, names::add_tab)) ShowPage(PAGE_ADD_ROOM, 1);
  return 0;
}

LRESULT CMainDlg::OnAddRemoteRoomTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  if (!IsActiveTab(*this, names::add_remote_tab)) ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  return 0;
}

LRESULT CMainDlg::OnCreateRoomPasswordChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdatePasswordStrength(names::password, names::password_level, names::password_text, GetRightBar(), false);
  return 0;
}

LRESULT CMainDlg::OnCreateRoomFieldChange(WORD, WORD id, HWND, BOOL& handled) {
  handled = FALSE;
  if (create_room_refused_field_.empty()) return 0;
  IObjectTS* field = FindChild(create_room_refused_field_);
  if (!field || field->GetCtrlId() != id) return 0;
  create_room_refused_field_.clear();
  const CPageState state = GetPageState(PAGE_CREATE_ROOM);
  if (state.IsBusy() || !state.HasMessage()) return 0;
  SetPageMessage(PAGE_CREATE_ROOM, L"");
  if (GetCurrentPage() == PAGE_CREATE_ROOM) ShowPage(PAGE_CREATE_ROOM, 1);
  return 0;
}

LRESULT CMainDlg::OnDetailedCountryCheck(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  // The box changes its state after this handler: the list follows the state it is about to take.
  FillGeoAreaCombo(!IsChecked(*this, names::detailed));
  return 0;
}

LRESULT CMainDlg::OnRegisterRoomButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  CreateRoom();
  return 0;
}

bool CMainDlg::ValidateCreateRoom() {
  const auto fail = [this](const wchar_t* text_id, const wchar_t* focus) {
    create_room_refused_field_ = focus;
    SetPageState(PAGE_CREATE_ROOM, text_id, false);
    ShowPage(PAGE_CREATE_ROOM, 1);
    if (IObjectTS* control = FindChild(focus); control && control->GetHwnd()) ::SetFocus(control->GetHwnd());
    return false;
  };
  create_room_refused_field_.clear();
  CreateRoomData& data = create_room_data_;
  data.room_name = EditText(*this, names::room_name);
  if (data.room_name.empty()) return fail(L"error_create_room_nickname_not_valid", names::room_name);
  data.password = EditText(*this, names::password);
  if (data.password.size() < min_password_length)
    return fail(L"error_create_room_password_not_correct", names::password);
  data.email = EditText(*this, names::email);
  if (!engine_ || !engine_->IsValidEmail(data.email))
    return fail(L"error_create_room_incorrect_email_address", names::email);
  data.area_index = ComboSelection(*this, names::area);
  if (data.area_index == 0) return fail(L"error_create_room_select_georaphic_area", names::area);
  data.detailed = IsChecked(*this, names::detailed) ? 1 : 0;
  data.area_code = SelectedAreaCode(data.detailed != 0);
  data.video_index = ComboSelection(*this, names::video);
  data.type_index = ComboSelection(*this, names::type);
  if (data.type_index == 0) return fail(L"error_create_room__select_server_type", names::type);
  data.extensions = RoomExtensions(data.type_index, data.video_index);
  data.homepage = EditText(*this, names::homepage);
  data.description = EditText(*this, names::description);
  return true;
}

void CMainDlg::CreateRoom() {
  if (!ValidateCreateRoom()) return;
  const CreateRoomData& data = create_room_data_;
  CParamBag request(REQ_CREATE_ROOM);
  request.Set(CParamValue(1, data.room_name));
  request.Set(CParamValue(2, data.password));
  request.Set(CParamValue(3, data.email));
  request.Set(CParamValue(4, data.homepage));
  request.Set(CParamValue(5, data.description));
  request.Set(CParamValue(6, data.extensions));
  request.Set(CParamValue(7, data.area_code));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_CREATE_ROOM, &request);
  SetPageState(PAGE_CREATE_ROOM, L"", true);
  ShowPage(PAGE_CREATE_ROOM, 1);
}

void CMainDlg::ShowCreateRoomError(const std::wstring& message) {
  create_room_refused_field_.clear();
  SetPageState(PAGE_CREATE_ROOM, message, false);
  ShowPage(PAGE_CREATE_ROOM, 1);
}

void CMainDlg::OnCreateRoomResult(int kind, const std::wstring& room_name, int result, const std::wstring& message) {
  if (result != control_result::ok && result != control_result::nothing_to_do) {
    ShowCreateRoomError(message);
    return;
  }
  SetPageState(PAGE_CREATE_ROOM, L"", false);
  CTreeRoomsTS* tree = GetRoomTree();
  const bool selected = tree && tree->SelectRoom(kind, room_name);
  SetEditText(*this, names::room_name, L"");
  SetEditText(*this, names::password, L"");
  SetEditText(*this, names::email, L"");
  if (auto* box = Find<CButtonTS>(names::detailed)) box->SetCheck(FALSE);
  FillGeoAreaCombo(false);
  SelectFirst(*this, names::video);
  SelectFirst(*this, names::type);
  SetEditText(*this, names::homepage, L"");
  SetEditText(*this, names::description, L"");
  // Without the new row to select, the page would go on showing "Creating a room..." for good.
  if (!selected && current_page_ == PAGE_CREATE_ROOM) ShowPage(PAGE_CREATE_ROOM, 1);
}

}  // namespace pls
