// The shell calls: ShellExecuteW against a recording stand-in for xdg-open on PATH, and the
// notification-area icons headless.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_shell.h"

namespace pls::gui::testing {
namespace {

namespace fs = std::filesystem;

// A directory with an "xdg-open" that writes its argument count and arguments, NUL-separated, to a file.
class recording_opener {
 public:
  recording_opener() {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("opener-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    auto script = dir_ / "xdg-open";
    // The script writes to a temporary name and renames it at the end, so the log appears complete
    // or not at all; arguments() relies on that when it waits for the file to exist. The unnamed
    // stream closes at the end of this statement, so the script is fully written before it is run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "out=\"$OPENER_LOG.tmp\"\n"
                             "printf '%s\\0' \"$#\" > \"$out\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out\"; done\n"
                             "mv \"$out\" \"$OPENER_LOG\"\n";
    fs::permissions(script, fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    log_ = dir_ / "log";
    setenv("OPENER_LOG", log_.c_str(), 1);
  }
  ~recording_opener() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("OPENER_LOG");
    fs::remove_all(dir_);
  }
  // What the stand-in got, waiting for the detached process to write it.
  std::vector<std::string> arguments() {
    // Waits at most 500 times 10 ms, about five seconds. If the log never appears, the stream does
    // not open and the result is empty, which the caller's size check reports.
    for (int i = 0; i < 500 && !fs::exists(log_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> out;
    std::string s = all.str(), item;
    // Each NUL ends one item, so spaces and newlines inside an argument survive. For the target
    // /tmp the log holds "1", NUL, "/tmp", NUL and yields two items.
    for (char c : s) {
      if (c) {
        item += c;
      } else {
        out.push_back(item);
        item.clear();
      }
    }
    // Removing the log makes the next call wait for its own run instead of reading this one again.
    fs::remove(log_);
    return out;
  }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_, log_;
  std::string old_path_;
};

TEST(shell_execute, each_target_reaches_the_opener_as_exactly_one_argument) {
  recording_opener opener;
  struct row {
    const wchar_t* target;
    std::string expected;
  };
  const row table[] = {
      {L"http://example.test/a?b=1&c=2", "http://example.test/a?b=1&c=2"},
      {L"https://example.test/path with space", "https://example.test/path with space"},
      {L"mailto:someone@example.test", "mailto:someone@example.test"},
      {L"https://example.test/\"quoted\"'single'", "https://example.test/\"quoted\"'single'"},
      {L"https://example.test/$(touch pwned)`id`;ls|cat", "https://example.test/$(touch pwned)`id`;ls|cat"},
      {L"-leading-dash", "./-leading-dash"},
      {L"--help", "./--help"},
      {L"/tmp", "/tmp"},
      {L"https://example.test/\u00e9\u4e2d", "https://example.test/\xc3\xa9\xe4\xb8\xad"},
  };
  for (const row& r : table) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", r.target, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32) << r.expected;
    auto args = opener.arguments();
    // Two items are the argument count and the single target; a target split at its space would
    // give more.
    ASSERT_EQ(args.size(), 2u) << r.expected;
    EXPECT_EQ(args[0], "1") << r.expected;
    EXPECT_EQ(args[1], r.expected);
  }
  // Had a shell expanded the target, its touch command would have created this file.
  EXPECT_FALSE(fs::exists(opener.dir() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// Results up to 32 are failures. The first three calls are refused before anything is started: a
// verb other than open or explore, extra parameters, and an empty target.
TEST(shell_execute, other_verbs_extra_parameters_and_a_missing_opener_fail) {
  recording_opener opener;
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", L"/tmp", nullptr, nullptr, 0)), 32);
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"/tmp", L"--x", nullptr, 0)), 32);
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"", nullptr, nullptr, 0)), 32);
  std::string path = std::getenv("PATH");
  // With no xdg-open to be found, starting it fails and the error maps to SE_ERR_FNF. The null
  // verb counts as open, so the call gets that far. PATH is put back afterwards for the rest of
  // the test.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"https://example.test", nullptr, nullptr, 0)),
            SE_ERR_FNF);
  setenv("PATH", path.c_str(), 1);
}

// The callback message is filled in whatever the flags are, so a test can show that it is ignored
// without NIF_MESSAGE. Copying one character less than the zeroed buffer holds keeps the tip
// terminated.
NOTIFYICONDATAW icon_data(HWND h, UINT id, UINT flags, const wchar_t* tip = L"") {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = h;
  d.uID = id;
  d.uFlags = flags;
  d.uCallbackMessage = WM_APP + 5;
  std::wcsncpy(d.szTip, tip, std::size(d.szTip) - 1);
  return d;
}

// Follows one icon through its life: added once, changed, clicked, deleted once, and unknown
// afterwards.
TEST(notify_icons, add_modify_delete_and_clicks_as_the_callback_message) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  auto d = icon_data(h, 7, NIF_MESSAGE | NIF_TIP, L"Connected");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));  // once per id
  ASSERT_EQ(notify_icons().size(), 1u);
  EXPECT_EQ(notify_icons()[0].tip, L"Connected");
  auto tip = icon_data(h, 7, NIF_TIP, L"Disconnected");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
  EXPECT_EQ(notify_icons()[0].tip, L"Disconnected");
  // The change carried NIF_TIP alone, so the callback message from the add must still be there.
  EXPECT_EQ(notify_icons()[0].callback_message, WM_APP + 5);

  message_spy spy;
  ASSERT_TRUE(notify_icon_event(h, 7, WM_RBUTTONUP));
  // Id 8 was never added, so this posts nothing and the spy below must see exactly one message.
  EXPECT_FALSE(notify_icon_event(h, 8, WM_RBUTTONUP));
  gui.pump();
  auto seen = spy.only({WM_APP + 5});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 7u);
  EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_TRUE(notify_icons().empty());
  auto unknown = icon_data(h, 9, NIF_TIP);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &unknown));
  DestroyWindow(h);
}

TEST(notify_icons, without_a_notification_area_add_fails_and_taskbar_created_reaches_top_level_windows) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  // This setting is shared by the whole process, so it is switched back below before other tests
  // depend on it.
  set_headless_notify_area(false);
  auto d = icon_data(h, 1, NIF_MESSAGE);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_TRUE(notify_icons().empty());
  set_headless_notify_area(true);

  message_spy spy;
  broadcast_taskbar_created();
  gui.pump();
  UINT created = RegisterWindowMessageW(L"TaskbarCreated");
  EXPECT_NE(created, 0u);
  EXPECT_EQ(spy.messages_of(h, {created}).size(), 1u);
  // A bad handle or size is refused.
  auto bad = icon_data(reinterpret_cast<HWND>(0x1234), 1, NIF_MESSAGE);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &bad));
  DestroyWindow(h);
}

// Uses two icons of one window, one with a callback message and one without, to show that both are
// forgotten but just the first is reported.
TEST(notify_icons, an_area_that_goes_away_forgets_its_icons_and_tells_their_owners) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  auto with_callback = icon_data(h, 1, NIF_MESSAGE);
  auto without = icon_data(h, 2, NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &with_callback));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &without));
  message_spy spy;
  notify_area_gone();
  gui.pump();
  EXPECT_TRUE(notify_icons().empty());
  auto seen = spy.only({WM_APP + 5});
  // Icon 2 was added without NIF_MESSAGE, so its data's callback message was never taken over and
  // no notice is posted for it.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 1u);
  EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(notify_icon_gone));
  // The icon is unknown now: changing it fails, adding it again works.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &with_callback));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &with_callback));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &with_callback));
  DestroyWindow(h);
}

}  // namespace
}  // namespace pls::gui::testing
