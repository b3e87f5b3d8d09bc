/*
 * Formats room links straight from a pattern and a name, then clicks buttons in a running main
 * window and compares the addresses that reached the shell. The window tests share a fixture that
 * starts the window with a local session. A test selects a room if it needs one, presses a button
 * and reads shell.urls, which keeps growing until a test clears it.
 */
#include "console/main/window/web_links.h"

#include <gtest/gtest.h>

#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"

namespace pls {
namespace {

TEST(web_links, a_room_name_stays_one_path_segment_or_one_query_value) {
  struct row {
    const wchar_t* pattern;
    const wchar_t* name;
    const wchar_t* address;
  };
  // U+00FC is two UTF-8 bytes, C3 BC, so that one character gives two escapes. Dots are unreserved
  // and stay, but the slash after ".." becomes %2F, so the name remains a single segment.
  const row rows[] = {
      {L"https://h/room-info/%s", L"Lobby", L"https://h/room-info/Lobby"},
      {L"https://h/room-info/%s", L"a b&c/\u00fc", L"https://h/room-info/a%20b%26c%2F%C3%BC"},
      {L"https://h/room-info/%s", L"../admin?x#y", L"https://h/room-info/..%2Fadmin%3Fx%23y"},
      {L"https://h/gifts/cat/?seek=%s", L"a&seek=b", L"https://h/gifts/cat/?seek=a%26seek%3Db"},
      {L"https://h/gifts/cat/?seek=%s", L"100%+x", L"https://h/gifts/cat/?seek=100%25%2Bx"},
      {L"https://h/gifts/cat/?seek=%s", L"", L"https://h/gifts/cat/?seek="},
      {L"https://h/x/%s", L"A-z.0_9~", L"https://h/x/A-z.0_9~"},
      // A template without a place for the name stays as it is.
      {L"https://h/plain", L"Lobby", L"https://h/plain"},
  };
  for (const row& r : rows) EXPECT_EQ(FormatRoomLink(r.pattern, r.name), r.address);
}

struct link_buttons : testing::main_window_fixture {
  link_buttons() {
    // An ASSERT cannot be used in a constructor, so a failed start is recorded and the body goes
    // on.
    EXPECT_TRUE(start());
    give_session(7, session_kind_local);
  }
  // The button's click as its window reports it.
  void press(const wchar_t* name) {
    IObjectTS* button = child(name);
    // This leaves press alone, not the calling test; the caller's count of shell.urls then shows
    // the missing click.
    ASSERT_NE(button, nullptr);
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(button->GetCtrlId(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button->GetHwnd()));
    gui.pump();
  }
  void select_room(const std::wstring& name) {
    // The room is added first so that SelectRoom has something to find.
    add_room(session_kind_local, name, room_state_online);
    ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, name));
    gui.pump();
  }
};

TEST_F(link_buttons, each_room_link_opens_its_encoded_address_once) {
  select_room(L"a b&c/\u00fc");
  struct row {
    const wchar_t* button;
    const wchar_t* address;
  };
  const row rows[] = {
      {L"room_list_vgifts_button", L"https://www.example.com/room-info/a%20b%26c%2F%C3%BC"},
      {L"settings_profile_common_profile_on_the_web_button", L"https://www.example.com/room-info/a%20b%26c%2F%C3%BC"},
      {L"down_bar_link_1_button", L"https://www.example.com/gifts/cat/?seek=a%20b%26c%2F%C3%BC"},
      {L"states_offline_i_forgot_my_password_button", L"https://www.example.com/lostpassword.phtml"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.button, r.button + wcslen(r.button)));
    // Without this the second row would see two addresses and fail the count below.
    shell.urls.clear();
    press(r.button);
    ASSERT_EQ(shell.urls.size(), 1u);
    EXPECT_EQ(shell.urls[0], r.address);
  }
}

TEST_F(link_buttons, without_a_selected_room_the_banner_opens_the_shop_and_room_links_an_empty_name) {
  press(L"down_bar_link_1_button");
  press(L"room_list_vgifts_button");
  // Nothing is cleared between the two presses, so the order of the addresses is checked as well.
  ASSERT_EQ(shell.urls.size(), 2u);
  EXPECT_EQ(shell.urls[0], L"https://www.example.com/gifts/cat/");
  EXPECT_EQ(shell.urls[1], L"https://www.example.com/room-info/");
}

}  // namespace
}  // namespace pls
