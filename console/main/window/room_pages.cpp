// The room settings panel's controller: showing a page for the selected room row, loading it from the
// core module, applying it, and the answers and notifications that end a load or an apply.
#include <optional>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/main/window/room_page_names.h"
#include "console/main/window/setting_rules.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/container_support.h"
#include "console/toolkit/panels/pane.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

namespace codes = main_codes;
namespace rn = room_names;

constexpr int key_result = 255;
// Results of a request that matter here.
constexpr int32_t result_ok = 0;
constexpr int32_t result_data_requested = 16;
constexpr int32_t result_nothing_to_commit = 20;
// A simple box without a dialog id.

int LoadCodeOf(int page) {
  switch (page) {
    case PAGE_ROOM_COMMON:
    case PAGE_ROOM_PASSWORD_PROTECT:
    case PAGE_ROOM_MOTD: return REQ_GET_ROOM_CONFIG;
    case PAGE_ROOM_PROFILE:
    case PAGE_ROOM_PROFILE_COMMENTS:
    case PAGE_ROOM_ACCOUNT: return REQ_GET_ROOM_PROFILE;
    case PAGE_ROOM_OPLIST: return REQ_GET_OPLIST;
    case PAGE_ROOM_BANLIST: return REQ_GET_BANLIST;
    default: return 0;
  }
}

int ApplyCodeOf(int page) {
  switch (page) {
    case PAGE_ROOM_COMMON:
    case PAGE_ROOM_PASSWORD_PROTECT:
    case PAGE_ROOM_MOTD: return REQ_SET_ROOM_CONFIG;
    case PAGE_ROOM_PROFILE:
    case PAGE_ROOM_PROFILE_COMMENTS: return REQ_SET_ROOM_PROFILE;
    case PAGE_ROOM_ACCOUNT: return REQ_CHANGE_EMAIL_PASSWORD;
    case PAGE_ROOM_OPLIST: return REQ_SET_OPLIST;
    case PAGE_ROOM_BANLIST: return REQ_SET_BANLIST;
    default: return 0;
  }
}

// The retype edit that a loaded password edit's value goes to as well.
const wchar_t* RetypeOf(const std::wstring& name) {
  if (name == rn::room_password) return rn::room_retype;
  if (name == rn::owners_password) return rn::owners_retype;
  if (name == rn::remote_password) return rn::remote_retype;
  return nullptr;
}

void SetEditText(CMainDlg& dlg, const wchar_t* name, const std::wstring& text) {
  if (auto* edit = dlg.Find<CEditTS>(name)) edit->SetText(text.c_str());
}

void SetCheck(CMainDlg& dlg, const wchar_t* name, bool on) {
  if (auto* box = dlg.Find<CButtonTS>(name)) box->SetCheck(on ? TRUE : FALSE);
}

}  // namespace

void CMainDlg::SetSettingsModified(bool modified) {
  for (const wchar_t* name : {rn::apply, rn::cancel})
    if (IObjectTS* button = FindChild(name)) button->Enable(modified ? TRUE : FALSE);
}

bool CMainDlg::IsSettingsModified() {
  IObjectTS* apply = FindChild(rn::apply);
  return apply && apply->IsVisible() && apply->IsEnabled();
}

void CMainDlg::ShowRoomPage(int page, int flag) {
  const bool reload = flag != 0;
  HWND focus = ::GetFocus();
  const int previous_page = current_page_;
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row)) return;
  // Shown through ShowPage, which has set the page already and gives the focus back itself.
  if (previous_page != page) NotePageFocus(previous_page);
  bool modified = IsSettingsModified();

  if (page == PAGE_ROOM_ACCOUNT && (!row.IsOnline() || row.IsRemoteRoom())) {
    page = PAGE_ROOM_COMMON;
    modified = false;
  }

  current_page_ = page;
  const CPageState state = GetPageState(page);

  IContainerTS* bar = GetRightBar();
  HWND bar_window = bar ? bar->GetHwnd() : nullptr;
  const bool visible = bar_window && ::IsWindowVisible(bar_window);
  if (visible) ::SendMessageW(bar_window, WM_SETREDRAW, FALSE, 0);
  // The steps below change the bars' states, tabs, values and enabled controls, and several of them lay a bar
  // out; the bars are drawn once, when the hold ends, in their final state.
  std::optional<LayoutHold> hold(std::in_place);
  if (bar) bar->SetLayoutState(GetRoomListState(row), FALSE, FALSE);
  if (auto* count = Find<CTextTS>(L"states_online_users_count_static"))
    count->SetText(FormatWide(Text(L"users_count_text"), row.user_count));

  if (!(row.IsRemoteRoom() && !row.IsOnline())) {
    const std::wstring settings_state = GetSettingsPageState(page, row);
    if (page == PAGE_ROOM_ACCOUNT && row.IsOnline())
      if (auto* error = Find<CTextTS>(rn::account_error)) error->SetText(Text(state.message));
    if (IContainerTS* settings = GetSettingsBar(); settings && !settings_state.empty()) {
      settings->SetLayoutState(settings_state, FALSE, FALSE);
      HoldRelayout(settings);
    }
    if (reload) ReloadPage(page);
    // The layout state enables every button it shows; the list's own rule decides which act now.
    if (page == PAGE_ROOM_OPLIST) UpdateOperatorButtons();
    if (page == PAGE_ROOM_PROFILE) UpdateSuperModeWarning();
  }
  // After the page's layout state, which lights a tab of its own.
  LightTabsOf(page);

  if (row.IsOnline()) {
    if (auto* gifts = Find<CButtonTS>(L"room_list_vgifts_button")) {
      if (row.gift_count != 0)
        for (BOOL checked : {FALSE, TRUE})
          if (CTextTS* caption = gifts->GetCaption(checked)) caption->SetText(std::to_wstring(row.gift_count));
      gifts->Show(row.gift_count != 0 ? TRUE : FALSE);
    }
  } else if (row.IsOffline()) {
    const bool remote = row.IsRemoteRoom();
    const wchar_t* password = remote ? L"remote_states_offline_password_edit" : L"states_offline_password_edit";
    const wchar_t* save = remote ? L"remote_states_offline_save_password_chek" : L"states_offline_save_password_chek";
    const wchar_t* automatic =
        remote ? L"remote_states_offline_auto_connect_chek" : L"states_offline_sign_in_on_server_start_chek";
    const wchar_t* error = remote ? L"remote_states_offline_error_static" : L"states_offline_error_static";
    if (auto* text = Find<CTextTS>(error)) text->SetText(row.HasError() ? Text(row.error_text) : std::wstring());
    // The bar shows what is stored: the saved session's password of a remote room, the one the server
    // keeps for its own room; nothing when none is kept. Boxes the user changed and has not sent yet show
    // as the user left them while the row's pages show: leaving the row asks about them first.
    OfflineBarChoice boxes = StoredBarChoice(row);
    if (auto kept_choice = offline_bar_choices_.find(KeyOf(row)); kept_choice != offline_bar_choices_.end())
      boxes = kept_choice->second;
    SetCheck(*this, save, boxes.save);
    if (IObjectTS* box = FindChild(automatic)) box->Enable(boxes.save ? TRUE : FALSE);
    SetCheck(*this, automatic, boxes.automatic);
    // A password the server keeps is shown masked: its value never comes to a console. Without the save
    // box the mask cannot sign on (its click empties the field), so none is shown then.
    const bool kept = boxes.save && row.save_password && row.saved_password.empty() && row.IsPasswordKept();
    const std::wstring shown = kept ? std::wstring(room_bar_names::kept_password_mask)
                                    : (row.save_password ? row.saved_password : std::wstring());
    SetEditText(*this, password, shown);
    if (remote) {
      SetEditText(*this, L"remote_states_offline_room_address_edit",
                  FormatWide(L"%s:%d", row.address, static_cast<int>(row.port)));
      UpdateConnectButton();
    } else if (IObjectTS* button = FindChild(L"states_offline_sign_on_button")) {
      button->Enable(shown.empty() ? FALSE : TRUE);
    }
  }

  ShowSignOnWait();
  if (!reload) SetSettingsModified(modified);
  if (current_page_ == previous_page && focus && ::IsWindow(focus)) ::SetFocus(focus);

  if (bar) bar->Relayout();
  hold.reset();
  if (visible) {
    ::SendMessageW(bar_window, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(bar_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  FocusShownPage(previous_page, focus);
}

void CMainDlg::ReloadPage(int page) { LoadRoomPage(page); }

int CMainDlg::LoadRoomPage(int page) {
  CTreeRoomsItem row;
  const int code = LoadCodeOf(page);
  if (!GetSelectedRoom(row) || code == 0) return 2;
  ClearInvalidMarks();

  CParamBag bag(code);
  bag.Set(CParamValue(1, row.session_id));
  bag.Set(CParamValue(2, row.name));
  bag.Set(CParamValue(3, uint8_t{1}));
  if (code == REQ_GET_ROOM_CONFIG) {
    int next = 4;
    CollectPageParams(GetPageBarName(page), bag, next, false);
    if (page == PAGE_ROOM_PASSWORD_PROTECT) bag.Set(CParamValue(next++, rn::remote_password_stored));
  }
  if (engine_) engine_->SendMessage(bus_core_request, code, &bag);
  const int32_t result = bag.Get(key_result).GetInt();

  if (result == result_data_requested) {
    // The data comes with a notification, which loads the page again; until then there is nothing to apply.
    SetSettingsModified(false);
    SetSynchronizing(1, 1);
    return result;
  }
  if (result != result_ok) {
    // No notification will follow: the page stays unfilled and says why.
    SetSettingsModified(false);
    EnablePageControls(GetCurrentPage(), false);
    ShowRoomResultError(result);
    return result;
  }

  not_busy_ = 0;
  if (page == PAGE_ROOM_PASSWORD_PROTECT) remote_access_password_stored_ = false;
  switch (code) {
    case REQ_GET_ROOM_PROFILE: FillProfilePage(&bag, false); break;
    case REQ_GET_OPLIST: FillOperatorList(&bag, nullptr, 0); break;
    case REQ_GET_BANLIST: FillBanList(&bag, -1, 0); break;
    default:
      for (int key = 3; bag.Get(key).GetKey() != -1; key += 3) {
        const std::wstring name = bag.Get(key).GetWString();
        const std::wstring value = bag.Get(key + 1).GetWString();
        if (page == PAGE_ROOM_PASSWORD_PROTECT && name == rn::remote_password_stored)
          remote_access_password_stored_ = value == L"on";
        const std::wstring control = BoundControl(name);
        if (control.empty()) continue;
        const DWORD access = bag.Get(key + 2).GetUInt();
        auto* target = dynamic_cast<ISettingsParamTS*>(FindChild(control));
        if (!target) continue;
        target->SetValue(value, access);
        // Stored passwords come back empty; the retype edit starts empty with the same access.
        if (const wchar_t* retype = RetypeOf(control))
          if (auto* second = dynamic_cast<ISettingsParamTS*>(FindChild(retype))) second->SetValue(value, access);
      }
      break;
  }
  if (page == PAGE_ROOM_PASSWORD_PROTECT) {
    if (auto* remote = dynamic_cast<ISettingsParamTS*>(FindChild(rn::remote_password)))
      remote_access_password_ = remote->GetValue();
  }
  EnablePageControls(GetCurrentPage(), true);
  SetSettingsModified(false);
  SetSynchronizing(0, 1);
  return result;
}

void CMainDlg::ShowRoomResultError(int result) {
  std::wstring message = FormatWide(L"Error, sdk_result = %d !", result);
  GetSdkResultTextId(result, message);
  if (message.empty()) message = L"unknown_error_text";
  if (engine_) engine_->ShowDialog(dialog_codes::type_error, dialog_codes::automatic_id, m_hWnd, Text(message));
}

void CMainDlg::ApplyPage(int page) {
  CTreeRoomsItem row;
  const int code = ApplyCodeOf(page);
  if (!GetSelectedRoom(row) || code == 0) return;
  const HWND focus = FocusToKeep();
  SetSettingsModified(false);
  ClearInvalidMarks();

  switch (page) {
    case PAGE_ROOM_COMMON:
      if (!CheckCommonPage()) return;
      break;
    case PAGE_ROOM_PASSWORD_PROTECT:
      if (!CheckAccessPage() || !ConfirmRemoteAccessPassword()) return;
      break;
    case PAGE_ROOM_ACCOUNT:
      if (!CheckAccountPage()) return;
      break;
    default: break;
  }

  CParamBag bag(code);
  bag.Set(CParamValue(1, row.session_id));
  bag.Set(CParamValue(2, row.name));
  switch (code) {
    case REQ_SET_ROOM_PROFILE: PutProfileFields(bag); break;
    case REQ_CHANGE_EMAIL_PASSWORD:
      for (auto [key, name] : {std::pair{3, rn::account_old}, {4, rn::account_new}, {5, rn::account_email}}) {
        auto* edit = Find<CEditTS>(name);
        bag.Set(CParamValue(key, edit ? edit->GetText() : std::wstring()));
      }
      break;
    case REQ_SET_ROOM_CONFIG: {
      int next = 3;
      CollectPageParams(GetPageBarName(page), bag, next, true);
      break;
    }
    default: break;
  }
  if (engine_) engine_->SendMessage(bus_core_request, code, &bag);
  const int32_t result = bag.Get(key_result).GetInt();
  if (result == result_nothing_to_commit) {
    KeepFocusForApply(page, focus);
    OnRoomDataCommitted(&bag);
  } else if (result == result_ok) {
    // The commit's notification (or the operation's result for the account page) ends the wait.
    KeepFocusForApply(page, focus);
    SetSynchronizing(1, 0);
  } else {
    SetSettingsModified(true);
    ShowRoomResultError(result);
  }
}

void CMainDlg::OnRoomDataCommitted(CParamBag*) {
  SetSynchronizing(0, 1);
  SetSettingsModified(false);
  if (ContinuePendingSelection()) return;
  const int page = GetCurrentPage();
  if (IsRoomPage(page)) ReloadPage(page);
}

void CMainDlg::OnRoomConfigRejected(CParamBag* bag) {
  pending_selection_.Clear();
  std::vector<std::wstring> names;
  // The server's own texts name configuration keys, not what the user sees; where its code says the
  // value broke the key's rule, that rule is told.
  std::vector<std::wstring> by_rule;
  bool unexplained = false;
  if (bag)
    for (int key = 2; bag->Get(key).GetKey() != -1; ++key) {
      const CParamBag refusal = bag->Get(key).GetBag();
      if (refusal.Get(not_in_effect_key).GetUInt() != 0) continue;
      const std::wstring parameter = refusal.Get(1).GetWString();
      const std::wstring control = BoundControl(parameter);
      if (!control.empty()) names.push_back(control);
      if (refusal.Get(refusal_code_key).GetUInt() == control_refusal::breaks_rule)
        by_rule.push_back(parameter);
      else
        unexplained = true;
    }
  // Left first: showing the page again takes the changed state it finds.
  SetSynchronizing(0, 1);
  MarkInvalidControls(names);
  FocusFirstMark();
  SetSettingsModified(true);
  RepaintMarks();
  ShowMarkedFieldsError(RefusalTextIds(by_rule, unexplained));
}

void CMainDlg::OnAccountResult(int kind, const std::wstring& room_name, int, const std::wstring& message) {
  SetPageMessage(PAGE_ROOM_ACCOUNT, message);
  const bool waiting = IsSynchronizingPage(current_page_) && underlying_page_ == PAGE_ROOM_ACCOUNT;
  if (waiting) SetSynchronizing(0, 1);
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem row;
  if (tree && tree->IsSelected(kind, room_name) && tree->GetRoom(kind, room_name, row) &&
      GetCurrentPage() == PAGE_ROOM_ACCOUNT)
    ShowRoomPage(PAGE_ROOM_ACCOUNT, 1);
}

void CMainDlg::EnablePageControls(int page, bool enable) {
  switch (page) {
    case PAGE_ROOM_PASSWORD_PROTECT: {
      UpdateRoomPasswordControls(false);
      const struct {
        const wchar_t* edit;
        const wchar_t* images;
        const wchar_t* text;
      } groups[] = {{rn::owners_password, rn::owners_strength_images, rn::owners_strength_text},
                    {rn::remote_password, rn::remote_strength_images, rn::remote_strength_text}};
      for (const auto& group : groups) {
        IObjectTS* edit = FindChild(group.edit);
        const bool on = edit && edit->IsEnabled();
        for (const wchar_t* name : {group.images, group.text})
          if (IObjectTS* part = FindChild(name)) part->Show(on ? TRUE : FALSE);
        if (on) UpdatePasswordStrength(group.edit, group.images, group.text, nullptr, true);
      }
      UpdateRoomPortControls(false);
      break;
    }
    case PAGE_ROOM_PROFILE:
    case PAGE_ROOM_PROFILE_COMMENTS: {
      CTreeRoomsItem row;
      const bool usable = enable && GetSelectedRoom(row) && row.IsServerRoom() && !row.IsOffline();
      EnableContainerChildren(GetPageBarName(page), usable);
      // The room's name is never edited here.
      if (IObjectTS* name = FindChild(rn::profile_name)) name->Enable(FALSE);
      if (IObjectTS* link = FindChild(rn::profile_on_the_web)) link->Enable(TRUE);
      UpdateSuperModeWarning();
      break;
    }
    case PAGE_ROOM_ACCOUNT:
      for (const wchar_t* name : {rn::account_old, rn::account_new, rn::account_confirm, rn::account_email})
        SetEditText(*this, name, L"");
      break;
    case PAGE_ROOM_MOTD: EnableContainerChildren(rn::motd_bar, enable); break;
    case PAGE_ROOM_OPLIST:
    case PAGE_ROOM_BANLIST: EnableListPageControls(page, enable); return;
    default: break;
  }
  if (IContainerTS* settings = GetSettingsBar()) settings->Relayout();
}

// ---- Buttons ----

namespace {

struct page_button {
  const wchar_t* name;
  int page;
  const wchar_t* sub_tab;  // the button whose check means "shown already"; null: the button itself
};

constexpr page_button page_buttons[] = {
    {L"settings_general_button", PAGE_ROOM_COMMON, L"settings_subsettings1_common_button"},
    {L"settings_subsettings1_common_button", PAGE_ROOM_COMMON, L"settings_subsettings1_common_button"},
    {L"settings_subsettings1_password_protected_button", PAGE_ROOM_PASSWORD_PROTECT,
     L"settings_subsettings1_password_protected_button"},
    {L"settings_profile_button", PAGE_ROOM_PROFILE, nullptr},
    {L"settings_subsettings2_common_button", PAGE_ROOM_PROFILE, nullptr},
    {L"settings_subsettings2_comment_button", PAGE_ROOM_PROFILE_COMMENTS, nullptr},
    {L"settings_subsettings2_change_email_password_button", PAGE_ROOM_ACCOUNT, nullptr},
    {L"settings_operator_list_button", PAGE_ROOM_OPLIST, nullptr},
    {L"settings_ban_list_button", PAGE_ROOM_BANLIST, nullptr},
    {L"settings_message_of_the_day_button", PAGE_ROOM_MOTD, nullptr},
};

}  // namespace

LRESULT CMainDlg::OnRoomPageButton(WORD, WORD id, HWND control, BOOL& handled) {
  handled = FALSE;
  IObjectTS* sender = control ? FindChildByHwnd(control) : FindChildById(id);
  const std::wstring name = sender ? sender->GetName() : std::wstring();
  for (const page_button& entry : page_buttons) {
    if (name != entry.name) continue;
    const bool tab_row = entry.sub_tab != nullptr;
    auto* shown = Find<CButtonTS>(tab_row ? entry.sub_tab : entry.name);
    if (shown && shown->GetCheck() && (!tab_row || shown->IsVisible())) return 0;
    // Consumed: the page shown lights its own tabs (an offline room's account page is its general page).
    handled = TRUE;
    if (SelectPageOrAsk(GetCurrentPage(), name)) return 0;
    ShowRoomPage(entry.page, 1);
    return 0;
  }
  return 0;
}

LRESULT CMainDlg::OnSettingsApplyButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  ApplyPage(GetCurrentPage());
  return 0;
}

LRESULT CMainDlg::OnSettingsCancelButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  ReloadPage(GetCurrentPage());
  return 0;
}

LRESULT CMainDlg::OnResetStatisticsButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  ResetStatistics();
  return 0;
}

}  // namespace pls
