#include "console/main/testing/damaged_window.h"

#include <iterator>
#include <random>
#include <vector>

#include "console/gui/window/gui_layer.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/views/view_types.h"

namespace pls::testing {

namespace {

// The kinds whose children list sits under the children key, as the skin writes them.
bool holds_children(int code) {
  switch (code) {
    case element_pane:
    case element_child_dialog:
    case element_radio_group:
    case element_composite_combo:
    case element_progress_bar_ex:
    case element_item_list:
    case element_menu_bar:
    case element_tab_control: return true;
    default: return false;
  }
}

CParamBag damage_node(const CParamBag& node, const damage_choice& choose);

// Every named entry is asked for its damage and walked into, whatever its own damage: an element's byte
// stays at its place in the input when an element before it is removed. Entries that are no element stay
// as they are. Lists are nested as bags, as the skin makes them: the window reads them back without parsing.
CParamBag damage_list(const CParamBag& list, const damage_choice& choose) {
  CParamBag kept(list.GetCode());
  int key = 1;
  for (const auto& [index, value] : list.Values()) {
    const CParamBag child = value.GetBag();
    if (child.GetCount() == 0) {
      kept.Set(value.WithKey(key++));
      continue;
    }
    const element_damage d = child.Get(toolkit_keys::name).GetWString().empty() ? element_damage{} : choose();
    CParamBag walked = damage_node(child, choose);
    if (d.action == element_damage::what::remove) continue;
    if (d.action == element_damage::what::rekind) walked.SetCode(d.kind);
    kept.Set(CParamValue(key++, walked));
  }
  return kept;
}

// The node with its children damaged: a container's list, or each of a splitter's panes' lists. Other keys
// (a text's text, a button's sides) stay as they are.
CParamBag damage_node(const CParamBag& node, const damage_choice& choose) {
  CParamBag out = node;
  if (node.GetCode() == element_splitter) {
    for (int key :
         {toolkit_keys::splitter_pane_lt, toolkit_keys::splitter_pane_center, toolkit_keys::splitter_pane_rb}) {
      if (node.Get(key).GetKey() == -1) continue;
      CParamBag pane = node.Get(key).GetBag();
      const CParamValue list = pane.Get(toolkit_keys::pane_children);
      if (list.GetKey() == -1) continue;
      pane.Set(CParamValue(toolkit_keys::pane_children, damage_list(list.GetBag(), choose)));
      out.Set(CParamValue(key, pane));
    }
  } else if (holds_children(node.GetCode())) {
    const CParamValue list = node.Get(toolkit_keys::children);
    if (list.GetKey() != -1) out.Set(CParamValue(toolkit_keys::children, damage_list(list.GetBag(), choose)));
  }
  return out;
}

}  // namespace

CParamBag damage_description(const CParamBag& node, const damage_choice& choose) {
  const CParamValue list = node.Get(toolkit_keys::children);
  if (list.GetKey() == -1) return node;
  CParamBag out = node;
  out.Set(CParamValue(toolkit_keys::children, damage_list(list.GetBag(), choose)));
  return out;
}

damage_choice seeded_damage(unsigned seed, double chance) {
  auto random = std::make_shared<std::mt19937>(seed);
  return [random, chance] {
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    if (roll(*random) >= chance) return element_damage{};
    if (roll(*random) < 0.5) return element_damage{element_damage::what::remove};
    return element_damage{element_damage::what::rekind, damaged_kinds[(*random)() % std::size(damaged_kinds)]};
  };
}

damage_choice byte_damage(const uint8_t* data, size_t size) {
  auto at = std::make_shared<size_t>(0);
  return [data, size, at] {
    if (*at >= size) return element_damage{};
    const int n = data[(*at)++] % 16;
    if (n == 0) return element_damage{element_damage::what::remove};
    if (n <= static_cast<int>(std::size(damaged_kinds)))
      return element_damage{element_damage::what::rekind, damaged_kinds[n - 1]};
    return element_damage{};
  };
}

namespace {

constexpr const wchar_t* strength_triples[][3] = {
    {L"create_new_room_fill_data_room_password_edit", L"create_new_room_fill_data_room_password_strength_images",
     L"create_new_room_fill_data_room_password_strength_static"},
    {L"settings_profile_change_email_password_new_password_edit",
     L"settings_profile_change_email_password_password_strength_images",
     L"settings_profile_change_email_password_password_strength_static"},
    {L"settings_general_password_protect_password_edit", L"settings_general_password_protect_password_strength_images",
     L"settings_general_password_protect_password_strength_static"},
};

constexpr int all_pages[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19};

// Where the key hook's keys come from: the frame and the elements whose Enter or Delete the hook maps.
constexpr const wchar_t* key_sources[] = {
    L"main_servers_tree",
    L"server_settings_server_listening_edit",
    L"remote_access_user_name_edit",
    L"add_room_fill_data_room_name_edit",
    L"add_remote_room_fill_data_room_name_edit",
    L"create_new_room_fill_data_room_name_edit",
    L"create_new_room_fill_data_discribe_your_video_chat_room_edit",
    L"settings_massage_of_the_day_edit",
    L"settings_profile_comments_edit",
    L"settings_operator_list_list",
    L"settings_ban_list_pro_list",
};

using nav_handler = LRESULT (CMainDlg::*)(WORD, WORD, HWND, BOOL&);
constexpr nav_handler nav_handlers[] = {
    &CMainDlg::OnServerOptionsTab,         &CMainDlg::OnAddCreateRoomTab,     &CMainDlg::OnRoomListTab,
    &CMainDlg::OnServerInfoButton,         &CMainDlg::OnServerSettingsButton, &CMainDlg::OnRemoteAccessButton,
    &CMainDlg::OnManageRemoteServerButton,
};

// Every navigation step, tried by handler and by command id.
void drive_navigation(CMainDlg* dlg, HWND h, const window_pumps& pumps) {
  for (nav_handler handler : nav_handlers) {
    BOOL handled = TRUE;
    (dlg->*handler)(BN_CLICKED, 0, nullptr, handled);
    pumps.loop();
  }
  for (int id = 1397; id <= 1404; ++id) {
    ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    pumps.loop();
  }
}

// The synchronizing state entered and left.
void drive_synchronizing(CMainDlg* dlg, const window_pumps& pumps) {
  dlg->SetSynchronizing(1, 1);
  dlg->SetSynchronizing(1, 0);
  dlg->SetSynchronizing(0, 1);
  pumps.queue();
}

// The page shown, and the hook's keys (Ctrl+Tab, Enter, Delete) sent on it from the frame and from the
// elements they concern; the commands the hook posts are run too. Keys come only from elements made by
// then: a page not yet shown has no windows to send from, and looking its elements up would make it.
void drive_page_keys(CMainDlg* dlg, HWND h, int page, const window_pumps& pumps) {
  dlg->ShowPage(page, 1);
  std::vector<HWND> sources{h};
  for (const wchar_t* name : key_sources)
    if (IObjectTS* c = dlg->FindMadeChild(name); c && c->GetHwnd()) sources.push_back(c->GetHwnd());
  for (int vk : {VK_TAB, VK_RETURN, VK_DELETE}) {
    const bool ctrl = vk == VK_TAB;
    if (ctrl) gui::input_key(VK_CONTROL, true);
    for (HWND from : sources) {
      if (!::IsWindow(from)) continue;
      MSG msg{};
      msg.hwnd = from;
      msg.message = WM_KEYDOWN;
      msg.wParam = static_cast<WPARAM>(vk);
      dlg->PreTranslateKey(&msg);
    }
    if (ctrl) gui::input_key(VK_CONTROL, false);
    pumps.loop();
  }
}

void drive_pages_navigation_and_keys(CMainDlg* dlg, HWND h, const window_pumps& pumps) {
  drive_navigation(dlg, h, pumps);
  drive_synchronizing(dlg, pumps);
  for (int page : all_pages) drive_page_keys(dlg, h, page, pumps);
}

void drive_strength(CMainDlg* dlg) {
  for (const auto& t : strength_triples) {
    dlg->UpdatePasswordStrength(t[0], t[1], t[2], dlg->GetRightBar(), true);
    dlg->UpdatePasswordStrength(t[0], t[1], t[2], nullptr, false);
  }
}

// The window gets a local session and, where the skin has the tree, an online room row.
void add_session(CMainDlg* dlg, const window_pumps& pumps) {
  dlg->connection().kind = session_kind_local;
  dlg->connection().session_id = 7;
  if (CTreeRoomsTS* tree = dlg->GetRoomTree()) {
    RoomInfoValues room;
    room.session_id = 7;
    room.session_kind = session_kind_local;
    room.name = L"Lobby";
    room.state = room_state_online;
    tree->AddRoom(room);
    pumps.queue();
  }
}

// Each part: one page with its keys, the navigation, or the strength indicators with the synchronizing
// state; even parts without a session, odd ones with it.
constexpr int part_steps = static_cast<int>(std::size(all_pages)) + 2;

void drive_part(CMainDlg* dlg, HWND h, int part, const window_pumps& pumps) {
  if (part % 2 != 0) add_session(dlg, pumps);
  const int step = part / 2;
  if (step < static_cast<int>(std::size(all_pages))) {
    drive_page_keys(dlg, h, all_pages[step], pumps);
  } else if (step == part_steps - 2) {
    drive_navigation(dlg, h, pumps);
  } else {
    drive_strength(dlg);
    drive_synchronizing(dlg, pumps);
  }
}

}  // namespace

const int damaged_window_parts = 2 * part_steps;

bool drive_damaged_window(const CParamBag& description, IPLSEngine& shell, const window_pumps& pumps, int& saved_x,
                          int part) {
  auto* dlg = new CMainDlg(description, &shell);
  HWND h = dlg->CreateDialogWindow(nullptr, 0);
  if (!h || !::IsWindow(h)) {
    pumps.queue();
    pumps.delete_closed();
    return false;
  }
  ::ShowWindow(h, SW_SHOWNORMAL);
  pumps.queue();
  if (part < 0) {
    drive_strength(dlg);
    for (int page : all_pages) dlg->ShowPage(page, 1);
    // Without a session, then with one and a room row in the tree (a skin without the tree: the session alone).
    drive_pages_navigation_and_keys(dlg, h, pumps);
    add_session(dlg, pumps);
    drive_pages_navigation_and_keys(dlg, h, pumps);
  } else {
    drive_part(dlg, h, part % damaged_window_parts, pumps);
  }
  dlg->PrepareServerOptionsControls();
  dlg->PrepareRoomPageControls();
  dlg->OnCloseBanner();
  dlg->OnBannerLink();
  ::SetWindowPos(h, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (int code : {QUERY_MAIN_WINDOW, QUERY_SELECTION, QUERY_ROOM_INFO}) {
    CParamBag q(code);
    q.Set(CParamValue(2, static_cast<uint8_t>(2)));
    q.Set(CParamValue(3, L"Lobby"));
    dlg->OnEngineMessage(code, &q);
  }
  CParamBag state;
  dlg->SaveWindowState(state);
  saved_x = state.Get(1).GetInt();
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  pumps.loop();
  ::DestroyWindow(h);
  pumps.queue();
  pumps.delete_closed();
  return true;
}

}  // namespace pls::testing
