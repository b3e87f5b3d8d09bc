/*
 * Drives the common and room-access pages through a real dialog against a scripted server core,
 * and checks what an Apply sends, marks and tells. Each test sets the server's answer, opens a
 * page, types into its fields and applies it. The results are then read from three places: the
 * requests the core recorded, the marked fields, and the error boxes or dialog requests. The
 * core's record is cleared after the page is shown, so that only requests made from then on are
 * counted.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/main/window/room_page_names.h"

namespace pls {
namespace {

using room_names::block_mic;
using room_names::max_users;
using room_names::owners_password;
using room_names::owners_retype;
using room_names::protected_check;
using room_names::remote_password;
using room_names::remote_retype;
using room_names::room_password;
using room_names::room_retype;
// A using declaration cannot rename, so the two shortened names are constants.
constexpr const wchar_t* punish = room_names::punish_expire;
constexpr const wchar_t* room_strength = room_names::room_strength_images;

// A common page as the server fills it: every number in its range.
const std::vector<std::pair<std::wstring, std::wstring>> common_values = {
    {L"max_connections_acceptable", L"100"}, {L"block_mic_time", L"600"}, {L"punish_expire_time", L"600"}};

// Opens a room and scripts the reply to request 3175, the one that carries a page's values. A test
// calls show before it types, since showing a page fills its fields from the scripted
// configuration.
struct access_pages : testing::room_settings_fixture {
  void SetUp() override {
    open_room();
    core.answer(3175, [](CParamBag& bag) {
      // The reply replaces the contents of the bag, while the core's record still holds the values
      // as they were sent; applies reads that record.
      bag.Clear();
      bag.Set(CParamValue(255, int32_t{20}));
    });
  }
  void show(int page, std::vector<std::pair<std::wstring, std::wstring>> values) {
    // The answer must be in place before the page opens and asks for it.
    answer_room_config(values);
    dlg()->ShowRoomPage(page, 1);
    gui.pump();
  }
  std::vector<CParamBag> applies() {
    std::vector<CParamBag> out;
    for (const auto& r : core.requests_of(3175)) out.push_back(r.bag);
    return out;
  }
  // Settings lie in the bag as pairs from key 3 on, a name under an odd key and its value under
  // the next. "(absent)" tells a setting that was not sent from one sent empty.
  static std::wstring sent_value(const CParamBag& bag, const std::wstring& name) {
    for (int k = 3; bag.Get(k).GetKey() != -1; k += 2)
      if (bag.Get(k).GetWString() == name) return bag.Get(k + 1).GetWString();
    return L"(absent)";
  }
};

// Each row types three values, applies once and checks all the outcomes: whether a request went
// out, which fields are marked and what the one error box says.
TEST_F(access_pages, the_common_pages_numbers_are_checked_against_their_ranges_all_in_one_apply) {
  struct range_case {
    // The values are texts, not numbers, so that rows can hold "abc", an empty field or a number
    // too long for an integer.
    const wchar_t* max_users;
    const wchar_t* block_mic;
    const wchar_t* punish;
    bool sent;
    // Compared as a whole list, so the order of the marks counts too: users, microphone,
    // punishment.
    std::vector<std::wstring> marked;
    std::vector<const wchar_t*> told;  // the box's lines: what the refused values need
  };
  const wchar_t* const users_rule = L"Maximum allowed number of users goes from 1 to 2000.";
  const wchar_t* const block_mic_rule = L"Microphone block time goes from 60 to 86400 seconds.";
  const wchar_t* const punish_rule = L"Punishment expiry time goes from 60 to 259200 seconds.";
  // The first two rows sit on both ends of each range and must pass; later ones step just outside,
  // such as 59 and 86401 for the microphone. The number of twenty nines is beyond 64 bits and must
  // be refused, not wrapped into the range.
  const range_case cases[] = {
      {L"1", L"60", L"60", true, {}, {}},
      {L"2000", L"86400", L"259200", true, {}, {}},
      {L"100", L"59", L"600", false, {block_mic}, {block_mic_rule}},
      {L"100", L"86401", L"600", false, {block_mic}, {block_mic_rule}},
      {L"100", L"600", L"259201", false, {punish}, {punish_rule}},
      {L"100", L"600", L"59", false, {punish}, {punish_rule}},
      {L"100", L"abc", L"259201", false, {block_mic, punish}, {block_mic_rule, punish_rule}},
      {L"100", L"", L"600", false, {block_mic}, {block_mic_rule}},
      {L"100", L"99999999999999999999", L"600", false, {block_mic}, {block_mic_rule}},
      // Digits first are no number either (a value from a file, or set past the edit's mode): both refused
      // fields are marked in one Apply, not one now and the other by the server after it.
      {L"100", L"600ab", L"59", false, {block_mic, punish}, {block_mic_rule, punish_rule}},
      {L"100", L"600", L"3600 ", false, {punish}, {punish_rule}},
      // The number of users is the server's rule too: refused with the others, not after them.
      {L"0", L"600", L"600", false, {max_users}, {users_rule}},
      {L"2001", L"59", L"600", false, {max_users, block_mic}, {users_rule, block_mic_rule}},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.max_users) + " / " + utf8_from_wide_until_nul(c.block_mic) + " / " +
                 utf8_from_wide_until_nul(c.punish));
    // Loading good values again keeps one row's refused texts from reaching the next.
    show(PAGE_ROOM_COMMON, common_values);
    core.clear();
    shell.dialog_requests();
    // The list of boxes grows over the rows, so a new box shows as one more than before.
    const size_t boxes_before = boxes().size();
    type_text(max_users, c.max_users);
    type_text(block_mic, c.block_mic);
    type_text(punish, c.punish);
    ASSERT_TRUE(apply_enabled());
    // Applied as its button does; an error box left open keeps clicks from the window.
    dlg()->ApplyPage(dlg()->GetCurrentPage());
    EXPECT_EQ(applies().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(marks(), c.marked);
    if (!c.sent) {
      // A refused page must stay ready to be applied again.
      EXPECT_TRUE(apply_enabled());
      ASSERT_EQ(boxes().size(), boxes_before + 1);
      std::wstring told;
      // Lines are joined by a line break with none before the first, so two refused fields give
      // one box of two lines.
      for (const wchar_t* line : c.told) told += (told.empty() ? L"" : L"\n") + std::wstring(line);
      EXPECT_EQ(boxes().back(), told);
    } else {
      EXPECT_EQ(sent_value(applies()[0], L"block_mic_time"), c.block_mic);
    }
  }
}

// A field the session may not change is not sent, so its value refuses nothing.
TEST_F(access_pages, a_disabled_number_field_is_not_checked) {
  // An empty number of users is outside 1 to 2000, so it would be marked if the disabled field
  // were checked.
  answer_room_config(
      {{L"max_connections_acceptable", L""}, {L"block_mic_time", L"600"}, {L"punish_expire_time", L"600"}}, 1);
  dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
  gui.pump();
  // The test would prove nothing if the field were enabled, so it stops here in that case.
  ASSERT_FALSE(enabled(max_users));
  dlg()->ApplyPage(dlg()->GetCurrentPage());
  EXPECT_TRUE(marks().empty());
}

// The error box about a refused field leaves that field in sight, wherever the field lies.
TEST_F(access_pages, the_error_box_leaves_the_refused_field_in_sight) {
  for (const wchar_t* field : {block_mic, punish}) {
    SCOPED_TRACE(std::wstring(field).size());
    show(PAGE_ROOM_COMMON, common_values);
    // 59 is one below the lowest value of both fields, so the same text gets either of them
    // refused.
    type_text(field, L"59");
    dlg()->ApplyPage(dlg()->GetCurrentPage());
    gui.pump();
    // The box of an automatic id: the one open.
    HWND box = nullptr;
    // Takes the first visible window among the ids 0 to 99; a box that exists but is hidden is
    // passed over.
    for (int id = 0; id < 100 && !box; ++id)
      if (HWND h = question(id); h && ::IsWindowVisible(h)) box = h;
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(::IsWindowVisible(box));
    RECT box_rect{}, field_rect{}, overlap{};
    ::GetWindowRect(box, &box_rect);
    ::GetWindowRect(child_window(field), &field_rect);
    // IntersectRect returns zero when the rectangles share no area. Both come from GetWindowRect
    // in screen coordinates, so they can be compared directly.
    EXPECT_FALSE(::IntersectRect(&overlap, &box_rect, &field_rect))
        << "box " << box_rect.left << "," << box_rect.top << "-" << box_rect.right << "," << box_rect.bottom
        << " field " << field_rect.left << "," << field_rect.top << "-" << field_rect.right << "," << field_rect.bottom;
    ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    // Lets the closing finish before the next field's turn, so that the search above finds the new
    // box and not this one.
    gui.pump();
  }
}

// A stored value the list lacks must not be swapped for another entry by an apply of other fields.
TEST_F(access_pages, a_loaded_value_no_item_carries_is_shown_and_applied_back_unchanged) {
  show(PAGE_ROOM_COMMON, {{L"default_ban_time", L"halfmonth"}});
  EXPECT_EQ(value(L"settings_general_common_default_ban_combo"), L"halfmonth");
  // A second load must replace the unlisted entry. The three numbers are given in range because
  // the page's own check would otherwise hold back the apply below.
  show(PAGE_ROOM_COMMON, {{L"default_ban_time", L"week"},
                          {L"max_connections_acceptable", L"100"},
                          {L"block_mic_time", L"900"},
                          {L"punish_expire_time", L"3600"}});
  EXPECT_EQ(value(L"settings_general_common_default_ban_combo"), L"week");
  core.clear();
  dlg()->ApplyPage(PAGE_ROOM_COMMON);
  ASSERT_EQ(applies().size(), 1u);
  EXPECT_EQ(sent_value(applies().back(), L"default_ban_time"), L"week");
}

TEST_F(access_pages, mismatched_password_pairs_are_marked_and_nothing_is_sent) {
  show(PAGE_ROOM_PASSWORD_PROTECT, {{L"password_protected_room", L"on"}});
  ASSERT_TRUE(enabled(room_password));
  // Stored passwords come back empty, and so do their retype edits.
  EXPECT_EQ(text(room_password), L"");
  EXPECT_EQ(text(room_retype), L"");
  type_text(room_password, L"abcd");
  type_text(room_retype, L"abce");
  // Only the first edit of this pair is filled, so "x1" is compared with an empty retype. The
  // owners' pair stays empty on both sides and matches.
  type_text(remote_password, L"x1");
  core.clear();
  click(L"settings_apply_button");
  EXPECT_TRUE(applies().empty());
  // Three edits were typed into but four are marked: both edits of a differing pair are refused,
  // the empty one too.
  EXPECT_EQ(marks(), (std::vector<std::wstring>{room_password, room_retype, remote_password, remote_retype}));
  // Two pairs differ, yet the text appears once.
  EXPECT_EQ(boxes().back(), L"The two passwords do not match.");
  close_box();
  EXPECT_TRUE(apply_enabled());
}

TEST_F(access_pages, disabled_room_password_edits_are_emptied_and_not_compared_or_sent) {
  show(PAGE_ROOM_PASSWORD_PROTECT, {{L"password_protected_room", L"off"}});
  ASSERT_FALSE(enabled(room_password));
  // The two values differ on purpose: if they were compared, the page would be refused and nothing
  // sent.
  set_value(room_password, L"one");
  set_value(room_retype, L"two");
  // Being disabled at the moment of Apply is what makes the check empty these edits, so that state
  // is set explicitly after the values.
  child(room_password)->Enable(FALSE);
  child(room_retype)->Enable(FALSE);
  type_text(owners_password, L"owner1");
  type_text(owners_retype, L"owner1");
  core.clear();
  click(L"settings_apply_button");
  ASSERT_EQ(applies().size(), 1u);
  EXPECT_TRUE(marks().empty());
  EXPECT_EQ(text(room_password), L"");
  EXPECT_EQ(text(room_retype), L"");
  // Not sent at all, unlike the untouched remote password below, which is sent as an empty value.
  EXPECT_EQ(sent_value(applies()[0], L"room_password"), L"(absent)");
  EXPECT_EQ(sent_value(applies()[0], L"add_owner_password"), L"owner1");
  // An untouched password goes as empty: the server keeps what it has.
  EXPECT_EQ(sent_value(applies()[0], L"remote_access_password"), L"");
}

TEST_F(access_pages, the_protection_box_enables_the_password_edits_and_strength_in_the_same_click) {
  show(PAGE_ROOM_PASSWORD_PROTECT, {{L"password_protected_room", L"off"}});
  ASSERT_FALSE(enabled(room_password));
  EXPECT_FALSE(visible(room_strength));
  // The window handles the click before the box changes, so this covers the flip in
  // UpdateRoomPasswordControls: without it the edits would lag one click behind.
  click(protected_check);
  // The box itself must change too, which needs the handler to leave the click unhandled.
  EXPECT_EQ(value(protected_check), L"on");
  EXPECT_TRUE(enabled(room_password));
  EXPECT_TRUE(enabled(room_retype));
  EXPECT_TRUE(visible(room_strength));
  EXPECT_TRUE(apply_enabled());
  click(protected_check);
  EXPECT_FALSE(enabled(room_password));
}

TEST_F(access_pages, the_override_box_enables_the_port_edit) {
  const wchar_t* port = L"settings_general_password_protect_override_port_number_override_room_port_edit";
  // The port is loaded with a value but its override is off, so the edit starts disabled.
  show(PAGE_ROOM_PASSWORD_PROTECT, {{L"override_room_port", L"off"}, {L"room_port", L"5000"}});
  EXPECT_FALSE(enabled(port));
  click(L"settings_general_password_protect_override_port_number_override_room_port_chek");
  EXPECT_TRUE(enabled(port));
}

// The overridden room port is checked with the passwords: one Apply marks every refused field and tells
// each cause; a port the override leaves off is not sent and not checked.
TEST_F(access_pages, a_refused_room_port_is_marked_with_mismatched_passwords_in_one_apply) {
  const wchar_t* port = L"settings_general_password_protect_override_port_number_override_room_port_edit";
  struct port_case {
    const wchar_t* override_port;
    const wchar_t* port;
    const wchar_t* retype;
    std::vector<std::wstring> marked;
    std::wstring told;  // empty: sent
  };
  const std::wstring port_rule = L"The room's port number goes from 2 to 65535.";
  // 65535 is the highest port let through, with 1 and 65536 just outside the range. The row with
  // "60x1" breaks both checks at once and expects the password fields and text before those of the
  // port. The last row holds a refused port with the override off, and is sent.
  const port_case cases[] = {
      {L"on", L"6010", L"abcd", {}, L""},
      {L"on", L"65535", L"abcd", {}, L""},
      {L"on", L"1", L"abcd", {port}, port_rule},
      {L"on", L"65536", L"abcd", {port}, port_rule},
      {L"on", L"60x1", L"abce", {room_password, room_retype, port}, L"The two passwords do not match.\n" + port_rule},
      {L"off", L"1", L"abcd", {}, L""},
  };
  for (const port_case& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.override_port) + " " + utf8_from_wide_until_nul(c.port) + " " +
                 utf8_from_wide_until_nul(c.retype));
    show(PAGE_ROOM_PASSWORD_PROTECT,
         {{L"password_protected_room", L"on"}, {L"override_room_port", c.override_port}, {L"room_port", L"6010"}});
    core.clear();
    const size_t boxes_before = boxes().size();
    type_text(room_password, L"abcd");
    // Only the row with "abce" differs from the password typed above; in the others the pair
    // matches and the port alone decides.
    type_text(room_retype, c.retype);
    type_text(port, c.port);
    dlg()->ApplyPage(dlg()->GetCurrentPage());
    EXPECT_EQ(marks(), c.marked);
    EXPECT_EQ(applies().size(), c.told.empty() ? 1u : 0u);
    if (!c.told.empty()) {
      ASSERT_EQ(boxes().size(), boxes_before + 1);
      EXPECT_EQ(boxes().back(), c.told);
      // Closed here so that no box is left open when the next row shows the page again.
      close_box();
    }
  }
}

struct remote_case {
  const wchar_t* remote_control;
  const wchar_t* web_interface;
  bool warned;
};

struct first_remote_password : access_pages, ::testing::WithParamInterface<remote_case> {};

// The warning holds back the first Apply only: a second one sends the password without asking
// again. With either feature on, the first Apply sends it at once.
TEST_P(first_remote_password, warns_only_while_both_remote_features_are_off_and_applies_after_the_box) {
  const remote_case c = GetParam();
  // The case is captured by value, since the core belongs to the fixture and outlives this
  // function's locals.
  core.answer(3163, [c](CParamBag& bag) {
    bag.Clear();
    bag.Set(CParamValue(1, L"remote_control_enabled"));
    bag.Set(CParamValue(2, c.remote_control));
    bag.Set(CParamValue(3, L"web_interface_enabled"));
    bag.Set(CParamValue(4, c.web_interface));
  });
  // Nothing loaded says that a password is stored, so the check goes on to ask about the two
  // features.
  show(PAGE_ROOM_PASSWORD_PROTECT, {});
  type_text(remote_password, L"remote1");
  type_text(remote_retype, L"remote1");
  core.clear();
  click(L"settings_apply_button");
  const auto asked = core.requests_of(3163);
  // One Apply asks once, with both names in the same request.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].bag.Get(1).GetWString(), L"remote_control_enabled");
  EXPECT_EQ(asked[0].bag.Get(2).GetWString(), L"web_interface_enabled");
  if (!c.warned) {
    EXPECT_EQ(applies().size(), 1u);
    EXPECT_TRUE(shell.dialog_requests().empty());
    return;
  }
  EXPECT_TRUE(applies().empty());
  const auto requests = shell.dialog_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Get(1).GetInt(), 1);
  EXPECT_EQ(requests[0].Get(2).GetInt(), 1016);
  // Closing the box applies the page again, which passes this time.
  dlg()->ApplyPage(dlg()->GetCurrentPage());
  // The first attempt kept the typed password in the window, and that lets this one through.
  ASSERT_EQ(applies().size(), 1u);
  EXPECT_EQ(sent_value(applies()[0], L"remote_access_password"), L"remote1");
  // Still the one request from before: the second Apply added no warning.
  EXPECT_EQ(shell.dialog_requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(table, first_remote_password,
                         ::testing::Values(remote_case{L"off", L"off", true}, remote_case{L"on", L"off", false},
                                           remote_case{L"off", L"on", false}));

// The server never hands out the stored remote-access password; it says beside it whether one is kept.
// Only the first password of a room gets the warning; an older server that does not say warns as before.
struct stored_case {
  const wchar_t* stored;  // the server's flag; null: an older server without it
  bool warned;
};

struct remote_password_kept : access_pages, ::testing::WithParamInterface<stored_case> {};

TEST_P(remote_password_kept, only_a_rooms_first_remote_password_is_warned_about) {
  const stored_case c = GetParam();
  // Both features are off in every case, so the stored flag alone decides whether the warning
  // comes.
  core.answer(3163, [](CParamBag& bag) {
    bag.Clear();
    bag.Set(CParamValue(1, L"remote_control_enabled"));
    bag.Set(CParamValue(2, L"off"));
    bag.Set(CParamValue(3, L"web_interface_enabled"));
    bag.Set(CParamValue(4, L"off"));
  });
  std::vector<std::pair<std::wstring, std::wstring>> loaded;
  // For null the setting is left out of the loaded values altogether, not given as an empty one.
  if (c.stored) loaded.emplace_back(L"remote_access_password_set", c.stored);
  show(PAGE_ROOM_PASSWORD_PROTECT, loaded);
  type_text(remote_password, L"remote1");
  type_text(remote_retype, L"remote1");
  core.clear();
  click(L"settings_apply_button");
  if (c.warned) {
    EXPECT_TRUE(applies().empty());
    const auto requests = shell.dialog_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Get(2).GetInt(), 1016);
    // What follows the warning is covered by first_remote_password, so a warned case ends here.
    return;
  }
  EXPECT_TRUE(shell.dialog_requests().empty());
  ASSERT_EQ(applies().size(), 1u);
  EXPECT_EQ(sent_value(applies()[0], L"remote_access_password"), L"remote1");
  // The flag was loaded with the page but must not go back with its settings.
  EXPECT_EQ(sent_value(applies()[0], L"remote_access_password_set"), L"(absent)") << "the server's to say";
}

// "off" and a missing flag must give the same result; only "on" spares the user the warning.
INSTANTIATE_TEST_SUITE_P(table, remote_password_kept,
                         ::testing::Values(stored_case{L"on", false}, stored_case{L"off", true},
                                           stored_case{nullptr, true}));

}  // namespace
}  // namespace pls
