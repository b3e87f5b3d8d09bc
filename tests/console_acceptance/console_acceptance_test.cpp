// The program `console` as an administrator uses it: on an X server of its own, driven by keys and clicks
// through xdotool, against a real `plserver -c` on a temporary profile, the Central Server stand-in and
// chat clients. The places to click come from the main window laid out in this process by the same skin
// and toolkit code (headless, at the real window's size, in the same page state), offset by the real
// window's position. Each step keeps a picture of the screen (NN-name.png in the test's build folder) and
// checks what the server, the stand-in or a client did.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/shell/notification_codes.h"
#include "console/toolkit/controls/text.h"
#include "engine/net_testutil.h"
#include "tests/console/live_server_testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"

namespace pls {
namespace {

using testing::console_desktop;
using testing::shown_window;

constexpr const char* remote_login = "chief";
constexpr const char* remote_password = "Remote-pass-77";

using testing::wait_real;

// The server writes its settings and lists every minute: a file check waits past two of those.
constexpr int file_safety_ms = 150000;

// A settings file's keys and values; comments, blank lines and the "*_cache" keys (what the Central Server
// last said, kept whenever it says it) left out.
std::map<std::string, std::string> settings_of(const std::string& file) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key.size() >= 6 && key.compare(key.size() - 6, 6, "_cache") == 0) continue;
    out[key] = line.substr(equals + 1);
  }
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class console_acceptance : public testing::main_window_fixture {
 protected:
  console_acceptance() : desktop_(world_.root()) {}
  ~console_acceptance() override { stop_console(); }

  void SetUp() override {
    ASSERT_FALSE(desktop_.display().empty()) << "Xvfb did not start (package xvfb)";
    // Every story runs beside another server of the account on the default local link, as a user's demo
    // does: the world gives its server and this console a link of their own (PLS_IPC_NAMESPACE), so the
    // console never reaches that other server.
    ASSERT_TRUE(beside_.start());
    testing::live_server_options options;
    options.registration = true;
    // Remote access is switched on through the console, unless the story needs it from the start.
    options.remote_control = remote_from_start_;
    // Connections and control logons in the server's output as they happen.
    options.server_keys = {{"log_level", "2"}, {"console_log_level", "2"}};
    ASSERT_TRUE(world_.start(options));
    // The layout of the window in this process.
    ASSERT_NE(open(), nullptr);
  }

  // ---- the program ----
  void start_console() {
    console_ = std::make_unique<testing::child_program>();
    main_ = desktop_.start_console(*console_, PLS_CONSOLE_PROGRAM, "console-" + std::to_string(starts_++));
    ASSERT_TRUE(main_.has_value() || !console_->running()) << "no main window";
    ASSERT_TRUE(console_->running()) << console_->errors();
    // Every click goes by this place: a wrong one shows in the trace.
    trace("main window at " + std::to_string(main_->x) + "," + std::to_string(main_->y) + ", " +
          std::to_string(main_->width) + "x" + std::to_string(main_->height));
    // The layout of this process at the real window's size.
    ::SetWindowPos(window(), nullptr, 0, 0, main_->width, main_->height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    gui.pump();
  }
  void stop_console() {
    if (!console_) return;
    console_->stop(30000);
    console_.reset();
    main_.reset();
  }

  // A line of the test's trace with the seconds since its start, for a failure and for the test's own pace.
  void trace(const std::string& what) const {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started_;
    fprintf(stderr, "[%6.1f s] %s\n", since.count(), what.c_str());
  }

  // ---- pictures ----
  void wait_still() { desktop_.wait_still(); }
  static bool changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return console_desktop::changed(a, b);
  }
  // A click on the screen, the screen remembered first so that settle() can see what it changed.
  bool click_at(int x, int y, int button = 1) {
    before_input_ = desktop_.pixels();
    return desktop_.click(x, y, button);
  }
  // The screen once it holds still, as NN-name.png.
  void shot(const std::string& name) {
    char file[128];
    snprintf(file, sizeof file, "%02d-%s.png", ++shots_, name.c_str());
    wait_still();
    EXPECT_GT(desktop_.shot(file), 16u) << file;
    trace(std::string("shot ") + file);
  }
  // Until the program has shown what the last click changed (at most `ms` for a click that changes nothing
  // to see) and the screen holds still, then until its rooms pane is no longer covered by the window that
  // shows while a page loads or applies (input meanwhile would be overwritten by the load).
  void settle(int ms = 1500) {
    wait_real([&] { return changed(before_input_, desktop_.pixels()); }, ms);
    wait_still();
    wait_real([&] {
      for (const shown_window& w : desktop_.windows())
        if (w.id != main_->id && w.width >= 100 && w.height >= 100 && main_->contains(w.x, w.y)) return false;
      return true;
    });
  }

  // ---- places in the real window, from the layout in this process ----
  RECT place_of(const std::wstring& name) {
    IObjectTS* c = child(name);
    EXPECT_NE(c, nullptr) << "no element " << std::string(name.begin(), name.end());
    if (!c) return RECT{};
    EXPECT_TRUE(c->IsVisible()) << std::string(name.begin(), name.end()) << " is hidden in this layout";
    RECT r{}, frame{};
    if (c->HasWindow() && c->GetHwnd()) {
      ::GetWindowRect(c->GetHwnd(), &r);
    } else {
      r = c->GetPlacedRect();
      IContainerTS* parent = c->GetParent();
      while (parent && !parent->HasWindow()) parent = parent->GetParent();
      if (parent) ::MapWindowPoints(parent->GetHwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    ::GetWindowRect(window(), &frame);
    ::OffsetRect(&r, main_->x - frame.left, main_->y - frame.top);
    return r;
  }
  void click(const std::wstring& name, int button = 1) {
    gui.pump();
    const RECT r = place_of(name);
    trace("click " + std::string(name.begin(), name.end()) + " at " + std::to_string((r.left + r.right) / 2) + "," +
          std::to_string((r.top + r.bottom) / 2));
    ASSERT_TRUE(click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2, button));
  }
  // Clicks into an edit, empties it and types the text.
  // Each step waits for what the next one needs, as a loaded machine may be slow to show it: the console's
  // window has the keyboard, the field has taken the click, and every typed character has shown before the
  // next is typed. A page whose settings are still on their way from the server keeps its fields disabled
  // and fills them when they arrive: a click in that moment does not take, and a fill after the typing
  // replaces what was typed. Either shows here (a typed character that never shows, or a field that changes
  // after the typing ended), and the whole fill is done again, the field emptied first.
  void fill(const std::wstring& name, const std::string& text) {
    constexpr int attempts = 4;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      const bool last = attempt == attempts;
      bool typed = false;
      ASSERT_NO_FATAL_FAILURE(fill_once(name, text, last, typed));
      if (!typed) {
        trace("the field did not take the typing; again");
        continue;
      }
      // What was typed stays: the field holds still apart from its caret.
      gui.pump();
      const RECT field = place_of(name);
      const std::vector<uint32_t> after = pixels_in(field);
      wait_still();
      if (columns_changed(field, after, pixels_in(field)) <= caret_columns) return;
      trace("the field changed after the typing; again");
    }
    ADD_FAILURE() << std::string(name.begin(), name.end()) << " did not keep \"" << text << "\"";
  }
  // One try of fill(): typed tells whether every character showed. Only the last try fails the test.
  void fill_once(const std::wstring& name, const std::string& text, bool last, bool& typed) {
    typed = false;
    gui.pump();
    const RECT field = place_of(name);
    ASSERT_TRUE(wait_real([&] {
      const unsigned long focus = desktop_.focused();
      return focus == main_->id || focus == console_desktop::pointer_root;
    })) << "the console's window does not have the keyboard";
    wait_still();
    const std::vector<uint32_t> before_click = pixels_in(field);
    ASSERT_NO_FATAL_FAILURE(click(name));
    // A field that takes the click shows its caret.
    wait_real([&] { return pixels_in(field) != before_click; }, 2000);
    ASSERT_TRUE(desktop_.keys({"End"}));
    ASSERT_TRUE(desktop_.keys(std::vector<std::string>(24, "BackSpace")));
    wait_still();
    // A character that has not shown in this time was not taken (a loaded machine shows one within a few
    // seconds); the last try waits as long as any other step.
    const int per_character_ms = last ? 60000 : 15000;
    for (char c : text) {
      const std::vector<uint32_t> before = pixels_in(field);
      ASSERT_TRUE(desktop_.type(std::string(1, c)));
      const bool shown =
          wait_real([&] { return columns_changed(field, before, pixels_in(field)) > caret_columns; }, per_character_ms);
      if (!shown && last) FAIL() << "'" << c << "' never showed in the field";
      if (!shown) return;
    }
    typed = true;
  }
  // The screen's pixels inside a rectangle, row by row.
  std::vector<uint32_t> pixels_in(const RECT& r) const {
    const std::vector<uint32_t> all = desktop_.pixels();
    std::vector<uint32_t> out;
    for (int y = std::max<int>(0, r.top); y < std::min<int>(r.bottom, console_desktop::height); ++y)
      for (int x = std::max<int>(0, r.left); x < std::min<int>(r.right, console_desktop::width); ++x)
        out.push_back(all.empty() ? 0 : all[static_cast<size_t>(y) * console_desktop::width + x]);
    return out;
  }
  // The columns of a rectangle in which two looks differ: a blinking caret changes at most caret_columns.
  static constexpr size_t caret_columns = 2;
  static size_t columns_changed(const RECT& r, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    const size_t width = static_cast<size_t>(std::max<int>(0, r.right - r.left));
    if (a.size() != b.size() || width == 0) return width;
    std::vector<bool> changed(width, false);
    for (size_t i = 0; i < a.size(); ++i) changed[i % width] = changed[i % width] || a[i] != b[i];
    return static_cast<size_t>(std::count(changed.begin(), changed.end(), true));
  }
  // The room tree's row of the room, on its name, as the tree in this process lists it.
  POINT room_row(int kind, const std::wstring& room) {
    CTreeRoomsItem row;
    EXPECT_TRUE(room_tree()->GetRoom(kind, room, row));
    RECT item{};
    // The item goes in where the rectangle comes out.
    const auto handle = reinterpret_cast<HTREEITEM>(row.tree_item);
    std::memcpy(&item, &handle, sizeof handle);
    EXPECT_TRUE(::SendMessageW(room_tree()->GetHwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
    const RECT tree = place_of(main_names::room_tree);
    return POINT{tree.left + item.left + 8, tree.top + (item.top + item.bottom) / 2};
  }
  void click_room(int kind, const std::wstring& room) {
    const POINT at = room_row(kind, room);
    ASSERT_TRUE(click_at(at.x, at.y));
  }

  // Opens the context menu with a right click at the point and clicks its entry `entry` of `entries` (the
  // menu opens at the click, its entries one below the other over its height).
  void context_menu(POINT at, int entry, int entries) {
    const std::vector<unsigned long> before = window_ids();
    ASSERT_TRUE(click_at(at.x, at.y, 3));
    std::optional<shown_window> menu;
    wait_real([&] {
      for (const shown_window& w : desktop_.windows())
        if (std::find(before.begin(), before.end(), w.id) == before.end() && std::abs(w.x - at.x) <= 4 &&
            std::abs(w.y - at.y) <= 4)
          menu = w;
      return menu.has_value();
    });
    ASSERT_TRUE(menu.has_value()) << "no menu";
    ASSERT_TRUE(click_at(menu->x + menu->width / 2, menu->y + menu->height * (2 * entry + 1) / (2 * entries)));
  }
  // The user tree's row `index` (rows of the tree's item height from its top), on its name.
  POINT user_row(int index) {
    const RECT tree = place_of(main_names::users_tree);
    return POINT{tree.left + 55, tree.top + main_codes::tree_item_height * index + 9};
  }

  // Whether the real user tree shows nothing in row `index`: its pixels all of the tree's empty bottom.
  bool user_row_blank(int index) {
    const RECT tree = place_of(main_names::users_tree);
    const uint32_t empty = desktop_.pixel(tree.left + 60, tree.bottom - 6);
    const int top = tree.top + main_codes::tree_item_height * index;
    for (int y = top + 4; y < top + main_codes::tree_item_height - 4; y += 2)
      for (int x = tree.left + 24; x < tree.left + 120; x += 3)
        if (desktop_.pixel(x, y) != empty) return false;
    return true;
  }
  // Pixels of the screen across the banner's place.
  std::vector<uint32_t> banner_samples() const {
    std::vector<uint32_t> out;
    for (int y = banner_.top + 2; y < banner_.bottom - 2; y += 3)
      for (int x = banner_.left + 2; x < banner_.right - 2; x += 7) out.push_back(desktop_.pixel(x, y));
    return out;
  }

  // ---- windows over the main one ----
  std::vector<unsigned long> window_ids() const {
    std::vector<unsigned long> ids;
    for (const shown_window& w : desktop_.windows()) ids.push_back(w.id);
    return ids;
  }
  // Waits for a window that was not shown before (a question box, a popup).
  // Tooltips are lower than `least_height`.
  std::optional<shown_window> wait_new_window(const std::vector<unsigned long>& before, int safety_ms = 60000,
                                              int least_height = 40) {
    std::optional<shown_window> found;
    wait_real(
        [&] {
          for (const shown_window& w : desktop_.windows())
            if (std::find(before.begin(), before.end(), w.id) == before.end() && w.width > 40 &&
                w.height >= least_height)
              found = w;
          return found.has_value();
        },
        safety_ms);
    return found;
  }
  bool window_gone(unsigned long id, int safety_ms = 60000) {
    return wait_real(
        [&] {
          for (const shown_window& w : desktop_.windows())
            if (w.id == id) return false;
          return true;
        },
        safety_ms);
  }
  // Answers the question box that the last input opened: "yes" with Enter, "no" with Tab and Space.
  void answer(const std::vector<unsigned long>& before, bool yes, const std::string& picture) {
    std::optional<shown_window> box = wait_new_window(before);
    ASSERT_TRUE(box.has_value()) << "no question box";
    shot(picture);
    ASSERT_TRUE(desktop_.keys(yes ? std::vector<std::string>{"Return"} : std::vector<std::string>{"Tab", "space"}));
    ASSERT_TRUE(window_gone(box->id)) << "the question box stays";
  }

  // The room's row in the tree of this process, in the state the real one shows; selected (its pages
  // shown unmodified) when `select`.
  void mirror_room(int kind, const std::wstring& name, int state, bool select) {
    room_tree()->RemoveRoom(kind, name);
    if (select) {
      select_room(kind, name, state);
    } else {
      add_room(kind, name, state);
    }
    gui.pump();
  }
  // The layout without a session (the tree's rows of the session gone), on the manage-remote-server page.
  void mirror_no_session() {
    dlg()->connection().session_id = -1;
    room_tree()->RemoveRoom(session_kind_local, L"Lobby");
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    gui.pump();
  }
  void mirror_page(int page) {
    dlg()->ShowPage(page, 1);
    gui.pump();
  }
  // Room2 added through the add-room page as the page offers it ("Save password" ticked): the server lists
  // it beside Lobby. `picture` names the screenshot of the filled page.
  void add_room2(const std::string& picture) {
    ASSERT_NO_FATAL_FAILURE(click(L"main_add_create_room_button"));
    mirror_page(PAGE_ADD_ROOM);
    ASSERT_NO_FATAL_FAILURE(click(L"add_room_main_button"));
    ASSERT_NO_FATAL_FAILURE(fill(L"add_room_fill_data_room_name_edit", "Room2"));
    ASSERT_NO_FATAL_FAILURE(fill(L"add_room_fill_data_password_edit", "Room2-pass-1"));
    shot(picture);
    ASSERT_NO_FATAL_FAILURE(click(L"add_room_fill_data_add_room_button"));
    EXPECT_TRUE(wait_real([&] { return world_.server_key("rooms_available") == "Lobby Room2"; }, file_safety_ms))
        << world_.server_conf();
  }
  // Clicks near the left end of the element (the first field of an address control).
  void click_left(const std::wstring& name) {
    gui.pump();
    const RECT r = place_of(name);
    ASSERT_TRUE(click_at(r.left + 6, (r.top + r.bottom) / 2));
  }
  // Chooses the combo box's entry `index` (counted from the first one chosen now) by keys: a click on the
  // field opens its list and a second one closes it, which leaves the box focused; then Down per entry.
  // The open list is not waited away as settle() waits for covering windows: a long list is itself one.
  void choose(const std::wstring& combo, int index) {
    ASSERT_NO_FATAL_FAILURE(click(combo));
    wait_real([&] { return changed(before_input_, desktop_.pixels()); }, 300);
    wait_still();
    ASSERT_NO_FATAL_FAILURE(click(combo));
    ASSERT_TRUE(desktop_.keys(std::vector<std::string>(static_cast<size_t>(index), "Down")));
  }
  // Types an address into an address control: the first field's digits selected and replaced, each next
  // field entered by a dot (or by three digits) with its digits selected.
  void type_address(const std::wstring& control, const std::string& address) {
    ASSERT_NO_FATAL_FAILURE(click_left(control));
    ASSERT_TRUE(desktop_.keys({"Home", "shift+End"}));
    size_t start = 0;
    for (int field = 0; field < 4; ++field) {
      const size_t dot = address.find('.', start);
      const std::string digits = address.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      start = dot + 1;
      ASSERT_TRUE(desktop_.type(digits));
      if (field < 3 && digits.size() < 3) {
        ASSERT_TRUE(desktop_.type("."));
      }
    }
  }
  // Closes the local session from the Connection page, keeping the server ("No" to shutting it down); the
  // server's `nth` close.
  void disconnect_local(size_t nth, const std::string& picture) {
    ASSERT_NO_FATAL_FAILURE(click(L"server_options_manage_remote_server_button"));
    mirror_page(PAGE_MANAGE_REMOTE_SERVER);
    const std::vector<unsigned long> before = window_ids();
    ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_local_pelorin_server_disconnect_button"));
    ASSERT_NO_FATAL_FAILURE(answer(before, false, picture + "-asks"));
    EXPECT_TRUE(server_says("local connection is closed", nth)) << world_.diagnostics();
    EXPECT_TRUE(world_.server_running());
    mirror_no_session();
    shot(picture);
  }
  // Opens the local session from the Connection page of a closed one (the server's `nth` local opening); a
  // new session opens on the server's information page.
  void connect_local(size_t nth) {
    ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_local_pelorin_server_connect_button"));
    EXPECT_TRUE(server_says("local connection was opened", nth)) << world_.diagnostics();
    show_local_lobby();
  }
  // The local session as the server opens it, with Lobby online, on the server's information page.
  void show_local_lobby() {
    give_session(7, session_kind_local);
    add_room(session_kind_local, L"Lobby", room_state_online);
    mirror_page(PAGE_SERVER_INFO);
    settle(3000);
  }
  // The console started; its first start connects to the local server, which shows Lobby.
  void start_on_local_lobby() {
    ASSERT_NO_FATAL_FAILURE(start_console());
    ASSERT_TRUE(server_says("local connection was opened")) << world_.diagnostics();
    show_local_lobby();
  }
  bool server_says(const std::string& text, size_t count = 1, int safety_ms = 60000) {
    return wait_real([&] { return count_of(server_text(), text) >= count; }, safety_ms);
  }

  std::string server_text() const { return world_.server_output() + world_.server_log(); }

  // What the server and the console said, for a failure: the server's output and log, and the
  // console's own output of this start.
  std::string console_diagnostics() const {
    std::string text = world_.diagnostics();
    if (!console_) return text;
    const auto tail = [](const std::string& all) {
      constexpr size_t most = 6000;
      return all.size() <= most ? all : all.substr(all.size() - most);
    };
    return text + "--- console output (end):\n" + tail(console_->output()) + "\n--- console errors (end):\n" +
           tail(console_->errors()) + "\n";
  }

  bool remote_from_start_ = false;
  testing::default_link_server beside_;
  testing::live_server world_;  // its environment, with the link's name, is the console's
  console_desktop desktop_;
  std::unique_ptr<testing::child_program> console_;
  std::optional<shown_window> main_;
  int starts_ = 0;
  int shots_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::vector<uint32_t> before_input_;
  RECT banner_{};
  std::vector<uint32_t> banner_pixels_;
};

TEST_F(console_acceptance, an_administrator_runs_the_server_through_the_console) {
  // 1: the window at the top right of the screen.
  ASSERT_NO_FATAL_FAILURE(start_console());
  EXPECT_EQ(main_->x + main_->width, console_desktop::width);
  EXPECT_EQ(main_->y, 0);
  shot("started");
  banner_ = place_of(L"down_bar");
  banner_pixels_ = banner_samples();

  // 2: the first start connects to the local server by itself; the server's rooms show.
  ASSERT_TRUE(wait_real([&] { return server_text().find("local connection was opened") != std::string::npos; }))
      << world_.diagnostics() << console_->errors();
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Lobby", room_state_online);
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  gui.pump();
  settle(3000);
  shot("local-connected");

  // 3: a room added on the add-room page goes into the server's list of rooms.
  ASSERT_NO_FATAL_FAILURE(add_room2("add-room-filled"));
  mirror_room(session_kind_local, L"Room2", room_state_offline, false);
  shot("room2-added");

  // 4: Room2 signed on from its state bar: the stand-in sees its logon.
  ASSERT_NO_FATAL_FAILURE(click(L"main_room_list_button"));
  mirror_room(session_kind_local, L"Room2", room_state_offline, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Room2"));
  settle();
  const size_t signed_from = world_.standin_log_mark();
  ASSERT_NO_FATAL_FAILURE(fill(room_bar_names::password, "Room2-pass-1"));
  shot("room2-sign-on");
  ASSERT_NO_FATAL_FAILURE(click(room_bar_names::sign_on));
  EXPECT_TRUE(world_.wait_room_signed_on("Room2", signed_from)) << world_.standin_log();
  mirror_room(session_kind_local, L"Room2", room_state_online, true);
  shot("room2-signed-on");

  // 5: its common settings: at most 50 users, popups on; the server keeps the number in the room's file.
  ASSERT_NO_FATAL_FAILURE(click(L"settings_general_button"));
  settle();
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_general_common_maximum_users_edit", "50"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_general_common_show_popup_notifications_chek"));
  shot("room2-common-changed");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.room_key("Room2", "max_connections_acceptable") == "50"; }, file_safety_ms))
      << world_.room_conf("Room2");
  shot("room2-common-applied");

  // 6: a changed page left for another asks first; "No" goes on without sending the change.
  settle();
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_general_common_maximum_users_edit", "60"));
  std::vector<unsigned long> before = window_ids();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_operator_list_button"));
  ASSERT_NO_FATAL_FAILURE(answer(before, false, "leave-changed-page-asks"));
  dlg()->ShowRoomPage(PAGE_ROOM_OPLIST, 1);
  gui.pump();

  // 7: "bob" as an operator: the room's op list file names him.
  settle();
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_operator_list_nickname_edit", "bob"));
  ASSERT_NO_FATAL_FAILURE(choose(L"settings_operator_list_role_combo", 1));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_operator_list_add_button"));
  shot("op-bob-added");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(
      wait_real([&] { return world_.room_file("Room2", "oplist.adv").find("OPERATOR bob") != std::string::npos; },
                file_safety_ms))
      << world_.room_file("Room2", "oplist.adv");
  // The same save wrote the room's settings: the change answered with "No" is not among them.
  EXPECT_EQ(world_.room_key("Room2", "max_connections_acceptable"), "50") << world_.room_conf("Room2");
  shot("op-bob-applied");

  // 8: "mallory" banned for a day from 10.0.0.0/255.0.0.0: the ban list file has the rule with its expiry.
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_button"));
  dlg()->ShowRoomPage(PAGE_ROOM_BANLIST, 1);
  gui.pump();
  settle();
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_ban_list_pro_nickname_edit", "mallory"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_include_period_chek"));
  ASSERT_NO_FATAL_FAILURE(choose(L"settings_ban_list_pro_period_combo", 1));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_ip_address_chek"));
  ASSERT_NO_FATAL_FAILURE(type_address(L"settings_ban_list_pro_ip_address_ipaddress", "10.0.0.0"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_ip_mask_chek"));
  ASSERT_NO_FATAL_FAILURE(type_address(L"settings_ban_list_pro_ip_mask_ipaddress", "255.0.0.0"));
  shot("ban-mallory-filled");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_add_button"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real(
      [&] {
        return world_.room_file("Room2", "banlist.adv").find("deny nick_ip mallory 10.0.0.0 255.0.0.0 expire day ") !=
               std::string::npos;
      },
      file_safety_ms))
      << world_.room_file("Room2", "banlist.adv");
  shot("ban-mallory-applied");

  // 9: two chat users in Lobby, shown in its user list.
  std::unique_ptr<testing::chat_user> alice = world_.join("alice");
  ASSERT_TRUE(alice->wait_joined()) << alice->output() << world_.diagnostics();
  std::unique_ptr<testing::chat_user> eve = world_.join("eve");
  ASSERT_TRUE(eve->wait_joined()) << eve->output() << world_.diagnostics();
  mirror_room(session_kind_local, L"Lobby", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Lobby"));
  // The user tree fills in portions on a timer: both rows shown before one is clicked.
  EXPECT_TRUE(wait_real([&] { return !user_row_blank(0) && !user_row_blank(1); })) << "the users are not listed";
  settle();
  shot("users-joined");

  // 10: alice kicked through the user menu of her row, confirmed: her client is closed by the server.
  before = window_ids();
  ASSERT_NO_FATAL_FAILURE(context_menu(user_row(0), 0, 2));
  ASSERT_NO_FATAL_FAILURE(answer(before, true, "kick-alice-asks"));
  // Her row goes. That the leave goes out at once rather than at the next flush is checked on the hand
  // clock in the room server's and the rooms manager's tests: here a loaded machine may take seconds.
  EXPECT_TRUE(wait_real([&] { return user_row_blank(1) && !user_row_blank(0); })) << "alice is still listed";
  EXPECT_TRUE(alice->wait_for_output("closed by server")) << alice->output() << world_.diagnostics();
  settle(3000);
  shot("alice-kicked");

  // 11: eve banned the same way, once the real list shows her alone: Lobby's ban list file names her.
  EXPECT_TRUE(wait_real([&] { return user_row_blank(1) && !user_row_blank(0); })) << "alice is still listed";
  before = window_ids();
  ASSERT_NO_FATAL_FAILURE(context_menu(user_row(0), 1, 2));
  ASSERT_NO_FATAL_FAILURE(answer(before, true, "ban-eve-asks"));
  EXPECT_TRUE(eve->wait_for_output("closed by server")) << eve->output() << world_.diagnostics();
  EXPECT_TRUE(wait_real([&] { return world_.room_file("Lobby", "banlist.adv").find("eve") != std::string::npos; },
                        file_safety_ms))
      << world_.room_file("Lobby", "banlist.adv");
  shot("eve-banned");

  // 12: Room2 signed out, confirmed: its popup shows and goes by itself, untouched. Its lifetime is the
  // popup's own timer, counted on the hand clock in the popups' tests: a loaded machine only stretches it.
  mirror_room(session_kind_local, L"Room2", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Room2"));
  settle();
  before = window_ids();
  ASSERT_NO_FATAL_FAILURE(click(room_bar_names::sign_out));
  ASSERT_NO_FATAL_FAILURE(answer(before, true, "sign-out-asks"));
  std::optional<shown_window> popup = wait_new_window(before);
  ASSERT_TRUE(popup.has_value()) << "no popup";
  shot("sign-out-popup");
  EXPECT_TRUE(window_gone(popup->id)) << "the popup stays";
  mirror_room(session_kind_local, L"Room2", room_state_offline, true);
  shot("room2-signed-out");

  // 13: the offline room removed through its menu (sign on, remove), confirmed: the server no longer lists it.
  before = window_ids();
  ASSERT_NO_FATAL_FAILURE(context_menu(room_row(session_kind_local, L"Room2"), 1, 2));
  ASSERT_NO_FATAL_FAILURE(answer(before, true, "remove-asks"));
  EXPECT_TRUE(wait_real([&] { return world_.server_key("rooms_available") == "Lobby"; }, file_safety_ms))
      << world_.server_conf();
  room_tree()->RemoveRoom(session_kind_local, L"Room2");
  shot("room2-removed");

  // 14: remote access switched on with a login and password: the server's file has it, the password hashed.
  ASSERT_NO_FATAL_FAILURE(click(L"main_server_options_button"));
  mirror_page(PAGE_SERVER_INFO);
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_remote_access_button"));
  mirror_page(PAGE_REMOTE_ACCESS);
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"remote_access_enable_remote_access_chek"));
  ASSERT_NO_FATAL_FAILURE(fill(L"remote_access_user_name_edit", remote_login));
  ASSERT_NO_FATAL_FAILURE(fill(L"remote_access_password_web_interface_edit", remote_password));
  ASSERT_NO_FATAL_FAILURE(fill(L"remote_access_retype_password_web_interface_edit", remote_password));
  // Two allowed addresses typed as a user types them, dots and all, the second over the first: the
  // console's own address stays allowed for the remote session below.
  for (const char* address : {"127.0.0.1", "127.5.6.7"}) {
    ASSERT_NO_FATAL_FAILURE(click_left(L"remote_access_ip_address_web_interface_ipaddress"));
    ASSERT_TRUE(desktop_.keys({"Home", "shift+End"}));
    ASSERT_TRUE(desktop_.type(address));
    ASSERT_NO_FATAL_FAILURE(click(L"remote_access_add_web_interface_button"));
  }
  shot("remote-access-filled");
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.server_key("remote_control_enabled") == "on"; }, file_safety_ms))
      << world_.server_conf() << console_diagnostics();
  EXPECT_EQ(world_.server_key("remote_allowed_ips").value_or(""), "127.0.0.1 127.5.6.7") << world_.server_conf();
  EXPECT_EQ(world_.server_key("remote_control_login"), remote_login) << console_diagnostics();
  const std::string stored = world_.server_key("remote_control_password").value_or("");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
  EXPECT_EQ(world_.server_conf().find(remote_password), std::string::npos);
  shot("remote-access-applied");

  // 15: the local session closed, the server kept ("No" to shutting it down).
  ASSERT_NO_FATAL_FAILURE(disconnect_local(1, "disconnected"));

  // 16: connected again through the local connect button.
  ASSERT_NO_FATAL_FAILURE(connect_local(2));
  shot("local-connected-again");

  // 17: and disconnected again, the server kept.
  ASSERT_NO_FATAL_FAILURE(disconnect_local(2, "disconnected-again"));

  // 18: a remote TLS session with the login just set: the server authenticates it for full remote access.
  const std::string address = "127.0.0.1:" + std::to_string(world_.main_port());
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_server_address_edit", address));
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_login_edit", remote_login));
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_password_edit", remote_password));
  shot("remote-filled");
  ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_remote_pelorin_server_connect_button"));
  EXPECT_TRUE(server_says("authenticated for 'full, remote' access type")) << world_.diagnostics();
  give_session(8, session_kind_remote);
  mirror_page(PAGE_SERVER_INFO);
  settle(3000);
  shot("remote-connected");

  // 19: closed, and tried again with a wrong password: the server refuses the logon.
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_manage_remote_server_button"));
  mirror_page(PAGE_MANAGE_REMOTE_SERVER);
  before = window_ids();
  // The remote session's end (the local one's says "local connection is closed"): a connection's end said after
  // the click, since the chat users' ends are in the server's text already.
  const auto ends = [&] { return count_of(server_text(), ") is closed") + count_of(server_text(), ") is finished"); };
  const size_t ends_before = ends();
  const auto remote_closed = [&] { return ends() > ends_before; };
  ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_remote_pelorin_server_disconnect_button"));
  // The console asks first, as it does for the local server and a room; the session ends on "Yes".
  const std::optional<shown_window> box = wait_new_window(before);
  ASSERT_TRUE(box.has_value()) << "no question box";
  EXPECT_FALSE(remote_closed()) << "the session ended before the answer";
  shot("remote-disconnect-asks");
  ASSERT_TRUE(desktop_.keys({"Return"}));
  ASSERT_TRUE(window_gone(box->id));
  EXPECT_TRUE(wait_real(remote_closed)) << world_.diagnostics();
  dlg()->connection().session_id = -1;
  mirror_page(PAGE_MANAGE_REMOTE_SERVER);
  settle();
  shot("remote-disconnected");
  // The page of a closed session starts empty.
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_login_edit", remote_login));
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_password_edit", "not-the-password"));
  ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_remote_pelorin_server_connect_button"));
  EXPECT_TRUE(server_says("was not authenticated")) << world_.diagnostics();
  settle(3000);
  shot("wrong-password");

  // 20: connected to the local server again, a new room created: the stand-in registers it.
  ASSERT_NO_FATAL_FAILURE(connect_local(3));
  ASSERT_NO_FATAL_FAILURE(click(L"main_add_create_room_button"));
  mirror_page(PAGE_ADD_ROOM);
  ASSERT_NO_FATAL_FAILURE(click(L"create_new_room_main_button"));
  mirror_page(PAGE_CREATE_ROOM);
  settle();
  ASSERT_NO_FATAL_FAILURE(fill(L"create_new_room_fill_data_room_name_edit", "Room3"));
  ASSERT_NO_FATAL_FAILURE(fill(L"create_new_room_fill_data_room_password_edit", "Room3 pass!"));
  ASSERT_NO_FATAL_FAILURE(fill(L"create_new_room_fill_data_administrator_e_mail_edit", "owner@example.org"));
  ASSERT_NO_FATAL_FAILURE(choose(L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo", 2));
  ASSERT_NO_FATAL_FAILURE(choose(L"create_new_room_fill_data_server_type_combo", 1));
  shot("create-room3-filled");
  const size_t register_from = world_.standin_log_mark();
  ASSERT_NO_FATAL_FAILURE(click(L"create_new_room_fill_data_register_button"));
  EXPECT_TRUE(world_.wait_standin_log("register room=Room3 ", register_from)) << world_.standin_log();
  settle(3000);
  shot("room3-created");

  // 21: the banner closed stays closed when the console starts again.
  ASSERT_NO_FATAL_FAILURE(click(L"down_bar_close_button"));
  dlg()->OnCloseBanner();
  gui.pump();
  settle();
  shot("banner-closed");
  stop_console();
  ASSERT_NO_FATAL_FAILURE(start_console());
  EXPECT_TRUE(server_says("local connection was opened", 4)) << world_.diagnostics();
  settle(3000);
  shot("restarted");
  // Where the banner was, the window now shows its panes: few of the banner's pixels are left.
  const std::vector<uint32_t> now = banner_samples();
  size_t same = 0;
  for (size_t i = 0; i < now.size(); ++i) same += now[i] == banner_pixels_[i];
  EXPECT_LT(same * 2, now.size()) << same << " of " << now.size() << " pixels as with the banner";

  // 22: Lobby's common page, loaded from the room's sample settings, applied with only the block time
  // changed: the room's file differs in that key only (the talk time and the line breaks stay as they were).
  mirror_room(session_kind_local, L"Lobby", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Lobby"));
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_general_button"));
  settle();
  const std::map<std::string, std::string> lobby_before = settings_of(world_.room_conf("Lobby"));
  ASSERT_EQ(lobby_before.count("block_mic_time"), 1u) << world_.room_conf("Lobby");
  ASSERT_NE(lobby_before.at("block_mic_time"), "120");
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_general_common_block_mic_time_edit", "120"));
  shot("lobby-block-time-changed");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.room_key("Lobby", "block_mic_time") == "120"; }, file_safety_ms))
      << world_.room_conf("Lobby") << console_diagnostics();
  std::map<std::string, std::string> lobby_expected = lobby_before;
  lobby_expected["block_mic_time"] = "120";
  EXPECT_EQ(settings_of(world_.room_conf("Lobby")), lobby_expected) << world_.room_conf("Lobby");
  settle();
  shot("lobby-block-time-applied");
}

// Stories of an owner who changes one thing at a time: a drop-down looked through and left without a
// choice changes nothing that a later Apply of another field stores; a room added with its password saved
// signs on from its bar after the console starts again, and the server keeps the password; a ban by address
// with a mask typed into a full box stores exactly what was typed.
TEST_F(console_acceptance, a_list_left_without_a_choice_and_a_saved_password_change_nothing_stored) {
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());

  // 1: Lobby's common page: the talk-time list opened, a row lit by the mouse, the list closed with Esc,
  // then with a click on its arrow; only the block time changed and applied.
  mirror_room(session_kind_local, L"Lobby", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Lobby"));
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_general_button"));
  settle();
  const std::map<std::string, std::string> lobby_before = settings_of(world_.room_conf("Lobby"));
  ASSERT_EQ(lobby_before.count("block_mic_time"), 1u) << world_.room_conf("Lobby");
  ASSERT_NE(lobby_before.at("block_mic_time"), "120");
  const wchar_t* talk_time = L"settings_general_common_talk_time_combo";
  const RECT field = place_of(talk_time);
  COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
  ASSERT_TRUE(::GetComboBoxInfo(child(talk_time)->GetHwnd(), &info));
  const int row = static_cast<int>(::SendMessageW(info.hwndList, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(row, 0);
  const int middle = (field.top + field.bottom) / 2;
  for (const bool by_esc : {true, false}) {
    ASSERT_TRUE(click_at(field.right - 8, middle));  // the arrow opens the list below the field
    wait_real([&] { return changed(before_input_, desktop_.pixels()); }, 3000);
    wait_still();
    // Over the list's fourth row (one the page did not load), as a user looking through it does.
    ASSERT_TRUE(desktop_.xdotool(
        {"mousemove", std::to_string(field.left + 30), std::to_string(field.bottom + 3 * row + row / 2)}));
    shot(by_esc ? "talk-time-looked-at" : "talk-time-looked-at-again");
    if (by_esc) {
      ASSERT_TRUE(desktop_.keys({"Escape"}));
    } else {
      ASSERT_TRUE(click_at(field.right - 8, middle));
    }
    settle();
    shot(by_esc ? "talk-time-closed-by-esc" : "talk-time-closed-by-arrow");
  }
  ASSERT_NO_FATAL_FAILURE(fill(L"settings_general_common_block_mic_time_edit", "120"));
  shot("lobby-only-block-time-changed");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.room_key("Lobby", "block_mic_time") == "120"; }, file_safety_ms))
      << world_.room_conf("Lobby") << console_diagnostics();
  std::map<std::string, std::string> lobby_expected = lobby_before;
  lobby_expected["block_mic_time"] = "120";
  EXPECT_EQ(settings_of(world_.room_conf("Lobby")), lobby_expected) << world_.room_conf("Lobby");
  settle();
  shot("lobby-block-time-applied");

  // 2: Room2 added with "Save password" ticked as the page offers it: the server keeps its password.
  ASSERT_NO_FATAL_FAILURE(add_room2("add-room2-saved"));
  EXPECT_TRUE(
      wait_real([&] { return !world_.room_key("Room2", "logon_password").value_or("").empty(); }, file_safety_ms))
      << world_.room_conf("Room2");
  const std::string kept = world_.room_key("Room2", "logon_password").value_or("");
  mirror_room(session_kind_local, L"Room2", room_state_offline, false);
  settle();

  // 3: the console started again; Room2's bar offers the kept password, and Sign On as shown signs it on.
  stop_console();
  ASSERT_NO_FATAL_FAILURE(start_console());
  EXPECT_TRUE(server_says("local connection was opened", 2)) << world_.diagnostics();
  settle(3000);
  mirror_room(session_kind_local, L"Room2", room_state_offline, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Room2"));
  settle();
  shot("room2-after-restart");
  const size_t signed_from = world_.standin_log_mark();
  ASSERT_NO_FATAL_FAILURE(click(room_bar_names::sign_on));
  EXPECT_TRUE(world_.wait_room_signed_on("Room2", signed_from)) << world_.standin_log() << console_diagnostics();
  mirror_room(session_kind_local, L"Room2", room_state_online, true);
  settle();
  shot("room2-signed-on-with-kept-password");
  EXPECT_EQ(world_.room_key("Room2", "logon_password").value_or(""), kept) << world_.room_conf("Room2");

  // 4: Lobby's ban list: a rule by address for a limited time, the address and its mask typed as a user types
  // them, a click into each control's first box and the digits with their dots; the mask's box is full when it
  // is clicked. The room's ban list file holds exactly what was typed.
  mirror_room(session_kind_local, L"Lobby", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Lobby"));
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_button"));
  dlg()->ShowRoomPage(PAGE_ROOM_BANLIST, 1);
  gui.pump();
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_include_period_chek"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_ip_address_chek"));
  ASSERT_NO_FATAL_FAILURE(click_left(L"settings_ban_list_pro_ip_address_ipaddress"));
  ASSERT_TRUE(desktop_.type("10.20.30.0"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_ip_mask_chek"));
  settle();
  shot("ban-mask-before-typing");
  ASSERT_NO_FATAL_FAILURE(click_left(L"settings_ban_list_pro_ip_mask_ipaddress"));
  ASSERT_TRUE(desktop_.type("255.0.0.0"));
  shot("ban-mask-typed");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_ban_list_pro_add_button"));
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real(
      [&] {
        return world_.room_file("Lobby", "banlist.adv").find("deny ip 10.20.30.0 255.0.0.0 expire hour ") !=
               std::string::npos;
      },
      file_safety_ms))
      << world_.room_file("Lobby", "banlist.adv");
  shot("ban-mask-applied");
}

// A story under a window manager (icewm, as many desktops have one): an owner clicks the caption of the
// question a disconnect asks, as one does to bring a box to the front, and moves the mouse on to answer it:
// the box stays where it was, and so does the main window.
TEST_F(console_acceptance, a_click_on_a_question_boxs_caption_leaves_the_box_where_it_was) {
  if (std::string why = desktop_.start_manager("icewm"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());
  shot("under-a-manager");

  // 1: the local disconnect asks whether to shut the server down.
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_manage_remote_server_button"));
  mirror_page(PAGE_MANAGE_REMOTE_SERVER);
  settle();
  const std::vector<unsigned long> before = window_ids();
  ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_local_pelorin_server_disconnect_button"));
  const std::optional<shown_window> box = wait_new_window(before);
  ASSERT_TRUE(box.has_value()) << "no question box";
  shot("disconnect-asks");

  // 2: one click on its caption (its top strip, in the middle, away from the close box), then the pointer
  // goes down to where the buttons are, with no button held.
  const auto where_now = [&](unsigned long id) {
    for (const shown_window& w : desktop_.windows())
      if (w.id == id) return std::optional<shown_window>(w);
    return std::optional<shown_window>();
  };
  const shown_window main_before = *main_;
  ASSERT_TRUE(click_at(box->x + box->width / 2, box->y + 8));
  for (const auto& [dx, dy] : {std::pair{40, 60}, std::pair{-80, 120}, std::pair{10, box->height - 20}})
    ASSERT_TRUE(desktop_.xdotool({"mousemove", "--sync", std::to_string(box->x + box->width / 2 + dx),
                                  std::to_string(box->y + 8 + dy), "sleep", "0.3"}));
  settle();
  shot("caption-clicked");
  const std::optional<shown_window> box_after = where_now(box->id);
  ASSERT_TRUE(box_after.has_value()) << "the box went away";
  EXPECT_EQ(std::make_pair(box_after->x, box_after->y), std::make_pair(box->x, box->y))
      << "the box followed the pointer after a click on its caption";
  const std::optional<shown_window> main_after = where_now(main_before.id);
  ASSERT_TRUE(main_after.has_value());
  EXPECT_EQ(std::make_pair(main_after->x, main_after->y), std::make_pair(main_before.x, main_before.y));

  // 3: the box still answers its keys: "No" keeps the server and closes the session.
  ASSERT_TRUE(desktop_.keys({"Tab", "space"}));
  ASSERT_TRUE(window_gone(box->id)) << "the question box stays";
  EXPECT_TRUE(server_says("local connection is closed")) << world_.diagnostics();
  EXPECT_TRUE(world_.server_running());
  shot("disconnected");
}

// A story under icewm: an owner on a room's page goes to another program with Alt+Tab and lets Alt go
// there, comes back with a click on a field and types a number: the number is what the room's file keeps.
// The console never saw Alt go up (the manager had the keyboard); it must not type as if Alt were held.
TEST_F(console_acceptance, typing_after_alt_tab_away_and_a_click_back_reaches_the_rooms_file) {
  if (std::string why = desktop_.start_manager("icewm"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());
  // Another program's window, below the console's, for Alt+Tab to go to.
  ASSERT_NE(desktop_.open_window(0, 850, 240, 120, "another program"), 0u) << "the other window is not on the screen";

  // 1: Lobby's common page, the block time field clicked.
  mirror_room(session_kind_local, L"Lobby", room_state_online, true);
  ASSERT_NO_FATAL_FAILURE(click_room(session_kind_local, L"Lobby"));
  settle();
  ASSERT_NO_FATAL_FAILURE(click(L"settings_general_button"));
  settle();
  const wchar_t* const block_time = L"settings_general_common_block_mic_time_edit";
  ASSERT_NE(world_.room_key("Lobby", "block_mic_time"), "150") << world_.room_conf("Lobby");
  ASSERT_NO_FATAL_FAILURE(click(block_time));
  settle();

  // 2: Alt+Tab to the other window, Alt let go there.
  ASSERT_TRUE(desktop_.xdotool({"keydown", "alt", "key", "Tab"}));
  const bool away = wait_real([&] {
    const unsigned long focus = desktop_.focused();
    return focus != main_->id && focus != console_desktop::pointer_root && focus != 0;
  });
  ASSERT_TRUE(desktop_.xdotool({"keyup", "alt"}));
  ASSERT_TRUE(away) << "Alt+Tab left the keyboard with the console";
  shot("alt-tab-away");

  // 3: a click back on the field, and the number typed: the room's file has it after Apply.
  ASSERT_NO_FATAL_FAILURE(click(block_time));
  ASSERT_TRUE(wait_real([&] { return desktop_.focused() == main_->id; })) << "the click did not bring the console back";
  ASSERT_NO_FATAL_FAILURE(fill(block_time, "150"));
  shot("typed-after-alt-tab");
  ASSERT_NO_FATAL_FAILURE(click(L"settings_apply_button"));
  EXPECT_TRUE(wait_real([&] { return world_.room_key("Lobby", "block_mic_time") == "150"; }, file_safety_ms))
      << world_.room_conf("Lobby") << console_diagnostics();
  settle();
  shot("applied-after-alt-tab");
}

// An owner types a letter the room name refuses, clicks Password at once and types the password: the
// hint of the refusal leaves Password free, the click reaches it and the password goes there, so that no
// room is named after it; the room then added with a name has the password.
TEST_F(console_acceptance, a_click_on_password_after_a_refused_room_name_letter_types_the_password_there) {
  const wchar_t* const name_edit = L"add_room_fill_data_room_name_edit";
  const wchar_t* const password_edit = L"add_room_fill_data_password_edit";
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());
  ASSERT_NO_FATAL_FAILURE(click(L"main_add_create_room_button"));
  mirror_page(PAGE_ADD_ROOM);
  ASSERT_NO_FATAL_FAILURE(click(L"add_room_main_button"));
  settle();

  // 1: a refused letter in Room name: its hint shows, over neither Password nor the buttons.
  ASSERT_NO_FATAL_FAILURE(click(name_edit));
  settle();
  const std::vector<unsigned long> before = window_ids();
  ASSERT_TRUE(desktop_.type("\u00dc"));
  const std::optional<shown_window> hint = wait_new_window(before, 60000, 10);
  ASSERT_TRUE(hint.has_value()) << "no hint for the refused letter" << console_diagnostics();
  for (const wchar_t* other :
       {password_edit, L"add_room_fill_data_save_password_chek", L"add_room_fill_data_add_room_button"}) {
    const RECT r = place_of(other);
    const bool apart =
        hint->x + hint->width <= r.left || r.right <= hint->x || hint->y + hint->height <= r.top || r.bottom <= hint->y;
    EXPECT_TRUE(apart) << "the hint at " << hint->x << "," << hint->y << " " << hint->width << "x" << hint->height
                       << " covers " << std::string(other, other + std::wcslen(other));
  }
  // 2: at once a click on Password and the password typed: the hint goes, the password is in Password.
  ASSERT_NO_FATAL_FAILURE(click(password_edit));
  ASSERT_TRUE(window_gone(hint->id)) << "the hint stays after the click";
  ASSERT_TRUE(desktop_.type("roompass1"));
  shot("password-after-refused-letter");
  // Add refuses the empty name: nothing is sent, no room named after the password comes.
  ASSERT_NO_FATAL_FAILURE(click(L"add_room_fill_data_add_room_button"));
  settle();
  // 3: with a name the room is added with the password typed after the hint.
  ASSERT_NO_FATAL_FAILURE(fill(name_edit, "Room3"));
  shot("room3-filled");
  ASSERT_NO_FATAL_FAILURE(click(L"add_room_fill_data_add_room_button"));
  EXPECT_TRUE(wait_real([&] { return world_.server_key("rooms_available") == "Lobby Room3"; }, file_safety_ms))
      << world_.server_conf();
  EXPECT_TRUE(
      wait_real([&] { return !world_.room_key("Room3", "logon_password").value_or("").empty(); }, file_safety_ms))
      << world_.room_conf("Room3");
  EXPECT_FALSE(std::filesystem::exists(world_.data_folder() + "roompass1")) << "a room named after the password";
  EXPECT_EQ(world_.server_key("rooms_available").value_or(""), "Lobby Room3") << world_.server_conf();
}

TEST_F(console_acceptance, a_refused_udp_range_marks_only_its_two_fields_while_the_port_change_applies) {
  const wchar_t* const port_edit = L"server_settings_server_listening_edit";
  const wchar_t* const udp[] = {L"server_settings_udp_range_min", L"server_settings_udp_range_max"};
  const wchar_t* const others[] = {port_edit, L"server_settings_tcp_range_min", L"server_settings_tcp_range_max",
                                   L"server_settings_path_edit"};
  // The red of a marked field's text, its smoothed edges included; nothing else on the page is red.
  const auto red_in = [&](const RECT& r) {
    size_t n = 0;
    for (uint32_t p : pixels_in(r)) {
      const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
      n += red >= 180 && green <= 120 && blue <= 120;
    }
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());

  // 1: Server settings: a UDP range of 500 ports and another listening port.
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_server_settings_button"));
  mirror_page(PAGE_SERVER_SETTINGS);
  settle();
  const std::string udp_before = world_.server_key("udp_port_range").value_or("5000-15000");
  const int udp_first = std::atoi(udp_before.c_str());
  const uint16_t new_port = free_server_port();
  ASSERT_NE(new_port, 0);
  ASSERT_NO_FATAL_FAILURE(fill(udp[1], std::to_string(udp_first + 500)));
  ASSERT_NO_FATAL_FAILURE(fill(port_edit, std::to_string(new_port)));
  shot("udp-range-and-port-typed");

  // 2: Apply: the server takes the port and refuses the range; the box says what a range needs.
  const std::vector<unsigned long> before = window_ids();
  ASSERT_NO_FATAL_FAILURE(click(L"server_options_apply_button"));
  const std::optional<shown_window> box = wait_new_window(before);
  ASSERT_TRUE(box.has_value()) << "no error box" << console_diagnostics();
  shot("udp-range-refused");
  EXPECT_TRUE(server_says("Configuration parameter update failure: udp_port_range/")) << world_.diagnostics();
  EXPECT_TRUE(server_says("new port bound to 127.0.0.1:" + std::to_string(new_port))) << world_.diagnostics();
  EXPECT_TRUE(wait_real([&] { return world_.server_key("server_port") == std::to_string(new_port); }, file_safety_ms))
      << world_.server_conf();
  EXPECT_EQ(world_.server_key("udp_port_range").value_or("5000-15000"), udp_before) << world_.server_conf();

  // The box stays on the screen, over its owner, and leaves the two refused fields in sight.
  EXPECT_GE(box->x, 0);
  EXPECT_GE(box->y, 0);
  EXPECT_LE(box->x + box->width, console_desktop::width);
  EXPECT_LE(box->y + box->height, console_desktop::height);
  EXPECT_TRUE(main_->contains(box->x, box->y) && main_->contains(box->x + box->width - 1, box->y + box->height - 1))
      << "the box at " << box->x << "," << box->y << " " << box->width << "x" << box->height
      << " reaches past the main window";
  for (const wchar_t* name : udp) {
    const RECT field = place_of(name);
    EXPECT_FALSE(box->contains((field.left + field.right) / 2, (field.top + field.bottom) / 2))
        << "the box covers " << std::string(name, name + std::wcslen(name));
  }

  // 3: with the box closed, the two UDP fields are red and every other field as applied.
  ASSERT_TRUE(desktop_.keys({"Return"}));
  ASSERT_TRUE(window_gone(box->id)) << "the error box stays";
  settle();
  shot("udp-range-marked");
  for (const wchar_t* name : udp)
    EXPECT_GT(red_in(place_of(name)), 10u) << std::string(name, name + std::wcslen(name)) << " is not marked";
  for (const wchar_t* name : others)
    EXPECT_EQ(red_in(place_of(name)), 0u) << std::string(name, name + std::wcslen(name)) << " is marked";
}

// The profile's remote login from the start: a story that logs in from another place first.
class console_remote_login : public console_acceptance {
 protected:
  console_remote_login() { remote_from_start_ = true; }
};

// An owner's remote login after four wrong ones from the same address (another program's, as a guess at
// the password would be): the server holds the login for a while, and the connecting view says so while it
// waits instead of a bare "Connecting...". The text itself is not read off the screen: what the view draws
// reaches as far as the long line the layout of this process measures, well past "Connecting..." alone.
TEST_F(console_remote_login, a_login_the_server_delays_names_the_delay_while_it_waits) {
  ASSERT_NO_FATAL_FAILURE(start_on_local_lobby());
  ASSERT_NO_FATAL_FAILURE(disconnect_local(1, "delay-disconnected"));
  const std::string address = "127.0.0.1:" + std::to_string(world_.main_port());
  for (int i = 0; i < 4; ++i) {
    const testing::command_result wrong = world_.plctl_raw({"--remote", address, "--login", world_.remote_login(),
                                                            "--password", "Wrong-pass-" + std::to_string(i), "rooms"});
    ASSERT_NE(wrong.code, 0) << wrong.out << wrong.err;
  }
  ASSERT_TRUE(server_says("was not authenticated", 4)) << world_.diagnostics();

  // The owner's own login with the right password: while it waits, the view names the delay.
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_server_address_edit", address));
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_login_edit", world_.remote_login()));
  ASSERT_NO_FATAL_FAILURE(fill(L"manage_remote_server_fill_data_password_edit", world_.remote_password()));
  shot("delay-filled");
  const size_t authenticated_before = count_of(server_text(), "authenticated for 'full, remote' access type");
  ASSERT_NO_FATAL_FAILURE(click(L"manage_remote_server_fill_data_remote_pelorin_server_connect_button"));
  // The connecting view as this process lays it out, with the delay the server names and without it.
  const std::wstring session = L"$_rfc_" + std::wstring(address.begin(), address.end());
  CParamBag connecting;
  RoomMsgPutHeaderW(connecting, 8, session_kind_remote, session);
  dlg()->OnServerNotification(NTF_SESSION_CONNECTING, &connecting);
  gui.pump();
  auto* label = dlg()->Find<CTextTS>(L"manage_connecting_label");
  ASSERT_NE(label, nullptr);
  const int plain = label->MeasureText().right;
  CParamBag delayed;
  RoomMsgPutHeaderW(delayed, 8, session_kind_remote, session);
  RoomMsgPutStatusText(delayed, "the server delays logins after failed ones from this address: 2 s");
  dlg()->OnServerNotification(NTF_LOGIN_DELAYED, &delayed);
  gui.pump();
  ASSERT_NE(label->GetText().find(L"delays logins"), std::wstring::npos);
  const RECT line = place_of(L"manage_connecting_label");
  const int named = std::min<int>(label->MeasureText().right, line.right - line.left);
  ASSERT_GT(named, plain * 2) << "the label is too narrow to tell the two apart";
  // The named delay's ink ends within a few characters of the line's measured end (the blank after its last
  // glyph, a font's rounding); "Connecting..." alone, or the next page's line there, ends far before it.
  const int named_slack = std::max(24, named / 10);
  trace("connecting label at " + std::to_string(line.left) + "," + std::to_string(line.top) + ", plain " +
        std::to_string(plain) + " px, named " + std::to_string(named) + " px");
  // How far the label's ink reaches from its left end: the columns with a pixel other than the label's
  // background (its most common colour).
  const auto ink_reach = [&] {
    const std::vector<uint32_t> px = pixels_in(line);
    const int width = line.right - line.left;
    if (width <= 0 || px.empty()) return 0;
    std::map<uint32_t, size_t> count;
    for (uint32_t p : px) ++count[p];
    const uint32_t back =
        std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int reach = 0;
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] != back) reach = std::max(reach, static_cast<int>(i % static_cast<size_t>(width)) + 1);
    return reach;
  };

  // Only looks taken while the login still waits count: once the server has let it in, the next page
  // draws over the place.
  const auto waits = [&] {
    return count_of(server_text(), "authenticated for 'full, remote' access type") == authenticated_before;
  };
  int reach = 0;
  const bool named_on_screen = wait_real(
      [&] {
        if (!waits()) return true;
        const int look = ink_reach();
        if (waits()) reach = std::max(reach, look);
        return reach >= named - named_slack;
      },
      30000, 20);
  EXPECT_TRUE(named_on_screen) << world_.diagnostics();
  EXPECT_GE(reach, named - named_slack) << "the connecting view drew " << reach << " px of its line: \"Connecting...\""
                                        << " takes " << plain << ", the named delay " << named << "\n"
                                        << console_diagnostics();
  char file[128];
  snprintf(file, sizeof file, "%02d-delay-named.png", ++shots_);
  EXPECT_GT(desktop_.shot(file), 16u);
  // And the login goes through once the delay is over.
  EXPECT_TRUE(server_says("authenticated for 'full, remote' access type", authenticated_before + 1))
      << world_.diagnostics();
  give_session(8, session_kind_remote);
  mirror_page(PAGE_SERVER_INFO);
  settle(3000);
  shot("delay-logged-in");
}

}  // namespace
}  // namespace pls
