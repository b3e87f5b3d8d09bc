// A story of an owner under icewm who half types a room setting, goes to another program with Alt+Tab and
// comes back with Alt+Tab, by the keyboard alone, and types the rest: the program `console` on an Xvfb of
// its own against a real `plserver -c` and the Central Server stand-in. What was typed before and after
// the trip is the value the room's file keeps after Apply. The places to click come from the main window
// laid out in this process by the same skin and toolkit code, offset by the real window's position. Each
// step keeps a picture (focus-return-NN-name.png in the build folder).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/gui/controls/win_controls.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "tests/console/live_server_testutil.h"
#include "tests/console_acceptance/console_story_testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"

namespace pls {
namespace {

using testing::console_desktop;
using testing::shown_window;

using testing::wait_real;

// The server writes a room's settings when a console commits them, and its files every minute: a file
// check waits past two of those.
constexpr int file_safety_ms = 150000;
constexpr const wchar_t* block_time = L"settings_general_common_block_mic_time_edit";

class focus_return_story : public testing::console_story {
 protected:
  void SetUp() override {
    ASSERT_FALSE(desktop_.display().empty()) << "Xvfb did not start (package xvfb)";
    if (std::string why = desktop_.start_manager("icewm"); !why.empty()) GTEST_SKIP() << why;
    testing::live_server_options options;
    options.registration = true;
    options.remote_control = false;
    options.lobby_keys = {{"block_mic_time", "900"}};
    ASSERT_NO_FATAL_FAILURE(start_world(options));
  }

  // Waits until the screen holds still, then until no window covers the main one (the one shown while a
  // page loads or applies, whose end reloads the page).
  void settle() {
    desktop_.wait_still();
    wait_real([&] {
      for (const shown_window& w : desktop_.windows())
        if (w.id != main_->id && w.width >= 100 && w.height >= 100 && main_->contains(w.x, w.y)) return false;
      return true;
    });
  }
  void shot(const std::string& name) {
    settle();
    char file[128];
    snprintf(file, sizeof file, "focus-return-%02d-%s.png", ++shots_, name.c_str());
    EXPECT_GT(desktop_.shot(file), 16u) << file;
  }

  // Where an element of the real window is on the screen, from the layout in this process.
  RECT place_of(const std::wstring& name) {
    gui.pump();
    RECT r{}, frame{};
    if (HWND h = child_window(name)) ::GetWindowRect(h, &r);
    EXPECT_FALSE(::IsRectEmpty(&r)) << "no element " << std::string(name.begin(), name.end());
    ::GetWindowRect(window(), &frame);
    ::OffsetRect(&r, main_->x - frame.left, main_->y - frame.top);
    return r;
  }
  void click_on(const std::wstring& name) {
    const RECT r = place_of(name);
    ASSERT_TRUE(desktop_.click((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
  // Lobby's row in the room tree, on its name, as the tree in this process lists it.
  void click_lobby() {
    CTreeRoomsItem row;
    ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Lobby", row));
    RECT item{};
    // The item goes in where the rectangle comes out.
    const auto handle = reinterpret_cast<HTREEITEM>(row.tree_item);
    std::memcpy(&item, &handle, sizeof handle);
    ASSERT_TRUE(::SendMessageW(room_tree()->GetHwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
    const RECT tree = place_of(main_names::room_tree);
    ASSERT_TRUE(desktop_.click(tree.left + item.left + 8, tree.top + (item.top + item.bottom) / 2));
  }
  // Alt+Tab by the keyboard, Alt let go after the Tab as a hand does; waits until the keyboard is where
  // `arrived` says.
  void alt_tab(const std::function<bool(unsigned long focus)>& arrived, const char* what) {
    ASSERT_TRUE(desktop_.xdotool({"keydown", "alt", "key", "Tab"}));
    const bool there = wait_real([&] { return arrived(desktop_.focused()); });
    ASSERT_TRUE(desktop_.xdotool({"keyup", "alt"}));
    ASSERT_TRUE(there) << what;
  }

  int shots_ = 0;
};

TEST_F(focus_return_story, a_field_half_typed_before_alt_tab_away_and_back_keeps_it_and_the_file_gets_all) {
  ASSERT_NO_FATAL_FAILURE(start_console(PLS_CONSOLE_PROGRAM));
  ASSERT_TRUE(wait_real([&] {
    const std::string said = world_.server_output() + world_.server_log();
    return said.find("local connection was opened") != std::string::npos;
  })) << world_.diagnostics();
  // Another program's window, below the console's, for Alt+Tab to go to.
  ASSERT_NE(desktop_.open_window(0, 850, 240, 120, "another program"), 0u) << "the other window is not on the screen";
  // The layout of this process as the real window shows it: the session with Lobby online and selected.
  give_session(7, session_kind_local);
  select_room(session_kind_local, L"Lobby", room_state_online);
  settle();

  // 1: Lobby's common page; in the block time field, the old value taken away and "12" typed.
  ASSERT_NO_FATAL_FAILURE(click_lobby());
  settle();
  ASSERT_NO_FATAL_FAILURE(click_on(L"settings_general_button"));
  settle();
  ASSERT_NO_FATAL_FAILURE(click_on(block_time));
  ASSERT_TRUE(wait_real([&] { return desktop_.focused() == main_->id; })) << "the console has no keyboard";
  settle();
  ASSERT_TRUE(desktop_.keys({"End"}));
  ASSERT_TRUE(desktop_.keys(std::vector<std::string>(8, "BackSpace")));
  ASSERT_TRUE(desktop_.type("12"));
  shot("half-typed");

  // 2: Alt+Tab to the other program and Alt+Tab back, by the keyboard alone.
  const auto elsewhere = [&](unsigned long focus) {
    return focus != main_->id && focus != console_desktop::pointer_root && focus != 0;
  };
  ASSERT_NO_FATAL_FAILURE(alt_tab(elsewhere, "Alt+Tab left the keyboard with the console"));
  shot("away");
  ASSERT_NO_FATAL_FAILURE(
      alt_tab([&](unsigned long focus) { return focus == main_->id; }, "Alt+Tab did not bring the console back"));
  shot("back");

  // 3: the rest typed goes on from the caret; Apply stores both parts.
  ASSERT_TRUE(desktop_.type("340"));
  shot("typed-after-the-trip");
  ASSERT_NO_FATAL_FAILURE(click_on(L"settings_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.room_key("Lobby", "block_mic_time") != "900"; }, file_safety_ms))
      << "nothing stored\n"
      << world_.diagnostics() << console_->errors();
  EXPECT_EQ(world_.room_key("Lobby", "block_mic_time").value_or("(none)"), "12340")
      << "the typing after the trip went elsewhere";
  shot("applied");
}

}  // namespace
}  // namespace pls
