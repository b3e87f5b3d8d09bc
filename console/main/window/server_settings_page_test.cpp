#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/server_options_fixture_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// The page's own source keeps these names in an unnamed namespace, so they are repeated here; a
// control renamed there must be renamed here too, odd spellings included.
constexpr const wchar_t* path_edit = L"server_settings_path_edit";
constexpr const wchar_t* slider = L"server_settings_level_logging_slider";
constexpr const wchar_t* level_text = L"server_settings_num_level_loging_static";
constexpr const wchar_t* autorun_box = L"server_settings_run_pelorin_server_consol_on_startup_chek";
constexpr const wchar_t* service_box = L"server_settings_run_pelorin_server_as_system_service_chek";
// ApplyServerSettingsStates enables or disables these four together, by whether the connection is
// local.
constexpr const wchar_t* log_folder_controls[] = {L"server_settings_path_static", path_edit,
                                                  L"server_settings_select_path_button",
                                                  L"server_settings_open_directory_button"};

std::wstring wide(const fs::path& p) { return wide_from_utf8(p.string()); }

struct server_settings_page : testing::server_options_fixture {
  // The script is set through a free function, not held by the fixture, and captures a test's
  // locals by reference. Clearing it here keeps a later folder dialog from calling into variables
  // that are gone.
  ~server_settings_page() override { gui::set_folder_dialog_script({}); }

  // "(none)" tells a missing control from one whose text is empty.
  std::wstring level_shown() {
    auto* text = dlg()->Find<CTextTS>(level_text);
    return text ? text->GetText() : L"(none)";
  }
  // A key on the slider, which reports its new position to the window as WM_HSCROLL.
  void slide(int vk) { key_in(slider, vk); }
};

// A folder of the test's own, removed at the end.
struct temp_folder {
  // mkdtemp writes the unique name over the six X's in place, so it needs a writable string and
  // not a literal.
  temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "pl_settings_XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // The error_code form reports a failed removal through `ec` instead of throwing out of a
  // destructor.
  ~temp_folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST_F(server_settings_page, the_local_server_gets_its_log_folder_and_run_mode_as_loaded) {
  shell.service_running = true;
  open_page(PAGE_SERVER_SETTINGS, session_kind_local);
  for (const wchar_t* name : log_folder_controls) EXPECT_TRUE(enabled(name));
  EXPECT_TRUE(enabled(service_box));
  EXPECT_EQ(value(service_box), L"on");

  type(path_edit, L"/srv/pl/logs");
  press(L"server_options_apply_button");
  const auto sent = sent_pairs();
  EXPECT_EQ(sent.at(L"log_path"), L"/srv/pl/logs");
  // The port and the level were not typed: the apply sends the page's other values along with the
  // changed one.
  EXPECT_EQ(sent.at(L"server_port"), L"6005");
  EXPECT_EQ(sent.at(L"log_level"), L"1");
  // The box says "on" and the service runs, so ApplyStartupOptions finds no new run mode to ask
  // about.
  EXPECT_EQ(question(1010), nullptr);
}

TEST_F(server_settings_page, the_browse_button_reads_as_one) {
  open_page(PAGE_SERVER_SETTINGS, session_kind_local);
  auto* browse = dlg()->Find<CButtonTS>(L"server_settings_select_path_button");
  ASSERT_NE(browse, nullptr);
  ASSERT_NE(browse->GetCaption(FALSE), nullptr);
  EXPECT_EQ(browse->GetCaption(FALSE)->GetText(), L"...");
}

TEST_F(server_settings_page, a_remote_server_keeps_its_log_folder_and_run_mode) {
  shell.service_running = true;
  open_page(PAGE_SERVER_SETTINGS, session_kind_remote);
  for (const wchar_t* name : log_folder_controls) EXPECT_FALSE(enabled(name));
  EXPECT_FALSE(enabled(service_box));
  // The service's state is only the local server's.
  EXPECT_EQ(value(service_box), L"off");

  type(L"server_settings_server_listening_edit", L"6010");
  press(L"server_options_apply_button");
  const auto sent = sent_pairs();
  EXPECT_EQ(sent.at(L"server_port"), L"6010");
  // The path is left out altogether, not sent empty: an empty path would itself mean the folder
  // "log".
  EXPECT_EQ(sent.count(L"log_path"), 0u);
  // The box says "off" while the service runs, a difference that would raise the question for a
  // local server. ApplyStartupOptions returns at its IsLocal check before comparing the two.
  EXPECT_EQ(question(1010), nullptr);
}

TEST_F(server_settings_page, the_slider_names_its_level_and_any_horizontal_scroll_enables_apply) {
  config[L"log_level"] = L"3";
  open_page(PAGE_SERVER_SETTINGS);
  EXPECT_EQ(level_shown(), L"Level 3");
  EXPECT_FALSE(apply_enabled());

  slide(VK_HOME);
  EXPECT_EQ(level_shown(), L"Level 0");
  EXPECT_TRUE(apply_enabled());
  EXPECT_TRUE(enabled(L"server_options_cancel_button"));
  // From 0 each key moves one step, 0 to 1 to 2, and the text must follow the last one.
  slide(VK_RIGHT);
  slide(VK_RIGHT);
  EXPECT_EQ(level_shown(), L"Level 2");
  press(L"server_options_apply_button");
  EXPECT_EQ(sent_pairs().at(L"log_level"), L"2");

  // A scroll from another window changes no level text, yet counts as a change of the page.
  show(PAGE_SERVER_SETTINGS);
  ASSERT_FALSE(apply_enabled());
  // OnLoggingSlider compares the message's lParam with the slider's window. This one differs, so
  // the level text is left alone, but the buttons are still enabled because the page is not busy.
  HWND other = gui::testing::create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window());
  ::SendMessageW(window(), WM_HSCROLL, TB_THUMBPOSITION, reinterpret_cast<LPARAM>(other));
  EXPECT_TRUE(apply_enabled());
  // `config` still holds 3: showing the page again brought back the stored level, not the 2 sent
  // above.
  EXPECT_EQ(level_shown(), L"Level 3");
  ::DestroyWindow(other);

  // While the page loads, nothing counts.
  dlg()->SetNotBusy(0);
  // Turned off by hand, so that only the slider's scroll could turn them on again; the handler
  // skips that step while the page is busy.
  dlg()->EnableServerOptionsButtons(0);
  slide(VK_END);
  EXPECT_FALSE(apply_enabled());
  dlg()->SetNotBusy(1);
}

TEST_F(server_settings_page, the_chooser_starts_at_an_existing_folder_and_its_choice_fills_the_field) {
  temp_folder logs;
  shell.user_data_folder = L"/home/someone/.pl/";
  open_page(PAGE_SERVER_SETTINGS);

  // The dialog's own window hears the callback's requests.
  HWND chooser = gui::testing::create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::vector<std::wstring> selections, statuses;
  // The text is copied while the message is handled: the pointers lead to locals of
  // OnLogFolderDialogEvent, which end with that call.
  gui::testing::set_behaviour(chooser, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == BFFM_SETSELECTIONW) selections.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
    if (msg == BFFM_SETSTATUSTEXTW) statuses.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
    return std::nullopt;
  });
  // What the scripted dialog returns: a path is a choice, no value is a cancelled dialog.
  std::optional<std::wstring> choice = wide(logs.path);
  HWND open_dialog = nullptr;
  BROWSEINFOW seen{};
  std::wstring title;
  // Plays the system's folder dialog: it calls the page's callback as the dialog would, first when
  // initialized and then for a selection. `browse_dialog()` has to be read in between, since
  // OnSelectLogFolder clears it once the dialog returns.
  gui::set_folder_dialog_script([&](const BROWSEINFOW& info) -> std::optional<std::wstring> {
    seen = info;
    // Copied now because lpszTitle points into a local string of OnSelectLogFolder; the pointer
    // kept in `seen` is stale after the press.
    title = info.lpszTitle ? info.lpszTitle : L"";
    info.lpfn(chooser, BFFM_INITIALIZED, 0, info.lParam);
    open_dialog = dlg()->browse_dialog();
    LPITEMIDLIST item = ILCreateFromPathW(L"/tmp");
    info.lpfn(chooser, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item), info.lParam);
    CoTaskMemFree(item);
    return choice;
  });

  type(path_edit, wide(logs.path));
  // Typing marked the page as changed. Resetting that lets the check after the press show that the
  // chooser's own SetText marks it.
  dlg()->EnableServerOptionsButtons(0);
  press(L"server_settings_select_path_button");
  EXPECT_EQ(title, L"Select a folder for log files:");
  // BIF_RETURNONLYFSDIRS (0x01), BIF_STATUSTEXT (0x04) and BIF_NEWDIALOGSTYLE (0x40) together.
  EXPECT_EQ(seen.ulFlags, 0x45u);
  EXPECT_EQ(seen.hwndOwner, window());
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0], wide(logs.path));
  EXPECT_EQ(statuses, std::vector<std::wstring>{L"/tmp"});
  EXPECT_EQ(open_dialog, chooser);
  EXPECT_EQ(dlg()->browse_dialog(), nullptr);
  EXPECT_EQ(value(path_edit), wide(logs.path));
  // The choice equals the text already in the field, and setting it still counts as a change.
  EXPECT_TRUE(apply_enabled());

  // A field naming no folder (here a file) starts the chooser in the console's own data folder; a
  // cancelled chooser changes nothing.
  const fs::path file = logs.path / "pl_server.log";
  // The temporary stream closes at the end of the statement, so the file exists before the chooser
  // looks for it.
  std::ofstream(file) << "x";
  type(path_edit, wide(file));
  dlg()->EnableServerOptionsButtons(0);
  choice.reset();
  press(L"server_settings_select_path_button");
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[1], L"/home/someone/.pl/");
  EXPECT_EQ(value(path_edit), wide(file));
  EXPECT_FALSE(apply_enabled());
  ::DestroyWindow(chooser);
}

TEST_F(server_settings_page, open_shows_the_folder_the_local_server_writes_its_logs_to) {
  temp_folder profile, elsewhere;
  fs::create_directories(profile.path / "log");
  fs::create_directories(profile.path / "logs" / "old");
  fs::create_directories(elsewhere.path / "log");
  const fs::path program = profile.path / "tool.sh";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0700);
  // The console runs in another folder than the server's, which has a "log" of its own.
  const fs::path here = fs::current_path();
  // A relative "log" handed on as it stands would now find elsewhere's folder, so the relative
  // cases pass only if the path is joined to the server's folder. The working directory belongs to
  // the whole process and is put back at the end.
  fs::current_path(elsewhere.path);
  // Ends in a slash already; ServerLogFolder adds one only where it is missing, so the expected
  // paths hold a single slash.
  const std::wstring server_folder = wide(profile.path) + L"/";
  const std::wstring profile_log = server_folder + L"log";

  struct open_case {
    const char* name;
    std::wstring field;
    std::wstring server_folder;  // as the link's holder names it; empty: not known
    std::wstring opened;         // empty: nothing
    std::wstring told;           // the error box; empty: none
  };
  // In the backslash case the field holds \logs\old: the leading backslash is dropped, the other
  // becomes a slash, and logs/old is joined to the server's folder. An absolute path skips the
  // join, which is why it opens even with no server folder known, while a relative one then gives
  // an empty path and the "not accessible" box.
  const open_case cases[] = {
      {"relative, in the server's profile", L"log", server_folder, profile_log, L""},
      {"empty reads as log", L"", server_folder, profile_log, L""},
      {"backslashes and a leading one", L"\\logs\\old", server_folder, server_folder + L"logs/old", L""},
      {"absolute", wide(elsewhere.path / "log"), server_folder, wide(elsewhere.path / "log"), L""},
      {"absolute without the folder known", wide(profile.path / "log"), L"", profile_log, L""},
      {"missing", L"no_such_logs", server_folder, L"", L"There is no folder " + server_folder + L"no_such_logs."},
      {"a program is no folder", wide(program), server_folder, L"", L"There is no folder " + wide(program) + L"."},
      {"relative of a server that does not name its folder", L"log", L"", L"", L"Folder is not accessible"},
  };
  open_page(PAGE_SERVER_SETTINGS, session_kind_local);
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.local_server_folder = c.server_folder;
    // Cleared for each case, or the folders and boxes of earlier cases would be compared too.
    shell.opened.clear();
    forget_boxes();
    type(path_edit, c.field);
    press(L"server_settings_open_directory_button");
    EXPECT_EQ(shell.opened, c.opened.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.opened});
    EXPECT_EQ(error_boxes(), c.told.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.told});
    close_error_boxes();
  }

  // A remote server's folder is on its computer: nothing here is opened for it, and the box says why.
  shell.local_server_folder = server_folder;
  give_session(7, session_kind_remote);
  show(PAGE_SERVER_SETTINGS);
  shell.opened.clear();
  forget_boxes();
  dlg()->Find<CEditTS>(path_edit)->SetText(L"log");
  BOOL handled = TRUE;
  // The button is disabled for a remote server, so the handler is called directly to reach its own
  // check. The server folder is set and has a "log" here, so only that check keeps it from being
  // opened.
  dlg()->OnOpenLogFolder(0, 0, nullptr, handled);
  gui.pump();
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_EQ(error_boxes(), std::vector<std::wstring>{
                               L"The log folder is on the remote server's computer: this console cannot open it."});
  close_error_boxes();
  fs::current_path(here);
}

TEST_F(server_settings_page, an_unchanged_apply_writes_the_autorun_entry_and_asks_to_restart_for_a_new_run_mode) {
  shell.autorun = true;
  open_page(PAGE_SERVER_SETTINGS);
  EXPECT_EQ(value(autorun_box), L"on");
  EXPECT_EQ(value(service_box), L"off");

  click(autorun_box);
  gui.pump();
  ASSERT_EQ(value(autorun_box), L"off");
  EXPECT_TRUE(apply_enabled());
  press(L"server_options_apply_button");
  EXPECT_EQ(shell.autorun_writes, std::vector<bool>{false});
  // Neither box is a server setting, so nothing is sent and there is no answer to wait for.
  EXPECT_FALSE(overlay_shown());
  EXPECT_EQ(question(1010), nullptr);
  EXPECT_FALSE(apply_enabled());

  click(service_box);
  gui.pump();
  ASSERT_EQ(value(service_box), L"on");
  press(L"server_options_apply_button");
  // SetAutorun runs on each apply, before the run mode is compared, so the unchanged "off" is
  // written a second time.
  EXPECT_EQ(shell.autorun_writes, (std::vector<bool>{false, false}));
  ASSERT_NE(question(1010), nullptr);
  const auto asked = shell.dialog_requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().Get(1).GetInt(), 3);
  EXPECT_EQ(asked.back().Get(5).GetWString(),
            L"Server should be restarted to complete this operation. Do you want to proceed?");
  EXPECT_FALSE(overlay_shown());

  // "No": the box shows the run mode again.
  answer(1010, 2);
  // The service still does not run, so the box goes back to "off" and no run mode is set.
  EXPECT_EQ(value(service_box), L"off");
  EXPECT_TRUE(shell.run_modes.empty());
}

TEST_F(server_settings_page, start_up_options_wait_for_the_server_to_accept_the_values_sent_with_them) {
  open_page(PAGE_SERVER_SETTINGS);
  // The apply now stays waiting under the overlay until the test delivers the server's answer
  // itself.
  commit_result = 0;
  type(L"server_settings_server_listening_edit", L"6010");
  click(autorun_box);
  gui.pump();
  press(L"server_options_apply_button");
  EXPECT_TRUE(overlay_shown());
  EXPECT_TRUE(shell.autorun_writes.empty());

  // Refused: nothing of the page is applied, the user's values stay to be corrected.
  CParamBag refused;
  // A rejection nests its bags: the outer one holds a serialized bag for the refused parameter,
  // with the parameter's name under key 1.
  CParamBag port;
  port.Set(CParamValue(1, std::wstring(L"server_port")));
  refused.Set(CParamValue(1, port.Serialize()));
  dlg()->OnServerConfigRejected(&refused);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  EXPECT_TRUE(shell.autorun_writes.empty());
  EXPECT_EQ(value(L"server_settings_server_listening_edit"), L"6010");
  EXPECT_EQ(value(autorun_box), L"on");
  close_error_boxes();

  // Accepted: the start-up options follow, then the page shows what is stored.
  press(L"server_options_apply_button");
  EXPECT_TRUE(overlay_shown());
  // Stored before the answer is delivered, because the page reloads from `config` on acceptance
  // and would otherwise show the old port.
  config[L"server_port"] = L"6010";
  CParamBag committed;
  dlg()->OnServerConfigCommitted(&committed);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  // One write only: the refused attempt left nothing behind to be applied with this one.
  EXPECT_EQ(shell.autorun_writes, std::vector<bool>{true});
  EXPECT_EQ(value(autorun_box), L"on");
  EXPECT_EQ(value(L"server_settings_server_listening_edit"), L"6010");
  EXPECT_FALSE(apply_enabled());
}

}  // namespace
}  // namespace pls
