/*
 * Drives the ban list page through its controls and checks both what it shows and what it asks of
 * the core. A test fills `bans`, calls `load_bans()` to bring the entries into the list, then
 * selects, types and presses by element name. Results are read back from cells and control states,
 * and from the requests that `core.requests_of` collected, whose fields are checked by key number.
 * Collected requests pile up over a test, so later checks look at a higher index or at the last
 * one.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "console/main/testing/list_pages_fixture_testutil.h"
#include "console/main/window/ban_list_page_names.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/list_texts.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/edit.h"

namespace pls {
namespace {

using namespace ban_list_names;

// The constructor selects the room Lobby, which is why the requests checked below carry that name
// under key 2.
struct ban_list : testing::list_pages_fixture {
  ban_list() { select_room(L"Lobby"); }
  // Rules named a, b, c ... with ids 1, 2, 3 ...
  void rules(int count) {
    // Replaces earlier rules, so a test can call this repeatedly; `rules(0)` loads an empty list.
    // Only id and nickname are set, and the other fields keep the defaults of `ban_entry`, which
    // the update test relies on to get a rule without a period.
    bans.clear();
    for (int k = 0; k < count; ++k) {
      ban_entry e;
      e.id = k + 1;
      // For k = 2 this gives the nickname "c" with id 3, so row, id and name stay easy to tell
      // apart.
      e.nick = std::wstring(1, static_cast<wchar_t>(L'a' + k));
      bans.push_back(e);
    }
    load_bans();
  }
  std::wstring nick_at(int row) { return cell(list, row, 1); }
};

TEST_F(ban_list, the_view_shows_action_nickname_address_mask_and_expiry) {
  // The fields are id, nickname, action (1 deny, 0 allow), period (-1 for none), expiry in seconds
  // since 1970, address and mask.
  bans = {{1, L"amy", 1, -1, 0, L"10.0.0.1", L"255.0.0.0"}, {2, L"bob", 0, 1, 1'800'000'000, L"", L""}};
  load_bans();
  ASSERT_EQ(rows(list), 2);
  EXPECT_EQ(cell(list, 0, 0), L"Deny");
  EXPECT_EQ(cell(list, 0, 1), L"amy");
  EXPECT_EQ(cell(list, 0, 2), L"10.0.0.1");
  EXPECT_EQ(cell(list, 0, 3), L"255.0.0.0");
  EXPECT_EQ(cell(list, 0, 4), L"") << "no period, no expiry";
  EXPECT_EQ(cell(list, 1, 0), L"Allow");
  // The expected text comes from the same formatter, so the check holds in any locale and time
  // zone. The next line keeps two empty strings from passing as equal.
  EXPECT_EQ(cell(list, 1, 4), FormatLocalTime(1'800'000'000, L"%x %X"));
  EXPECT_FALSE(cell(list, 1, 4).empty());
}

// Expiries late in the year and the day, in each half of it, and the widest addresses.
TEST_F(ban_list, every_column_shows_its_widest_value_at_the_windows_size) {
  // The three times lie 43,200 seconds apart, from 2028-12-27 22:48:48 to 2028-12-28 22:48:48 UTC.
  // Twelve-hour steps put a morning and an afternoon time in the list whatever the time zone, so a
  // locale's AM and PM texts are both measured.
  bans = {{1, L"amy", 1, 1, 1'861'656'528, L"255.255.255.255", L"255.255.255.255"},
          {2, L"bob", 0, 1, 1'861'613'328, L"192.168.100.200", L"255.255.255.0"},
          {3, L"cy", 1, 1, 1'861'570'128, L"", L""}};
  // The page is shown and its messages are pumped before loading, so the columns are measured at
  // their laid-out size. Each cut cell is reported as its own failure rather than stopping at the
  // first.
  dlg()->ShowRoomPage(PAGE_ROOM_BANLIST, 0);
  gui.pump();
  load_bans();
  for (const std::wstring& cut : cut_cells(list)) ADD_FAILURE() << std::string(cut.begin(), cut.end());
}

// One expectation: with `count` rules and `row` selected, whether the up and down buttons are
// enabled. A single row, {1, 0, false, false}, is first and last at once.
struct move_case {
  int count;
  int row;
  bool up;
  bool down;
};

TEST_F(ban_list, up_and_down_follow_the_selected_row) {
  const move_case cases[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {1, 0, false, false}};
  for (const move_case& c : cases) {
    rules(c.count);
    select_row(list, c.row);
    EXPECT_EQ(enabled(up_button), c.up) << c.count << " rows, row " << c.row;
    EXPECT_EQ(enabled(down_button), c.down) << c.count << " rows, row " << c.row;
    EXPECT_TRUE(enabled(remove_button));
    EXPECT_TRUE(enabled(update_button)) << "the row has a nickname";
  }
}

TEST_F(ban_list, removing_a_row_selects_the_row_moving_up_or_the_new_last) {
  rules(3);
  select_row(list, 1);
  press(remove_button);
  ASSERT_EQ(rows(list), 2);
  // Of a, b, c the middle one went, so c moved up into row 1 and is selected. Removing c leaves no
  // row 1 and the selection falls back to row 0; removing a leaves -1, no selection.
  EXPECT_EQ(selected(list), 1);
  EXPECT_EQ(nick_at(1), L"c");
  press(remove_button);
  ASSERT_EQ(rows(list), 1);
  EXPECT_EQ(selected(list), 0);
  EXPECT_EQ(nick_at(0), L"a");
  press(remove_button);
  EXPECT_EQ(rows(list), 0);
  EXPECT_EQ(selected(list), -1);
  const auto removes = core.requests_of(REQ_BANLIST_REMOVE);
  ASSERT_EQ(removes.size(), 3u);
  // Key 3 names the rule by its id: b has id 2 although it stood in row 1.
  EXPECT_EQ(removes[0].bag.Get(3).GetInt64(), 2);
  EXPECT_EQ(removes[0].bag.Get(2).GetWString(), L"Lobby");
}

TEST_F(ban_list, a_move_reselects_the_moved_entry_at_its_new_place) {
  rules(3);
  select_row(list, 2);
  press(up_button);
  const auto moves = core.requests_of(REQ_BANLIST_MOVE);
  ASSERT_EQ(moves.size(), 1u);
  // A move is sent as the rule's id and a signed step: id 3, -1 for one place up. The selection
  // has to follow the rule to row 1, otherwise the press of the down button below would move b
  // instead of c.
  EXPECT_EQ(moves[0].bag.Get(3).GetInt64(), 3);
  EXPECT_EQ(moves[0].bag.Get(4).GetInt(), -1);
  EXPECT_EQ(nick_at(1), L"c");
  EXPECT_EQ(selected(list), 1);
  press(down_button);
  EXPECT_EQ(nick_at(2), L"c");
  EXPECT_EQ(selected(list), 2);
  EXPECT_FALSE(enabled(down_button));
}

TEST_F(ban_list, the_address_box_alone_enables_add_and_unchecking_it_clears_the_mask) {
  rules(0);
  EXPECT_FALSE(enabled(add_button)) << "no nickname, no address";
  press(address_check);
  EXPECT_TRUE(checked(address_check));
  EXPECT_TRUE(enabled(address_field));
  EXPECT_TRUE(enabled(mask_check));
  // Checking the address box is enough for Add even before an address is typed, since the nickname
  // is still empty here.
  EXPECT_TRUE(enabled(add_button));
  press(mask_check);
  EXPECT_TRUE(checked(mask_check));
  EXPECT_TRUE(enabled(mask_field));
  press(address_check);
  EXPECT_FALSE(checked(address_check));
  EXPECT_FALSE(enabled(add_button));
  // The mask box was checked just before, so this proves that unchecking the address resets it and
  // does not merely disable it.
  EXPECT_FALSE(checked(mask_check));
  EXPECT_FALSE(enabled(mask_check));
  EXPECT_FALSE(enabled(mask_field));
}

TEST_F(ban_list, the_period_box_enables_its_combo) {
  rules(0);
  EXPECT_FALSE(enabled(period_combo));
  press(period_check);
  EXPECT_TRUE(checked(period_check));
  EXPECT_TRUE(enabled(period_combo));
  press(period_check);
  EXPECT_FALSE(enabled(period_combo));
}

TEST_F(ban_list, a_rule_without_period_shows_no_expiry_and_selects_one_hour) {
  // The second rule carries an expiry time but period -1: the period decides, and the time must
  // not show. Selecting the first rule beforehand puts the combo at 3, so its return to 0 can be
  // seen.
  bans = {{1, L"amy", 1, 3, 1'800'000'000, L"", L""}, {2, L"bob", 1, -1, 1'800'000'000, L"", L""}};
  load_bans();
  select_row(list, 0);
  EXPECT_TRUE(checked(period_check));
  EXPECT_EQ(combo_selection(period_combo), 3);
  select_row(list, 1);
  EXPECT_EQ(cell(list, 1, 4), L"");
  EXPECT_FALSE(checked(period_check));
  EXPECT_FALSE(enabled(period_combo));
  EXPECT_EQ(combo_selection(period_combo), 0);
}

TEST_F(ban_list, a_rule_with_an_address_but_no_mask_leaves_the_mask_box_open_and_unchecked) {
  bans = {{1, L"", 0, -1, 0, L"10.1.2.3", L""}, {2, L"bob", 1, -1, 0, L"10.0.0.0", L"255.0.0.0"}};
  load_bans();
  // Row 1 has a mask and checks the mask box; going on to row 0 then proves that a rule without a
  // mask unchecks it again.
  select_row(list, 1);
  select_row(list, 0);
  EXPECT_EQ(cell(list, 0, 3), L"");
  EXPECT_TRUE(checked(address_check));
  EXPECT_EQ(address(address_field), 0x0A010203u);
  EXPECT_TRUE(enabled(mask_check));
  EXPECT_FALSE(checked(mask_check));
  EXPECT_FALSE(enabled(mask_field));
  EXPECT_EQ(combo_selection(action_combo), 1) << "allow";
  EXPECT_TRUE(enabled(add_button)) << "an address is enough";
}

TEST_F(ban_list, add_sends_the_fields_and_update_replaces_the_selected_entry) {
  rules(2);
  type(nick_edit, L"mallory");
  // The combo's order is the reverse of the stored action: index 1 is allow, which goes out below
  // as byte 0 under key 5.
  select_combo(action_combo, 1);
  press(period_check);
  select_combo(period_combo, 1);
  press(address_check);
  set_address(address_field, 0x0A000000);
  press(mask_check);
  set_address(mask_field, 0xFF000000);
  press(add_button);

  auto adds = core.requests_of(REQ_BANLIST_ADD);
  ASSERT_EQ(adds.size(), 1u);
  const CParamBag& sent = adds[0].bag;
  EXPECT_EQ(sent.Get(1).GetInt(), session_id);
  EXPECT_EQ(sent.Get(2).GetWString(), L"Lobby");
  // Id -1 marks a new rule. The update further down sends the same request code with the selected
  // rule's id, 1, and that makes it a replacement.
  EXPECT_EQ(sent.Get(3).GetInt64(), -1);
  EXPECT_EQ(sent.Get(4).GetWString(), L"mallory");
  EXPECT_EQ(sent.Get(5).GetLength(), 1u);
  EXPECT_EQ(sent.Get(5).GetByte(), 0);
  EXPECT_EQ(sent.Get(6).GetInt(), 1);
  EXPECT_EQ(sent.Get(7).GetWString(), L"10.0.0.0");
  EXPECT_EQ(sent.Get(8).GetWString(), L"255.0.0.0");
  ASSERT_EQ(rows(list), 3);
  EXPECT_EQ(nick_at(2), L"mallory");
  // Nothing is selected after an add, so the update part has to select its row first.
  EXPECT_EQ(selected(list), -1);

  select_row(list, 0);
  EXPECT_EQ(dlg()->Find<CEditTS>(nick_edit)->GetText(), L"a");
  // Only the nickname and the action are changed; the period must come from the selected row, not
  // from the value 1 used for the add above.
  type(nick_edit, L"trudy");
  select_combo(action_combo, 1);
  press(update_button);
  adds = core.requests_of(REQ_BANLIST_ADD);
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[1].bag.Get(3).GetInt64(), 1);
  EXPECT_EQ(adds[1].bag.Get(6).GetInt(), -1) << "the selected row had no period";
  ASSERT_EQ(rows(list), 3);
  EXPECT_EQ(nick_at(0), L"trudy");
  EXPECT_EQ(cell(list, 0, 0), L"Allow");
  EXPECT_EQ(selected(list), 0);
}

// A click into a box of a full address or mask, then the rest typed: the fields show and the rule added
// carries exactly what was typed.
TEST_F(ban_list, an_address_or_mask_typed_over_full_boxes_is_added_as_typed) {
  rules(0);
  click(L"settings_ban_list_button");
  press(period_check);
  press(address_check);
  press(mask_check);
  const struct {
    const wchar_t* field;
    int box;
    const wchar_t* keys;
    const wchar_t* address;
    const wchar_t* mask;
  } cases[] = {
      {mask_field, 0, L"255.0.0.0", L"127.0.0.1", L"255.0.0.0"},
      {mask_field, 2, L"0.0", L"127.0.0.1", L"255.255.0.0"},
      {address_field, 0, L"192.168.1.9", L"192.168.1.9", L"255.255.255.255"},
      {address_field, 3, L"5", L"127.0.0.51", L"255.255.255.255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys, c.keys + wcslen(c.keys)));
    // A press toggles, so the boxes are pressed only if the previous pass left them unchecked.
    if (!checked(address_check)) press(address_check);
    if (!checked(mask_check)) press(mask_check);
    set_address(address_field, 0x7F000001);
    set_address(mask_field, 0xFFFFFFFF);
    click_address_box(c.field, c.box);
    gui.type(c.keys);
    EXPECT_EQ(shown_address(address_field), c.address);
    EXPECT_EQ(shown_address(mask_field), c.mask);
    press(add_button);
    const auto adds = core.requests_of(REQ_BANLIST_ADD);
    ASSERT_FALSE(adds.empty());
    EXPECT_EQ(adds.back().bag.Get(7).GetWString(), c.address);
    EXPECT_EQ(adds.back().bag.Get(8).GetWString(), c.mask);
  }
}

TEST_F(ban_list, a_failed_list_disables_the_page) {
  rules(2);
  // Two rules are loaded successfully first, so the empty list and the disabled controls can only
  // come from the failed result.
  list_result = 2;
  bans.clear();
  load_bans();
  EXPECT_EQ(rows(list), 0);
  EXPECT_FALSE(enabled(nick_edit));
  EXPECT_FALSE(enabled(address_check));
  EXPECT_FALSE(enabled(add_button));
  EXPECT_FALSE(enabled(remove_button));
}

// A locale of the user's own, built from the system's locale sources into a folder of this test.
struct user_locale {
  std::filesystem::path folder;
  bool ok = false;
  explicit user_locale(const char* name) {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("pls_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / name).string() + "' >/dev/null 2>&1";
    // `localedef` may return non-zero for warnings although it wrote the locale, so an existing
    // LC_TIME file counts as success too.
    ok = std::system(command.c_str()) == 0 || std::filesystem::exists(folder / name / "LC_TIME");
  }
  ~user_locale() { std::filesystem::remove_all(folder); }
};

TEST_F(ban_list, the_expiry_follows_the_users_time_format_and_leaves_the_process_locale_alone) {
  user_locale de("de_DE.UTF-8");
  if (!de.ok) GTEST_SKIP() << "localedef could not build a locale";
  // Copied into a string because a later `setlocale` call may overwrite the buffer it returned.
  const std::string process_before = setlocale(LC_ALL, nullptr);
  // Formatted once under the settings as they were: a change of them is still followed.
  const std::wstring month = FormatLocalTime(1'800'000'000, L"%B");
  ::setenv("LOCPATH", de.folder.c_str(), 1);
  ::unsetenv("LC_ALL");
  ::setenv("LC_TIME", "de_DE.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ; the same is needed after the variable is removed
  // again.
  tzset();
  bans = {{1, L"amy", 1, 0, 1'800'000'000, L"", L""}};
  load_bans();
  const std::wstring shown = cell(list, 0, 4);
  ::unsetenv("LC_TIME");
  ::unsetenv("LOCPATH");
  ::unsetenv("TZ");
  tzset();
  // 2027-01-15 08:00:00 UTC in the German date format (day.month.year).
  EXPECT_EQ(shown, L"15.01.2027 08:00:00");
  // With a null locale the call only queries, so it shows whether formatting switched the locale
  // of the whole process.
  EXPECT_EQ(setlocale(LC_ALL, nullptr), process_before);
  EXPECT_EQ(FormatLocalTime(1'800'000'000, L"%B"), month);
}

TEST_F(ban_list, bad_entries_read_as_defaults_and_counts_are_bounded) {
  CParamBag bag(REQ_GET_BANLIST);
  // Key 3 claims 2,147,483,647 entries while the bag holds fields for one, and a single row must
  // result. The row to select, 5, is likewise brought back to row 0.
  bag.Set(CParamValue(3, int32_t{0x7fffffff}));
  bag.Set(CParamValue(4, int64_t{5}));
  // Action 7 is neither allow nor deny and is shown as Deny.
  bag.Set(CParamValue(6, uint8_t{7}));
  bag.Set(CParamValue(7, int32_t{99}));
  bag.Set(CParamValue(8, int32_t{-2'000'000'000}));
  bag.Set(CParamValue(9, L"not an address"));
  dlg()->FillBanList(&bag, 5, 1);
  ASSERT_EQ(rows(list), 1);
  EXPECT_EQ(selected(list), 0);
  EXPECT_EQ(cell(list, 0, 0), L"Deny");
  EXPECT_EQ(address(address_field), 0u);
  EXPECT_EQ(combo_selection(period_combo), -1) << "a period the combo does not list selects nothing";
}

}  // namespace
}  // namespace pls
