/*
 * Drives a room's settings dialog as a user and a server would, and checks which requests go out
 * and what the dialog then shows. A test opens a room, scripts the core's answer to a request
 * number (3173 loads a page, 3175 applies one), shows a page, types or clicks, and pumps the
 * message queue before looking at the result. Answers have to be scripted before the step that
 * triggers the request. Notifications from the server are played by calling the dialog's handlers
 * directly. The last part compares screen pixels and element positions with those of a forced new
 * layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/toolkit/controls/button.h"

namespace pls {
namespace {

constexpr const wchar_t* max_users = L"settings_general_common_maximum_users_edit";
constexpr const wchar_t* block_mic = L"settings_general_common_block_mic_time_edit";
constexpr const wchar_t* punish = L"settings_general_common_punish_expire_time_edit";

// Builds an answer that carries only a result code, under key 255. It suits answers that bring no
// page data, such as 16 for a load that is answered later.
CParamBag result_bag(int32_t result) {
  CParamBag bag;
  bag.Set(CParamValue(255, result));
  return bag;
}

// GoogleTest builds a new fixture object for each test, so scripted answers, boxes and marks do
// not carry over between tests.
struct room_pages : testing::room_settings_fixture {
  // A common page's values as the server would hold them.
  std::vector<std::pair<std::wstring, std::wstring>> stored{{L"max_connections_acceptable", L"100"},
                                                            {L"block_mic_time", L"600"},
                                                            {L"punish_expire_time", L"3600"},
                                                            {L"commands_enabled", L"on"},
                                                            {L"default_ban_time", L"day"}};

  // Pumps after the switch so that messages it posted are handled before the test looks at the
  // page.
  void show(int page) {
    dlg()->ShowRoomPage(page, 1);
    gui.pump();
  }
  // Synchronizing: commands do not count as changes and the overlay covers the left pane.
  bool synchronizing() {
    // The overlay can be null, so the pointer is tested before its window is asked for.
    const bool overlay = dlg()->overlay() && ::IsWindowVisible(dlg()->overlay()->GetHwnd());
    // Each call also checks that the two signs of waiting agree: a visible overlay and not_busy()
    // at 0. A test that asks only for the result still fails if one changes without the other.
    EXPECT_EQ(overlay, dlg()->not_busy() == 0);
    return dlg()->not_busy() == 0;
  }
  // The names of a 3175 request's pairs.
  static std::vector<std::wstring> sent_names(const CParamBag& bag) {
    std::vector<std::wstring> out;
    // Names sit at keys 3, 5, 7 and so on, each with its value at the next key. A missing key
    // reads back as a value whose own key is -1, which ends the loop, so a gap in the numbering
    // would cut the list short.
    for (int k = 3; bag.Get(k).GetKey() != -1; k += 2) out.push_back(bag.Get(k).GetWString());
    return out;
  }
  static std::wstring sent_value(const CParamBag& bag, const std::wstring& name) {
    for (int k = 3; bag.Get(k).GetKey() != -1; k += 2)
      if (bag.Get(k).GetWString() == name) return bag.Get(k + 1).GetWString();
    // A marker instead of an empty string, so that a parameter left out of the request differs
    // from one sent with an empty value.
    return L"(absent)";
  }
};

TEST_F(room_pages, a_load_asks_the_page_names_and_fills_the_page_unchanged) {
  open_room();
  answer_room_config(stored);
  // Forgets the requests made while opening, so that the count below covers the page load alone.
  // The scripted answer has to outlast this, since the page is still expected to fill.
  core.clear();
  show(PAGE_ROOM_COMMON);
  const auto loads = core.requests_of(3173);
  // An ASSERT, because the lines below index the first element and must not run on an empty list.
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].bag.Get(1).GetInt(), 7);
  EXPECT_EQ(loads[0].bag.Get(2).GetWString(), L"Lobby");
  EXPECT_EQ(loads[0].bag.Get(3).GetByte(), 1);
  EXPECT_EQ(loads[0].bag.Get(4).GetWString(), L"max_connections_acceptable");
  // Names start at key 4, so 15 of them fill keys 4 to 18 and key 19 must be absent.
  EXPECT_EQ(loads[0].bag.Get(4 + 15).GetKey(), -1);
  EXPECT_EQ(value(max_users), L"100");
  EXPECT_EQ(value(L"settings_general_common_chat_commands_chek"), L"on");
  // Filling the controls from the answer must not count as an edit by the user.
  EXPECT_FALSE(apply_enabled());
  EXPECT_FALSE(synchronizing());
  EXPECT_EQ(dlg()->not_busy(), 1);
}

TEST_F(room_pages, the_tab_of_the_shown_page_does_nothing_and_another_tab_loads_its_page) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  core.clear();
  click(L"settings_subsettings1_common_button");
  // The page is already shown, so a click on its tab must not cost another load or discard edits
  // by reloading.
  EXPECT_TRUE(core.requests().empty());
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  click(L"settings_subsettings1_password_protected_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_PASSWORD_PROTECT);
  EXPECT_EQ(core.requests_of(3173).size(), 1u);
  EXPECT_TRUE(shell.dialog_requests().empty());
}

TEST_F(room_pages, the_account_page_of_an_offline_room_falls_back_to_the_common_page) {
  // The room state has to be given on opening, since it decides which page a request for the
  // account page ends on.
  open_room(L"Lobby", room_state_offline);
  show(PAGE_ROOM_ACCOUNT);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  EXPECT_EQ(dlg()->GetSettingsBar()->GetLayoutState(), L"settings_general_common_offline_pro");
}

TEST_F(room_pages, a_load_answered_later_waits_under_the_overlay_until_the_data_arrives) {
  open_room();
  // Result 16 stands for an answer that comes later: the dialog has to wait, unlike with the
  // failure code 2 used in the next test.
  core.answer(3173, result_bag(16));
  show(PAGE_ROOM_COMMON);
  EXPECT_TRUE(synchronizing());
  EXPECT_EQ(dlg()->not_busy(), 0);
  // Typing while the page waits does not count as a change.
  type_text(max_users, L"5");
  EXPECT_FALSE(apply_enabled());

  // The data arrived (3174): the page loads again and is there this time.
  answer_room_config(stored);
  // The reload also has to replace the 5 typed while waiting, so the field is expected to read 100
  // again.
  dlg()->ReloadPage(dlg()->GetCurrentPage());
  gui.pump();
  EXPECT_FALSE(synchronizing());
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  EXPECT_EQ(value(max_users), L"100");
  EXPECT_FALSE(apply_enabled());
}

TEST_F(room_pages, a_failed_load_shows_its_text_at_once_without_waiting) {
  open_room();
  core.answer(3173, result_bag(2));
  show(PAGE_ROOM_COMMON);
  EXPECT_FALSE(synchronizing());
  // Exactly one box: the failure is reported once, and the dialog does not stay busy afterwards.
  ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(room_pages, applying_sends_the_visible_enabled_pairs_and_a_commit_without_changes_reloads_at_once) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  type_text(max_users, L"50");
  ASSERT_TRUE(apply_enabled());
  // One control is disabled and another hidden, to show that either condition alone keeps a
  // parameter out of the request.
  child(L"settings_general_common_disable_hyperlinks_chek")->Enable(FALSE);
  child(L"settings_general_common_only_allow_teens_chek")->Show(FALSE);
  core.clear();
  core.answer(3175, result_bag(20));
  click(L"settings_apply_button");

  const auto applied = core.requests_of(3175);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].bag.Get(1).GetInt(), 7);
  EXPECT_EQ(applied[0].bag.Get(2).GetWString(), L"Lobby");
  EXPECT_EQ(sent_value(applied[0].bag, L"max_connections_acceptable"), L"50");
  EXPECT_EQ(sent_value(applied[0].bag, L"disable_hyperlinks"), L"(absent)");
  EXPECT_EQ(sent_value(applied[0].bag, L"teens_only"), L"(absent)");
  // The load asks for 15 names; without the disabled control's and the hidden control's
  // parameters, 13 pairs are left.
  EXPECT_EQ(sent_names(applied[0].bag).size(), 13u);
  // Result 20: reloaded at once, no overlay.
  EXPECT_EQ(core.requests_of(3173).size(), 1u);
  EXPECT_FALSE(synchronizing());
  EXPECT_FALSE(apply_enabled());
}

TEST_F(room_pages, an_apply_answered_0_waits_for_the_commit_notification) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  type_text(max_users, L"50");
  // No answer to 3175 is scripted here, so the core's default applies, which is the 0 of the
  // test's name. The dialog then waits for a notification instead of reloading.
  click(L"settings_apply_button");
  EXPECT_TRUE(synchronizing());
  // Cleared before the notification, so that the one load counted below can only come from it.
  core.clear();
  // The handler gets no bag, so the reload must not depend on the notification's contents.
  dlg()->OnRoomDataCommitted(nullptr);
  gui.pump();
  EXPECT_FALSE(synchronizing());
  EXPECT_EQ(core.requests_of(3173).size(), 1u);
  EXPECT_FALSE(apply_enabled());
}

TEST_F(room_pages, an_apply_answered_with_an_error_shows_its_text_and_stays_changed) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  type_text(max_users, L"50");
  core.answer(3175, result_bag(2));
  click(L"settings_apply_button");
  EXPECT_FALSE(synchronizing());
  // The typed value was not stored, so the page stays changed and the user can apply again.
  EXPECT_TRUE(apply_enabled());
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(room_pages, refused_parameters_are_marked_and_reported_and_unbound_ones_only_reported) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  type_text(max_users, L"50");
  click(L"settings_apply_button");
  ASSERT_TRUE(synchronizing());

  CParamBag rejected;
  // A refused parameter is a bag of its own with the name at key 1 and, if given, a code at key 3.
  // These are serialized into the outer bag from key 2 on, after the room name at key 1.
  CParamBag first, second, unknown;
  first.Set(CParamValue(1, L"block_mic_time"));
  second.Set(CParamValue(1, L"max_connections_acceptable"));
  unknown.Set(CParamValue(1, L"no_such_parameter"));
  unknown.Set(CParamValue(3, 101u));
  rejected.Set(CParamValue(1, L"Lobby"));
  rejected.Set(CParamValue(2, first.Serialize()));
  rejected.Set(CParamValue(3, unknown.Serialize()));
  rejected.Set(CParamValue(4, second.Serialize()));
  // Has to exist before the handler runs, or the focus message would be missed.
  gui::testing::message_spy spy;
  dlg()->OnRoomConfigRejected(&rejected);
  gui.pump();
  // Marks follow the order of the refusals, not that of the page: block_mic came at key 2 and
  // max_users at key 4. The unknown name between them has no control to mark.
  EXPECT_EQ(marks(), (std::vector<std::wstring>{block_mic, max_users}));
  EXPECT_FALSE(spy.messages_of(child_window(block_mic), {WM_SETFOCUS}).empty()) << "the first mark gets the focus";
  EXPECT_TRUE(apply_enabled());
  EXPECT_FALSE(synchronizing());
  // Refused without a code: nothing says a rule was broken.
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"Invalid parameter has specified."}));

  dlg()->ClearInvalidMarks();
  CParamBag only_unknown;
  only_unknown.Set(CParamValue(2, unknown.Serialize()));
  // With nothing to mark there is still a report. Boxes add up over the test, so the second one
  // makes the count 2.
  dlg()->OnRoomConfigRejected(&only_unknown);
  EXPECT_TRUE(marks().empty());
  EXPECT_EQ(boxes().size(), 2u);
}

// A value the server refuses by its key's rule is marked and the box says what the rule needs; a refusal
// for another cause beside it keeps the general text first.
TEST_F(room_pages, a_value_refused_by_its_rule_is_told_with_the_rule) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  // One refusal message and its expected outcome: `marked` lists the controls in the order of the
  // refusals, and `told` is the whole text of the box.
  struct rejection_case {
    const char* what;
    std::vector<std::pair<const wchar_t*, uint32_t>> refused;  // parameter and the server's code
    std::vector<std::wstring> marked;
    std::wstring told;
  };
  // Code 103 brings the text of the parameter's own rule, while 101 and 102 bring the general
  // text. When both kinds occur, the general text comes first and the rule follows on a new line,
  // in a single box.
  const rejection_case cases[] = {
      {"the number of users",
       {{L"max_connections_acceptable", 103}},
       {max_users},
       L"Maximum allowed number of users goes from 1 to 2000."},
      {"the microphone block time",
       {{L"block_mic_time", 103}},
       {block_mic},
       L"Microphone block time goes from 60 to 86400 seconds."},
      {"the room port",
       {{L"room_port", 103}},
       {L"settings_general_password_protect_override_port_number_override_room_port_edit"},
       L"The room's port number goes from 2 to 65535."},
      {"a rule and a read-only value",
       {{L"max_connections_acceptable", 103}, {L"talk_time_limit", 102}},
       {max_users, L"settings_general_common_talk_time_combo"},
       L"Invalid parameter has specified.\nMaximum allowed number of users goes from 1 to 2000."},
      {"hidden from the session", {{L"block_mic_time", 101}}, {block_mic}, L"Invalid parameter has specified."},
  };
  for (const rejection_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one dialog, so marks of the previous case have to go first. Boxes cannot be
    // reset this way, hence the count taken before.
    dlg()->ClearInvalidMarks();
    const size_t before = boxes().size();
    CParamBag rejected;
    rejected.Set(CParamValue(1, L"Lobby"));
    // Key 1 holds the room name, so refusals count up from 2: in the case with two of them, code
    // 103 goes under key 2 and code 102 under key 3.
    int key = 2;
    for (const auto& [parameter, code] : c.refused) {
      CParamBag one;
      one.Set(CParamValue(1, parameter));
      one.Set(CParamValue(3, code));
      rejected.Set(CParamValue(key++, one.Serialize()));
    }
    dlg()->OnRoomConfigRejected(&rejected);
    gui.pump();
    EXPECT_EQ(marks(), c.marked);
    // Stops the test if no box came up, because back() on an empty list is undefined.
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_EQ(boxes().back(), c.told);
  }
}

TEST_F(room_pages, cancel_reloads_the_stored_values) {
  open_room();
  answer_room_config(stored);
  show(PAGE_ROOM_COMMON);
  type_text(max_users, L"50");
  ASSERT_TRUE(apply_enabled());
  click(L"settings_cancel_button");
  // The 100 comes from the scripted answer, which is served again for the reload.
  EXPECT_EQ(value(max_users), L"100");
  EXPECT_FALSE(apply_enabled());
  EXPECT_FALSE(dlg()->IsSettingsModified());
}

TEST_F(room_pages, the_account_page_waits_for_the_operation_result) {
  open_room();
  show(PAGE_ROOM_ACCOUNT);
  ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_ACCOUNT);
  type_text(L"settings_profile_change_email_password_old_password_edit", L"secret1");
  type_text(L"settings_profile_change_email_password_new_password_edit", L"secret2");
  type_text(L"settings_profile_change_email_password_confirm_password_edit", L"secret2");
  click(L"settings_apply_button");
  // The account page applies through request 3191 rather than 3175, with the old password at key 3
  // and the new one at key 4.
  const auto sent = core.requests_of(3191);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"secret1");
  EXPECT_EQ(sent[0].bag.Get(4).GetWString(), L"secret2");
  EXPECT_EQ(sent[0].bag.Get(5).GetWString(), L"");
  EXPECT_TRUE(synchronizing());

  // Plays the result of the operation. The error has to end the wait, keep the page, switch it to
  // its error layout and empty the password field.
  dlg()->OnAccountResult(session_kind_local, L"Lobby", 1, L"error_op_failed");
  gui.pump();
  EXPECT_FALSE(synchronizing());
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_ACCOUNT);
  EXPECT_EQ(dlg()->GetSettingsBar()->GetLayoutState(), L"settings_profile_change_email_password_error_pro");
  EXPECT_EQ(text(L"settings_profile_change_email_password_old_password_edit"), L"");
}

}  // namespace
}  // namespace pls

namespace pls {
namespace {

// What the screen shows of a window.
std::vector<uint32_t> shown_pixels(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  // A failed GetWindowRect leaves the rectangle zeroed, and the lower bound of 1 still gives a
  // canvas that can be created.
  gui::testing::canvas shot(std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
  // Copies from the screen and not from the window's own DC, so an overlay lying above the window
  // is included. The window must therefore be visible and not covered by anything foreign.
  HDC screen = ::GetDC(nullptr);
  ::BitBlt(shot.dc, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
  ::ReleaseDC(nullptr, screen);
  return shot.snapshot();
}

// Every element on view under `bar`, parents first, with where it is placed; the containers among them.
void note_placed(IContainerTS* bar, std::vector<std::pair<std::wstring, RECT>>& out,
                 std::vector<IContainerTS*>& containers) {
  for (int i = 0; i < bar->GetChildCount(); ++i) {
    IObjectTS* child = bar->GetChildAt(i);
    // A hidden container is skipped together with all it holds, even if its children have their
    // own show flag set.
    if (!child || !child->GetShowFlag()) continue;
    out.emplace_back(child->GetName(), child->GetPlacedRect());
    if (auto* nested = dynamic_cast<IContainerTS*>(child)) {
      // Only nested containers are added, so the caller has to put `bar` itself into the list.
      containers.push_back(nested);
      note_placed(nested, out, containers);
    }
  }
}

// A page switch changes the bars' states, values and enabled controls in many steps and draws the bars once at
// its end: where everything is placed and what the screen shows then is what laying every bar out anew gives,
// whichever page comes from which.
TEST_F(room_pages, each_page_shown_is_placed_and_drawn_as_a_new_layout_places_and_draws_it) {
  open_room();
  answer_room_config(stored);
  IContainerTS* right = dlg()->GetRightBar();
  ASSERT_TRUE(right);
  // The pixels are read from the screen, so a hidden window would make the comparisons
  // meaningless.
  ASSERT_TRUE(::IsWindowVisible(window()));
  // Compares the screen and the placements with what laying out every bar anew and painting everything gives.
  const auto expect_as_laid_out_anew = [&](const std::string& label) -> std::vector<uint32_t> {
    // Pixels and placements have to be taken before the new layout, which would otherwise
    // overwrite a wrong state with the right one.
    const std::vector<uint32_t> shown = shown_pixels(window());
    std::vector<std::pair<std::wstring, RECT>> placed;
    std::vector<IContainerTS*> containers{right};
    note_placed(right, placed, containers);
    // The overlay is added by hand, as it is reached through the dialog and not by walking the
    // right bar.
    if (dlg()->overlay()) containers.push_back(dlg()->overlay());
    for (IContainerTS* c : containers) c->Relayout();
    ::RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The overlay has a window handle of its own and gets its own repaint.
    if (dlg()->overlay() && dlg()->overlay()->GetHwnd())
      ::RedrawWindow(dlg()->overlay()->GetHwnd(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    gui.pump();
    std::vector<std::pair<std::wstring, RECT>> anew;
    std::vector<IContainerTS*> ignored;
    note_placed(right, anew, ignored);
    EXPECT_EQ(placed.size(), anew.size()) << label;
    // The size check above does not stop the test, so the loop keeps to the shorter list. Both
    // walks visit elements in the same order, which lets them be compared by index.
    for (size_t k = 0; k < std::min(placed.size(), anew.size()); ++k)
      EXPECT_TRUE(placed[k].first == anew[k].first && EqualRect(&placed[k].second, &anew[k].second))
          << label << " " << std::string(anew[k].first.begin(), anew[k].first.end());
    // Compared inside EXPECT_TRUE so that a failure prints the label and not the pixel values.
    EXPECT_TRUE(shown == shown_pixels(window())) << label;
    return shown;
  };
  std::vector<uint32_t> previous;
  // The common page comes first and last, so it is reached both from the freshly opened dialog and
  // from another page.
  for (int page : {PAGE_ROOM_COMMON, PAGE_ROOM_OPLIST, PAGE_ROOM_PROFILE, PAGE_ROOM_BANLIST, PAGE_ROOM_MOTD,
                   PAGE_ROOM_PASSWORD_PROTECT, PAGE_ROOM_COMMON}) {
    for (int flag : {1, 0}) {
      dlg()->ShowRoomPage(page, flag);
      gui.pump();
      const std::vector<uint32_t> shown = expect_as_laid_out_anew(std::to_string(page) + " " + std::to_string(flag));
      // Each page looks different: the screen above is of the page asked for.
      if (flag == 1) {
        EXPECT_FALSE(previous == shown) << page;
      }
      previous = shown;
    }
  }
  // A load answered later shows the waiting page and the overlay from within the switch.
  core.answer(3173, result_bag(16));
  dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
  gui.pump();
  // Without the overlay on screen the last comparison would not cover the waiting state.
  ASSERT_TRUE(synchronizing());
  expect_as_laid_out_anew("answered later");
}

}  // namespace
}  // namespace pls
