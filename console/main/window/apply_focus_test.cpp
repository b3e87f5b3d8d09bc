#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/main/testing/server_options_fixture_testutil.h"
#include "console/toolkit/panels/pane.h"

namespace pls {
namespace {

// How the user gives the apply.
enum class apply_by { enter_in_the_field, click_on_apply };

const char* what(apply_by how) {
  return how == apply_by::enter_in_the_field ? "Enter in the field" : "a click on Apply";
}

// The name of the window's control that has the focus, or of its nearest named parent.
std::wstring focused(CMainDlg* dlg) {
  for (HWND f = ::GetFocus(); f; f = ::GetParent(f))
    if (IObjectTS* at = dlg->FindChildByHwnd(f)) return at->GetName();
  return L"(none)";
}

void tab() {
  gui::input_key(VK_TAB, true);
  gui::input_key(VK_TAB, false);
}

struct server_page_focus : testing::server_options_fixture {};

// Apply and Cancel go disabled and the synchronizing view hides the page: the focus comes back to the
// field the user was in, and Tab goes on from there, not from the left pane.
TEST_F(server_page_focus, the_field_keeps_the_focus_through_an_apply_and_tab_goes_on_from_it) {
  constexpr const wchar_t* field = L"server_settings_udp_range_max";
  const struct {
    apply_by how;
    uint32_t commit;  // 0 sent: the page waits for the server; 20 nothing differed
  } cases[] = {
      {apply_by::enter_in_the_field, 0},
      {apply_by::click_on_apply, 0},
      {apply_by::enter_in_the_field, 20},
      {apply_by::click_on_apply, 20},
  };
  open_page(PAGE_SERVER_SETTINGS);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(what(c.how)) + ", commit " + std::to_string(c.commit));
    show(PAGE_SERVER_SETTINGS);
    commit_result = c.commit;
    click(field);
    pump_loop();
    ASSERT_EQ(focused(dlg()), field);
    const HWND next = ::GetNextDlgTabItem(window(), child_window(field), FALSE);
    type(field, L"15001");
    ASSERT_TRUE(apply_enabled());
    const size_t sent = applies();
    if (c.how == apply_by::enter_in_the_field)
      key_in(field, VK_RETURN);
    else
      click(L"server_options_apply_button");
    pump_loop();
    ASSERT_EQ(applies(), sent + 1);
    if (c.commit == 0) {
      ASSERT_TRUE(overlay_shown());
      CParamBag none;
      dlg()->OnServerConfigCommitted(&none);
      gui.pump();
    }
    ASSERT_FALSE(overlay_shown());
    ASSERT_FALSE(apply_enabled());
    EXPECT_EQ(focused(dlg()), field);
    tab();
    pump_loop();
    EXPECT_EQ(::GetFocus(), next) << "Tab went to " << utf8_from_wide_until_nul(focused(dlg()));
  }
}

// Nothing on the page had the focus before Apply was clicked: the page's first control takes it.
TEST_F(server_page_focus, an_apply_clicked_first_thing_leaves_the_focus_on_the_page) {
  open_page(PAGE_SERVER_SETTINGS);
  commit_result = 0;
  type(L"server_settings_server_listening_edit", L"6010");
  ::SetFocus(child_window(L"main_servers_tree"));
  click(L"server_options_apply_button");
  pump_loop();
  CParamBag none;
  dlg()->OnServerConfigCommitted(&none);
  gui.pump();
  const HWND page = dlg()->GetRightBar()->GetHwnd();
  ASSERT_NE(::GetFocus(), nullptr);
  EXPECT_TRUE(::IsChild(page, ::GetFocus())) << "on " << utf8_from_wide_until_nul(focused(dlg()));
}

struct room_page_focus : testing::room_settings_fixture {
  std::vector<std::pair<std::wstring, std::wstring>> stored{
      {L"max_connections_acceptable", L"100"}, {L"block_mic_time", L"600"}, {L"punish_expire_time", L"3600"}};
};

// A room page's apply waits for the commit's notification and its reload may wait for the data once more:
// the focus is back in the field when the page shows again.
TEST_F(room_page_focus, the_field_keeps_the_focus_through_an_apply_and_the_reload_after_it) {
  constexpr const wchar_t* field = L"settings_general_common_block_mic_time_edit";
  const struct {
    apply_by how;
    bool reload_waits;
  } cases[] = {
      {apply_by::enter_in_the_field, false},
      {apply_by::click_on_apply, false},
      {apply_by::click_on_apply, true},
  };
  open_room();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(what(c.how)) + (c.reload_waits ? ", the reload waits for the data" : ""));
    answer_room_config(stored);
    dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
    gui.pump();
    click(field);
    pump_loop();
    ASSERT_EQ(focused(dlg()), field);
    type_text(field, L"700");
    ASSERT_TRUE(apply_enabled());
    CParamBag sent;
    sent.Set(CParamValue(255, int32_t{0}));
    core.answer(3175, sent);
    if (c.how == apply_by::enter_in_the_field)
      key_in(field, VK_RETURN);
    else
      click(L"settings_apply_button");
    pump_loop();
    ASSERT_EQ(dlg()->not_busy(), 0) << "the page waits for the commit";
    if (c.reload_waits) {
      CParamBag requested;
      requested.Set(CParamValue(255, int32_t{16}));
      core.answer(3173, requested);
    }
    dlg()->OnRoomDataCommitted(nullptr);
    gui.pump();
    if (c.reload_waits) {
      ASSERT_EQ(dlg()->not_busy(), 0) << "the reload waits for the data";
      answer_room_config(stored);
      dlg()->ReloadPage(dlg()->GetCurrentPage());
      gui.pump();
    }
    ASSERT_EQ(dlg()->not_busy(), 1);
    EXPECT_EQ(focused(dlg()), field);
  }
}

}  // namespace
}  // namespace pls
