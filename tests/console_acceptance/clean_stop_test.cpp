// A story of an owner whose local server stops cleanly (kill, Ctrl-C, a service stop) while the console
// shows it: the program `console` on an Xvfb of its own against a real `plserver -c`. The console says at
// once that the server closed the session, in the text of the Connection page as the console's own window
// code draws it in this process (same skin, same fonts), not after the local link's silence limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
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

// The text's own pixels: the page's error colour (d03030) and its smoothed edges, whatever lies behind.
bool reddish(uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  return r - g > 60 && r - b > 60;
}

class clean_stop_story : public testing::console_story {
 protected:
  void SetUp() override {
    testing::live_server_options options;
    options.remote_control = false;
    ASSERT_NO_FATAL_FAILURE(start_world(options));
  }

  void shot(const std::string& name) {
    char file[128];
    snprintf(file, sizeof file, "clean-stop-%02d-%s.png", ++shots_, name.c_str());
    EXPECT_GT(desktop_.shot(file), 16u) << file;
  }

  // The element's place in the main window, from the layout in this process.
  RECT place_in_window(const std::wstring& name) {
    IObjectTS* c = child(name);
    EXPECT_NE(c, nullptr);
    if (!c) return RECT{};
    RECT r = c->GetPlacedRect();
    IContainerTS* parent = c->GetParent();
    while (parent && !parent->HasWindow()) parent = parent->GetParent();
    if (parent) ::MapWindowPoints(parent->GetHwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    RECT frame{};
    ::GetWindowRect(window(), &frame);
    ::OffsetRect(&r, -frame.left, -frame.top);
    return r;
  }

  // Which pixels of the rectangle (window coordinates) are the text's, on the real screen now.
  std::vector<bool> text_on_screen(const RECT& r) const {
    const std::vector<uint32_t> all = desktop_.pixels();
    std::vector<bool> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const int sx = main_->x + x, sy = main_->y + y;
        const bool inside =
            !all.empty() && sx >= 0 && sy >= 0 && sx < console_desktop::width && sy < console_desktop::height;
        out.push_back(inside && reddish(all[static_cast<size_t>(sy) * console_desktop::width + sx]));
      }
    return out;
  }

  // The same for the window of this process drawn with the Connection page of an ended session that shows
  // the text `text_id`; `r` becomes the text's place on that page.
  std::vector<bool> text_drawn_here(RECT& r, const wchar_t* text_id) {
    dlg()->connection().session_id = -1;
    room_tree()->ResetServer();
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, text_id, false);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    gui.pump();
    r = place_in_window(L"manage_remote_server_fill_data_error_static");
    // The surface the window of this process painted into, as the display would show it.
    const std::shared_ptr<gui::bitmap_object> drawn = gui::bitmap_of(gui::surface_of(window()));
    std::vector<bool> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        out.push_back(drawn && x >= 0 && y >= 0 && x < drawn->width && y < drawn->height &&
                      reddish(drawn->px[static_cast<size_t>(y) * drawn->width + x] & 0xFFFFFF));
    return out;
  }

  // Pixels where two masks differ, and pixels in either.
  static std::pair<size_t, size_t> difference(const std::vector<bool>& a, const std::vector<bool>& b) {
    size_t differ = 0, either = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      differ += a[i] != b[i];
      either += a[i] || b[i];
    }
    return {differ, either};
  }

  int shots_ = 0;
};

TEST_F(clean_stop_story, a_clean_stop_of_the_local_server_is_shown_at_once_as_the_server_closing_the_session) {
  ASSERT_NO_FATAL_FAILURE(start_console(PLS_CONSOLE_PROGRAM));
  const auto server_text = [&] { return world_.server_output() + world_.server_log(); };
  ASSERT_TRUE(wait_real([&] { return server_text().find("local connection was opened") != std::string::npos; }))
      << world_.diagnostics() << console_->errors();
  // The session's rooms on the screen first.
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Lobby", room_state_online);
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  gui.pump();
  ASSERT_TRUE(wait_real([&] {
    CTreeRoomsItem row;
    return room_tree()->GetRoom(session_kind_local, L"Lobby", row) && desktop_.largest(1000, 600).has_value();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the page fills from the server's answers
  shot("local-connected");

  // What the page shows when the server closed the session, and what it shows after a silent link.
  RECT text{};
  const std::vector<bool> silent = text_drawn_here(text, L"error_sfr_no_answer");
  const std::vector<bool> closed = text_drawn_here(text, L"error_sfr_disconnected_local");
  ASSERT_GT(text.right - text.left, 100);
  const std::vector<bool> before = text_on_screen(text);
  ASSERT_GT(difference(closed, silent).first, 50u) << "the two texts cannot be told apart here";
  EXPECT_GT(difference(before, closed).first, 50u) << "the text showed before the stop";

  // The server stopped as kill or Ctrl-C stops it.
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(world_.server_pid(), SIGTERM), 0);
  std::pair<size_t, size_t> off{0, 0};
  const bool shown = wait_real(
      [&] {
        off = difference(text_on_screen(text), closed);
        return off.second > 50 && off.first * 50 <= off.second;
      },
      20000);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at);
  fprintf(stderr, "looked at the page until %lld ms after the stop\n", static_cast<long long>(took.count()));
  shot("server-stopped");
  EXPECT_TRUE(shown) << off.first << " of " << off.second << " text pixels differ; " << world_.diagnostics();
  // Before the local link's silence limit (3 s), which would have shown "The server did not answer.".
  EXPECT_LT(took.count(), 3000);
  EXPECT_TRUE(world_.stop_server());
  EXPECT_NE(server_text().find("Control server: connection (cid 0) is finished: connection_closed"), std::string::npos)
      << world_.diagnostics();
}

}  // namespace
}  // namespace pls
