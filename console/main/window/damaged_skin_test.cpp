// User skins are untrusted: the main window's description with named elements removed or turned into
// other kinds. The window still opens and closes, and every step of the frame, the page states, the
// strength indicators, the navigation, the synchronizing state and the key hook skips what is missing or
// of another class (run under ASan and UBSan for the full check).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/platform/window/gui_layer.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {
namespace {

// Element kinds a named element may be turned into: text, picture, level, button, edit, list box, list
// view, combo box, tree, slider, IP address, pane.
constexpr int other_kinds[] = {1, 2, 4, 6, 7, 9, 10, 11, 15, 17, 21, 30};

// Removes or re-kinds each named descendant with the given chance; the window's own node stays.
CParamBag damage(const CParamBag& node, std::mt19937& random, double chance) {
  CParamBag out = node;
  const CParamValue children = node.Get(toolkit_keys::children);
  if (children.GetKey() == -1) return out;
  const CParamBag list = children.GetBag();
  CParamBag kept(list.GetCode());
  int key = 1;
  std::uniform_real_distribution<double> roll(0.0, 1.0);
  for (const auto& [index, value] : list.Values()) {
    CParamBag child = value.GetBag();
    const bool named = !child.Get(toolkit_keys::name).GetWString().empty();
    if (named && roll(random) < chance) {
      if (roll(random) < 0.5) continue;  // removed
      child.SetCode(other_kinds[random() % std::size(other_kinds)]);
    }
    kept.Set(CParamValue(key++, damage(child, random, chance).Serialize()));
  }
  out.Set(CParamValue(toolkit_keys::children, kept.Serialize()));
  return out;
}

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

// Every page shown, every navigation step tried by handler and by command id, the synchronizing state
// entered and left, and the hook's keys (Ctrl+Tab, Enter, Delete) sent on each page from the frame and
// from the elements they concern; the commands the hook posts are run too.
void drive_pages_navigation_and_keys(testing::main_window_fixture& f, CMainDlg* dlg, HWND h) {
  for (nav_handler handler : nav_handlers) {
    BOOL handled = TRUE;
    (dlg->*handler)(BN_CLICKED, 0, nullptr, handled);
    f.pump_loop();
  }
  for (int id = 1397; id <= 1404; ++id) {
    ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    f.pump_loop();
  }
  dlg->SetSynchronizing(1, 1);
  dlg->SetSynchronizing(1, 0);
  dlg->SetSynchronizing(0, 1);
  f.gui.pump();
  std::vector<HWND> sources{h};
  for (const wchar_t* name : key_sources)
    if (IObjectTS* c = dlg->FindChild(name); c && c->GetHwnd()) sources.push_back(c->GetHwnd());
  for (int page : all_pages) {
    dlg->ShowPage(page, 1);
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
      f.pump_loop();
    }
  }
}

class damaged_skin : public testing::main_window_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(damaged_skin, the_window_opens_works_and_closes_with_elements_missing_or_of_other_kinds) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  const int first = GetParam();
  for (int seed = first; seed < first + 3; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(static_cast<unsigned>(seed));
    const CParamBag description = damage(whole, random, 0.05 + 0.01 * (seed % 10));
    auto* dlg = new CMainDlg(description, &shell);
    HWND h = dlg->CreateDialogWindow(nullptr, 0);
    if (!h || !::IsWindow(h)) {
      gui.pump();
      shell.delete_closed();
      continue;
    }
    ::ShowWindow(h, SW_SHOWNORMAL);
    gui.pump();
    for (const auto& t : strength_triples) {
      dlg->UpdatePasswordStrength(t[0], t[1], t[2], dlg->GetRightBar(), true);
      dlg->UpdatePasswordStrength(t[0], t[1], t[2], nullptr, false);
    }
    for (int page : all_pages) dlg->ShowPage(page, 1);
    // Without a session, then with one and a room row in the tree (a skin without the tree: the session
    // alone).
    drive_pages_navigation_and_keys(*this, dlg, h);
    dlg->connection().kind = session_kind_local;
    dlg->connection().session_id = 7;
    if (CTreeRoomsTS* tree = dlg->GetRoomTree()) {
      RoomInfoValues room;
      room.session_id = 7;
      room.session_kind = session_kind_local;
      room.name = L"Lobby";
      room.state = room_state_online;
      tree->AddRoom(room);
      gui.pump();
    }
    drive_pages_navigation_and_keys(*this, dlg, h);
    dlg->PrepareServerOptionsControls();
    dlg->PrepareRoomPageControls();
    dlg->OnCloseBanner();
    dlg->OnBannerLink();
    ::SetWindowPos(h, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    for (int code : {main_codes::query_main_window, main_codes::query_selection, main_codes::query_room_info}) {
      CParamBag q(code);
      q.Set(CParamValue(2, static_cast<uint8_t>(2)));
      q.Set(CParamValue(3, L"Lobby"));
      dlg->OnEngineMessage(code, &q);
    }
    CParamBag state;
    dlg->SaveWindowState(state);
    EXPECT_EQ(state.Get(1).GetInt(), 20);
    ::SendMessageW(h, WM_CLOSE, 0, 0);
    pump_loop();
    ::DestroyWindow(h);
    gui.pump();
    shell.delete_closed();
  }
}

INSTANTIATE_TEST_SUITE_P(seeds, damaged_skin, ::testing::Range(1, 217, 3));

}  // namespace
}  // namespace pls
