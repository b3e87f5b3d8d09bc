// The add/create panel's tabs and the create-new-room page: the checks in order with their texts and
// focus, the registration request, and the page after the registration's result.
#include <gtest/gtest.h>

#include <string>

#include "console/client/cs_control_client.h"
#include "console/core/room_messages.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/notification_codes.h"
#include "console/shell/password_rating.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

// These strings repeat the control names the page looks up by itself. A renamed control makes Find
// return null here, so a reader such as get() answers "(none)" and the comparison fails instead of
// crashing.
constexpr const wchar_t* name_edit = L"create_new_room_fill_data_room_name_edit";
constexpr const wchar_t* password_edit = L"create_new_room_fill_data_room_password_edit";
constexpr const wchar_t* email_edit = L"create_new_room_fill_data_administrator_e_mail_edit";
constexpr const wchar_t* area_combo = L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo";
constexpr const wchar_t* detailed_box = L"create_new_room_fill_data_detailed_country_selection_chek";
constexpr const wchar_t* video_combo = L"create_new_room_fill_data_video_resolution_combo";
constexpr const wchar_t* type_combo = L"create_new_room_fill_data_server_type_combo";
constexpr const wchar_t* homepage_edit = L"create_new_room_fill_data_homepage_edit";
constexpr const wchar_t* description_edit = L"create_new_room_fill_data_discribe_your_video_chat_room_edit";
constexpr const wchar_t* error_static = L"create_new_room_fill_data_error_static";
constexpr const wchar_t* register_button = L"create_new_room_fill_data_register_button";

// ShowPage picks one of these views from the stored page state: the connecting view while the page
// is busy, the error view while it holds a message, and otherwise the form. Storing a state alone
// changes nothing on screen.
constexpr const wchar_t* fill_view = L"add_create_room_create_new_room_fill_data";
constexpr const wchar_t* error_view = L"add_create_room_create_new_room_error";
constexpr const wchar_t* connecting_view = L"add_create_room_create_new_room_connecting";

// Each test gets a fresh window that already stands on the create page. Cases looped inside one
// test share that window, so they have to undo what the previous round left: a busy state, a
// message, a checked box.
struct create_page : testing::main_window_fixture {
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may take the main
    // window for granted.
    ASSERT_TRUE(start());
    give_session();
    dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
    gui.pump();
  }

  // Reads the layout actually applied to the right bar, not the stored page state, so a state set
  // without ShowPage does not show up here.
  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  // The page shows an id it has no text for as it stands. Returning the bare id here would let a
  // missing text compare equal to shown_error(), hence the different wording.
  std::wstring text(const std::wstring& id) {
    const std::wstring* found = shell.GetSkinEngine()->FindString(id);
    return found ? *found : L"(no text " + id + L")";
  }
  std::wstring shown_error() {
    auto* t = dlg()->Find<CTextTS>(error_static);
    return t ? t->GetText() : L"(none)";
  }
  // Replaces the whole content without moving the focus, unlike typing with key_in. The assertion
  // leaves only this helper when the edit is missing; the test itself goes on.
  void set(const wchar_t* edit, const std::wstring& value) {
    auto* e = dlg()->Find<CEditTS>(edit);
    ASSERT_NE(e, nullptr);
    e->SetText(value.c_str());
  }
  std::wstring get(const wchar_t* edit) {
    auto* e = dlg()->Find<CEditTS>(edit);
    return e ? e->GetText() : L"(none)";
  }
  // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so a test that needs the change handler must
  // send that command itself. Index -1 removes the selection.
  void select(const wchar_t* combo, int index) {
    ::SendMessageW(child_window(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  // Selects the item of that text; false when the combo has none.
  bool select_text(const wchar_t* combo, const std::wstring& wanted) {
    HWND h = child_window(combo);
    for (int i = 0; i < count(combo); ++i) {
      // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes, hence the extra
      // character; the resize then cuts it off. "Asia" takes a buffer of 5 and ends with a size of
      // 4, which the comparison with the wanted text needs.
      std::wstring item(static_cast<size_t>(::SendMessageW(h, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      item.resize(static_cast<size_t>(::SendMessageW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
      if (item == wanted) {
        select(combo, i);
        return true;
      }
    }
    return false;
  }
  // Gives -1 (CB_ERR) when nothing is selected. The form's checks refuse index 0 of the area and
  // type lists but let -1 pass.
  int selection(const wchar_t* combo) {
    return static_cast<int>(::SendMessageW(child_window(combo), CB_GETCURSEL, 0, 0));
  }
  int count(const wchar_t* combo) { return static_cast<int>(::SendMessageW(child_window(combo), CB_GETCOUNT, 0, 0)); }
  bool checked(const wchar_t* box) {
    auto* b = dlg()->Find<CButtonTS>(box);
    return b && b->GetCheck();
  }
  // A form every check accepts: the area (a region, or a country while the detailed box is checked),
  // Recommended, General.
  void fill_valid(const std::wstring& area = L"Asia") {
    set(name_edit, L"Room3");
    set(password_edit, L"secret1");
    set(email_edit, L"owner@example.com");
    // The text must be in the list as it is filled now, so a country needs the detailed box
    // checked before this call. If it is not found, the old selection stays and the form may be
    // refused for its area.
    EXPECT_TRUE(select_text(area_combo, area));
    // Index 1 in both lists gives extensions 0x80 | 0x40 = 0xC0. For the type, index 0 would be
    // refused.
    select(video_combo, 1);
    select(type_combo, 1);
    set(homepage_edit, L"http://example.com/");
    set(description_edit, L"A room");
  }
  // Hands the command straight to the main window with the id in the low word and the notification
  // code in the high word, as a control would. The handler has finished when SendMessageW returns;
  // the pump is for what it left queued.
  void send_command(int id, WORD code = BN_CLICKED) {
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, code), 0);
    gui.pump();
  }
  // Operation 11's result as the core module reports it.
  void registration_result(const std::wstring& room, int32_t result) {
    // The bag carries a result code and no message text. Tests that use this path therefore also
    // cover the turning of the code into the page's text, which a direct call of
    // OnCreateRoomResult skips.
    CParamBag bag;
    RoomMsgPutHeaderW(bag, 7, session_kind_local, L"$_lfc_$");
    bag.Set(CParamValue(notify_msg_key_event, uint8_t{11}));
    bag.Set(CParamValue(notify_msg_key_text, room));
    bag.Set(CParamValue(notify_msg_key_result, result));
    bag.Set(CParamValue(notify_msg_key_value, int32_t{0}));
    core.notify(NTF_OPERATION_RESULT, bag);
    gui.pump();
  }
  // Goes through the button itself, where send_command(1457) starts at the command the button
  // would send.
  void press_register() {
    click(register_button);
    gui.pump();
  }
};

// The changes are plain function pointers, so the lambdas capture nothing and get the fixture as
// their argument.
struct check_case {
  const char* what;
  void (*spoil)(create_page&);
  const wchar_t* text_id;
  const wchar_t* focus;
};

TEST_F(create_page, each_check_refuses_in_order_with_its_text_and_focus_and_sends_nothing) {
  const check_case cases[] = {
      {"empty name", [](create_page& f) { f.set(name_edit, L""); }, L"error_create_room_nickname_not_valid", name_edit},
      // The first failing check wins: the empty name hides the short password.
      {"empty name and short password",
       [](create_page& f) {
         f.set(name_edit, L"");
         f.set(password_edit, L"abc");
       },
       L"error_create_room_nickname_not_valid", name_edit},
      {"five-character password", [](create_page& f) { f.set(password_edit, L"abcde"); },
       L"error_create_room_password_not_correct", password_edit},
      {"empty password", [](create_page& f) { f.set(password_edit, L""); }, L"error_create_room_password_not_correct",
       password_edit},
      {"e-mail without @", [](create_page& f) { f.set(email_edit, L"owner.example.com"); },
       L"error_create_room_incorrect_email_address", email_edit},
      {"e-mail without domain dot", [](create_page& f) { f.set(email_edit, L"owner@example"); },
       L"error_create_room_incorrect_email_address", email_edit},
      {"area not specified", [](create_page& f) { f.select(area_combo, 0); },
       L"error_create_room_select_georaphic_area", area_combo},
      {"type not specified", [](create_page& f) { f.select(type_combo, 0); }, L"error_create_room__select_server_type",
       type_combo},
      {"area and type not specified",
       [](create_page& f) {
         f.select(area_combo, 0);
         f.select(type_combo, 0);
       },
       L"error_create_room_select_georaphic_area", area_combo},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrites every field, the one spoiled in the last round included, so only the faults of the
    // current case are left in the form.
    fill_valid();
    c.spoil(*this);
    // Forgets what was recorded so far, so that the empty list below speaks for this press alone.
    core.clear();
    press_register();
    EXPECT_TRUE(core.requests_of(REQ_CREATE_ROOM).empty());
    EXPECT_EQ(view(), error_view);
    EXPECT_EQ(shown_error(), text(c.text_id));
    EXPECT_FALSE(dlg()->GetPageState(PAGE_CREATE_ROOM).IsBusy());
    // The page sets the focus after it has shown the error view; this fails if the refused control
    // cannot be found or the focus moves on afterwards.
    EXPECT_EQ(::GetFocus(), child_window(c.focus));
  }
}

// The message of a refused field stays while other fields change and goes when that field changes, the
// caret staying where the user types; a refusal of the server names no field and stays.
TEST_F(create_page, a_change_of_the_refused_field_takes_its_message_away) {
  // A row spoils the form, then changes another field, then the refused one. The handler compares
  // the id in the command with the refused field's control id, so only the last change may take
  // the message away.
  struct row {
    const char* what;
    void (*spoil)(create_page&);
    void (*other_change)(create_page&);
    void (*field_change)(create_page&);
    const wchar_t* typed;  // the edit the change typed into, if any
    bool clears;
  };
  const row rows[] = {
      {"password", [](create_page& f) { f.set(password_edit, L"abc"); },
       [](create_page& f) { f.key_in(name_edit, 'X'); }, [](create_page& f) { f.key_in(password_edit, 'D'); },
       password_edit, true},
      {"e-mail", [](create_page& f) { f.set(email_edit, L"owner"); },
       [](create_page& f) { f.key_in(password_edit, 'X'); }, [](create_page& f) { f.key_in(email_edit, 'D'); },
       email_edit, true},
      {"area", [](create_page& f) { f.select(area_combo, 0); },
       [](create_page& f) {
         f.select(type_combo, 2);
         f.send_command(1454, CBN_SELCHANGE);
       },
       [](create_page& f) {
         // Two steps, because the selection message alone notifies nobody: the command with the
         // area list's id is what reaches the handler.
         f.select(area_combo, 3);
         f.send_command(1451, CBN_SELCHANGE);
       },
       nullptr, true},
      {"server", [](create_page& f) { f.dlg()->ShowCreateRoomError(L"error_sfr_cs_room_not_exists"); }, nullptr,
       [](create_page& f) { f.key_in(name_edit, 'D'); }, name_edit, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fill_valid();
    r.spoil(*this);
    // The server row leaves the form valid, so a press would send the request and bring the
    // connecting view in place of the error.
    if (std::string(r.what) != "server") press_register();
    ASSERT_EQ(view(), error_view);
    const std::wstring message = shown_error();
    if (r.other_change) {
      r.other_change(*this);
      EXPECT_EQ(view(), error_view) << "another field changed";
      EXPECT_EQ(shown_error(), message);
    }
    // Clearing the message shows the page again while the user types. The length before and the
    // focus after prove that this neither drops the letter nor moves the caret to another field.
    const std::wstring before = r.typed ? get(r.typed) : L"";
    r.field_change(*this);
    EXPECT_EQ(view(), r.clears ? fill_view : error_view);
    EXPECT_EQ(dlg()->GetPageState(PAGE_CREATE_ROOM).message.empty(), r.clears);
    if (r.typed) {
      EXPECT_EQ(::GetFocus(), child_window(r.typed));
      EXPECT_EQ(get(r.typed).size(), before.size() + 1) << "the typed letter is kept";
    }
    // The server row keeps its message, and a failed row might too, so the page is put back here
    // and not left to the handler.
    dlg()->SetPageState(PAGE_CREATE_ROOM, L"", false);
    dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
  }
}

// The text must promise no more than the check demands: a length from 6 to 19, and no word about
// letters, since six spaces pass as well.
TEST_F(create_page, the_password_text_says_what_is_checked) {
  const std::wstring message = text(L"error_create_room_password_not_correct");
  EXPECT_NE(message.find(L"6 to 19 characters"), std::wstring::npos);
  EXPECT_EQ(message.find(L"letters"), std::wstring::npos);
}

// The extensions are the type's base or-ed with the resolution's bits: type 4 with video 0 gives
// 0x81 | 0x20 = 0xA1, type 3 with video 2 gives 0x88 | 0x60 = 0xE8.
struct sent_case {
  const char* what;
  int type;
  int video;
  int32_t extensions;
};

TEST_F(create_page, a_valid_form_sends_its_fields_with_the_extensions_and_waits) {
  const sent_case cases[] = {
      {"general, super", 1, 2, 0xE0},
      {"adult, classic", 4, 0, 0xA1},
      {"deaf, recommended", 2, 1, 0xC4},
      {"audio only, super", 3, 2, 0xE8},
      {"general, no resolution", 1, -1, 0x80},
      // A combo without a selection passes: the type's base is then the general one.
      {"no type, recommended", -1, 1, 0xC0},
  };
  for (const sent_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case ended busy on the connecting view; without this the checks after sending
    // could pass on what that case left.
    dlg()->SetPageState(PAGE_CREATE_ROOM, L"", false);
    dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
    fill_valid();
    // Comes after fill_valid, which selects index 1 in both lists and would overwrite the case's
    // own choice.
    select(type_combo, c.type);
    select(video_combo, c.video);
    core.clear();
    send_command(1457);
    const auto sent = core.requests_of(REQ_CREATE_ROOM);
    ASSERT_EQ(sent.size(), 1u);
    const CParamBag& bag = sent[0].bag;
    EXPECT_EQ(bag.Get(1).GetWString(), L"Room3");
    EXPECT_EQ(bag.Get(2).GetWString(), L"secret1");
    EXPECT_EQ(bag.Get(3).GetWString(), L"owner@example.com");
    EXPECT_EQ(bag.Get(4).GetWString(), L"http://example.com/");
    EXPECT_EQ(bag.Get(5).GetWString(), L"A room");
    EXPECT_EQ(bag.Get(6).GetInt(), c.extensions);
    EXPECT_EQ(bag.Get(7).GetWString(), L"CN");  // Asia
    EXPECT_EQ(view(), connecting_view);
    EXPECT_TRUE(dlg()->GetPageState(PAGE_CREATE_ROOM).IsBusy());
  }
}

TEST_F(create_page, six_printable_characters_of_any_kind_pass_as_the_password) {
  // Three passwords have the shortest allowed length, 6, and the last has 19. The page checks the
  // length alone and sends the text untrimmed, so the six spaces arrive as six spaces.
  for (const std::wstring password : {L" !~.,\"", L"      ", L"abcdef", L"1234567890123456789"}) {
    dlg()->SetPageState(PAGE_CREATE_ROOM, L"", false);
    fill_valid();
    set(password_edit, password);
    core.clear();
    send_command(1457);
    const auto sent = core.requests_of(REQ_CREATE_ROOM);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bag.Get(2).GetWString(), password);
  }
}

TEST_F(create_page, a_typed_password_is_rated_at_once) {
  auto* level = dlg()->Find<CLevelTS>(L"create_new_room_fill_data_room_password_strength_images");
  ASSERT_NE(level, nullptr);
  const int strong = RatePasswordStrength(L"Xk4!pQz9#Lm2", L"");
  // With a rating of 0 the level check below could pass on an indicator that was never updated.
  ASSERT_GT(strong, 0);
  set(password_edit, L"Xk4!pQz9#Lm2");
  gui.pump();
  EXPECT_EQ(level->GetLevel(), static_cast<unsigned>(strong));
  set(password_edit, L"");
  gui.pump();
  EXPECT_EQ(level->GetLevel(), static_cast<unsigned>(RatePasswordStrength(L"", L"")));
}

// A refused room-name letter's hint leaves the password field free: the click on it and what is typed
// next go there, and the name stays empty.
TEST_F(create_page, a_click_on_the_password_while_the_refusal_hint_is_up_reaches_it) {
  HWND name = child_window(name_edit);
  ASSERT_NE(name, nullptr);
  ::SetFocus(name);
  gui.pump();
  ::PostMessageW(name, WM_CHAR, L'\u041a', 1);
  pump_loop();
  gui.pump();
  // Exactly one window must be up before the click; otherwise the test would not exercise a click
  // made while the hint shows.
  ASSERT_EQ(shown_over_window().size(), 1u) << "the hint shows for the refused letter";
  click(password_edit);
  pump_loop();
  EXPECT_EQ(::GetFocus(), child_window(password_edit));
  EXPECT_TRUE(shown_over_window().empty()) << "the click puts the hint away";
  // Names no control, so the two reads below tell which edit the letters really reached.
  gui.type(L"roompass1");
  pump_loop();
  EXPECT_EQ(get(password_edit), L"roompass1");
  EXPECT_EQ(get(name_edit), L"");
}

TEST_F(create_page, the_detailed_box_switches_the_area_list_and_the_lookup) {
  EXPECT_FALSE(checked(detailed_box));
  // The command handler runs before the box flips and fills the list for the state to come. If
  // that order changed, the box and the list would disagree, which the count of 242 against 9
  // reveals.
  click(detailed_box);
  gui.pump();
  EXPECT_TRUE(checked(detailed_box));
  EXPECT_EQ(count(area_combo), 242);
  // Refilling puts the list back on index 0, which the form refuses, so an area has to be chosen
  // again after each switch.
  EXPECT_EQ(selection(area_combo), 0);

  fill_valid(L"Taiwan");
  core.clear();
  send_command(1457);
  auto sent = core.requests_of(REQ_CREATE_ROOM);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(7).GetWString(), L"TW");
  // The stored flag decides which lookup turns the selection into a code; here the detailed one
  // gives "TW".
  EXPECT_EQ(dlg()->create_room_data().detailed, 1);

  dlg()->SetPageState(PAGE_CREATE_ROOM, L"", false);
  dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
  click(detailed_box);
  gui.pump();
  EXPECT_FALSE(checked(detailed_box));
  EXPECT_EQ(count(area_combo), 9);
}

TEST_F(create_page, success_clears_the_form_and_selects_the_new_room) {
  // Both results count as success and must leave the same page behind.
  for (int result : {control_result::ok, control_result::nothing_to_do}) {
    SCOPED_TRACE(result);
    const std::wstring room = L"Room" + std::to_wstring(result);
    // The row must exist before the result arrives, since the page selects it in the tree and does
    // not create it.
    add_room(session_kind_local, room, room_state_offline);
    // A click toggles, so this relies on the box being unchecked at the start of each round. The
    // second round gets that from the first one's success, which clears the box.
    click(detailed_box);
    gui.pump();
    fill_valid(L"Taiwan");
    send_command(1457);
    ASSERT_EQ(view(), connecting_view);

    dlg()->OnCreateRoomResult(session_kind_local, room, result, L"");
    gui.pump();
    const CPageState& state = dlg()->GetPageState(PAGE_CREATE_ROOM);
    EXPECT_FALSE(state.IsBusy());
    EXPECT_FALSE(state.HasMessage());
    EXPECT_EQ(dlg()->GetSelectedRoomName(), room);
    for (const wchar_t* edit : {name_edit, password_edit, email_edit, homepage_edit, description_edit})
      EXPECT_EQ(get(edit), L"") << std::wstring(edit).size();
    EXPECT_FALSE(checked(detailed_box));
    EXPECT_EQ(count(area_combo), 9);
    // Index 0 of the area and type lists is the unspecified entry, so the emptied form cannot be
    // registered again until both are chosen.
    EXPECT_EQ(selection(area_combo), 0);
    EXPECT_EQ(selection(video_combo), 0);
    EXPECT_EQ(selection(type_combo), 0);

    // Back on the page, the form is there to fill again.
    dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
    EXPECT_EQ(view(), fill_view);
  }
}

TEST_F(create_page, a_name_in_use_comes_back_as_its_text_on_the_page) {
  fill_valid();
  send_command(1457);
  ASSERT_EQ(view(), connecting_view);
  // Takes the whole way from the core's notification to the page, where the tests below call
  // OnCreateRoomResult directly.
  registration_result(L"Room3", client::cs_control_client::cs_name_already_used);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_CREATE_ROOM);
  EXPECT_EQ(view(), error_view);
  EXPECT_EQ(shown_error(), L"Room name is already in use.");
  EXPECT_EQ(get(name_edit), L"Room3");

  // The next try that succeeds clears the text and the form.
  add_room(session_kind_local, L"Room4", room_state_offline);
  set(name_edit, L"Room4");
  // The server's refusal names no field, so the new room name has not removed the message. Sending
  // does: CreateRoom stores an empty message together with the busy state.
  send_command(1457);
  registration_result(L"Room4", client::cs_control_client::cs_registered);
  EXPECT_FALSE(dlg()->GetPageState(PAGE_CREATE_ROOM).HasMessage());
  EXPECT_TRUE(room_tree()->IsSelected(session_kind_local, L"Room4"));
  EXPECT_EQ(get(name_edit), L"");
}

TEST_F(create_page, success_without_the_new_row_leaves_the_waiting_view) {
  fill_valid();
  send_command(1457);
  ASSERT_EQ(view(), connecting_view);
  // No row was added, so selecting the room fails and nothing moves the user off this page. The
  // handler must show the page again itself, which is why the view is read without pumping.
  dlg()->OnCreateRoomResult(session_kind_local, L"Room3", control_result::ok, L"");
  EXPECT_EQ(view(), fill_view);
  EXPECT_EQ(get(name_edit), L"");
}

TEST_F(create_page, a_failed_registration_shows_its_text_and_keeps_the_form) {
  fill_valid();
  send_command(1457);
  // The message is passed as a text id here, and the page must show the text behind it.
  dlg()->OnCreateRoomResult(session_kind_local, L"Room3", client::cs_control_client::cs_name_already_used,
                            L"error_op_cs_nickname_already_used");
  EXPECT_EQ(view(), error_view);
  EXPECT_EQ(shown_error(), L"Room name is already in use.");
  EXPECT_FALSE(dlg()->GetPageState(PAGE_CREATE_ROOM).IsBusy());
  // Only success empties the fields; after a refusal the user corrects the name and keeps the
  // rest.
  EXPECT_EQ(get(name_edit), L"Room3");
  EXPECT_EQ(get(password_edit), L"secret1");

  // A literal (a text the language lacks) shows as it is.
  dlg()->ShowCreateRoomError(L"Error 8: refused");
  EXPECT_EQ(shown_error(), L"Error 8: refused");
}

TEST_F(create_page, tabs_and_register_links_open_their_pages_and_the_active_tab_does_nothing) {
  ASSERT_EQ(view(), fill_view);
  // A message stored without showing it: only a new ShowPage would bring the error view.
  dlg()->SetPageState(PAGE_CREATE_ROOM, L"error_create_room_nickname_not_valid", false);
  // The create tab's command while its own page is up. The handler returns before ShowPage, so the
  // stored message stays hidden.
  send_command(1444);
  EXPECT_EQ(view(), fill_view);

  send_command(1445);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_ROOM);
  // Sent from the add-room page, so this is a real page change, and ShowPage now brings up the
  // message stored above.
  send_command(1462);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_CREATE_ROOM);
  EXPECT_EQ(view(), error_view);
  // Removes the message, so that the return from the remote page ends on the form and not on the
  // error view again.
  dlg()->SetPageState(PAGE_CREATE_ROOM, L"", false);
  send_command(1446);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_REMOTE_ROOM);
  send_command(1468);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_CREATE_ROOM);
  EXPECT_EQ(view(), fill_view);
}

}  // namespace
}  // namespace pls
