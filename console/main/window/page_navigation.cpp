// Page navigation of the main window: showing a page in the right-hand panel with its sub-view, the tabs
// and navigation buttons, the apply question asked before a page with unapplied changes is left and the
// target that waits for its answer, and the synchronizing state with its overlay over the left pane.
#include <array>
#include <utility>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_node_util.h"
#include "console/skin/skin_template_parts.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/pane.h"

namespace pls {

namespace {

namespace codes = main_codes;

// Tabs of tab_main and the navigation buttons of the server options group.
constexpr const wchar_t* tab_server_options = L"main_server_options_button";
constexpr const wchar_t* tab_add_create_room = L"main_add_create_room_button";
constexpr const wchar_t* tab_room_list = L"main_room_list_button";
constexpr const wchar_t* button_server_info = L"server_options_server_info_button";
constexpr const wchar_t* button_server_settings = L"server_options_server_settings_button";
constexpr const wchar_t* button_remote_access = L"server_options_remote_access_button";
constexpr const wchar_t* button_manage_remote_server = L"server_options_manage_remote_server_button";
// The apply and cancel buttons whose state tells a page's unapplied changes.
constexpr const wchar_t* server_options_apply = L"server_options_apply_button";
constexpr const wchar_t* settings_apply = L"settings_apply_button";
constexpr const wchar_t* settings_cancel = L"settings_cancel_button";

constexpr const wchar_t* question_apply_settings = L"sd_question_apply_settings";

// The overlay's description: a layered top-level dialog filled by one rectangle.
constexpr uint32_t overlay_state = 0x8208;
constexpr int32_t overlay_max_size = 30000;
constexpr int32_t overlay_default_size = 100;
constexpr BYTE overlay_alpha = 50;

bool IsServerOptionsPage(int page) { return page == PAGE_SERVER_SETTINGS || page == PAGE_REMOTE_ACCESS; }

// Pages 1, 2, 3, 6 and 7 work on the server of a session; without one (or while it connects) the
// manage-remote-server page stands in.
bool NeedsSession(int page) {
  return page == PAGE_SERVER_INFO || page == PAGE_SERVER_SETTINGS || page == PAGE_REMOTE_ACCESS ||
         page == PAGE_CREATE_ROOM || page == PAGE_ADD_ROOM;
}

struct panel_button {
  const wchar_t* group = nullptr;
  const wchar_t* button = nullptr;
};

// The navigation button of a server options page or an add/create page, with its radio group.
panel_button PanelButtonOf(int page) {
  switch (page) {
    case PAGE_SERVER_INFO: return {L"tab_server_options", L"server_options_server_info_button"};
    case PAGE_SERVER_SETTINGS: return {L"tab_server_options", L"server_options_server_settings_button"};
    case PAGE_REMOTE_ACCESS: return {L"tab_server_options", L"server_options_remote_access_button"};
    case PAGE_MANAGE_REMOTE_SERVER: return {L"tab_server_options", L"server_options_manage_remote_server_button"};
    case PAGE_CREATE_ROOM: return {L"tab_add_create_room", L"create_new_room_main_button"};
    case PAGE_ADD_ROOM: return {L"tab_add_create_room", L"add_room_main_button"};
    case PAGE_ADD_REMOTE_ROOM: return {L"tab_add_create_room", L"add_remote_room_main_button"};
    default: return {};
  }
}

struct room_tab {
  const wchar_t* group = nullptr;
  const wchar_t* button = nullptr;
};

// A room page's tab in the settings row and its sub-tab, when the page has one.
std::array<room_tab, 2> RoomTabsOf(int page) {
  constexpr const wchar_t* settings = L"tab_settings";
  constexpr const wchar_t* general = L"tab_subsettings1";
  constexpr const wchar_t* profile = L"tab_subsettings2";
  switch (page) {
    case PAGE_ROOM_COMMON:
      return {{{settings, L"settings_general_button"}, {general, L"settings_subsettings1_common_button"}}};
    case PAGE_ROOM_PASSWORD_PROTECT:
      return {{{settings, L"settings_general_button"}, {general, L"settings_subsettings1_password_protected_button"}}};
    case PAGE_ROOM_PROFILE:
      return {{{settings, L"settings_profile_button"}, {profile, L"settings_subsettings2_common_button"}}};
    case PAGE_ROOM_PROFILE_COMMENTS:
      return {{{settings, L"settings_profile_button"}, {profile, L"settings_subsettings2_comment_button"}}};
    case PAGE_ROOM_ACCOUNT:
      return {
          {{settings, L"settings_profile_button"}, {profile, L"settings_subsettings2_change_email_password_button"}}};
    case PAGE_ROOM_OPLIST: return {{{settings, L"settings_operator_list_button"}, {}}};
    case PAGE_ROOM_BANLIST: return {{{settings, L"settings_ban_list_button"}, {}}};
    case PAGE_ROOM_MOTD: return {{{settings, L"settings_message_of_the_day_button"}, {}}};
    default: return {};
  }
}

const wchar_t* TabOf(int page) {
  if (page >= PAGE_SERVER_INFO && page <= PAGE_SERVER_SYNCHRONIZING) return tab_server_options;
  if (page >= PAGE_CREATE_ROOM && page <= PAGE_ADD_REMOTE_ROOM) return tab_add_create_room;
  return tab_room_list;
}

// The fixed layout states of the pages that have one.
const wchar_t* FixedView(int page) {
  switch (page) {
    case PAGE_SERVER_INFO: return L"server_options_server_info";
    case PAGE_SERVER_SETTINGS: return L"server_options_server_settings";
    case PAGE_REMOTE_ACCESS: return L"server_options_remote_access";
    case PAGE_SERVER_SYNCHRONIZING: return L"server_synchronizing";
    case PAGE_ROOMS_SYNCHRONIZING: return L"rooms_synchronizing";
    default: return nullptr;
  }
}

// The connecting, fill-in and error views of the pages with a page state, and the error static.
struct stateful_view {
  const wchar_t* connecting;
  const wchar_t* fill_data;
  const wchar_t* error;
  const wchar_t* error_static;
};
constexpr stateful_view create_room_views{
    L"add_create_room_create_new_room_connecting", L"add_create_room_create_new_room_fill_data",
    L"add_create_room_create_new_room_error", L"create_new_room_fill_data_error_static"};
constexpr stateful_view add_room_views{L"add_create_room_add_room_connecting", L"add_create_room_add_room_fill_data",
                                       L"add_create_room_add_room_error", L"add_room_fill_data_error_static"};

void SendCommand(HWND target, IObjectTS* control, UINT how) {
  if (!target || !control) return;
  const WPARAM wParam = MAKEWPARAM(control->GetCtrlId(), BN_CLICKED);
  const LPARAM lParam = reinterpret_cast<LPARAM>(control->GetHwnd());
  if (how == 0)
    ::SendMessageW(target, WM_COMMAND, wParam, lParam);
  else
    ::PostMessageW(target, WM_COMMAND, wParam, lParam);
}
constexpr UINT sent = 0;
constexpr UINT posted = 1;

}  // namespace

void CMainDlg::ShowPage(int page, int flag) {
  const int left = current_page_;
  const HWND asked_from = ::GetFocus();
  NotePageFocus(left);
  ShowPageView(page, flag);
  FocusShownPage(left, asked_from);
}

void CMainDlg::ShowPageView(int page, int flag) {
  if (NeedsSession(page) && (!connection_.HasSession() || GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy()))
    page = PAGE_MANAGE_REMOTE_SERVER;
  current_page_ = page;
  const CPageState state = GetPageState(page);

  if ((page >= PAGE_SERVER_INFO && page <= PAGE_MANAGE_REMOTE_SERVER) ||
      (page >= PAGE_CREATE_ROOM && page <= PAGE_ADD_REMOTE_ROOM)) {
    CTreeRoomsTS* tree = GetRoomTree();
    if (tree && tree->GetHwnd() && tree->IsRoomSelected())
      ::SendMessageW(tree->GetHwnd(), TVM_SELECTITEM, TVGN_CARET, 0);
  }

  LightTabsOf(page);

  std::wstring view;
  const wchar_t* error_static = nullptr;
  const auto stateful = [&](const stateful_view& views) {
    if (state.IsBusy()) {
      view = views.connecting;
    } else if (!state.HasMessage()) {
      view = views.fill_data;
    } else {
      view = views.error;
      error_static = views.error_static;
    }
  };
  switch (page) {
    case PAGE_MANAGE_REMOTE_SERVER:
      if (state.IsBusy()) {
        view = L"server_options_manage_remote_server_connecting";
      } else if (connection_.HasSession()) {
        view = connection_.kind == session_kind_remote ? L"server_options_manage_remote_server_fill_data_remote_enable"
                                                       : L"server_options_manage_remote_server_fill_data_local_enable";
      } else if (!state.HasMessage()) {
        view = L"server_options_manage_remote_server_fill_data";
      } else {
        view = L"server_options_manage_remote_server_error";
        error_static = L"manage_remote_server_fill_data_error_static";
      }
      break;
    case PAGE_CREATE_ROOM: stateful(create_room_views); break;
    case PAGE_ADD_ROOM: stateful(add_room_views); break;
    case PAGE_ADD_REMOTE_ROOM:
      view = connection_.HasSession() && !GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy()
                 ? L"add_create_room_add_remote_room_fill_data_online"
                 : L"add_create_room_add_remote_room_fill_data_offline";
      break;
    default:
      if (const wchar_t* fixed = FixedView(page)) {
        view = fixed;
        if (page == PAGE_SERVER_INFO) RequestServerState();
        break;
      }
      if (IsRoomPage(page)) ShowRoomPage(page, flag);
      return;
  }

  // A message is a language text id, or a literal text (a formatted error) shown as it is.
  if (error_static)
    if (auto* text = Find<CTextTS>(error_static)) text->SetText(Text(state.message));

  IContainerTS* bar = GetRightBar();
  if (!bar) return;
  HWND bar_window = bar->GetHwnd();
  const bool visible = bar_window && ::IsWindowVisible(bar_window);
  if (visible) ::SendMessageW(bar_window, WM_SETREDRAW, FALSE, 0);
  bar->SetLayoutState(view, FALSE, FALSE);
  if (IsServerOptionsPage(page)) LoadServerOptions(page);
  if (page == PAGE_MANAGE_REMOTE_SERVER) UpdateRemoteConnectButton(false);
  if (page == PAGE_ADD_ROOM) UpdateAddRoomButton();
  if (page == PAGE_ADD_REMOTE_ROOM) UpdateAddRemoteRoomButton();
  bar->Relayout();
  if (visible) {
    ::SendMessageW(bar_window, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(bar_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

void CMainDlg::LightTabsOf(int page) {
  const auto light = [this](const wchar_t* group_name, const wchar_t* button) {
    if (auto* group = Find<CRadioGroupTS>(group_name))
      if (group->GetCheckedName() != button) group->CheckItem(button, TRUE);
  };
  light(main_names::tab_main, TabOf(page));
  // The page's own button in its panel's group follows as well: a page shown by code (the start, a
  // login, the fall-back to page 4, a room's page kept from the row before) would otherwise leave another
  // page's button lit.
  if (const panel_button panel = PanelButtonOf(page); panel.group) light(panel.group, panel.button);
  for (const room_tab& tab : RoomTabsOf(page))
    if (tab.group) light(tab.group, tab.button);
}

bool CMainDlg::IsNavigationButton(HWND window) {
  IObjectTS* element = window ? FindChildByHwnd(window) : nullptr;
  IContainerTS* group = element ? element->GetParent() : nullptr;
  if (!group || !dynamic_cast<CButtonTS*>(element)) return false;
  const std::wstring name = group->GetName();
  if (name == main_names::tab_main) return true;
  for (int page = PAGE_SERVER_INFO; page <= PAGE_ROOM_MOTD; ++page) {
    if (const panel_button panel = PanelButtonOf(page); panel.group && name == panel.group) return true;
    for (const room_tab& tab : RoomTabsOf(page))
      if (tab.group && name == tab.group) return true;
  }
  return false;
}

int CMainDlg::GetCurrentPage() const { return IsSynchronizingPage(current_page_) ? underlying_page_ : current_page_; }

bool CMainDlg::IsPageModified(int* is_server_page) {
  const bool server = IsServerOptionsPage(current_page_);
  if (is_server_page) *is_server_page = server ? 1 : 0;
  const wchar_t* apply = server ? server_options_apply : IsRoomPage(current_page_) ? settings_apply : nullptr;
  IObjectTS* button = apply ? FindChild(apply) : nullptr;
  return button && button->IsEnabled();
}

namespace {

void AskToApply(CMainDlg& dlg, bool server_page) {
  IPLSEngine* engine = dlg.engine();
  if (!engine) return;
  ISkinEngine* skin = engine->GetSkinEngine();
  const std::wstring* text = skin ? skin->FindString(question_apply_settings) : nullptr;
  engine->ShowDialog(dialog_codes::type_question_cancel,
                     server_page ? codes::sd_apply_server_options : codes::sd_apply_settings, dlg.m_hWnd,
                     text ? *text : std::wstring(question_apply_settings));
}

}  // namespace

int CMainDlg::SelectPageOrAsk(int page, const std::wstring& control_name) {
  int server_page = 0;
  if (!IsPageModified(&server_page)) return 0;
  pending_selection_.SetItem(page, control_name);
  KeepFocusForQuestion();
  AskToApply(*this, server_page != 0);
  return 1;
}

int CMainDlg::SelectItemOrAsk(int page, int row_kind, const std::wstring& row_name, int value) {
  int server_page = 0;
  if (IsPageModified(&server_page)) {
    pending_selection_.SetEntry(page, row_kind, row_name, value != 0);
    KeepFocusForQuestion();
    AskToApply(*this, server_page != 0);
    return 1;
  }
  CTreeRoomsItem selected;
  if (!SelectedRowHasUnsentBarChoice(selected) || (selected.session_kind == row_kind && selected.name == row_name))
    return 0;
  pending_selection_.SetEntry(page, row_kind, row_name, value != 0);
  AskAboutUnsentBarChoice(selected);
  return 1;
}

void CMainDlg::OnApplyQuestionAnswer(int dialog, int answer) {
  if (dialog != codes::sd_apply_server_options && dialog != codes::sd_apply_settings) return;
  const bool server = dialog == codes::sd_apply_server_options;
  const HWND asked_from = std::exchange(question_focus_, nullptr);
  if (answer == codes::answer_yes) {
    // The apply handling carries the pending target out once the apply is done.
    SendCommand(m_hWnd, FindChild(server ? server_options_apply : settings_apply), sent);
    return;
  }
  if (answer != codes::answer_no) {
    pending_selection_.Clear();
    GiveFocusBackAfterQuestion(asked_from);
    return;
  }
  // A late or repeated "no" with nothing waiting must not throw the page's edits away.
  if (pending_selection_.name.empty() && pending_selection_.text.empty()) return;
  if (server) {
    EnableServerOptionsButtons(0);
    ContinuePendingSelection();
    return;
  }
  if (!pending_selection_.text.empty()) {
    SetSettingsModified(false);
    ContinuePendingSelection();
    return;
  }
  // A pending control: the page takes back its values, then the control is clicked.
  const std::wstring control = pending_selection_.name;
  pending_selection_.Clear();
  SendCommand(m_hWnd, FindChild(settings_cancel), sent);
  if (!control.empty()) SendCommand(m_hWnd, FindChild(control), posted);
}

int CMainDlg::ContinuePendingSelection() {
  // The apply answered a question about leaving: the focus goes where the user was going.
  if (!pending_selection_.name.empty() || !pending_selection_.text.empty()) apply_focus_page_ = 0;
  SetSynchronizing(0, 1);
  // Cleared before it is carried out: the control's handler may ask again and keep a new target.
  const CPendingSelection pending = pending_selection_;
  pending_selection_.Clear();
  if (!pending.name.empty()) {
    SendCommand(m_hWnd, FindChild(pending.name), sent);
  } else if (!pending.text.empty()) {
    if (CTreeRoomsTS* tree = GetRoomTree()) tree->SelectRoom(pending.id, pending.text);
  }
  return pending.name.empty() && pending.text.empty() ? 0 : 1;
}

void CMainDlg::SetSynchronizing(int on, int retrieving) {
  int target = current_page_;
  if (on) {
    // Chosen from the page under the state, so that a nested entry keeps the first one's page.
    const int sync_page = IsServerOptionsPage(GetCurrentPage()) ? PAGE_SERVER_SYNCHRONIZING : PAGE_ROOMS_SYNCHRONIZING;
    if (!IsSynchronizingPage(current_page_)) underlying_page_ = current_page_;
    const wchar_t* static_name =
        sync_page == PAGE_SERVER_SYNCHRONIZING ? L"server_synchronizing_static" : L"rooms_synchronizing_states_static";
    if (auto* text = Find<CTextTS>(static_name))
      text->SetText(Text(retrieving ? L"retrieving_data_text" : L"applying_settings_text"));
    target = sync_page;
  } else if (IsSynchronizingPage(current_page_)) {
    target = underlying_page_;
  }
  if (target != current_page_) ShowPage(target, 0);
  not_busy_ = on ? 0 : 1;
  if (overlay_ && overlay_->GetHwnd() && ::IsWindow(overlay_->GetHwnd()))
    ::ShowWindow(overlay_->GetHwnd(), on ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (!on) RestoreApplyFocus();
}

void CMainDlg::CreateSynchronizingOverlay() {
  namespace tpl = skin_template;
  if (overlay_ || !m_hWnd) return;
  CParamBag fill =
      tpl::node(desc::code_static, main_names::overlay_fill, align_hresize | align_vresize, rect32{}, state_visible, 0);
  tpl::set_static(fill, tpl::static_look{L"", 0, 0, 0, L"", 0, 0});
  CParamBag children(desc::code_list);
  tpl::append(children, fill);

  CParamBag description = tpl::node(desc::code_window, main_names::overlay, 0, rect32{}, overlay_state, 0);
  description.Set(skin_detail::bag_value(desc::key_window_children, children));
  description.Set(skin_detail::bag_value(desc::key_window_states, CParamBag(desc::code_list)));
  description.Set(CParamValue(desc::key_window_text, std::wstring()));
  description.Set(CParamValue(desc::key_window_min_size, point32{0, 0}));
  description.Set(CParamValue(desc::key_window_max_size, point32{overlay_max_size, overlay_max_size}));
  description.Set(CParamValue(desc::key_window_default_size, point32{overlay_default_size, overlay_default_size}));
  description.Set(skin_detail::bag_value(desc::key_window_menu, CParamBag(desc::code_menu)));

  auto* overlay = new CBaseDlgTS(nullptr, engine_, description, &CreateMainDialogControl);
  HWND window = overlay->CreateDialogWindow(m_hWnd, 0);
  if (!window) {
    delete overlay;
    return;
  }
  ::SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_LAYERED));
  ::SetLayeredWindowAttributes(window, 0, overlay_alpha, LWA_ALPHA);
  ::ShowWindow(window, SW_HIDE);
  overlay_ = overlay;
  // Placed now: the window may not move or resize before the first synchronizing state.
  LayoutSplitter();
}

// ---- Tabs and navigation buttons ----

namespace {

// A click of a navigation button: nothing when it is the checked button of its group already (for some,
// only while it shows); else the page, or the apply question first. Consumed unless it did nothing: the
// page shown lights its own button, which need not be the one clicked (a page that needs a session shows
// the connection page without one).
LRESULT Navigate(CMainDlg& dlg, const wchar_t* button_name, int target, bool only_when_visible, BOOL& handled) {
  handled = FALSE;
  auto* button = dlg.Find<CButtonTS>(button_name);
  if (button && button->GetCheck() && (!only_when_visible || button->IsVisible())) return 0;
  handled = TRUE;
  if (dlg.SelectPageOrAsk(target, button_name) || dlg.LeaveRoomPagesOrAsk(target, button_name)) return 0;
  dlg.ShowPage(target, 1);
  return 0;
}

}  // namespace

LRESULT CMainDlg::OnServerOptionsTab(WORD, WORD, HWND, BOOL& handled) {
  return Navigate(*this, tab_server_options, PAGE_SERVER_INFO, false, handled);
}

LRESULT CMainDlg::OnAddCreateRoomTab(WORD, WORD, HWND, BOOL& handled) {
  const int target = connection_.HasSession() && !GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy()
                         ? PAGE_ADD_ROOM
                         : PAGE_ADD_REMOTE_ROOM;
  return Navigate(*this, tab_add_create_room, target, false, handled);
}

LRESULT CMainDlg::OnServerInfoButton(WORD, WORD, HWND, BOOL& handled) {
  return Navigate(*this, button_server_info, PAGE_SERVER_INFO, true, handled);
}

LRESULT CMainDlg::OnServerSettingsButton(WORD, WORD, HWND, BOOL& handled) {
  return Navigate(*this, button_server_settings, PAGE_SERVER_SETTINGS, false, handled);
}

LRESULT CMainDlg::OnRemoteAccessButton(WORD, WORD, HWND, BOOL& handled) {
  return Navigate(*this, button_remote_access, PAGE_REMOTE_ACCESS, false, handled);
}

LRESULT CMainDlg::OnManageRemoteServerButton(WORD, WORD, HWND, BOOL& handled) {
  return Navigate(*this, button_manage_remote_server, PAGE_MANAGE_REMOTE_SERVER, true, handled);
}

LRESULT CMainDlg::OnRoomListTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  auto* button = Find<CButtonTS>(tab_room_list);
  if (button && button->GetCheck()) return 0;
  // The tab lights with the room page it leads to, never by the click itself.
  handled = TRUE;
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem first;
  if (!tree || !tree->GetFirstRoom(first)) return 0;
  if (SelectItemOrAsk(PAGE_ROOM_COMMON, first.session_kind, first.name, 0)) return 0;
  // The tree reports the new selection (2037), which shows the row's room panel.
  tree->SelectFirstRoom();
  return 0;
}

// ---- Reports of the room tree ----

LRESULT CMainDlg::OnRoomSelChanging(UINT, WPARAM, LPARAM lParam, BOOL&) {
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem row;
  if (tree_updating_ || !tree || !tree->GetRoomByItem(reinterpret_cast<HTREEITEM>(lParam), row)) return 0;
  return SelectItemOrAsk(PAGE_ROOM_COMMON, row.session_kind, row.name, 0);
}

LRESULT CMainDlg::OnRoomUpdateBegin(UINT, WPARAM, LPARAM, BOOL&) {
  tree_updating_ = 1;
  return 0;
}

LRESULT CMainDlg::OnRoomUpdateEnd(UINT, WPARAM, LPARAM, BOOL&) {
  tree_updating_ = 0;
  return 0;
}

LRESULT CMainDlg::OnRoomsChanged(UINT, WPARAM, LPARAM, BOOL&) {
  CTreeRoomsTS* tree = GetRoomTree();
  const bool any = tree && (tree->HasLocalRooms() + tree->HasRemoteRooms()) > 0;
  if (IObjectTS* button = FindChild(tab_room_list)) button->Enable(any ? TRUE : FALSE);
  return 0;
}

}  // namespace pls
