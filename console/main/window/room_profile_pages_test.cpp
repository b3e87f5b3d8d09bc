/*
 * Drives the profile, account and message-of-the-day pages against a scripted core and checks both
 * what the controls show and what is sent. A test opens a room, sets the answer to a request
 * number, shows a page, acts on its controls and then reads the recorded requests. The answers
 * must be in place before the page is shown or applied, because that is when they are used.
 * Several tests feed the applied flags back as the next answer, so that loading and saving are
 * checked as a pair.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/framework/controls.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/toolkit/controls/text.h"

namespace pls {
namespace {

// The controls are looked up by these strings, so the spelling has to match the page's own names
// letter for letter.
constexpr const wchar_t* room_type = L"settings_profile_common_server_type_combo";
constexpr const wchar_t* video = L"settings_profile_common_video_resolution_combo";
constexpr const wchar_t* homepage = L"settings_profile_common_homepage_edit";
constexpr const wchar_t* country = L"settings_profile_common_visitors_primary_geographic_lacation_combo";
constexpr const wchar_t* comments = L"settings_profile_comments_edit";
constexpr const wchar_t* super_warning = L"settings_profile_common_message_profile_bold_red_static";
constexpr const wchar_t* old_password = L"settings_profile_change_email_password_old_password_edit";
constexpr const wchar_t* new_password = L"settings_profile_change_email_password_new_password_edit";
constexpr const wchar_t* confirm_password = L"settings_profile_change_email_password_confirm_password_edit";
constexpr const wchar_t* new_email = L"settings_profile_change_email_password_new_email_edit";
constexpr const wchar_t* motd = L"settings_massage_of_the_day_edit";

// Adds profile answers and small readers to the shared room fixture. The numeric bag keys match
// those of the page code: 4 e-mail, 5 homepage, 6 flags, 7 country, 8 comments, 255 result.
struct profile_pages : testing::room_settings_fixture {
  // Scripts both directions at once: 3176 delivers the profile and 3177 accepts the apply. Calling
  // it again replaces the profile that the next show loads.
  void answer_profile(int32_t flags, const std::wstring& code = L"DE") {
    core.answer(3176, [flags, code](CParamBag& bag) {
      bag.Set(CParamValue(4, L"owner@example.org"));
      bag.Set(CParamValue(5, L"http://example.org"));
      bag.Set(CParamValue(6, flags));
      bag.Set(CParamValue(7, code));
      bag.Set(CParamValue(8, L"A friendly room"));
      bag.Set(CParamValue(255, int32_t{0}));
    });
    core.answer(3177, [](CParamBag& bag) { bag.Set(CParamValue(255, int32_t{20})); });
  }
  // The second argument 1 asks for a load, unlike the 0 the page uses to show itself again with
  // the typed text kept. Pumping lets the answer reach the controls before a test reads them.
  void show(int page) {
    dlg()->ShowRoomPage(page, 1);
    gui.pump();
  }
  // Looks at the latest apply request. The -1 stands for no request at all and cannot be mistaken
  // for an expected value here, as those are all zero or above.
  int32_t applied_flags() {
    const auto sent = core.requests_of(3177);
    return sent.empty() ? -1 : sent.back().bag.Get(6).GetInt();
  }
  std::pair<DWORD, DWORD> selection(const wchar_t* name) {
    DWORD a = 0, b = 0;
    ::SendMessageW(child_window(name), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
};

// Checks the two directions of the flags mapping: loaded numbers against the list values, then
// chosen list values against the number sent.
TEST_F(profile_pages, the_flags_byte_reads_into_both_lists_and_is_written_back) {
  struct flags_case {
    int32_t loaded;
    const wchar_t* type;
    const wchar_t* video;
  };
  // For 0xA4 the type bits are 0x04, so type "2", and the video bits are 0x20, so video "0". In
  // 0xC8 they are 0x08 and 0x40, which give "3" and "1".
  const flags_case cases[] = {
      {0x00, L"0", L"0"},  // nothing chosen: both lists at their first item
      {0x80, L"1", L"0"},  // applied once, General, no resolution bits
      {0xA4, L"2", L"0"}, {0xC8, L"3", L"1"},
      {0xE1, L"4", L"2"}, {0xED, L"0", L"2"} /* more than one type bit: the first item */,
      {0x40, L"0", L"1"},  // a resolution but no type ever chosen
  };
  open_room();
  for (const flags_case& c : cases) {
    SCOPED_TRACE(c.loaded);
    answer_profile(c.loaded);
    show(PAGE_ROOM_PROFILE);
    EXPECT_EQ(value(room_type), c.type);
    EXPECT_EQ(value(video), c.video);
  }

  // Adult with Super resolution.
  answer_profile(0);
  show(PAGE_ROOM_PROFILE);
  // Type "4" gives 0x80 and 0x01, video "2" gives 0x60; together they make the 0xE1 expected
  // below.
  set_value(room_type, L"4");
  set_value(video, L"2");
  dlg()->ApplyPage(PAGE_ROOM_PROFILE);
  EXPECT_EQ(applied_flags(), 0xE1);
  const auto sent = core.requests_of(3177).back().bag;
  EXPECT_EQ(sent.Get(5).GetWString(), L"http://example.org");
  EXPECT_EQ(sent.Get(7).GetWString(), L"DE");
  EXPECT_EQ(sent.Get(8).GetWString(), L"A friendly room");
  // A key the bag does not hold comes back as a value whose own key is -1, which tells absent from
  // empty.
  EXPECT_EQ(sent.Get(4).GetKey(), -1) << "the e-mail address is not sent";

  // The not-specified type chosen on purpose stays not specified.
  answer_profile(0xE1);
  show(PAGE_ROOM_PROFILE);
  // From 0xE1 the type change clears 0x80 and 0x01 and leaves 0x60. Video "1" then swaps 0x60 for
  // 0x40, so no trace of the old type is left.
  set_value(room_type, L"0");
  set_value(video, L"1");
  dlg()->ApplyPage(PAGE_ROOM_PROFILE);
  EXPECT_EQ(applied_flags(), 0x40);
  answer_profile(applied_flags());
  show(PAGE_ROOM_PROFILE);
  EXPECT_EQ(value(room_type), L"0");
  EXPECT_EQ(value(video), L"1");
}

// An apply writes the bits of the lists the user changed and keeps every other bit as it was loaded: a
// type the list cannot show, no type at all, bits the page does not know.
TEST_F(profile_pages, an_apply_keeps_the_flag_bits_of_what_the_user_left_alone) {
  // One row: the flags as loaded, what the user picks in each list, the flags expected in the
  // request, and the type shown after those flags are loaded again.
  struct apply_case {
    int32_t loaded;
    const wchar_t* type;   // nullptr: left alone
    const wchar_t* video;  // nullptr: left alone
    int32_t applied;
    const wchar_t* type_after;
  };
  // In the last row the list sees the low byte of 0x1C0 and shows video "1". Choosing "0" clears
  // 0x60, leaving 0x180, and adds 0x20, which gives 0x1A0 with the bit above the byte intact.
  const apply_case cases[] = {
      {0x00, nullptr, L"1", 0x40, L"0"},     // a fresh profile keeps "not specified"
      {0x15, nullptr, L"1", 0x55, L"0"},     // two type bits and an unknown bit stay
      {0x00, nullptr, nullptr, 0x00, L"0"},  // only the homepage changed
      {0xA4, nullptr, L"2", 0xE4, L"2"},     // Deaf stays Deaf
      {0x15, L"1", nullptr, 0x90, L"1"},     // a type chosen replaces the type bits
      {0x1C0, nullptr, L"0", 0x1A0, L"1"},   // bits above the byte travel on
  };
  open_room();
  for (const apply_case& c : cases) {
    SCOPED_TRACE(c.loaded);
    answer_profile(c.loaded);
    show(PAGE_ROOM_PROFILE);
    if (c.type) set_value(room_type, c.type);
    if (c.video) set_value(video, c.video);
    // Every row edits the homepage too, so the row that leaves both lists alone still has a change
    // to apply.
    set_value(homepage, L"http://example.org/new");
    dlg()->ApplyPage(PAGE_ROOM_PROFILE);
    EXPECT_EQ(applied_flags(), c.applied);
    // Loading the applied number again proves that the type shown to the user survives the round
    // trip.
    answer_profile(applied_flags());
    show(PAGE_ROOM_PROFILE);
    EXPECT_EQ(value(room_type), c.type_after);
  }
}

// Follows one profile answer onto the profile, comments and account pages, then checks how country
// codes behave that differ in letter case or match no item.
TEST_F(profile_pages, the_profile_fills_both_pages_and_the_account_page_shows_the_address) {
  open_room();
  answer_profile(0xC0, L"FR");
  show(PAGE_ROOM_PROFILE);
  EXPECT_EQ(value(L"settings_profile_common_server_name_edit"), L"Lobby");
  EXPECT_EQ(value(homepage), L"http://example.org");
  EXPECT_EQ(value(country), L"FR");
  // Counted while a known code is shown, so the next load can prove that a lower-case code adds no
  // entry to the list.
  const LRESULT items = ::SendMessageW(child_window(country), CB_GETCOUNT, 0, 0);
  EXPECT_EQ(value(comments), L"A friendly room");
  EXPECT_TRUE(enabled(homepage));
  EXPECT_FALSE(enabled(L"settings_profile_common_server_name_edit"));
  IObjectTS* current = child(L"settings_profile_change_email_password_current_email_static");
  ASSERT_NE(current, nullptr);
  // Filling the fields from an answer must not count as an edit by the user.
  EXPECT_FALSE(apply_enabled());

  // A code in other letter case shows its item and goes back as it came unless another item is chosen.
  answer_profile(0xC0, L"fr");
  show(PAGE_ROOM_PROFILE);
  {
    HWND combo = child_window(country);
    const auto i = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(CComboBoxT<>(combo).GetLBText(i), L"France");
    EXPECT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), items) << "no entry of its own";
    dlg()->ApplyPage(PAGE_ROOM_PROFILE);
    // The code goes back in the letter case it was loaded with, not in that of the matching item.
    EXPECT_EQ(core.requests_of(3177).back().bag.Get(7).GetWString(), L"fr");
    set_value(country, L"DE");
    dlg()->ApplyPage(PAGE_ROOM_PROFILE);
    EXPECT_EQ(core.requests_of(3177).back().bag.Get(7).GetWString(), L"DE");
  }

  // A country code no item carries is shown as it is and applied back unchanged.
  answer_profile(0xC0, L"ZZ");
  show(PAGE_ROOM_PROFILE);
  EXPECT_EQ(value(country), L"ZZ");
  dlg()->ApplyPage(PAGE_ROOM_PROFILE);
  EXPECT_EQ(core.requests_of(3177).back().bag.Get(7).GetWString(), L"ZZ");
}

// An offline room makes FillProfilePage pass the read-only access, while the web profile button
// stays usable. The warning depends on the resolution bits alone: 0xE1 holds 0x60, the super
// resolution, and 0xC1 holds 0x40.
TEST_F(profile_pages, an_offline_room_shows_its_profile_read_only_and_the_warning_follows_super) {
  open_room(L"Lobby", room_state_offline);
  answer_profile(0xE1);
  show(PAGE_ROOM_PROFILE);
  EXPECT_FALSE(enabled(homepage));
  EXPECT_FALSE(enabled(room_type));
  EXPECT_TRUE(enabled(L"settings_profile_common_profile_on_the_web_button"));
  EXPECT_TRUE(visible(super_warning));

  answer_profile(0xC1);
  show(PAGE_ROOM_PROFILE);
  EXPECT_FALSE(visible(super_warning));
}

// Covers the path through the change notification, where the warning has to appear without a new
// load of the profile.
TEST_F(profile_pages, choosing_super_shows_the_warning) {
  open_room();
  answer_profile(0xC1);
  show(PAGE_ROOM_PROFILE);
  ASSERT_FALSE(visible(super_warning));
  // CB_SETCURSEL does not notify the parent window by itself, so the test sends CBN_SELCHANGE as a
  // user's choice would.
  HWND combo = child_window(video);
  ::SendMessageW(combo, CB_SETCURSEL, 2, 0);
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(child(video)->GetCtrlId(), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  EXPECT_TRUE(visible(super_warning));
  // Seen, not covered: clear of every other shown control of the page, and it speaks of the traffic.
  const RECT warning = child(super_warning)->GetPlacedRect();
  EXPECT_GT(warning.right - warning.left, 0);
  EXPECT_GT(warning.bottom - warning.top, 0);
  auto* page = dynamic_cast<IContainerTS*>(child(L"settings_profile_common_bar"));
  ASSERT_NE(page, nullptr);
  for (int i = 0; i < page->GetChildCount(); ++i) {
    IObjectTS* other = page->GetChildAt(i);
    // Hidden controls may share the warning's place, so they are skipped together with the warning
    // itself.
    if (!other || other == child(super_warning) || !other->IsVisible()) continue;
    RECT overlap{};
    const RECT r = other->GetPlacedRect();
    const std::wstring name = other->GetName();
    // IntersectRect returns zero for rectangles that merely touch at an edge, so adjoining
    // controls pass. The control's name is printed to show which one overlaps.
    EXPECT_FALSE(::IntersectRect(&overlap, &warning, &r)) << std::string(name.begin(), name.end());
  }
  auto* text = dynamic_cast<CTextTS*>(child(super_warning));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->GetText().find(L"traffic"), std::wstring::npos);
}

// Runs the page's checks through ApplyPage, one row per outcome, and makes sure a refused row
// sends no 3191 request.
TEST_F(profile_pages, account_checks_run_in_order_and_a_failed_one_sends_nothing) {
  struct account_case {
    const wchar_t* old_password;
    const wchar_t* new_password;
    const wchar_t* confirm;
    const wchar_t* email;
    const wchar_t* refused;  // null: sent
  };
  // The early rows break several rules at once to pin the order. The first has a three-character
  // old password, differing new passwords and a bad address, yet only the old password is
  // reported. The last two rows show that either an address or a new password alone is enough.
  const account_case cases[] = {
      {L"abc", L"x", L"y", L"bad", L"The old password must be filled."},
      {L"abcd", L"new1", L"new2", L"bad", L"The two passwords do not match."},
      {L"abcd", L"", L"", L"not an address", L"The e-mail address is not valid."},
      {L"abcd", L"", L"", L"", L"The new password or email address must be filled."},
      {L"abcd", L"", L"", L"me@example.org", nullptr},
      {L"abcd", L"new1", L"new1", L"", nullptr},
  };
  open_room();
  answer_profile(0xC0);
  core.answer(3191, [](CParamBag& bag) { bag.Set(CParamValue(255, int32_t{0})); });
  for (const account_case& c : cases) {
    SCOPED_TRACE(std::string(c.old_password, c.old_password + std::wcslen(c.old_password)));
    // The rows share one dialog, so the message of the row before is emptied first.
    dlg()->SetPageMessage(PAGE_ROOM_ACCOUNT, L"");
    dlg()->SetSynchronizing(0, 1);
    show(PAGE_ROOM_ACCOUNT);
    ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_ACCOUNT);
    // Drops the requests recorded so far, so the counts below belong to this row's apply alone.
    core.clear();
    type_text(old_password, c.old_password);
    type_text(new_password, c.new_password);
    type_text(confirm_password, c.confirm);
    type_text(new_email, c.email);
    dlg()->ApplyPage(PAGE_ROOM_ACCOUNT);
    if (c.refused) {
      EXPECT_TRUE(core.requests_of(3191).empty());
      EXPECT_EQ(dlg()->GetSettingsBar()->GetLayoutState(), L"settings_profile_change_email_password_error_pro");
      auto* error = dlg()->Find<CTextTS>(L"settings_profile_change_email_password_error_static");
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->GetText(), c.refused);
      // What was typed stays for the correction (the address field drops blanks as they are typed).
      EXPECT_EQ(text(old_password), c.old_password);
      EXPECT_EQ(text(new_password), c.new_password);
      EXPECT_EQ(text(confirm_password), c.confirm);
      std::wstring email = c.email;
      // The typed "not an address" is therefore expected back as "notanaddress".
      std::erase(email, L' ');
      EXPECT_EQ(text(new_email), email);
    } else {
      ASSERT_EQ(core.requests_of(3191).size(), 1u);
      // In this request key 5 carries the new address; for the row that changes just the password
      // it is empty.
      EXPECT_EQ(core.requests_of(3191)[0].bag.Get(5).GetWString(), c.email);
    }
  }
}

// Each button must leave a single undo step, so one EM_UNDO has to bring back the whole original
// text, not just remove one of the tags.
TEST_F(profile_pages, motd_buttons_wrap_the_selection_in_one_undoable_step) {
  open_room();
  answer_room_config({{L"motd", L"hello world"}});
  show(PAGE_ROOM_MOTD);
  HWND edit = child_window(motd);
  ASSERT_EQ(text(motd), L"hello world");

  // An empty selection: the tags with the caret between them.
  ::SendMessageW(edit, EM_SETSEL, 5, 5);
  click(L"settings_massage_of_the_day_bold_font_button");
  EXPECT_EQ(text(motd), L"hello<b></b> world");
  // The opening tag is three characters long, the one-letter name plus two brackets, so the caret
  // moves from 5 to 8.
  EXPECT_EQ(selection(motd), (std::pair<DWORD, DWORD>{8, 8}));
  EXPECT_TRUE(apply_enabled());
  ::SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(text(motd), L"hello world");

  // Five characters: reselected inside the tags.
  ::SendMessageW(edit, EM_SETSEL, 6, 11);
  click(L"settings_massage_of_the_day_url_font_button");
  EXPECT_EQ(text(motd), L"hello <a>world</a>");
  // The same shift of three moves the selection from 6..11 to 9..14, which still covers the word
  // "world".
  EXPECT_EQ(selection(motd), (std::pair<DWORD, DWORD>{9, 14}));
  ::SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(text(motd), L"hello world");

  ::SendMessageW(edit, EM_SETSEL, 0, 5);
  click(L"settings_massage_of_the_day_italic_font_button");
  EXPECT_EQ(text(motd), L"<i>hello</i> world");
  // The answer has to be set before the apply button is clicked, and the record is cleared so that
  // exactly one request is expected.
  core.answer(3175, [](CParamBag& bag) { bag.Set(CParamValue(255, int32_t{20})); });
  core.clear();
  click(L"settings_apply_button");
  const auto sent = core.requests_of(3175);
  ASSERT_EQ(sent.size(), 1u);
  // The setting travels as a pair, its name under key 3 and its text under key 4, with the tags
  // sent as plain text.
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"motd");
  EXPECT_EQ(sent[0].bag.Get(4).GetWString(), L"<i>hello</i> world");
}

}  // namespace
}  // namespace pls
