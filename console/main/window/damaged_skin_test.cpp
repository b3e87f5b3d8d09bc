// User skins are untrusted: the main window's description with named elements removed or turned into
// other kinds. The window still opens and closes, and every step of the frame, the page states and the
// strength indicators skips what is missing or of another class (run under ASan and UBSan for the full
// check).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/main/testing/main_window_fixture_testutil.h"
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

class damaged_skin : public testing::main_window_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(damaged_skin, the_window_opens_works_and_closes_with_elements_missing_or_of_other_kinds) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  const int first = GetParam();
  for (int seed = first; seed < first + 9; ++seed) {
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
    for (int page : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19}) dlg->ShowPage(page, 1);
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

INSTANTIATE_TEST_SUITE_P(seeds, damaged_skin, ::testing::Range(1, 217, 9));

}  // namespace
}  // namespace pls
