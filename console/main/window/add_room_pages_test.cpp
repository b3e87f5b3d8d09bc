// The add-room and add-remote-room pages: what each request carries, the buttons' enabled states, and the
// remote room's row in the room tree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/add_room_page_names.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

using namespace add_room_names;

// Drives the two pages through their real controls: a test shows a page, fills its edits and
// boxes, presses the button or sends its command, then reads what happened. Requests are read back
// from the fixture's core, which records them and can be given an answer in advance. Other results
// are read from the page's edits, the layout state of the right bar and the room tree. A test that
// counts requests clears the core just before the press, so that it sees that press alone.
struct add_pages : testing::main_window_fixture {
  // A fatal failure in SetUp keeps the test's body from running, so no test goes on with a window
  // that did not start.
  void SetUp() override { ASSERT_TRUE(start()); }

  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  // The ASSERT leaves only this helper, not the test that called it; the same goes for check().
  // The pump lets the window handle what the new text set off before the test looks at a button.
  void set(const wchar_t* edit, const std::wstring& value) {
    auto* e = dlg()->Find<CEditTS>(edit);
    ASSERT_NE(e, nullptr);
    e->SetText(value.c_str());
    gui.pump();
  }
  // A missing edit reads as "(none)" and not as an empty text, so a test that expects a cleared
  // field fails when the field is not there.
  std::wstring get(const wchar_t* edit) {
    auto* e = dlg()->Find<CEditTS>(edit);
    return e ? e->GetText() : L"(none)";
  }
  void check(const wchar_t* box, bool on) {
    auto* b = dlg()->Find<CButtonTS>(box);
    ASSERT_NE(b, nullptr);
    b->SetCheck(on ? TRUE : FALSE);
  }
  // A missing box reads as unchecked, as in the pages' own IsChecked.
  bool checked(const wchar_t* box) {
    auto* b = dlg()->Find<CButtonTS>(box);
    return b && b->GetCheck();
  }
  bool enabled(const wchar_t* name) {
    HWND h = child_window(name);
    return h && ::IsWindowEnabled(h);
  }
  // The command goes straight to the main window, past the button's own window, so the button's
  // enabled state plays no part. SendMessageW returns only after the handler has run.
  void send_command(int id, WORD code = BN_CLICKED) {
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, code), 0);
    gui.pump();
  }
  // The room_connect_info of the only add-remote-room request, or nothing when none (or more) was sent.
  std::optional<dovatrek_server_console_net::room_connect_info> sent_remote_room() {
    const auto sent = core.requests_of(REQ_ADD_REMOTE_ROOM);
    if (sent.size() != 1) return std::nullopt;
    dovatrek_server_console_net::room_connect_info info;
    // Key 1 holds the serialized message, as AddRemoteRoom packs it. Bytes that do not parse give
    // nothing too, so has_value() in a test stands for one request and a readable message.
    if (!info.ParseFromString(sent[0].bag.Get(1).GetString())) return std::nullopt;
    return info;
  }
};

// ---- Add room ----

struct add_room_case {
  const char* what;
  const wchar_t* password;
  bool save;
  // True only when the password is not empty and the box is ticked, the two conditions AddRoom
  // joins.
  bool sends_password;
};

TEST_F(add_pages, add_room_sends_the_password_only_while_it_is_to_be_saved_and_waits) {
  give_session();
  const add_room_case cases[] = {
      {"saved", L"p@ss word", true, true},
      {"not saved", L"p@ss word", false, false},
      {"empty", L"", true, false},
  };
  for (const add_room_case& c : cases) {
    SCOPED_TRACE(c.what);
    // AddRoom leaves the page busy, and nothing here answers the request, so the state of the case
    // before must be cleared before the page is shown for the next one.
    dlg()->SetPageState(PAGE_ADD_ROOM, L"", false);
    dlg()->ShowPage(PAGE_ADD_ROOM, 1);
    set(add_name, L"Room2");
    set(add_password, c.password);
    check(add_save, c.save);
    // Without this the second case would count the first one's request as well and find two.
    core.clear();
    click(add_button);
    gui.pump();
    const auto sent = core.requests_of(REQ_ADD_ROOM);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bag.Get(1).GetWString(), L"Room2");
    // AddRoom leaves key 2 out altogether when the password is not to be saved, and a key that is
    // not there has length 0.
    EXPECT_EQ(sent[0].bag.Get(2).GetLength() != 0, c.sends_password);
    if (c.sends_password) {
      EXPECT_EQ(sent[0].bag.Get(2).GetWString(), c.password);
    }
    // AddRoom sets the busy state itself right after sending and shows the page again, so the
    // waiting view is up without any word from the server.
    EXPECT_TRUE(dlg()->GetPageState(PAGE_ADD_ROOM).IsBusy());
    EXPECT_EQ(view(), L"add_create_room_add_room_connecting");
  }
}

TEST_F(add_pages, the_add_room_button_follows_the_room_name) {
  give_session();
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  EXPECT_FALSE(enabled(add_button));
  set(add_name, L"R");
  EXPECT_TRUE(enabled(add_button));
  set(add_name, L"");
  EXPECT_FALSE(enabled(add_button));
  // Showing the page sets it from the name as well.
  set(add_name, L"Room2");
  // Going to the other page and back leaves the typed name in its edit; the button must agree with
  // it although no edit change came in between.
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  EXPECT_TRUE(enabled(add_button));
}

// The window's picture of an element (its window rectangle), as the display gets it.
std::vector<uint32_t> picture_of(HWND top, HWND element) {
  RECT r{}, frame{};
  ::GetWindowRect(element, &r);
  ::GetWindowRect(top, &frame);
  // The picture is the whole top window's, with its origin at that window's corner, while both
  // rectangles are on the screen. An element at x 130 in a window at x 100 is read from column 30.
  const auto picture = gui::bitmap_of(gui::surface_of(top));
  std::vector<uint32_t> out;
  // No picture gives an empty list, which the caller has to rule out: two empty lists would
  // compare as equal.
  if (!picture) return out;
  // Row by row from the top, so the same index in two pictures of an unmoved element is the same
  // pixel. The mask drops the top byte and leaves the colour alone to be compared.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(picture->at(x - frame.left, y - frame.top) & 0xFFFFFF);
  return out;
}

// The name typed into an empty field turns Add on; the button shows it at once, also when the first
// character was refused and its hint was up until the next one (the hint closes as the button turns on).
TEST_F(add_pages, the_add_button_shows_enabled_as_a_fresh_paint_would_after_the_refusal_hint_closes) {
  give_session();
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  gui.pump();
  HWND edit = child_window(add_name);
  HWND button = child_window(add_button);
  ASSERT_TRUE(edit && button);
  // Taken while the name is empty, as the look the enabled button must differ from.
  const std::vector<uint32_t> disabled = picture_of(window(), button);
  struct typing {
    const char* what;
    // The characters typed first, each of which the name field is to refuse; empty for plain
    // typing, where the loop over them does not run at all.
    std::wstring refused;
  };
  for (const typing& t : {typing{"after a refused character", L"\u0416"}, typing{"typed plainly", L""}}) {
    SCOPED_TRACE(t.what);
    set(add_name, L"");
    ASSERT_FALSE(enabled(add_button));
    ::SetFocus(edit);
    gui.pump();
    for (wchar_t c : t.refused) {
      ::PostMessageW(edit, WM_CHAR, c, 1);
      pump_loop();
      gui.pump();
    }
    // One hint for the case with one refused character, none for plain typing.
    EXPECT_EQ(shown_over_window().size(), t.refused.size()) << "the hint shows for a refused character";
    EXPECT_EQ(get(add_name), L"");
    for (wchar_t c : std::wstring(L"ab")) {
      ::PostMessageW(edit, WM_CHAR, c, 1);
      pump_loop();
      gui.pump();
    }
    EXPECT_TRUE(shown_over_window().empty());
    ASSERT_TRUE(enabled(add_button));
    // This picture must be taken before the forced repaint below: it holds what the window painted
    // by itself, and the repaint would wipe out the very difference looked for.
    const std::vector<uint32_t> shown = picture_of(window(), button);
    ::RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    gui.pump();
    const std::vector<uint32_t> fresh = picture_of(window(), button);
    ASSERT_FALSE(fresh.empty());
    // Guards the comparison below: if enabled and disabled looked the same, a button that was
    // never repainted would pass as up to date.
    EXPECT_NE(fresh, disabled) << "the enabled button looks as the disabled one";
    size_t stale = 0;
    // Each differing pixel adds 1, so the failure message tells how much of the button was left as
    // it was.
    for (size_t i = 0; i < fresh.size() && i < shown.size(); ++i) stale += fresh[i] != shown[i];
    EXPECT_EQ(stale, 0u) << "of " << fresh.size() << " pixels of the button";
  }
}

// The hint of a refused room-name letter covers no other control, and the click on Password made while it
// is up reaches Password: the password typed next goes there, not into the name.
TEST_F(add_pages, a_click_on_password_while_the_refusal_hint_is_up_reaches_password) {
  give_session();
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  gui.pump();
  HWND name = child_window(add_name);
  ASSERT_NE(name, nullptr);
  ::SetFocus(name);
  gui.pump();
  ::PostMessageW(name, WM_CHAR, L'\u00dc', 1);
  pump_loop();
  gui.pump();
  const std::vector<HWND> hints = shown_over_window();
  ASSERT_EQ(hints.size(), 1u) << "the hint shows for the refused letter";
  RECT hint{};
  ::GetWindowRect(hints[0], &hint);
  // IntersectRect reports only an overlap that has an area, so a hint that just touches a
  // control's edge passes.
  for (const wchar_t* other : {add_password, add_save, add_button}) {
    RECT r{}, both{};
    ::GetWindowRect(child_window(other), &r);
    EXPECT_FALSE(::IntersectRect(&both, &hint, &r)) << "the hint lies over " << utf8_from_wide_until_nul(other);
  }
  // The labels are drawn on the page's window.
  for (const wchar_t* label : {L"add_room_fill_data_room_name_static", L"add_room_fill_data_password_static"}) {
    IObjectTS* text = child(label);
    ASSERT_NE(text, nullptr);
    // A label's placed rectangle counts from its parent's client area and the hint's from the
    // screen, so it is moved by the parent's origin before the two are compared.
    RECT r = text->GetPlacedRect(), both{};
    POINT origin{0, 0};
    ::ClientToScreen(text->GetParent()->GetHwnd(), &origin);
    ::OffsetRect(&r, origin.x, origin.y);
    EXPECT_FALSE(::IntersectRect(&both, &hint, &r)) << "the hint lies over " << utf8_from_wide_until_nul(label);
  }
  RECT frame{}, inside{};
  ::GetWindowRect(window(), &frame);
  ::IntersectRect(&inside, &hint, &frame);
  // The part of the hint within the window equals the whole hint only when nothing of it sticks
  // out.
  EXPECT_TRUE(::EqualRect(&inside, &hint)) << "the hint lies inside the window";

  gui.advance(500);
  click(add_password);
  pump_loop();
  EXPECT_EQ(::GetFocus(), child_window(add_password));
  EXPECT_TRUE(shown_over_window().empty()) << "the click puts the hint away";
  // The keys go to whatever has the focus, not to a named edit, so the texts read next show where
  // the click really put the keyboard.
  gui.type(L"roompass1");
  pump_loop();
  EXPECT_EQ(get(add_password), L"roompass1");
  EXPECT_EQ(get(add_name), L"");

  core.clear();
  // AddRoom does not look at whether the name is empty; it is the disabled button that keeps the
  // request back here.
  click(add_button);
  pump_loop();
  EXPECT_TRUE(core.requests_of(REQ_ADD_ROOM).empty()) << "no room without a name";
}

// Wherever the click lands outside the hint, the hint goes and the click does what it was aimed at: on a
// label (the page itself, which takes no focus) as on a box.
TEST_F(add_pages, a_click_beside_the_refusal_hint_hides_it_and_does_its_work) {
  give_session();
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  gui.pump();
  // Starts unticked, so that the click further down shows by ticking the box.
  check(add_save, false);
  HWND name = child_window(add_name);
  // Run once for each click target, since the first click closes the hint. The refused letter
  // never enters the name, so the second run starts from the same empty field.
  const auto refuse_a_letter = [&] {
    ::SetFocus(name);
    gui.pump();
    ::PostMessageW(name, WM_CHAR, L'\u0416', 1);
    pump_loop();
    gui.pump();
  };
  refuse_a_letter();
  ASSERT_EQ(shown_over_window().size(), 1u);
  IObjectTS* label = child(L"add_room_fill_data_password_static");
  ASSERT_NE(label, nullptr);
  const RECT r = label->GetPlacedRect();
  // A point just inside the label's left edge at half its height: for a label from (10, 20) to
  // (110, 40) it is (15, 30), in the client area of the parent, which is the window that gets the
  // click.
  gui.click(label->GetParent()->GetHwnd(), r.left + 5, (r.top + r.bottom) / 2);
  pump_loop();
  EXPECT_TRUE(shown_over_window().empty()) << "a click on the page";

  refuse_a_letter();
  ASSERT_EQ(shown_over_window().size(), 1u);
  click(add_save);
  pump_loop();
  EXPECT_TRUE(checked(add_save)) << "the box got the click";
  EXPECT_TRUE(shown_over_window().empty());
}

TEST_F(add_pages, the_add_room_wait_ends_with_operation_2s_result) {
  give_session();
  add_room(session_kind_local, L"Room2", room_state_offline);
  struct {
    int32_t result;
    const wchar_t* view;
    // What the name edit holds after the answer: result 8 keeps the name to be tried again, result
    // 10 clears it for the next room.
    const wchar_t* name_left;
  } cases[] = {
      {8, L"add_create_room_add_room_error", L"Room2"},
      {10, L"add_create_room_add_room_fill_data", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    dlg()->SetPageState(PAGE_ADD_ROOM, L"", false);
    dlg()->ShowPage(PAGE_ADD_ROOM, 1);
    set(add_name, L"Room2");
    click(add_button);
    gui.pump();
    // The page has to be waiting at this point, or the notification below would have no wait to
    // end.
    ASSERT_EQ(view(), L"add_create_room_add_room_connecting");
    CParamBag bag;
    RoomMsgPutHeaderW(bag, 7, session_kind_local, L"$_lfc_$");
    bag.Set(CParamValue(notify_msg_key_event, uint8_t{2}));
    bag.Set(CParamValue(notify_msg_key_text, std::wstring(L"Room2")));
    bag.Set(CParamValue(notify_msg_key_result, c.result));
    bag.Set(CParamValue(notify_msg_key_value, int32_t{0}));
    core.notify(NTF_OPERATION_RESULT, bag);
    gui.pump();
    EXPECT_FALSE(dlg()->GetPageState(PAGE_ADD_ROOM).IsBusy());
    EXPECT_EQ(get(add_name), c.name_left);
    // Shown again so that the view follows the state the notification left: the error view for 8,
    // the empty form for 10.
    dlg()->ShowPage(PAGE_ADD_ROOM, 1);
    EXPECT_EQ(view(), c.view);
  }
}

// ---- Add remote room ----

struct address_case {
  const wchar_t* typed;
  // When false, the host and port of the row are not looked at.
  bool sends;
  const char* host;
  uint32_t port;
};

TEST_F(add_pages, the_remote_address_rule_decides_what_is_sent) {
  // No port and port 0 both become 6005, and leading zeros are dropped, so "00080" is 80. 65535 is
  // the highest port taken and 65536 is refused, as are an empty port, an empty host and a second
  // colon.
  const address_case cases[] = {
      {L"chat.example.com", true, "chat.example.com", 6005},
      {L"h:0", true, "h", 6005},
      {L"h:7000", true, "h", 7000},
      {L"h:65535", true, "h", 65535},
      {L"10.0.0.1:00080", true, "10.0.0.1", 80},
      {L"h:65536", false, "", 0},
      {L"h:123456", false, "", 0},
      {L"h:", false, "", 0},
      {L":7000", false, "", 0},
      {L"h:70:70", false, "", 0},
  };
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  for (const address_case& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.typed));
    set(remote_address, c.typed);
    set(remote_name, L"Lobby");
    core.clear();
    send_command(1467);
    const auto info = sent_remote_room();
    // AddRemoteRoom returns as soon as the address does not parse, before it builds a request or
    // touches a field.
    if (!c.sends) {
      EXPECT_TRUE(core.requests_of(REQ_ADD_REMOTE_ROOM).empty());
      // Refused silently: the page keeps what was typed.
      EXPECT_EQ(get(remote_address), c.typed);
      continue;
    }
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->address(), c.host);
    EXPECT_EQ(info->port(), c.port);
    EXPECT_EQ(info->room(), "Lobby");
    // AddRemoteRoom does not set this field, so it must be absent from the message and not merely
    // false.
    EXPECT_FALSE(info->has_auto_logon());
  }
}

TEST_F(add_pages, an_unsaved_password_stays_out_of_the_message) {
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  for (bool save : {false, true}) {
    SCOPED_TRACE(save);
    set(remote_address, L"127.0.0.1:6005");
    set(remote_name, L"Lobby");
    set(remote_password, L"remote secret");
    // Set anew in each round, because a successful add ticks the box again at its end.
    check(remote_save, save);
    core.clear();
    send_command(1467);
    const auto info = sent_remote_room();
    ASSERT_TRUE(info.has_value());
    // Both fields must be absent when the password is not saved; an empty password or a false flag
    // put into the message would fail here.
    EXPECT_EQ(info->has_password(), save);
    EXPECT_EQ(info->has_save_password(), save);
    if (save) {
      EXPECT_EQ(info->password(), "remote secret");
      EXPECT_TRUE(info->save_password());
    }
  }
}

TEST_F(add_pages, an_added_remote_room_is_an_offline_row_with_host_and_port_apart_and_selected) {
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  set(remote_address, L"chat.example.com:7000");
  set(remote_name, L"Lobby");
  set(remote_password, L"typed");
  check(remote_save, false);
  send_command(1467);

  CTreeRoomsItem row;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"Lobby", row));
  EXPECT_EQ(row.session_kind, session_kind_remote_room);
  EXPECT_TRUE(row.IsOffline());
  EXPECT_EQ(row.address, L"chat.example.com");
  EXPECT_EQ(row.port, 7000);
  // The row holds the password as typed for a sign-on from its page, though it was not saved.
  EXPECT_EQ(row.password, L"typed");
  EXPECT_TRUE(room_tree()->IsSelected(session_kind_remote_room, L"Lobby"));
  // A successful add empties the three edits and ticks the box again, though it was unticked for
  // this room, so the page is ready for the next entry.
  for (const wchar_t* edit : {remote_address, remote_name, remote_password}) EXPECT_EQ(get(edit), L"");
  EXPECT_TRUE(checked(remote_save));
}

// The remote room's own bar, shown at once, tells whether the entry saved the password: a box left ticked
// over a password nothing kept would say otherwise until the next start.
TEST_F(add_pages, an_added_remote_room_s_bar_shows_the_password_saved_only_when_the_entry_saved_it) {
  const wchar_t* bar_password = L"remote_states_offline_password_edit";
  const wchar_t* bar_save = L"remote_states_offline_save_password_chek";
  for (bool save : {false, true}) {
    SCOPED_TRACE(save);
    // A name of its own for each round, so that the second add makes a new row and does not meet
    // the first one's saved state.
    const std::wstring name = save ? L"Saved" : L"Unsaved";
    dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
    set(remote_address, L"chat.example.com:7000");
    set(remote_name, name);
    set(remote_password, L"typed");
    check(remote_save, save);
    send_command(1467);
    gui.pump();
    ASSERT_TRUE(room_tree()->IsSelected(session_kind_remote_room, name));
    EXPECT_EQ(checked(bar_save), save);
    // The row was given the typed password in both rounds; the bar shows it only when
    // AddRemoteRoom passed on that the entry saved it.
    EXPECT_EQ(get(bar_password), save ? L"typed" : L"");
  }
}

TEST_F(add_pages, a_refused_remote_room_changes_nothing) {
  CParamBag refusal;
  // Key 255 is where AddRemoteRoom looks for the core's answer, and a value other than 0 there
  // means refused. The answer is set before the command, since the request is answered while it is
  // being sent.
  refusal.Set(CParamValue(255, int32_t{5}));
  core.answer(REQ_ADD_REMOTE_ROOM, refusal);
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  set(remote_address, L"chat.example.com");
  set(remote_name, L"Lobby");
  // Unticked on purpose: a successful add would tick it, so finding it still unticked at the end
  // shows that the page was left alone.
  check(remote_save, false);
  send_command(1467);
  // The request did go out, so what follows tests the refusal and not an address that failed to
  // parse.
  ASSERT_EQ(core.requests_of(REQ_ADD_REMOTE_ROOM).size(), 1u);
  EXPECT_FALSE(room_tree()->HasRoom(session_kind_remote_room, L"Lobby"));
  EXPECT_EQ(get(remote_address), L"chat.example.com");
  EXPECT_EQ(get(remote_name), L"Lobby");
  EXPECT_FALSE(checked(remote_save));
}

TEST_F(add_pages, the_add_remote_room_button_needs_both_address_and_name) {
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  // The button asks only that both edits hold some text. An address such as "h:" would turn it on
  // too and be refused only when the command runs.
  EXPECT_FALSE(enabled(remote_button));
  set(remote_address, L"h");
  EXPECT_FALSE(enabled(remote_button));
  set(remote_name, L"Lobby");
  EXPECT_TRUE(enabled(remote_button));
  set(remote_address, L"");
  EXPECT_FALSE(enabled(remote_button));
}

// Each label of the two pages can be read: none is laid over another.
TEST_F(add_pages, no_label_lies_over_another) {
  give_session();
  const struct {
    int page;
    std::vector<const wchar_t*> labels;
  } pages[] = {
      {PAGE_ADD_ROOM,
       {L"add_room_fill_data_add_room_nickname_that_has_already_been_registered_static",
        L"add_room_fill_data_room_name_static", L"add_room_fill_data_password_static"}},
      {PAGE_ADD_REMOTE_ROOM,
       {L"add_remote_room_fill_data_add_room_nickname_that_has_already_been_registered_static",
        L"add_remote_room_fill_data_room_address_static", L"add_remote_room_fill_data_room_name_static",
        L"add_remote_room_fill_data_password_static"}},
  };
  for (const auto& p : pages) {
    dlg()->ShowPage(p.page, 1);
    gui.pump();
    std::vector<std::pair<std::wstring, RECT>> shown;
    for (const wchar_t* name : p.labels) {
      IObjectTS* label = child(name);
      ASSERT_NE(label, nullptr) << p.page;
      // Only visible labels are gathered, since a hidden one covers nothing.
      if (label->IsVisible()) shown.emplace_back(name, label->GetPlacedRect());
    }
    // At most one label of a page may be hidden, so at least 2 of 3 or 3 of 4 are compared;
    // without this a page that showed none would pass.
    EXPECT_GE(shown.size(), p.labels.size() - 1) << "page " << p.page;
    // Starting b after a takes each pair once and no label against itself: 3 pairs for three
    // labels, 6 for four.
    for (size_t a = 0; a < shown.size(); ++a)
      for (size_t b = a + 1; b < shown.size(); ++b) {
        RECT both{};
        EXPECT_FALSE(::IntersectRect(&both, &shown[a].second, &shown[b].second))
            << "page " << p.page << ": " << utf8_from_wide_until_nul(shown[a].first) << " over "
            << utf8_from_wide_until_nul(shown[b].first);
      }
  }
}

}  // namespace
}  // namespace pls
